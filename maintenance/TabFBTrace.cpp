/*
 * Builds the trace tab: fbtrace*.conf files from the trace directory, buttons that start, stop and
 * list trace sessions through the server's trace tool, and a log view. TraceStart runs a selected
 * config into a new timestamped output file, and a 500 ms timer tails that file into the log.
 * Tracing the console's database or a single connection writes a generated config instead, and
 * hands the run to a TFormTraceConnexion window. That window's start and end signals are logged
 * here and trigger a background session list. Listing sessions fills a list whose selection sets
 * the id that TraceStop sends. Analyser opens a trace and its matching config in
 * TFormTraceAnalyse.
 */
#include "maintenance/TabFBTrace.h"

#include "maintenance/FormTraceAnalyse.h"
#include "maintenance/FormTraceConnexion.h"
#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TraceCommands.h"
#include "maintenance/TraceConnection.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // TraceStop sends the id taken from this box, so the range bounds what can be stopped from
    // here.
    SpinEditSessionID->setRange(1, 999999);
    SpinEditSessionID->setValue(1);
    bListTraceSessions = new QPushButton(QStringLiteral("ListTraceSessions"), this);
    MemoEnCours = new TLogView(this);
    MemoEnCours->setObjectName(QStringLiteral("MemoEnCours"));
    bTraceBase = new QPushButton(QStringLiteral("Tracer la base en cours"), this);
    bTraceBase->setObjectName(QStringLiteral("bTraceBase"));
    bTraceBase->setToolTip(
        QStringLiteral("Trace toutes les connexions de la base de la console (configuration "
                       "écrite par la console), dans une fenêtre qui suit la trace"));
    ListSessions = new QListWidget(this);
    ListSessions->setObjectName(QStringLiteral("ListSessions"));
    ListSessions->setToolTip(
        QStringLiteral("Sessions de la dernière liste : choisir celle que TraceStop arrête"));
    ListSessions->setMaximumHeight(120);
    followTimer_.setInterval(500);
    // Each tick reads what the followed file gained and flushes it to the log; with no follower
    // the tick does nothing.
    connect(&followTimer_, &QTimer::timeout, this, [this] {
        if (follower_) {
            follower_->readNew(MemoEnCours);
            MemoEnCours->flush();
        }
    });

    auto* top = new QHBoxLayout;
    top->addWidget(label9);
    top->addWidget(LabelBaseLocation, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bTraceStart);
    buttons->addWidget(bTraceStop);
    buttons->addWidget(SpinEditSessionID);
    buttons->addWidget(bListTraceSessions);
    bAnalyser = new QPushButton(QStringLiteral("Analyser"), this);
    buttons->addWidget(ListSessions);
    buttons->addSpacing(12);
    buttons->addWidget(bTraceBase);
    buttons->addWidget(bAnalyser);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 3);
    grid->addWidget(FileListBoxTrace, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(MemoEnCours, 1, 2);
    grid->setColumnStretch(2, 1);

    // Turns a member handler into a slot that runs it inside TDialogs::guarded.
    auto guard = [this](void (TTabFBTrace::*handler)()) {
        return [this, handler] { TDialogs::guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(FileListBoxTrace, &QListWidget::itemDoubleClicked, this,
            guard(&TTabFBTrace::FileListBoxTraceDblClick));
    connect(bTraceStart, &QPushButton::clicked, this, guard(&TTabFBTrace::bTraceStartClick));
    connect(bTraceStop, &QPushButton::clicked, this, guard(&TTabFBTrace::bTraceStopClick));
    connect(bListTraceSessions, &QPushButton::clicked, this, guard(&TTabFBTrace::bListTraceSessionsClick));
    connect(bAnalyser, &QPushButton::clicked, this, guard(&TTabFBTrace::bAnalyserClick));
    connect(bTraceBase, &QPushButton::clicked, this, guard(&TTabFBTrace::bTraceBaseClick));
    // Row is -1 when the list is cleared, so only a real selection copies the session id stored
    // under Qt::UserRole into the spin box.
    connect(ListSessions, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SpinEditSessionID->setValue(ListSessions->item(row)->data(Qt::UserRole).toInt());
    });

    TServerLocation& location = shell_.serverLocation();
    connect(&location, &TServerLocation::baseLocationChanged, this,
            [this](const QString& base, const QString& traceDir) {
                LabelBaseLocation->setText(base);
                if (!traceDir.isEmpty())
                    setTraceDirectory(traceDir);
            });
    if (!location.BaseLocation.isEmpty())
        LabelBaseLocation->setText(location.BaseLocation);
    // Until the server location gives a trace directory, the files are listed from the process's
    // current directory.
    setTraceDirectory(QDir::currentPath());
}

TTabFBTrace::~TTabFBTrace() = default;

// The same absolute path as before does no work. Otherwise the process's current directory is
// changed too, which affects every relative path later, and the list is refilled with the readable
// config files sorted by name.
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
    // With single selection the first item is the only one; the result is an absolute path under
    // traceDir_, or empty when nothing is selected.
    return sel.isEmpty() ? QString() : QDir(traceDir_).absoluteFilePath(sel.first()->text());
}

QStringList TTabFBTrace::childBase() const {
    // The whole system environment, as KEY=VALUE strings, is given to each trace command built
    // here.
    return QProcessEnvironment::systemEnvironment().toStringList();
}

void TTabFBTrace::FileListBoxTraceDblClick() {
    const QString file = selectedFile();
    if (!file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

QString TTabFBTrace::traceServer() const {
    return SplitDatabaseName(shell_.databaseNameShown()).server;
}

void TTabFBTrace::bTraceStartClick() {
    const QString config = selectedFile();
    if (config.isEmpty()) {
        TDialogs::message(this, QStringLiteral("Il faut d'abord choisir un fichier de trace"));
        return;
    }
    // A non-empty refusal is shown and nothing is started or created.
    if (const QString r = remoteTraceRefusal(shell_.databaseNameShown()); !r.isEmpty()) {
        TDialogs::message(this, r);
        return;
    }
    // programDir_, when set, takes the place of programDirectory() as the home of the output
    // files; the same choice is made at each start and for Analyser.
    const QString output = createTraceOutputFile(programDir_.isEmpty() ? programDirectory() : programDir_,
                                                 QDateTime::currentDateTime());
    // The program's directory may have been replaced by the user's data directory: say where.
    MemoEnCours->addLine(QStringLiteral("Fichier de trace : ") + output);
    ExecOnce(traceStartCommand(config, output, shell_.adminSettings(), childBase(), traceServer()),
             shell_.serverLocation().toolDirectory());
    // Its new lines follow here as the session writes them (the last session started).
    follower_ = std::make_unique<TFileFollower>(output);
    followTimer_.start();
}

void TTabFBTrace::bTraceBaseClick() {
    traceDatabase();
}

TFormTraceConnexion* TTabFBTrace::traceDatabase() {
    // The file the server opened for the console's database: the path of the name it uses.
    const QString file = SplitDatabaseName(shell_.databaseNameShown()).path;
    // An empty path means the console has no database name to trace.
    if (file.isEmpty()) {
        TDialogs::message(this, QStringLiteral("La console n'est connectée à aucune base : rien à tracer."));
        return nullptr;
    }
    if (const QString r = remoteTraceRefusal(shell_.databaseNameShown()); !r.isEmpty()) {
        TDialogs::message(this, r);
        return nullptr;
    }
    // Stays null when the guarded block throws, so the caller gets nullptr on any failure as well
    // as on a refusal.
    TFormTraceConnexion* form = nullptr;
    TDialogs::guarded(this, [&] {
        const QString config = traceDatabaseConfig(file); // refuses a name it cannot write
        const QString output = createTraceOutputFile(programDir_.isEmpty() ? programDirectory() : programDir_,
                                                     QDateTime::currentDateTime());
        QString configFile;
        try {
            // If the config cannot be written, the output file just created is removed before
            // rethrowing, so a failed start leaves no output file behind.
            configFile = writeTraceConfigFile(output, config);
        } catch (...) {
            QFile::remove(output);
            throw;
        }
        MemoEnCours->addLine(QStringLiteral("Fichier de trace : ") + output);
        // Passed attachment 0 and the database file; traceConnection passes a real attachment id
        // instead.
        form = new TFormTraceConnexion(shell_, 0, file, output, configFile, this);
        connect(form, &TFormTraceConnexion::sessionStarted, this, [this, file](int id) {
            MemoEnCours->addLine(
                QStringLiteral("Session de trace %1 démarrée pour la base %2").arg(id).arg(file));
            SpinEditSessionID->setValue(id);
            // After a start, the session list runs in the background so the log shows the new
            // session.
            runIntoMemo(traceListCommand(shell_.adminSettings(), childBase(), traceServer()));
        });
        connect(form, &TFormTraceConnexion::sessionEnded, this, [this](int id) {
            // Only positive ids are logged; unlike a connection trace, the end here does not
            // refresh the session list.
            if (id > 0)
                MemoEnCours->addLine(QStringLiteral("Session de trace %1 arrêtée (base)").arg(id));
        });
        form->show();
        // The form runs the start command itself once shown, from the tool directory.
        form->start(traceStartCommand(configFile, output, shell_.adminSettings(), childBase(), traceServer()),
                    shell_.serverLocation().toolDirectory());
    });
    return form;
}

void TTabFBTrace::bTraceStopClick() {
    // The id is taken from the box's text through clampSessionId rather than from its value.
    const int id = clampSessionId(SpinEditSessionID->cleanText());
    RunCmdLine(traceStopCommand(id, shell_.adminSettings(), childBase(), traceServer()),
               shell_.serverLocation().toolDirectory(), MemoEnCours, false);
}

namespace {
// The list goes to the tab's log and is kept to fill the session list.
class TTeeLines : public TLineList {
public:
    // kept receives the same lines and tail appends as the view, so the parsed text matches what
    // was shown.
    explicit TTeeLines(TLineList* shown) : shown_(shown) {}
    void addLine(const QString& line) override {
        kept.lines << line;
        shown_->addLine(line);
    }
    void appendToLastLine(const QString& text) override {
        kept.appendToLastLine(text);
        shown_->appendToLastLine(text);
    }
    void flush() override { shown_->flush(); }
    TStringLineList kept;

private:
    TLineList* shown_;
};
} // namespace

void TTabFBTrace::bListTraceSessionsClick() {
    TTeeLines lines(MemoEnCours);
    RunCmdLine(traceListCommand(shell_.adminSettings(), childBase(), traceServer()),
               shell_.serverLocation().toolDirectory(), &lines, false);
    // The sessions are parsed from lines.kept once RunCmdLine has returned; each item carries its
    // id under Qt::UserRole for the selection handler.
    ListSessions->clear();
    for (const TTraceSessionItem& s : parseTraceSessions(lines.kept.lines)) {
        auto* item = new QListWidgetItem(s.text, ListSessions);
        item->setData(Qt::UserRole, s.id);
    }
}

// Runs the command on a job into a private line list, then posts all its lines to the log in one
// go; the QPointer check skips the post when the log view has been deleted in the meantime.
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
            // Success needs nothing more; an error is rethrown only to be described in an error
            // dialog.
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
    // The remote check comes first, and the connection check runs only when the remote check
    // passes.
    QString refusal = remoteTraceRefusal(shell_.databaseNameShown());
    if (refusal.isEmpty())
        refusal = traceConnectionRefusal(attachmentId, databaseFile);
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
            runIntoMemo(traceListCommand(shell_.adminSettings(), childBase(), traceServer()));
        });
        // Besides logging, a connection trace's end refreshes the session list so the stopped
        // session disappears from it.
        connect(form, &TFormTraceConnexion::sessionEnded, this, [this, attachmentId](int id) {
            if (id <= 0)
                return;
            MemoEnCours->addLine(
                QStringLiteral("Session de trace %1 arrêtée (connexion %2)").arg(id).arg(attachmentId));
            runIntoMemo(traceListCommand(shell_.adminSettings(), childBase(), traceServer()));
        });
        form->show();
        form->start(traceStartCommand(config, output, shell_.adminSettings(), childBase(), traceServer()),
                    shell_.serverLocation().toolDirectory());
    });
    return form;
}

void TTabFBTrace::bAnalyserClick() {
    // The file dialog opens in the same directory where the output files are created.
    const QString dir = programDir_.isEmpty() ? programDirectory() : programDir_;
    const QString path =
        TDialogs::handler().openFile(this, QStringLiteral("Analyser une trace"), dir,
                                     QStringLiteral("Traces (*.txt *.log);;Tous les fichiers (*)"));
    if (!path.isEmpty())
        analyseTrace(path);
}

TFormTraceAnalyse* TTabFBTrace::analyseTrace(const QString& path) {
    // Looks for the config next to the trace: "/t/fbtrace_a.txt" gives "/t/fbtrace_a.conf". A path
    // without ".txt", which leaves config equal to path, or a missing ".conf" falls back to the
    // selected config file.
    QString config = path;
    if (config.endsWith(QLatin1String(".txt")))
        config = config.left(config.size() - 4) + QStringLiteral(".conf");
    if (config == path || !QFileInfo::exists(config))
        config = selectedFile();
    QString configText;
    if (!config.isEmpty()) {
        QFile f(config);
        // Only a config that opens and is under 1 MiB is read; otherwise the analysis runs with
        // empty config text.
        if (f.open(QIODevice::ReadOnly) && f.size() < 1024 * 1024)
            configText = QString::fromUtf8(f.readAll());
    }
    auto* form = new TFormTraceAnalyse(shell_, this);
    // When the analysis fails the form is deleted and never shown, and the caller gets nullptr.
    if (!form->analyse(path, configText)) {
        delete form;
        return nullptr;
    }
    form->show();
    return form;
}
