#include "maintenance/TabFBTrace.h"

#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TraceCommands.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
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
