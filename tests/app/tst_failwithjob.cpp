// Expected to fail (WILL_FAIL in ctest): proves that the window's end cannot turn a failed test
// into a pass. One case fails a check while a window job runs; the other leaves a job that does
// not stop, which the window's end may not free under it. If either program ever exits with
// status 0, the end of the window has started hiding failures again.
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TstFailWithJob : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() { db::TGlobalFIB::Instance().setSettingsDirectory(dir_.path()); }

    void failedCheckWithAJobAlive() {
        testsupport::TFakeDialogs dialogs;
        TFormAppLogger form(testsupport::admin());
        const db::TJob job = form.jobs().start(&form, QStringLiteral("tient"), {},
                                               [](db::TJobContext& ctx) {
                                                   while (!ctx.cancelled())
                                                       QThread::msleep(5);
                                               },
                                               {});
        QVERIFY(job);
        QVERIFY2(false, "deliberate failure with a window job running");
    }

    void jobThatIgnoresItsCancel() {
        testsupport::TFakeDialogs dialogs;
        TFormAppLogger form(testsupport::admin());
        const db::TJob job = form.jobs().start(&form, QStringLiteral("sourd"), {},
                                               [](db::TJobContext&) { QThread::sleep(30); }, {});
        QVERIFY(job);
        // No check fails here: the window's end itself must not let the program pass.
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TstFailWithJob t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_failwithjob.moc"
