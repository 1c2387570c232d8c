#include "app/FormAppLogger.h"

#include "app/ConnectionStatus.h"
#include "app/FormBaseDonnees.h"
#include "app/LoginSession.h"
#include "app/SignalQuit.h"

#include "commands/EventsModel.h"
#include "commands/TabEvents.h"
#include "locking/TabAppLocker.h"
#include "logconfig/TabAppLogger.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TabDBRepair.h"
#include "maintenance/TabDBStats.h"
#include "maintenance/TabFBTrace.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/ElidedLabel.h"
#include "widgets/NorvaleForm.h"

#include "maintenance/Global_File.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// What an activation job hands back to the window's thread.
struct TFormAppLogger::TActivation {
    std::exception_ptr error; // of steps 1 to 4
    bool needLists = false;   // the lists must be (re)opened: run again with the grids lent
    bool noTable = false;     // no command table
    bool stationStep = false; // step 4.2 was reached: the station list is rebuilt
    QStringList stations;     // the items read (all of them unless the query failed)
    QString databaseName;
    QString server, base;
    std::exception_ptr locationError;
};

TFormAppLogger::TFormAppLogger(const db::TAdminSettings& admin, QWidget* parent)
    : QWidget(parent), admin_(admin),
      tracker_([this] { return windowHandle(); }, [this] { FormActivate(); }) {
    setObjectName(QStringLiteral("FormAppLogger"));
    setWindowTitle(QStringLiteral("Configuration des logiciels"));
    resize(723, 512);

    IBDatabase_ = new db::TDatabase(this);
    IBDatabase_->setObjectName(QStringLiteral("IBDatabase"));
    IBDatabase_->setDatabaseName(QStringLiteral("orvantis"));
    IBDatabase_->setBeforeConnect([this](db::TDatabase& d) { IBDatabaseBeforeConnect(d); });
    // A server that accepts the connection and never answers fails the attach after this long.
    IBDatabase_->setConnectTimeout(
        TNorvaleForm::openStore()->value(QStringLiteral("Ops7310/DelaiConnexion"), 15).toInt());
    IBTransaction_ = new db::TTransaction(IBDatabase_, db::TTransaction::paramSet(true, true), this);
    IBTransaction_->setObjectName(QStringLiteral("IBTransaction"));
    IBTRWrite_ = new db::TTransaction(IBDatabase_, db::TTransaction::paramSet(false, true), this);
    IBTRWrite_->setObjectName(QStringLiteral("IBTRWrite"));
    IBDatabase_->setDefaultTransaction(IBTransaction_);
    serverLocation_ = std::make_unique<TServerLocation>(admin_);

    auto* header = new QHBoxLayout;
    Label10 = new QLabel(QStringLiteral("Fichier FDB :"), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    eFichierFDB = new QLineEdit(this);
    eFichierFDB->setObjectName(QStringLiteral("eFichierFDB"));
    eFichierFDB->setReadOnly(true);
    eFichierFDB->setFixedWidth(250);
    lblVersionServeur = new QLabel(this);
    lblVersionServeur->setObjectName(QStringLiteral("lblVersionServeur"));
    header->addWidget(Label10);
    header->addWidget(eFichierFDB);
    header->addWidget(lblVersionServeur);
    // Which database the console opens, given and tried from the window.
    bBaseDonnees = new QPushButton(QStringLiteral("Base de données…"), this);
    bBaseDonnees->setObjectName(QStringLiteral("bBaseDonnees"));
    header->addWidget(bBaseDonnees);
    connect(bBaseDonnees, &QPushButton::clicked, this, [this] { openDatabaseSettings(); });
    lblEtatConnexion = new TElidedLabel(this);
    lblEtatConnexion->setObjectName(QStringLiteral("lblEtatConnexion"));
    BusyActivation = new TBusyBar(this);
    header->addWidget(BusyActivation, 1);
    header->addWidget(lblEtatConnexion, 1);
    header->addStretch();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabAppLogger = new TTabAppLogger(*this, PageControl);
    TabAppLocker = new TTabAppLocker(*this, PageControl);
    TabEvents = new TTabEvents(*this, PageControl);
    TabDBStats = new TTabDBStats(*this, PageControl);
    TabFBTrace = new TTabFBTrace(*this, PageControl);
    TabDBRepair = new TTabDBRepair(*this, PageControl);
    TabSQLStats = new TTabSQLStats(*this, PageControl);
    TabMonitoring = new TTabMonitoring(*this, PageControl);
    const std::pair<QWidget*, const char*> tabs[] = {
        {TabAppLogger, "AppLogger"}, {TabAppLocker, "Lock"},        {TabEvents, "Events"},
        {TabDBStats, "DBStats"},     {TabFBTrace, "FBTrace"},       {TabDBRepair, "DBRepair"},
        {TabSQLStats, "SQL Stats"},  {TabMonitoring, "Monitoring"},
    };
    for (const auto& [w, caption] : tabs)
        PageControl->addTab(w, QString::fromUtf8(caption));
    PageControl->setCurrentWidget(TabMonitoring);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(header);
    lay->addWidget(PageControl, 1);

    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* w) { tracker_.focusWindowChanged(w); });
    // Taken again where and as large as it was; saved at close and when the program is ended.
    TNorvaleForm::LoadPlacement(this);
    // Ended without the window's question (a signal): unsaved logging edits go to a recovery file.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        savePlacement();
        TabAppLogger->keepUnsavedEdits();
    });
    // An activation asked for while a session job ran starts once that job's end handler has run
    // and the session is free again, whatever job it was.
    connect(&jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        if (busy || closing_ || r != QLatin1String(db::TJobRunner::kSession) || !activationAgain_)
            return;
        const bool lists = activationAgainLists_;
        activationAgain_ = activationAgainLists_ = false;
        startActivation(lists || !IBDatabase_->connected());
    });
    FormCreate();
}

TFormAppLogger::~TFormAppLogger() {
    savePlacement();
    closing_ = true;
    jobs().refuseNew();
    // A job still uses the window's objects: it ends before they are freed, or the process
    // leaves without freeing them (the program exits quietly, a test fails with status 70).
    if (!jobs().cancelAndWait(kJobWaitMs))
        db::TJobRunner::abandon();
    closeSessionBounded();
}

void TFormAppLogger::closeSessionBounded() {
    if (!IBDatabase_->connected())
        return;
    // The connection closes with the window: active transactions are committed first. Its sets
    // close on the closing thread: the grids let go of them first.
    lendSessionGrids(true);
    // A std::thread and a std::mutex: the thread sanitizer sees the close end before the window
    // goes on (a QThread's wait is invisible to it).
    struct TClosing {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    auto closing = std::make_shared<TClosing>();
    std::thread closer([db = IBDatabase_, closing] {
        try {
            db->close();
        } catch (...) {
        }
        const std::lock_guard<std::mutex> lock(closing->mutex);
        closing->closed = true;
        closing->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(closing->mutex);
    if (!closing->changed.wait_for(lock, std::chrono::milliseconds(kDetachMs),
                                   [&] { return closing->closed; })) {
        lock.unlock();
        closer.detach();
        db::TJobRunner::abandon(); // a hung server: the thread still uses the connection
    }
    lock.unlock();
    closer.join(); // it only leaves
}

void TFormAppLogger::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    fitToScreen();
    // The window manager frames the window a moment later: fitted again with the frame counted.
    for (int ms : {200, 800})
        QTimer::singleShot(ms, this, [this] {
            if (isVisible())
                fitToScreen();
        });
    tracker_.firstActivationDone();
}

void TFormAppLogger::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (painted_)
        return;
    painted_ = true;
    // After the first frame reached the screen: nothing waits on the server before it.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFormAppLogger::savePlacement() {
    // Only a window on screen has the bounds the window manager gave it.
    if (isVisible() && !isMinimized())
        TNorvaleForm::SavePlacement(this);
}

void TFormAppLogger::fitToScreen() {
    // A remembered size from a larger screen, or a layout wider than this one, is brought back
    // onto the screen the window opens on; the window manager's frame counted.
    QScreen* screen = this->screen();
    if (!screen || isMaximized() || isFullScreen())
        return;
    const QRect avail = screen->availableGeometry();
    const QRect outer = frameGeometry();
    const QSize frame = outer.size() - size();
    const QSize client(qMin(width(), qMax(minimumWidth(), avail.width() - frame.width())),
                       qMin(height(), qMax(minimumHeight(), avail.height() - frame.height())));
    if (client != size())
        resize(client);
    const QSize out = client + frame;
    const int left = qBound(avail.left(), outer.left(), qMax(avail.left(), avail.right() + 1 - out.width()));
    const int top = qBound(avail.top(), outer.top(), qMax(avail.top(), avail.bottom() + 1 - out.height()));
    if (left != outer.left() || top != outer.top())
        move(left, top);
}

void TFormAppLogger::closeEvent(QCloseEvent* e) {
    savePlacement();
    // Unsaved changes of the logging configuration are saved, dropped or kept open as asked
    // (not at a signal: nobody is there to answer).
    if (!closing_ && !bySignal_ && !TabAppLogger->CanLeave()) {
        e->ignore();
        return;
    }
    if (!closing_)
        beginEnd();
    if (jobs().runningCount() == 0 || abandonJobs_) {
        // What still runs is waited for, bounded, by the destructor.
        e->accept();
        if (!endAnnounced_) {
            endAnnounced_ = true;
            emit ended();
        }
        return;
    }
    e->ignore(); // closed again once the jobs have stopped, or after the grace in any case
}

void TFormAppLogger::endBySignal() {
    bySignal_ = true;
    if (endAnnounced_) {
        emit ended(); // closed already, its jobs left to the destructor
        return;
    }
    close();
}

void TFormAppLogger::beginEnd() {
    closing_ = true;
    hide();
    // Nothing new starts (the refresh timer, a view pending, a request meanwhile).
    jobs().refuseNew();
    jobs().cancelAll();
    // The tools end, so that a run in a nested event loop returns.
    EndRunningTools();
    // Our other windows close with this one (a trace window, "Qui bloque ?", a box that waits
    // for an answer in a nested event loop, which then returns).
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        if (w == this || !w->isVisible())
            continue;
        bool ours = false;
        for (QWidget* p = w->parentWidget(); p && !ours; p = p->parentWidget())
            ours = p == this;
        if (!ours && !w->isModal() && !qobject_cast<QMenu*>(w))
            continue;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }
    connect(&jobs(), &db::TJobRunner::jobFinished, this, [this] {
        if (jobs().runningCount() == 0)
            close();
    });
    QTimer::singleShot(kJobGraceMs, this, [this] {
        abandonJobs_ = true;
        close();
    });
}

QString TFormAppLogger::databaseNameShown() const {
    return eFichierFDB->text();
}

void TFormAppLogger::traceConnection(qint64 attachmentId, const QString& databaseFile) {
    TabFBTrace->traceConnection(attachmentId, databaseFile);
}

void TFormAppLogger::FormCreate() {
    // A broken configuration file is reported; the window opens all the same.
    TDialogs::guarded(this, [this] { TabAppLogger->LoadConfigFile(TabAppLogger->configFilePath()); });
}

void TFormAppLogger::IBDatabaseBeforeConnect(db::TDatabase& connection) {
    // Every attach sends the preset lines, then the settings file's lines as they are now.
    connection.params() =
        QStringList{QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin_.userName,
                    QStringLiteral("password=") + admin_.password};
    db::TGlobalFIB::Instance().LoadDatabaseSettings(connection);
}

void TFormAppLogger::fillStationList(const QStringList& items) {
    // The administrator's choice stays while that station is still listed: a command must not
    // go to every workstation because the list was read again.
    QComboBox* cb = TabEvents->cbStation;
    const QString chosen = cb->currentIndex() >= 0 ? cb->currentText() : QString();
    cb->clear();
    cb->addItem(QStringLiteral("Toutes"));
    cb->addItems(items);
    cb->setCurrentIndex(chosen.isEmpty() ? -1 : cb->findText(chosen, Qt::MatchExactly));
}

void TFormAppLogger::showMonitoringConnection(qint64 attachmentId) {
    PageControl->setCurrentWidget(TabMonitoring);
    activateWindow();
    TabMonitoring->showConnection(attachmentId);
}

void TFormAppLogger::lendSessionGrids(bool lent) {
    // Given back, a detail set may read again (its master moved during the job): each grid is
    // given back whatever the others' reads do, and a failed read is said, not thrown out of
    // the job's end handler.
    const std::initializer_list<db::TDatasetModel*> grids{TabEvents->dsOps7310, TabEvents->dsOps7310Resultat,
                                                          TabMonitoring->dsMonitoring};
    for (db::TDatasetModel* m : grids)
        TDialogs::guarded(this, [&] { m->lend(lent); });
}

void TFormAppLogger::FormActivate() {
    // Not connected yet: the lists will be opened, so the grids are lent from the start.
    startActivation(!IBDatabase_->connected());
}

void TFormAppLogger::startActivation(bool mayTouchLists) {
    if (closing_)
        return;
    if (activationJob_ || jobs().busy(QString::fromLatin1(db::TJobRunner::kSession))) {
        // Once more when the running session job has ended (resourceChanged).
        activationAgain_ = true;
        activationAgainLists_ = activationAgainLists_ || mayTouchLists;
        return;
    }
    // After a refused login: ask again here, on the window's thread, before the job reads admin_.
    if (login_ && !login_->beforeConnect(&admin_)) {
        if (login_->cancelled())
            loginCancelled();
        return;
    }
    TSignalQuit::install();
    if (mayTouchLists)
        lendSessionGrids(true);
    auto out = std::make_shared<TActivation>();
    activationJob_ = jobs().start(
        this, QStringLiteral("Connexion au serveur…"), QString::fromLatin1(db::TJobRunner::kSession),
        [this, out, mayTouchLists](db::TJobContext& ctx) { activationWork(ctx, *out, mayTouchLists); },
        [this, out, mayTouchLists](std::exception_ptr) { activationEnded(*out, mayTouchLists); });
    if (!activationJob_) {
        if (mayTouchLists)
            lendSessionGrids(false);
        return; // the console is ending
    }
    BusyActivation->follow(activationJob_, true);
}

bool TFormAppLogger::settingsMissing(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::TConnectError& e) {
        return e.settingsMissing();
    } catch (...) {
        return false;
    }
}

void TFormAppLogger::offerDatabaseSettings() {
    if (closing_)
        return;
    const QString text = db::TGlobalFIB::Instance().missingSettingsText() +
                         QStringLiteral("\nAucune base de données n'est indiquée à la console. "
                                        "L'indiquer maintenant (« Base de données… ») ?");
    if (TDialogs::confirm(this, text))
        openDatabaseSettings();
}

void TFormAppLogger::openDatabaseSettings() {
    TFormBaseDonnees dlg(jobs(), admin_, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (IBDatabase_->connected()) {
        // The open session keeps its database: the grids and lists of the tabs are on it.
        TDialogs::message(this,
                          QStringLiteral("Fichier de connexion enregistré dans ") + dlg.savedPath() +
                              QStringLiteral(".\nLa console ouvrira cette base à son prochain démarrage."));
        return;
    }
    lblEtatConnexion->setFullText(QStringLiteral("Fichier de connexion enregistré dans ") + dlg.savedPath());
    failureShown_ = false;
    FormActivate();
}

void TFormAppLogger::loginCancelled() {
    // Nothing will connect this session: said once, the tabs that need no database stay usable.
    lblEtatConnexion->setFullText(QStringLiteral("Non connecté : identification annulée"));
    eventsDisabled_ = true;
    TabEvents->setEnabled(false);
}

void TFormAppLogger::activationWork(db::TJobContext& ctx, TActivation& out, bool mayTouchLists) {
    auto& fib = db::TGlobalFIB::Instance();
    try {
        if (IBDatabase_->connected() && !IBDatabase_->ping()) {
            // The attachment died (server restarted): attach again. Closing it closes the
            // lists, which only a run with the grids lent may do.
            if (!mayTouchLists) {
                out.needLists = true;
                return;
            }
            IBDatabase_->close();
        }
        fib.Connect(*IBDatabase_);
        ctx.setStatus(QStringLiteral("Préparation des onglets…"));
        IBTransaction_->start();
        if (fib.TableExists(QStringLiteral("OPS7310"), *IBDatabase_)) {
            if (!TabEvents->IBDatasetOps7310->active() || !TabEvents->IBOps7310Resultat->active()) {
                if (!mayTouchLists) {
                    out.needLists = true;
                    return;
                }
                TabEvents->OpenLists();
            }
            out.stationStep = true;
            // A statement of the job's own, made and freed on its thread.
            db::TQuery q(IBDatabase_, IBTransaction_,
                         QStringLiteral("select id_station,nomstation from station order by 2"));
            q.execQuery();
            while (!q.eof()) {
                out.stations << q.value(1).toString() + QLatin1Char('=') + q.value(0).toString();
                q.next();
            }
            q.close();
        } else {
            out.noTable = true; // the Events tab is disabled without a message
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    out.databaseName = IBDatabase_->databaseName();
    ctx.setStatus(QStringLiteral("Recherche du serveur…"));
    try {
        out.server = SplitDatabaseName(out.databaseName).server;
        out.base = queryBaseLocation(admin_, out.server, IBDatabase_->effectiveConnectTimeout());
    } catch (...) {
        out.locationError = std::current_exception();
    }
}

void TFormAppLogger::activationEnded(const TActivation& out, bool touchedLists) {
    // The client library's first attach (in the job) installed its own handlers over ours.
    TSignalQuit::install();
    const bool abandoned = activationJob_ && activationJob_->cancelled();
    activationJob_.reset();
    BusyActivation->follow({});
    if (touchedLists)
        lendSessionGrids(false);
    if (closing_)
        return;
    if (out.needLists) {
        // Again with the grids lent, once this job's end is through.
        activationAgain_ = activationAgainLists_ = true;
        return;
    }
    if (login_ && login_->activationEnded(IBDatabase_->connected(), out.error)) {
        // A refused password is asked again at once, before any box about the failure; what
        // the other steps found with it means nothing.
        // It starts once this job's end is through (resourceChanged), asking first.
        lblEtatConnexion->setFullText(connectionStatus(out.error).line);
        activationAgain_ = activationAgainLists_ = true;
        return;
    }
    if (out.error) {
        if (abandoned) {
            lblEtatConnexion->setFullText(QStringLiteral("Connexion abandonnée"));
        } else {
            const TConnectionStatus status = connectionStatus(out.error);
            lblEtatConnexion->setFullText(status.line, status.full);
        }
    } else {
        lblEtatConnexion->setFullText(QString());
    }
    if (out.stationStep)
        fillStationList(out.stations);
    if (out.noTable && !out.error) {
        eventsDisabled_ = true;
        TabEvents->setEnabled(false);
        failureShown_ = false;
    } else if (out.error) {
        eventsDisabled_ = true;
        TabEvents->setEnabled(false);
        if (settingsMissing(out.error)) {
            // Nothing says which database to open: offered once, instead of the boxes.
            failureShown_ = true;
            if (!settingsOffered_) {
                settingsOffered_ = true;
                QTimer::singleShot(0, this, [this] { offerDatabaseSettings(); });
            }
        }
        // Closing the message box activates the window again: a failure that repeats is not
        // announced again until an activation has succeeded.
        if (!failureShown_ && !abandoned) {
            failureShown_ = true;
            TDialogs::message(
                this, QStringLiteral("L'onglet d'envois de commande par Events ne sera pas disponible"));
        }
    } else {
        failureShown_ = false;
        eventsDisabled_ = false;
        TabEvents->setEnabled(true);
    }
    eFichierFDB->setText(out.databaseName);
    const db::TServerVersion& version = IBDatabase_->serverVersion();
    lblVersionServeur->setText(IBDatabase_->connected() ? version.display() : QString());
    lblVersionServeur->setToolTip(IBDatabase_->connected() ? version.text : QString());
    // The same holds for the server location: its error box would otherwise reopen at every
    // activation that closing it causes.
    if (out.locationError) {
        if (!locationFailureShown_) {
            locationFailureShown_ = true;
            TDialogs::guarded(this, [&] { std::rethrow_exception(out.locationError); });
        }
    } else {
        locationFailureShown_ = false;
        TDialogs::guarded(this, [&] { serverLocation_->applyAnswer(out.server, out.base); });
    }
    // A run asked for meanwhile starts once the session is free (resourceChanged).
}
