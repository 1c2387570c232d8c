// The main window never waits on the server: start-up against a server that does not answer,
// activation requests while one runs, and closing the window while a job runs.
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TickWatch.h"
#include "widgets/Dialogs.h"
#include "widgets/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {

// Accepts connections and never answers them.
class TSilentListener : public QTcpServer {
public:
    TSilentListener() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                if (!firstAt.isValid())
                    firstAt = QDateTime::currentDateTimeUtc();
                held.push_back(s);
            }
        });
    }
    std::vector<QTcpSocket*> held;
    QDateTime firstAt;
};

// Records when a widget is first painted.
class TPaintWatch : public QObject {
public:
    QDateTime firstPaint;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !firstPaint.isValid())
            firstPaint = QDateTime::currentDateTimeUtc();
        return QObject::eventFilter(o, e);
    }
};

qint64 consoleAttachments(const TScratchDb& db) {
    return db.queryInt(QStringLiteral("select count(*) from mon$attachments where mon$attachment_id <> "
                                      "current_connection and mon$system_flag = 0"));
}

} // namespace

class TstResponsive : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() {
        db::TGlobalFIB::Instance().setSettingsDirectory(dir_.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    }

    void startUpAgainstASilentServer() {
        TFakeDialogs dialogs;
        TSilentListener listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        // The attach gives up after two seconds (a settings line the console honours).
        testsupport::writeSettingsFile(dir_.path(),
                                       QStringLiteral("127.0.0.1/%1:/x.fdb").arg(listener.serverPort()),
                                       {QStringLiteral("connect_timeout=2")});
        TPaintWatch paint;
        TFormAppLogger form(testsupport::admin());
        form.installEventFilter(&paint);
        testsupport::TTickWatch ticks;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(listener.firstAt.isValid(), 5000);
        QVERIFY(paint.firstPaint.isValid());
        QVERIFY(paint.firstPaint <= listener.firstAt);
        QVERIFY(form.activationRunning());
        // From here the window only waits on the server: the first layout and paint, which a
        // loaded machine may stretch, are not what is measured.
        ticks.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!form.activationRunning(), 20000);
        QVERIFY2(ticks.longest < 100 * testsupport::kPauseScale, qPrintable(QString::number(ticks.longest)));
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral(
                                       "L'onglet d'envois de commande par Events ne sera pas disponible")});
        QVERIFY(!form.TabEvents->isEnabled());
        // The connection's failure, as the session explains it, stays in view.
        QVERIFY2(!form.lblEtatConnexion->toolTip().isEmpty(), "no explanation shown");
    }

    // A dialog closing while an activation runs asks for one more run after it, never a
    // second one on top.
    void activationRequestedWhileOneRuns() {
        TFakeDialogs dialogs;
        TSilentListener listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        testsupport::writeSettingsFile(dir_.path(),
                                       QStringLiteral("127.0.0.1/%1:/x.fdb").arg(listener.serverPort()),
                                       {QStringLiteral("connect_timeout=1")});
        TFormAppLogger form(testsupport::admin());
        int started = 0;
        connect(&form.jobs(), &db::TJobRunner::jobStarted, [&] { ++started; });
        form.FormActivate();
        QVERIFY(form.activationRunning());
        form.FormActivate();
        form.FormActivate();
        QCOMPARE(form.jobs().runningCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(started == 2, 20000); // the one asked for meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!form.activationRunning(), 20000);
        QCOMPARE(started, 2);
        QCOMPARE(dialogs.messages.size(), 1);
    }

    // Closing during a long bench run cancels it: the window closes at once and no attachment
    // of the console is left on the server.
    void closingDuringABenchRun() {
        TFakeDialogs dialogs;
        TScratchDb s(QStringLiteral("closing"));
        testsupport::writeSettingsFile(dir_.path(), s.connectionString());
        auto form = std::make_unique<TFormAppLogger>(testsupport::admin());
        form->FormActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!form->activationRunning(), 20000);
        form->TabSQLStats->MemoSQL->setPlainText(QStringLiteral(
            "select count(*) from rdb$fields a cross join rdb$fields b cross join rdb$fields c "
            "cross join rdb$fields d"));
        form->TabSQLStats->bSQLExecute->click();
        QTest::qWait(1000);
        QVERIFY(form->TabSQLStats->running());
        QCOMPARE(consoleAttachments(s), 2); // the window's and the bench's
        form->show();
        QElapsedTimer closing;
        closing.start();
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(form->jobs().runningCount() == 0, 2000);
        QVERIFY(form->isHidden());
        form.reset();
        QVERIFY(closing.elapsed() < 2000);
        QCOMPARE(consoleAttachments(s), 0);
    }

    // Closing while the refresh reads: the window closes within the bound, the refresh stops
    // (no snapshot taken after the close) and no attachment is left.
    void closingDuringARefresh() {
        TFakeDialogs dialogs;
        TScratchDb s(QStringLiteral("closingrefresh"));
        testsupport::writeSettingsFile(dir_.path(), s.connectionString());
        auto form = std::make_unique<TFormAppLogger>(testsupport::admin());
        form->FormActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!form->activationRunning(), 20000);
        form->TabMonitoring->seIntervalle->setValue(1);
        form->TabMonitoring->cboCommandeMonitoring->setCurrentIndex(0);
        form->show();
        // A refresh read is short: the window is closed as one starts, not when polling sees it.
        int startedAfter = 0;
        bool closed = false;
        QElapsedTimer closing;
        connect(&form->jobs(), &db::TJobRunner::jobStarted, form.get(), [&](const db::TJob& job) {
            if (closed) {
                ++startedAfter;
                return;
            }
            if (!job->title().startsWith(QLatin1String("Actualisation")))
                return;
            closed = true;
            closing.start();
            QMetaObject::invokeMethod(form.get(), &QWidget::close, Qt::QueuedConnection);
        });
        if (!form->TabMonitoring->cbActualiser->isChecked())
            form->TabMonitoring->cbActualiser->click();
        QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->isHidden() && form->jobs().runningCount() == 0, 2000);
        QVERIFY(closing.elapsed() < 2000);
        QTest::qWait(1500); // a refresh tick would have come
        QCOMPARE(startedAfter, 0);
        form.reset();
        QCOMPARE(consoleAttachments(s), 0);
    }

    // The bench's own attach to a server that never answers: it gives up after the window's
    // connect timeout, and "Annuler" leaves it at once.
    void benchConnectStepCancelled() {
        TFakeDialogs dialogs;
        TSilentListener listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        testsupport::writeSettingsFile(dir_.path(),
                                       QStringLiteral("127.0.0.1/%1:/x.fdb").arg(listener.serverPort()));
        TFormAppLogger form(testsupport::admin());
        form.IBDatabase().setConnectTimeout(30);
        form.TabSQLStats->MemoSQL->setPlainText(QStringLiteral("select 1 from rdb$database"));
        form.TabSQLStats->bSQLExecute->click();
        QVERIFY(form.TabSQLStats->running());
        QTRY_VERIFY_WITH_TIMEOUT(listener.firstAt.isValid(), 5000);
        QElapsedTimer cancelling;
        cancelling.start();
        form.TabSQLStats->bAnnulerSQL->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.TabSQLStats->running(), 2000);
        QVERIFY2(cancelling.elapsed() < 1000, qPrintable(QString::number(cancelling.elapsed())));
        QCOMPARE(form.jobs().runningCount(), 0);
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TstResponsive t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_responsive.moc"
