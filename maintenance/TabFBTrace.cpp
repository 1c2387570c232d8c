#include "maintenance/TabFBTrace.h"

#include "maintenance/FormTraceConnexion.h"
#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TraceCommands.h"
#include "maintenance/TraceConnection.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

TTabFBTrace::TTabFBTrace(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* label9 = new QLabel(QStringLiteral("BaseLocation : "), this);
    LabelBaseLocation = new QLabel(QStringLiteral("LabelBaseLocation"), this);
    FileListBoxTrace = new QListWidget(this);
    FileListBoxTrace->setSelectionMode(QAbstractItemView::SingleSelection);
    bTraceStart = new QPushButton(QStringLiteral("TraceStart"), this);
    bTraceStop = new QPushButton(QStringLiteral("TraceStop"), this);
    SpinEditSessionID = new QSpinBox(this);
    SpinEditSessionID->setRange(1, 999999);
    SpinEditSessionID->setValue(1);
    bListTraceSessions = new QPushButton(QStringLiteral("ListTraceSessions"), this);
    MemoEnCours = new TLogView(this);
    MemoEnCours->setObjectName(QStringLiteral("MemoEnCours"));

    auto* top = new QHBoxLayout;
    top->addWidget(label9);
    top->addWidget(LabelBaseLocation, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bTraceStart);
    buttons->addWidget(bTraceStop);
    buttons->addWidget(SpinEditSessionID);
    buttons->addWidget(bListTraceSessions);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 3);
    grid->addWidget(FileListBoxTrace, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(MemoEnCours, 1, 2);
    grid->setColumnStretch(2, 1);

    auto guard = [this](void (TTabFBTrace::*handler)()) {
        return [this, handler] { TDialogs::guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(FileListBoxTrace, &QListWidget::itemDoubleClicked, this,
            guard(&TTabFBTrace::FileListBoxTraceDblClick));
    connect(bTraceStart, &QPushButton::clicked, this, guard(&TTabFBTrace::bTraceStartClick));
    connect(bTraceStop, &QPushButton::clicked, this, guard(&TTabFBTrace::bTraceStopClick));
    connect(bListTraceSessions, &QPushButton::clicked, this, guard(&TTabFBTrace::bListTraceSessionsClick));

    TServerLocation& location = shell_.serverLocation();
    connect(&location, &TServerLocation::baseLocationChanged, this,
            [this](const QString& base, const QString& traceDir) {
                LabelBaseLocation->setText(base);
                if (!traceDir.isEmpty())
                    setTraceDirectory(traceDir);
            });
    if (!location.BaseLocation.isEmpty())
        LabelBaseLocation->setText(location.BaseLocation);
    setTraceDirectory(QDir::currentPath());
}

void TTabFBTrace::setTraceDirectory(const QString& dir) {
    const QString abs = QDir(dir).absolutePath();
    if (abs == traceDir_)
        return;
    traceDir_ = abs;
    QDir::setCurrent(abs);
    FileListBoxTrace->clear();
    FileListBoxTrace->addItems(
        QDir(abs).entryList({QStringLiteral("fbtrace*.conf")}, QDir::Files | QDir::Readable, QDir::Name));
}

QString TTabFBTrace::selectedFile() const {
    const QList<QListWidgetItem*> sel = FileListBoxTrace->selectedItems();
    return sel.isEmpty() ? QString() : QDir(traceDir_).absoluteFilePath(sel.first()->text());
}

QStringList TTabFBTrace::childBase() const {
    return QProcessEnvironment::systemEnvironment().toStringList();
}

void TTabFBTrace::FileListBoxTraceDblClick() {
    const QString file = selectedFile();
    if (!file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TTabFBTrace::bTraceStartClick() {
    const QString config = selectedFile();
    if (config.isEmpty()) {
        TDialogs::message(this, QStringLiteral("Il faut d'abord choisir un fichier de trace"));
        return;
    }
    const QString output = createTraceOutputFile(programDir_.isEmpty() ? programDirectory() : programDir_,
                                                 QDateTime::currentDateTime());
    // The program's directory may have been replaced by the user's data directory: say where.
    MemoEnCours->addLine(QStringLiteral("Fichier de trace : ") + output);
    new TExecOnceThread(traceStartCommand(config, output, shell_.adminSettings(), childBase()),
                        shell_.serverLocation().toolDirectory());
}

void TTabFBTrace::bTraceStopClick() {
    const int id = clampSessionId(SpinEditSessionID->cleanText());
    RunCmdLine(traceStopCommand(id, shell_.adminSettings(), childBase()),
               shell_.serverLocation().toolDirectory(), MemoEnCours, false);
}

void TTabFBTrace::bListTraceSessionsClick() {
    RunCmdLine(traceListCommand(shell_.adminSettings(), childBase()), shell_.serverLocation().toolDirectory(),
               MemoEnCours, false);
}

void TTabFBTrace::runIntoMemo(const TCommandLine& cmd) {
    const QString dir = shell_.serverLocation().toolDirectory();
    QPointer<TLogView> memo(MemoEnCours);
    shell_.jobs().start(
        this, QStringLiteral("fbtracemgr"), QString(),
        [cmd, dir, memo](db::TJobContext& ctx) {
            TStringLineList lines;
            RunCmdLine(cmd, dir, &lines, false);
            ctx.post([memo, lines = lines.lines] {
                if (!memo)
                    return;
                for (const QString& l : lines)
                    memo->addLine(l);
                memo->flush();
            });
        },
        [this](std::exception_ptr error) {
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (...) {
                TDialogs::error(this, TDialogs::describeCurrentException());
            }
        });
}

TFormTraceConnexion* TTabFBTrace::traceConnection(qint64 attachmentId, const QString& databaseFile) {
    const QString refusal = traceConnectionRefusal(attachmentId, databaseFile);
    if (!refusal.isEmpty()) {
        TDialogs::message(this, refusal);
        return nullptr;
    }
    TFormTraceConnexion* form = nullptr;
    TDialogs::guarded(this, [&] {
        const QString output = createTraceOutputFile(programDir_.isEmpty() ? programDirectory() : programDir_,
                                                     QDateTime::currentDateTime());
        QString config;
        try {
            config = writeTraceConfigFile(output, traceConnectionConfig(attachmentId, databaseFile));
        } catch (...) {
            QFile::remove(output);
            throw;
        }
        MemoEnCours->addLine(QStringLiteral("Fichier de trace : ") + output);
        form = new TFormTraceConnexion(shell_, attachmentId, databaseFile, output, config, this);
        connect(form, &TFormTraceConnexion::sessionStarted, this, [this, attachmentId, databaseFile](int id) {
            MemoEnCours->addLine(QStringLiteral("Session de trace %1 démarrée pour la connexion %2 de %3")
                                     .arg(id)
                                     .arg(attachmentId)
                                     .arg(databaseFile));
            SpinEditSessionID->setValue(id); // TraceStop stops it as well
            runIntoMemo(traceListCommand(shell_.adminSettings(), childBase()));
        });
        connect(form, &TFormTraceConnexion::sessionEnded, this, [this, attachmentId](int id) {
            if (id <= 0)
                return;
            MemoEnCours->addLine(
                QStringLiteral("Session de trace %1 arrêtée (connexion %2)").arg(id).arg(attachmentId));
            runIntoMemo(traceListCommand(shell_.adminSettings(), childBase()));
        });
        form->show();
        form->start(traceStartCommand(config, output, shell_.adminSettings(), childBase()),
                    shell_.serverLocation().toolDirectory());
    });
    return form;
}
