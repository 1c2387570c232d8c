#pragma once
// "Base de données…": says which database the console opens. The administrator gives the
// database name and the connection's parameter lines, tries the connection (as a job), and
// saves the settings file where the program reads it: the system's file when this user may
// write it, otherwise the user's own.
#include "db/AdminSettings.h"
#include "db/Jobs.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TBusyBar;

namespace basedonnees {

// Refusal (French) of a database name and parameter lines; empty when they can be saved.
// Credentials never go into the file.
QString settingsRefusal(const QString& databaseName, const QStringList& lines);
// The file's content: "DatabaseName=" and the name, then one parameter a line (blank lines out).
QByteArray settingsContent(const QString& databaseName, const QStringList& lines);
// Writes the file (its directory made when missing). Returns an error text, empty on success.
QString writeSettings(const QString& path, const QString& databaseName, const QStringList& lines);

} // namespace basedonnees

class TFormBaseDonnees : public QDialog {
    Q_OBJECT
public:
    // jobs runs the connection try; admin gives the credentials it uses.
    TFormBaseDonnees(db::TJobRunner& jobs, const db::TAdminSettings& admin, QWidget* parent = nullptr);
    ~TFormBaseDonnees() override;

    // Where the file was saved (after accept).
    QString savedPath() const { return saved_; }

    QLineEdit* eDatabaseName;
    QPlainTextEdit* MemoParametres;
    QLabel* lblFichier; // the file that will be written, and the one read now
    QLabel* lblEssai;   // the connection try's outcome
    QPushButton* bEssayer;
    QPushButton* bEnregistrer;
    QPushButton* bAnnuler;
    TBusyBar* BusyEssai;

    void bEssayerClick();
    void bEnregistrerClick();

protected:
    void reject() override;

private:
    QStringList lines() const;
    void setRunning(bool running);
    db::TJobRunner& jobs_;
    db::TAdminSettings admin_;
    db::TJob try_;
    QString saved_;
};
