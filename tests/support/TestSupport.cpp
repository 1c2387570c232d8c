/*
 * Sets up the tests' fixtures: scratch Firebird databases made and dropped through the client
 * library's own interfaces, the administrator's credentials from the environment, the settings
 * file the application reads, a size-limited tmpfs, files of awkward kinds, and a dialog handler
 * that records every dialog and answers from queues. Each scratch database is named from the data
 * directory, the process id and a counter, created with a fixed page size and character set, then
 * fed statements one transaction each, and dropped by its destructor. TFakeDialogs installs itself
 * for its lifetime and puts the previous handler back when destroyed.
 */
#include "tests/support/TestSupport.h"

#include "db/Global_FIB.h"

#include "db/FbApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <firebird/Interface.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

Firebird::IMaster* master() {
    return db::fbapi::master();
}

// Formats the status's error vector into a 1024-byte buffer and throws it as a runtime_error
// prefixed with what.
[[noreturn]] void fail(Firebird::CheckStatusWrapper& st, const char* what) {
    char buf[1024];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, &st);
    throw std::runtime_error(std::string(what) + ": " + buf);
}

// Builds a parameter block with the administrator's name and password and the ISO8859_1 connection
// character set; creating adds an 8192-byte page size and ISO8859_1 as the database's default
// character set. The bytes are copied out before the builder is disposed, since the buffer belongs
// to it.
QByteArray dpbFor(const db::TAdminSettings& a, bool create) {
    Firebird::IStatus* s = master()->getStatus();
    Firebird::CheckStatusWrapper st(s);
    Firebird::IXpbBuilder* b =
        master()->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    b->insertString(&st, isc_dpb_user_name, a.userName.toUtf8().constData());
    b->insertString(&st, isc_dpb_password, a.password.toUtf8().constData());
    if (create) {
        b->insertInt(&st, isc_dpb_page_size, 8192);
        b->insertString(&st, isc_dpb_set_db_charset, "ISO8859_1");
    }
    b->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
    QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st)));
    b->dispose();
    s->dispose();
    return out;
}

} // namespace

// This and dataDir both treat an empty environment variable as unset and fall back to their
// default.
QString fbHost() {
    const QString h = qEnvironmentVariable("OPS_TEST_FB_HOST");
    return h.isEmpty() ? QStringLiteral("localhost") : h;
}

QString dataDir() {
    const QString d = qEnvironmentVariable("OPS_TEST_DATA_DIR");
    return d.isEmpty() ? QStringLiteral("/var/lib/ops7310/tests") : d;
}

// Throws when the environment gives no password, so any fixture that needs a connection fails
// early with a hint to use the test script.
db::TAdminSettings admin() {
    db::TAdminSettings a = db::TAdminSettings::fromEnvironment();
    if (!a.hasPassword())
        throw std::runtime_error("ISC_PASSWORD is not set: run the tests through scripts/test.sh");
    return a;
}

TScratchDb::TScratchDb(const QString& name, const QStringList& statements) {
    // The pid keeps concurrent test programs apart and the counter keeps apart same-named
    // databases of one process: "leakprobe.fdb" loses its last suffix and becomes
    // dataDir()/leakprobe-<pid>-0.fdb on first use.
    static std::atomic<int> counter{0};
    path_ = dataDir() + QStringLiteral("/%1-%2-%3.fdb")
                            .arg(QFileInfo(name).completeBaseName())
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter++);
    const QByteArray dpb = dpbFor(admin(), true);
    Firebird::IStatus* s = master()->getStatus();
    Firebird::CheckStatusWrapper st(s);
    Firebird::IProvider* prov = master()->getDispatcher();
    const QByteArray cs = connectionString().toUtf8();
    Firebird::IAttachment* att = prov->createDatabase(
        &st, cs.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    // On a failed create the provider is released before throwing; on success the attachment is
    // detached at once, and the statements get a fresh one in exec.
    if (st.getState() & Firebird::IStatus::STATE_ERRORS) {
        prov->release();
        fail(st, "create database");
    }
    att->detach(&st);
    prov->release();
    s->dispose();
    exec(statements);
}

TScratchDb::~TScratchDb() {
    Firebird::IStatus* s = master()->getStatus();
    Firebird::CheckStatusWrapper st(s);
    Firebird::IProvider* prov = master()->getDispatcher();
    const QByteArray dpb = dpbFor(admin(), false);
    const QByteArray cs = connectionString().toUtf8();
    Firebird::IAttachment* att = prov->attachDatabase(
        &st, cs.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    // If the attach fails nothing is dropped and nothing reported; if the drop fails a warning is
    // logged, the status reset and the attachment detached, without throwing.
    if (!(st.getState() & Firebird::IStatus::STATE_ERRORS)) {
        att->dropDatabase(&st);
        if (st.getState() & Firebird::IStatus::STATE_ERRORS) {
            qWarning("could not drop %s (still attached?)", qPrintable(path_));
            st.init();
            att->detach(&st);
        }
    }
    prov->release();
    s->dispose();
}

// Uses an attachment and transaction of its own for one query and returns the first column of the
// first row as a 64-bit integer, committing and closing before it returns.
qint64 TScratchDb::queryInt(const QString& sql) const {
    db::TDatabase probe;
    probe.setDatabaseName(connectionString());
    const db::TAdminSettings a = admin();
    probe.params() = {QStringLiteral("user_name=") + a.userName, QStringLiteral("password=") + a.password};
    probe.open();
    db::TTransaction tr(&probe, db::TTransaction::paramSet(true, true));
    db::TQuery q(&probe, &tr, sql);
    tr.start();
    q.execQuery();
    const qint64 v = q.value(0).toLongLong();
    q.close();
    tr.commit();
    probe.close();
    return v;
}

db::TServerVersion TScratchDb::serverVersion() const {
    db::TDatabase probe;
    probe.setDatabaseName(connectionString());
    const db::TAdminSettings a = admin();
    probe.params() = {QStringLiteral("user_name=") + a.userName, QStringLiteral("password=") + a.password};
    probe.open();
    const db::TServerVersion v = probe.serverVersion();
    probe.close();
    return v;
}

void TScratchDb::exec(const QStringList& statements) const {
    if (statements.isEmpty())
        return;
    Firebird::IStatus* s = master()->getStatus();
    Firebird::CheckStatusWrapper st(s);
    Firebird::IProvider* prov = master()->getDispatcher();
    const QByteArray dpb = dpbFor(admin(), false);
    const QByteArray cs = connectionString().toUtf8();
    Firebird::IAttachment* att = prov->attachDatabase(
        &st, cs.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    prov->release();
    if (st.getState() & Firebird::IStatus::STATE_ERRORS)
        fail(st, "attach");
    // Each statement runs and commits in its own transaction, so a table created by one is visible
    // to the next, as an execute block filling it needs.
    for (const QString& sql : statements) {
        Firebird::ITransaction* tr = att->startTransaction(&st, 0, nullptr);
        const QByteArray text = sql.toLatin1();
        att->execute(&st, tr, 0, text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        // The error text is formatted before the rollback and detach, which report into a second
        // status so they leave the message thrown untouched.
        if (st.getState() & Firebird::IStatus::STATE_ERRORS) {
            char buf[1024];
            master()->getUtilInterface()->formatStatus(buf, sizeof buf, &st);
            Firebird::CheckStatusWrapper st2(master()->getStatus());
            tr->rollback(&st2);
            att->detach(&st2);
            throw std::runtime_error("exec '" + sql.toStdString() + "': " + buf);
        }
        tr->commit(&st);
    }
    att->detach(&st);
    s->dispose();
}

// Creates or truncates DatabaseOps7310.ini in dir, writes a DatabaseName line and then each extra
// line, each ending in a newline; throws if the file cannot be opened.
void writeSettingsFile(const QString& dir, const QString& databaseName, const QStringList& extraLines) {
    QFile f(dir + QStringLiteral("/DatabaseOps7310.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write settings file");
    f.write("DatabaseName=" + databaseName.toUtf8() + "\n");
    for (const QString& l : extraLines)
        f.write(l.toUtf8() + "\n");
}

// Mounts a tmpfs of the given size on the temporary directory, "1M" giving the option "size=1M";
// without root or on a failed mount it stays unmounted and why gives the reason.
TSmallDisk::TSmallDisk(const char* size) {
    if (::geteuid() != 0) {
        why = QStringLiteral("needs root to mount a small tmpfs");
        return;
    }
    const QByteArray options = QByteArray("size=") + size;
    mounted =
        ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mounted)
        why = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(strerror(errno));
}

// MNT_DETACH unmounts lazily, so the mount goes even while files inside are still open.
TSmallDisk::~TSmallDisk() {
    if (mounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

// Keeps the handler it replaces, which the destructor puts back, so nested fakes unwind in order.
TFakeDialogs::TFakeDialogs() : previous_(TDialogs::setHandler(this)) {}
TFakeDialogs::~TFakeDialogs() {
    TDialogs::setHandler(previous_);
}

void TFakeDialogs::message(QWidget*, const QString& text) {
    messages << text;
}
// Every confirmation is recorded; answers come from the queue in order, and an empty queue answers
// no.
bool TFakeDialogs::confirm(QWidget*, const QString& text) {
    confirmations << text;
    if (confirmAnswers.empty())
        return false;
    const bool a = confirmAnswers.front();
    confirmAnswers.pop_front();
    return a;
}
// Recorded in defaultNo too, then handled as a plain confirmation, taking from the same answer
// queue.
bool TFakeDialogs::confirmDefaultNo(QWidget* parent, const QString& text) {
    defaultNo << text;
    return confirm(parent, text);
}
void TFakeDialogs::error(QWidget*, const QString& text) {
    errors << text;
}
TDialogHandler::TAnswer TFakeDialogs::ask(QWidget*, const QString& text) {
    questions << text;
    if (askAnswers.empty())
        return TAnswer::Annuler;
    const TAnswer a = askAnswers.front();
    askAnswers.pop_front();
    return a;
}
// Records caption, prompt and initial value joined by '|'; with no queued answer it returns false
// and leaves value unchanged.
bool TFakeDialogs::input(QWidget*, const QString& caption, const QString& prompt, QString* value) {
    inputs << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + *value;
    if (inputAnswers.empty())
        return false;
    *value = inputAnswers.front();
    inputAnswers.pop_front();
    return true;
}
QString TFakeDialogs::openFile(QWidget*, const QString&, const QString&, const QString&) {
    if (fileAnswers.empty())
        return {};
    QString f = fileAnswers.front();
    fileAnswers.pop_front();
    return f;
}
// Directory choices take from the same fileAnswers queue as file choices, giving an empty string
// when it is empty.
QString TFakeDialogs::chooseDirectory(QWidget* w, const QString& c, const QString& d) {
    return openFile(w, c, d, {});
}

// Puts a fifo, a symbolic link to /dev/zero, a directory or a file of size bytes at path, size
// serving only Oversize; on failure it returns false and, given why, the system's error text.
bool makeHostileFile(const QString& path, THostile kind, qint64 size, QString* why) {
    const QByteArray p = QFile::encodeName(path);
    int rc = 0;
    switch (kind) {
    case THostile::Fifo:
        rc = ::mkfifo(p.constData(), 0666);
        break;
    case THostile::LinkToDevZero:
        rc = ::symlink("/dev/zero", p.constData());
        break;
    case THostile::Directory:
        rc = ::mkdir(p.constData(), 0755);
        break;
    case THostile::Oversize: {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate extends the freshly emptied file to size without writing any data.
        rc = fd < 0 ? -1 : ::ftruncate(fd, size);
        if (fd >= 0)
            ::close(fd);
        break;
    }
    }
    if (rc != 0 && why)
        *why = QString::fromLocal8Bit(strerror(errno));
    return rc == 0;
}

} // namespace testsupport
