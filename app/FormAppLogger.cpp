#include "app/FormAppLogger.h"

#include "app/SignalQuit.h"

#include "commands/TabEvents.h"
#include "locking/TabAppLocker.h"
#include "logconfig/TabAppLogger.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TabDBRepair.h"
#include "maintenance/TabDBStats.h"
#include "maintenance/TabFBTrace.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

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
    IBTransaction_ = new db::TTransaction(IBDatabase_, db::TTransaction::paramSet(true, true), this);
    IBTransaction_->setObjectName(QStringLiteral("IBTransaction"));
    IBTRWrite_ = new db::TTransaction(IBDatabase_, db::TTransaction::paramSet(false, true), this);
    IBTRWrite_->setObjectName(QStringLiteral("IBTRWrite"));
    IBDatabase_->setDefaultTransaction(IBTransaction_);
    pFIBQuery_ = new db::TQuery(IBDatabase_, IBTransaction_, QString(), this);
    serverLocation_ = std::make_unique<TServerLocation>(admin_);

    auto* header = new QHBoxLayout;
    Label10 = new QLabel(QStringLiteral("Fichier FDB :"), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    eFichierFDB = new QLineEdit(this);
    eFichierFDB->setObjectName(QStringLiteral("eFichierFDB"));
    eFichierFDB->setReadOnly(true);
    eFichierFDB->setFixedWidth(250);
    header->addWidget(Label10);
    header->addWidget(eFichierFDB);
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
    FormCreate();
}

TFormAppLogger::~TFormAppLogger() {
    // The connection closes with the window: active transactions are committed first.
    try {
        IBDatabase_->close();
    } catch (...) {
    }
}

void TFormAppLogger::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    tracker_.firstActivationDone();
    // After the window has painted once, so that a slow connection shows an open window.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

QString TFormAppLogger::databaseNameShown() const {
    return eFichierFDB->text();
}

void TFormAppLogger::FormCreate() {
    // A broken configuration file is reported; the window opens all the same.
    TDialogs::guarded(this, [this] { TabAppLogger->LoadConfigFile(TabAppLogger->fileNameText()); });
}

void TFormAppLogger::IBDatabaseBeforeConnect(db::TDatabase& connection) {
    // Every attach sends the preset lines, then the settings file's lines as they are now.
    connection.params() =
        QStringList{QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin_.userName,
                    QStringLiteral("password=") + admin_.password};
    db::TGlobalFIB::Instance().LoadDatabaseSettings(connection);
}

void TFormAppLogger::fillStationList() {
    QComboBox* cb = TabEvents->cbStation;
    cb->clear();
    cb->addItem(QStringLiteral("Toutes"));
    pFIBQuery_->setSQL(QStringLiteral("select id_station,nomstation from station order by 2"));
    pFIBQuery_->execQuery();
    while (!pFIBQuery_->eof()) {
        cb->addItem(pFIBQuery_->value(1).toString() + QLatin1Char('=') + pFIBQuery_->value(0).toString());
        pFIBQuery_->next();
    }
    pFIBQuery_->close();
    cb->setCurrentIndex(-1);
}

void TFormAppLogger::activationSteps() {
    auto& fib = db::TGlobalFIB::Instance();
    fib.Connect(*IBDatabase_);
    IBTransaction_->start();
    if (fib.TableExists(QStringLiteral("OPS7310"), *IBDatabase_)) {
        TabEvents->OpenLists();
        fillStationList();
    } else {
        eventsDisabled_ = true;
        TabEvents->setEnabled(false);
    }
}

void TFormAppLogger::FormActivate() {
    if (activating_)
        return;
    activating_ = true;
    try {
        activationSteps();
        failureShown_ = false;
    } catch (...) {
        eventsDisabled_ = true;
        TabEvents->setEnabled(false);
        // Closing the message box activates the window again: a failure that repeats is not
        // announced again until an activation has succeeded.
        if (!failureShown_) {
            failureShown_ = true;
            TDialogs::message(
                this, QStringLiteral("L'onglet d'envois de commande par Events ne sera pas disponible"));
        }
    }
    TSignalQuit::install();
    eFichierFDB->setText(IBDatabase_->databaseName());
    // The same holds for the server location: its error box would otherwise reopen at every
    // activation that closing it causes.
    try {
        serverLocation_->SetupServerLocation(eFichierFDB->text());
        locationFailureShown_ = false;
    } catch (...) {
        if (!locationFailureShown_) {
            locationFailureShown_ = true;
            TDialogs::error(this, TDialogs::describeCurrentException());
        }
    }
    activating_ = false;
}
