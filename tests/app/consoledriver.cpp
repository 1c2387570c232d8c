// The real program (runConsole, as main() runs it) brought into one state, for the tests that
// end it from outside: `consoledriver STATE` prints "PRET" on stdout once the state is reached;
// the line "fermer" on stdin closes the window as its close button would.
// Settings file: OPS_DRIVER_SETTINGS names its directory.
#include "app/Console.h"
#include "app/FormAppLogger.h"
#include "maintenance/TabFBTrace.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

QString state;

void ready() {
    std::fputs("PRET\n", stdout);
    std::fflush(stdout);
}

// Checks cond every 20 ms; says ready once it holds.
void readyWhen(QObject* ctx, std::function<bool()> cond) {
    auto* t = new QTimer(ctx);
    QObject::connect(t, &QTimer::timeout, ctx, [t, cond] {
        if (!cond())
            return;
        t->stop();
        ready();
    });
    t->start(20);
}

bool activated(TFormAppLogger& f) {
    return !f.activationRunning() && f.jobs().runningCount() == 0 && f.IBDatabase().connected();
}

void listenForClose(TFormAppLogger& form) {
    auto* n = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &form);
    QObject::connect(n, &QSocketNotifier::activated, &form, [&form, n] {
        char buf[64];
        const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
        if (r <= 0)
            n->setEnabled(false);
        if (r > 0 && QByteArray(buf, int(r)).contains("fermer"))
            form.close();
    });
}

void bringInto(TFormAppLogger& f) {
    listenForClose(f);
    if (state == QLatin1String("activation")) {
        readyWhen(&f, [&f] { return f.activationRunning(); });
        return;
    }
    // Every other state starts from a finished activation.
    auto* t = new QTimer(&f);
    QObject::connect(t, &QTimer::timeout, &f, [t, &f] {
        if (!activated(f))
            return;
        t->stop();
        if (state == QLatin1String("idle")) {
            ready();
        } else if (state == QLatin1String("bench")) {
            f.PageControl->setCurrentWidget(f.TabSQLStats);
            f.TabSQLStats->MemoSQL->setPlainText(QStringLiteral(
                "select count(*) from rdb$fields a cross join rdb$fields b cross join rdb$fields c "
                "cross join rdb$fields d"));
            f.TabSQLStats->bSQLExecute->click();
            readyWhen(&f, [&f] { return f.TabSQLStats->running() && f.jobs().runningCount() > 0; });
        } else if (state == QLatin1String("refresh")) {
            f.TabMonitoring->seIntervalle->setValue(1);
            f.TabMonitoring->cboCommandeMonitoring->setCurrentIndex(0);
            // A refresh read is short: its start is caught as it happens, not polled for.
            auto said = std::make_shared<bool>(false);
            QObject::connect(&f.jobs(), &db::TJobRunner::jobStarted, &f, [said](const db::TJob& job) {
                if (!*said && job->title().startsWith(QLatin1String("Actualisation"))) {
                    *said = true;
                    ready();
                }
            });
            f.TabMonitoring->cbActualiser->click();
        } else if (state == QLatin1String("trace")) {
            f.PageControl->setCurrentWidget(f.TabFBTrace);
            readyWhen(&f, [] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && w->windowTitle().startsWith(QLatin1String("Trace de la connexion")))
                        return true;
                    // A box instead of the trace window: said, so that the test shows why.
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                        std::fprintf(stderr, "boîte : %s\n", qPrintable(box->text()));
                        box->accept();
                    }
                }
                return false;
            });
            // Watched first: a box the trace shows waits in a loop of its own.
            QTimer::singleShot(0, &f, [&f] {
                f.traceConnection(f.IBDatabase().attachmentId(), f.databaseNameShown().section(u':', 1));
            });
        } else if (state == QLatin1String("box")) {
            QTimer::singleShot(0, &f,
                               [&f] { TDialogs::message(&f, QStringLiteral("Une boîte qui attend")); });
            readyWhen(&f, [] { return QApplication::activeModalWidget() != nullptr; });
        } else {
            // A tab chosen by name, idle there.
            for (int i = 0; i < f.PageControl->count(); ++i)
                if (f.PageControl->tabText(i).remove(u' ').compare(state, Qt::CaseInsensitive) == 0)
                    f.PageControl->setCurrentIndex(i);
            ready();
        }
    });
    t->start(20);
}

} // namespace

int main(int argc, char** argv) {
    state = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : QStringLiteral("idle");
    --argc; // the state is ours, not an option of the program's
    db::TGlobalFIB::Instance().setSettingsDirectory(qEnvironmentVariable("OPS_DRIVER_SETTINGS"));
    db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    TConsoleHooks hooks;
    hooks.started = [] {
        if (state == QLatin1String("login"))
            readyWhen(qApp, [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<QDialog*>(w) && w->isVisible())
                        return true;
                return false;
            });
    };
    hooks.shown = [](TFormAppLogger& f) { bringInto(f); };
    return runConsole(argc, argv, hooks);
}
