#pragma once
// Shared test fixtures: the local Firebird server set up by scripts/test.sh, scratch databases
// created through it, and a dialog handler whose answers the test scripts.
#include "db/AdminSettings.h"
#include "db/Database.h"
#include "widgets/Dialogs.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>

namespace testsupport {

// Server host for connection strings ("localhost" unless OPS_TEST_FB_HOST says otherwise).
QString fbHost();
// A directory the server (user firebird) can write: OPS_TEST_DATA_DIR.
QString dataDir();
// The administrator credentials from ISC_USER / ISC_PASSWORD. Fails the test when missing:
// a test that needs the server never skips silently.
db::TAdminSettings admin();

// A database created through the server for one test and dropped when destroyed.
class TScratchDb {
public:
    // name is a file name without directory; the file is made unique per process.
    explicit TScratchDb(const QString& name, const QStringList& statements = {});
    ~TScratchDb();
    TScratchDb(const TScratchDb&) = delete;
    TScratchDb& operator=(const TScratchDb&) = delete;

    QString path() const { return path_; } // path on the server
    QString connectionString() const { return fbHost() + QLatin1Char(':') + path_; }
    // Runs statements (DDL or DML) each in its own committed transaction.
    void exec(const QStringList& statements) const;
    void exec(const QString& statement) const { exec(QStringList{statement}); }
    // The first column of the first row of a query, read by a new attachment of the administrator.
    qint64 queryInt(const QString& sql) const;
    // The server's version as a new attachment reads it (tests that need one version's feature
    // skip on the other by what the server says, not by its port).
    db::TServerVersion serverVersion() const;

private:
    QString path_;
};

// Writes "DatabaseName=..." plus extra lines into dir/DatabaseOps7310.ini.
void writeSettingsFile(const QString& dir, const QString& databaseName, const QStringList& extraLines = {});

// What someone with write access to a shared directory can put where a file is expected.
enum class THostile { Fifo, LinkToDevZero, Directory, Oversize };
// Puts such a thing at path; Oversize is a sparse regular file of `size` bytes (nothing on disk).
// Returns false, with the reason in *why, when the system refuses.
bool makeHostileFile(const QString& path, THostile kind, qint64 size, QString* why);

// A small tmpfs mounted over a temporary directory, so a test can own its files' owners and fill
// its disk. Mounting needs root; otherwise `why` says what stopped it.
struct TSmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    QString why;
    explicit TSmallDisk(const char* size);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    QString filePath(const QString& name) const { return dir.filePath(name); }
};

// Records every dialog and answers from scripted queues (confirm: true = "&Oui").
class TFakeDialogs : public TDialogHandler {
public:
    TFakeDialogs();
    ~TFakeDialogs() override;
    std::deque<bool> confirmAnswers;  // empty queue answers "&Non"
    std::deque<QString> inputAnswers; // empty queue cancels
    std::deque<QString> fileAnswers;  // for openFile and chooseDirectory; empty cancels
    std::deque<TAnswer> askAnswers;   // empty queue answers "Annuler"
    QStringList messages, confirmations, errors, inputs, questions;
    // The confirmations asked with "&Non" as the default button (also in confirmations).
    QStringList defaultNo;

    void message(QWidget*, const QString& text) override;
    bool confirm(QWidget*, const QString& text) override;
    bool confirmDefaultNo(QWidget*, const QString& text) override;
    void error(QWidget*, const QString& text) override;
    TAnswer ask(QWidget*, const QString& text) override;
    bool input(QWidget*, const QString& caption, const QString& prompt, QString* value) override;
    QString openFile(QWidget*, const QString& caption, const QString& dir, const QString& filter) override;
    QString chooseDirectory(QWidget*, const QString& caption, const QString& dir) override;

private:
    TDialogHandler* previous_;
};

} // namespace testsupport
