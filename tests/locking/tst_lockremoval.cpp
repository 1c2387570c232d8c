// Unlocking removes the lock files all or none: a file this user may not remove (a sticky shared
// directory) stops everything before anything moves, and a removal that fails anyway puts back
// the files already taken away.
#include "locking/LockRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
}
} // namespace

class TstLockRemoval : public QObject {
    Q_OBJECT
private slots:
    // The second move fails although the checks passed (a file marked meanwhile, a stand-in
    // here): the first file is back, whole, and the message says so.
    void failedMovePutsBackTheOthers() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Database.lck")),
                      app = dir.filePath(QStringLiteral("Gestion.lck"));
        writeFile(db, "base");
        writeFile(app, "appli");
        int calls = 0;
        const locking::TUnlockOutcome out =
            locking::RemoveLockFiles({db, app}, [&](const QString& from, const QString& to) {
                ++calls;
                return from == app ? EPERM : locking::moveWithoutReplacing(from, to);
            });
        QCOMPARE(calls, 2);
        QVERIFY(out.removed.isEmpty());
        QCOMPARE(out.error,
                 QStringLiteral("Le fichier verrou « %1 » n'a pas pu être supprimé : accès refusé. Aucun "
                                "fichier verrou n'a été supprimé : ceux déjà retirés ont été remis en "
                                "place.")
                     .arg(app));
        QCOMPARE(readFile(db), QByteArray("base"));
        QCOMPARE(readFile(app), QByteArray("appli"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // Without the stand-in both go, and nothing is left beside them.
        const locking::TUnlockOutcome done = locking::RemoveLockFiles({db, app});
        QVERIFY2(done.error.isEmpty(), qPrintable(done.error));
        QCOMPARE(done.removed, (QStringList{db, app}));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A sticky shared directory (mode 1777, owned by root) where the database lock belongs to the
    // user unlocking and the application lock to root: that user may not remove the second, so
    // neither goes. Run as nobody, in a child: root is not bound by the sticky bit.
    void stickyDirectory() {
        if (::geteuid() != 0)
            QSKIP("needs root to give the files two owners");
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no user nobody");
        QTemporaryDir dir(QStringLiteral("/tmp/ops-stickyXXXXXX"));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
        const QString db = dir.filePath(QStringLiteral("Database.lck")),
                      app = dir.filePath(QStringLiteral("Gestion.lck"));
        writeFile(db, "base");
        writeFile(app, "appli");
        QVERIFY(::chown(QFile::encodeName(db).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(app).constData(), 0666) == 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPS_STICKY_DIR"), dir.path());
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("runuser"),
                    {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("stickyDirectoryAsUser")});
        QVERIFY(child.waitForFinished(60000));
        const QString output =
            QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TstLockRemoval::stickyDirectoryAsUser")),
                 qPrintable(output));
        QCOMPARE(readFile(db), QByteArray("base"));
        QCOMPARE(readFile(app), QByteArray("appli"));
    }
    // The child's part of stickyDirectory.
    void stickyDirectoryAsUser() {
        const QString dir = qEnvironmentVariable("OPS_STICKY_DIR");
        if (dir.isEmpty())
            QSKIP("run by stickyDirectory only");
        const QString db = dir + QStringLiteral("/Database.lck"), app = dir + QStringLiteral("/Gestion.lck");
        const locking::TUnlockOutcome out = locking::RemoveLockFiles({db, app});
        QCOMPARE(
            out.error,
            QStringLiteral("Le fichier verrou « %1 » n'a pas pu être supprimé : accès refusé.").arg(app));
        QVERIFY(out.removed.isEmpty());
        QVERIFY(QFile::exists(db) && QFile::exists(app));
    }
};

QTEST_GUILESS_MAIN(TstLockRemoval)
#include "tst_lockremoval.moc"
