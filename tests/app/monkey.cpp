// A bounded random run of the real program (runConsole) under a window manager: clicks, keys,
// tab changes, view choices, refresh toggles, bench runs and cancels, windows and boxes opened
// and closed, against whatever database the settings file names (the demonstration database
// with its workload in CI). Prints its seed first ("graine : N"; OPS_MONKEY_SEED replays one) and
// its event counts last. Fails (status 1) when, at the end, the window does not answer a tab
// click within 1 s; a crash or a sanitizer report fails it as well.
// OPS_MONKEY_SECONDS: length of the run (180 by default). Never clicks in the repair, lock and
// logger tabs, nor a grid's context menu: the run must not damage the database it is pointed at.
#include "app/Console.h"
#include "app/FormAppLogger.h"
#include "maintenance/TabDBStats.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <iterator>
#include <map>

namespace {

class TMonkey : public QObject {
public:
    TMonkey(TFormAppLogger& form, quint32 seed, int seconds)
        : QObject(&form), form_(form), rng_(seed), seconds_(seconds) {
        clock_.start();
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start(2000); // the first activation first
    }

private:
    TFormAppLogger& form_;
    QRandomGenerator rng_;
    int seconds_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::map<QString, int> counts_;
    bool finishing_ = false;

    int pick(int n) { return n <= 0 ? 0 : int(rng_.bounded(n)); }
    void count(const char* what) { ++counts_[QString::fromUtf8(what)]; }

    // Widgets of the tabs where any click is harmless.
    QList<QWidget*> clickable() {
        QList<QWidget*> out;
        for (QWidget* tab : safeTabs()) {
            if (!tab->isVisible())
                continue;
            for (QWidget* w : tab->findChildren<QWidget*>())
                if (w->isVisible() && w->isEnabled() && !qobject_cast<QPushButton*>(w))
                    out << w;
        }
        return out;
    }

    void click(QAbstractButton* b, const char* what) {
        if (b && b->isVisible() && b->isEnabled()) {
            b->click();
            count(what);
        }
    }

    // True for the safe tabs, the tab bar, and windows of their own (Qui bloque ?, a box):
    // keys go nowhere else, so that a focused button of the repair or lock tabs is never pressed.
    bool keysAllowed(QWidget* w) {
        if (!w)
            return false;
        if (w == form_.PageControl->tabBar())
            return true;
        if (w->window() != &form_)
            return true;
        for (QWidget* tab : safeTabs())
            if (tab->isAncestorOf(w))
                return true;
        return false;
    }

    QList<QWidget*> safeTabs() { return {form_.TabMonitoring, form_.TabSQLStats, form_.TabDBStats}; }

    // Navigation and typing; a key that presses a button (space, return) only where no button
    // has the focus, and never in another window than the main one, whose boxes may ask "Oui".
    void randomKey(QWidget* target) {
        static const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Up,   Qt::Key_PageDown, Qt::Key_PageUp,
                                       Qt::Key_Tab,  Qt::Key_Home, Qt::Key_End,      Qt::Key_Escape,
                                       Qt::Key_A,    Qt::Key_5,    Qt::Key_Space,    Qt::Key_Left,
                                       Qt::Key_Right};
        if (!keysAllowed(target))
            return;
        Qt::Key key = keys[pick(int(std::size(keys)))];
        if (key == Qt::Key_Space && (qobject_cast<QAbstractButton*>(target) || target->window() != &form_))
            key = Qt::Key_Down;
        QTest::keyClick(target, key);
        count("touches");
    }

    void step() {
        if (clock_.elapsed() >= qint64(seconds_) * 1000) {
            finish();
            return;
        }
        // The next step is due before this one acts: a click that opens a box runs its event loop
        // inside act(), and the next steps must come meanwhile to answer it.
        timer_.start(30 + pick(120));
        act();
    }

    void act() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // A box or dialog waits: mostly dismissed, sometimes poked.
            if (pick(5) > 0) {
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
                count("fenêtres fermées");
            } else {
                randomKey(modal->focusWidget() ? modal->focusWidget() : modal);
            }
            return;
        }
        auto* mon = form_.TabMonitoring;
        auto* sql = form_.TabSQLStats;
        switch (pick(12)) {
        case 0: {
            QTabBar* bar = form_.PageControl->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pick(bar->count())).center());
            count("onglets");
            break;
        }
        case 1:
            if (mon->isVisible() && mon->cboCommandeMonitoring->count() > 0) {
                const int i = pick(mon->cboCommandeMonitoring->count());
                mon->cboCommandeMonitoring->setCurrentIndex(i);
                emit mon->cboCommandeMonitoring->activated(i);
                count("vues");
            }
            break;
        case 2:
            click(mon->cbActualiser, "actualiser");
            break;
        case 3:
            if (sql->isVisible() && sql->bSQLExecute->isEnabled()) {
                static const char* statements[] = {
                    "select count(*) from rdb$relations",
                    "select count(*) from rdb$fields a cross join rdb$fields b cross join rdb$fields c",
                    "select * from rdb$database", "select * from une_table_absente"};
                sql->MemoSQL->setPlainText(QString::fromLatin1(statements[pick(4)]));
                click(sql->bSQLExecute, "bench");
            }
            break;
        case 4:
            click(sql->bAnnulerSQL, "annuler");
            break;
        case 5:
            click(pick(2) ? mon->bQuiBloque : form_.TabDBStats->bQuiBloque, "qui bloque");
            break;
        case 6:
            click(pick(2) ? mon->bHistorique : mon->bRetourDirect, "historique");
            break;
        case 7:
            click(pick(2) ? mon->bExporter : mon->bCommit, "exporter/commit");
            break;
        case 8:
            click(form_.TabDBStats->bGetStats, "stats");
            break;
        case 9:
            // Our other windows (Qui bloque ?, a trace) closed again.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &form_ && w->isVisible() && !w->isModal() && !w->inherits("QMenu")) {
                    w->close();
                    count("fenêtres fermées");
                }
            break;
        case 10:
            randomKey(QApplication::focusWidget());
            break;
        default: {
            const QList<QWidget*> ws = clickable();
            if (!ws.isEmpty()) {
                QWidget* w = ws[pick(int(ws.size()))];
                QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(pick(w->width()), pick(w->height())));
                count("clics");
            }
        }
        }
    }

    // The window must answer a tab click within a second, then the program ends.
    void finish() {
        if (finishing_)
            return;
        finishing_ = true;
        for (int i = 0; i < 20; ++i) { // bounded: a box that will not close is the end check's to find
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
        }
        QTabBar* bar = form_.PageControl->tabBar();
        const int target = (bar->currentIndex() + 1) % bar->count();
        QElapsedTimer answered;
        answered.start();
        auto* waiting = new QMetaObject::Connection;
        *waiting = connect(bar, &QTabBar::currentChanged, this, [this, waiting, answered] {
            disconnect(*waiting);
            delete waiting;
            report(answered.elapsed());
        });
        const QPoint at = bar->tabRect(target).center();
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonPress, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, {}));
        QTimer::singleShot(5000, this, [] {
            std::fputs("singe : l'onglet n'a pas répondu en 5 s\n", stderr);
            std::fflush(nullptr);
            std::_Exit(1);
        });
    }

    void report(qint64 answeredMs) {
        int total = 0;
        QStringList parts;
        for (const auto& [what, n] : counts_) {
            total += n;
            parts << QStringLiteral("%1 %2").arg(what).arg(n);
        }
        std::printf("singe : %d événements en %lld s (%s) ; onglet répondu en %lld ms\n", total,
                    clock_.elapsed() / 1000, qPrintable(parts.join(QStringLiteral(", "))), answeredMs);
        std::fflush(stdout);
        if (answeredMs > 1000) {
            std::fputs("singe : la fenêtre a répondu trop tard\n", stderr);
            std::fflush(nullptr);
            std::_Exit(1);
        }
        form_.endBySignal(); // the end without questions, as at logout
    }
};

} // namespace

int main(int argc, char** argv) {
    bool ok = false;
    quint32 seed = qEnvironmentVariable("OPS_MONKEY_SEED").toUInt(&ok);
    if (!ok)
        seed = quint32(QDateTime::currentMSecsSinceEpoch());
    const int seconds = qEnvironmentVariableIsSet("OPS_MONKEY_SECONDS")
                            ? qEnvironmentVariableIntValue("OPS_MONKEY_SECONDS")
                            : 180;
    std::printf("singe : graine %u, %d s\n", seed, seconds);
    std::fflush(stdout);
    if (const QString dir = qEnvironmentVariable("OPS_DRIVER_SETTINGS"); !dir.isEmpty())
        db::TGlobalFIB::Instance().setSettingsDirectory(dir);
    db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    TConsoleHooks hooks;
    hooks.shown = [&](TFormAppLogger& f) { new TMonkey(f, seed, seconds); }; // freed with the window
    return runConsole(argc, argv, hooks);
}
