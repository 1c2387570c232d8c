/*
 * Runs an external trace tool as a child process whose standard output is appended to the trace
 * file, and follows that file line by line. The first line that announces a session sets
 * sessionId_, enables the stop button and emits sessionStarted. A timer reads new lines and
 * enforces the start timeout. Stopping runs a separate stop command on a job. The tool then exits
 * by itself, or is terminated and finally killed after delays. toolEnded reads the last lines,
 * removes the temporary configuration file, emits sessionEnded and finishes a close that was put
 * off. The flags sessionId_, stopping_, ended_, failed_ and closeWanted_ record where this
 * sequence stands.
 */
#include "maintenance/FormTraceConnexion.h"

#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TraceCommands.h"
#include "maintenance/TraceConnection.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// The first lines of the trace file are kept for error messages.
constexpr int kHeadLines = 20;
// Appending stops once the collected standard error reaches this size; the last chunk appended can
// go past it. Every line is still shown in the view.
constexpr qsizetype kMaxToolErrors = 64 * 1024;
} // namespace

TFormTraceConnexion::TFormTraceConnexion(TAppShell& shell, qint64 attachmentId, const QString& databaseFile,
                                         const QString& outputFile, const QString& configFile,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell), attachmentId_(attachmentId), databaseFile_(databaseFile),
      outputFile_(outputFile), configFile_(configFile),
      follower_(std::make_unique<TFileFollower>(outputFile)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without an attachment: a trace of the whole database, or of a configuration of the server.
    setWindowTitle(attachmentId > 0
                       ? QStringLiteral("Trace de la connexion %1 – %2").arg(attachmentId).arg(databaseFile)
                       : QStringLiteral("Trace – %1").arg(databaseFile));
    lblEtat = new QLabel(QStringLiteral("Démarrage de la trace…"), this);
    auto* lblFichier = new QLabel(QStringLiteral("Fichier de trace : ") + outputFile, this);
    lblFichier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    MemoTrace = new TLogView(this);
    MemoTrace->setObjectName(QStringLiteral("MemoTrace"));
    bArreterTrace = new QPushButton(QStringLiteral("Arrêter la trace"), this);
    bArreterTrace->setEnabled(false); // a session to stop is known only once the tool announced it

    auto* top = new QHBoxLayout;
    top->addWidget(lblEtat, 1);
    top->addWidget(bArreterTrace);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblFichier);
    layout->addWidget(MemoTrace, 1);
    resize(900, 600);

    connect(bArreterTrace, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [this] { bArreterTraceClick(); }); });
    // The timer is only started by start().
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { TDialogs::guarded(this, [this] { poll(); }); });
}

TFormTraceConnexion::~TFormTraceConnexion() {
    // The console is closing with the trace still running: the tool is ended (which ends its
    // session with its service connection) rather than left writing without a window.
    if (tool_) {
        // Disconnecting keeps toolEnded and the stderr handler from running on a window that is
        // being destroyed while the tool is killed.
        tool_->disconnect(this);
        if (tool_->state() != QProcess::NotRunning) {
            tool_->kill();
            // Waits for the tool for at most one second.
            tool_->waitForFinished(1000);
        }
    }
    // The configuration file is removed in every case, even when the tool never started.
    removeConfig();
}

void TFormTraceConnexion::start(const TCommandLine& cmd, const QString& toolDirectory) {
    toolDir_ = toolDirectory;
    // The start timeout is measured from this point.
    sinceStart_.start();
    poll_.start();
    // A bare name is looked up in the tool directory first, then on PATH, as for every tool.
    QString exe;
    const QFileInfo local(QDir(toolDirectory).absoluteFilePath(cmd.program));
    // An empty tool directory skips the local lookup, which would otherwise resolve against the
    // current directory.
    if (!toolDirectory.isEmpty() && local.isFile() && local.isExecutable())
        exe = local.absoluteFilePath();
    else
        exe = QStandardPaths::findExecutable(cmd.program);
    // No process exists here, so startFailed also marks the trace ended and removes the
    // configuration file.
    if (exe.isEmpty()) {
        startFailed(programNotFoundLine(cmd.program));
        return;
    }
    tool_ = new QProcess(this);
    tool_->setProgram(exe);
    tool_->setArguments(cmd.arguments);
    // With an empty list, QProcess keeps its default environment.
    if (!cmd.environment.isEmpty())
        tool_->setEnvironment(cmd.environment);
    if (QFileInfo(toolDirectory).isDir())
        tool_->setWorkingDirectory(toolDirectory);
    tool_->setStandardInputFile(QProcess::nullDevice());
    // The file exists already, owner-only: appending keeps its mode.
    tool_->setStandardOutputFile(cmd.outputFile, QIODevice::Append);
    connect(tool_, &QProcess::readyReadStandardError, this, [this] {
        // Standard error is decoded in the local 8-bit encoding, kept for error messages and shown
        // trimmed, line by line.
        const QString text = QString::fromLocal8Bit(tool_->readAllStandardError());
        if (toolErrors_.size() < kMaxToolErrors)
            toolErrors_ += text;
        for (const QString& l : text.split(u'\n', Qt::SkipEmptyParts))
            MemoTrace->addLine(l.trimmed());
    });
    connect(tool_, &QProcess::finished, this, &TFormTraceConnexion::toolEnded);
    // Only a failure to start is reported here; other process errors are not handled in this
    // lambda.
    connect(tool_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed(QStringLiteral("'%1' : impossible de lancer le programme (%2)")
                            .arg(tool_->program(), tool_->errorString()));
    });
    tool_->start();
}

void TFormTraceConnexion::poll() {
    takeLines(false);
    // Fires only when no session is announced yet, nothing has ended and the tool still runs. With
    // startTimeoutMs_ at 500 the message says 1 s because of max(1, 0); at 15000 it says 15 s.
    if (sessionId_ == 0 && !ended_ && toolRunning() && sinceStart_.elapsed() > startTimeoutMs_) {
        endTool(); // before the message box, which waits for the user
        startFailed(QStringLiteral("La session de trace n'a pas démarré en %1 s.")
                        .arg(std::max(1, startTimeoutMs_ / 1000)));
    }
}

void TFormTraceConnexion::takeLines(bool toolDone) {
    TStringLineList batch;
    if (toolDone)
        follower_->finish(&batch);
    else
        follower_->readNew(&batch);
    for (const QString& line : batch.lines) {
        if (head_.size() < kHeadLines)
            head_ << line;
        // Only the first announcing line sets the session; later ones are only shown.
        if (sessionId_ == 0) {
            if (const int id = startedSessionId(line); id > 0) {
                sessionId_ = id;
                lblEtat->setText(QStringLiteral("Session de trace %1 en cours").arg(id));
                // If a stop has already been asked for, the button stays disabled.
                bArreterTrace->setEnabled(!stopping_);
                emit sessionStarted(id);
            }
        }
        MemoTrace->addLine(line);
    }
}

QString TFormTraceConnexion::toolOutputSoFar() const {
    // Gives the head lines, then the trimmed standard error, with a newline between them only when
    // both exist, or "(rien)" when both are empty.
    QString out = head_.join(u'\n');
    if (!toolErrors_.trimmed().isEmpty())
        out += (out.isEmpty() ? QString() : QStringLiteral("\n")) + toolErrors_.trimmed();
    return out.isEmpty() ? QStringLiteral("(rien)") : out;
}

void TFormTraceConnexion::startFailed(const QString& why) {
    // failed_ keeps toolEnded from reporting a start failure a second time.
    poll_.stop();
    failed_ = true;
    lblEtat->setText(QStringLiteral("La trace n'a pas démarré"));
    const QString text = why + QStringLiteral("\nLe programme fbtracemgr a écrit :\n") + toolOutputSoFar();
    MemoTrace->addLine(why);
    MemoTrace->flush();
    // While the process still runs, marking the end and removing the file are left to toolEnded.
    if (!tool_ || tool_->state() == QProcess::NotRunning) {
        ended_ = true;
        removeConfig();
    }
    // The modal error comes last, once all state has been updated.
    TDialogs::error(this, text);
}

void TFormTraceConnexion::endTool() {
    if (toolRunning())
        tool_->terminate();
    // One that ignores the request is ended for good.
    QTimer::singleShot(kExitAfterStopMs, this, [this] {
        if (toolRunning())
            tool_->kill();
    });
}

void TFormTraceConnexion::toolEnded(int exitCode, QProcess::ExitStatus status) {
    // Order: stop polling and mark the end before the last read, so no poll runs on a finished
    // follower.
    poll_.stop();
    ended_ = true;
    // The last lines may hold the announcement of a session that ended at once.
    takeLines(true);
    removeConfig();
    bArreterTrace->setEnabled(false);
    // A session id means a normal stop. Without one and without an earlier failure, the exit is
    // reported as a start failure; because the tool no longer runs, startFailed removes the file
    // again, which is harmless.
    if (sessionId_ > 0) {
        lblEtat->setText(QStringLiteral("Trace arrêtée (session %1)").arg(sessionId_));
        MemoTrace->addLine(QStringLiteral("Trace arrêtée (session %1)").arg(sessionId_));
    } else if (!failed_) {
        const QString code = status == QProcess::CrashExit ? QStringLiteral("arrêté par un signal")
                                                           : QStringLiteral("code %1").arg(exitCode);
        startFailed(
            QStringLiteral("fbtracemgr s'est terminé (%1) sans démarrer de session de trace.").arg(code));
    }
    MemoTrace->flush();
    // Emits 0 when no session ever started.
    emit sessionEnded(sessionId_);
    // closeWanted_ comes from closeEvent; the tool no longer runs, so this close is accepted and
    // the window is deleted.
    if (closeWanted_)
        close();
}

void TFormTraceConnexion::bArreterTraceClick() {
    // Only one stop at a time, and only for an announced session that has not ended.
    if (sessionId_ <= 0 || stopping_ || ended_)
        return;
    stopping_ = true;
    bArreterTrace->setEnabled(false);
    lblEtat->setText(QStringLiteral("Arrêt de la trace %1…").arg(sessionId_));
    // The stop command is built from the session id, the admin settings, the system environment
    // and the server part of the shown database name.
    const TCommandLine cmd = traceStopCommand(sessionId_, shell_.adminSettings(),
                                              QProcessEnvironment::systemEnvironment().toStringList(),
                                              SplitDatabaseName(shell_.databaseNameShown()).server);
    const QString dir = toolDir_;
    // The job captures the window as a QPointer rather than as this.
    QPointer<TFormTraceConnexion> self(this);
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Arrêt de la trace"), QString(),
        [cmd, dir, self](db::TJobContext& ctx) {
            TStringLineList lines;
            RunCmdLine(cmd, dir, &lines, false);
            ctx.post([self, lines = lines.lines] {
                for (const QString& l : lines)
                    self->MemoTrace->addLine(l);
            });
        },
        [this](std::exception_ptr error) {
            // On failure the running state is restored so the user can try again; if a close was
            // pending, the tool is ended instead.
            if (error) {
                stopping_ = false;
                bArreterTrace->setEnabled(!ended_);
                lblEtat->setText(QStringLiteral("Session de trace %1 en cours").arg(sessionId_));
                if (closeWanted_)
                    endTool();
                // The error is rethrown inside try so that describeCurrentException can read the
                // current exception.
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    TDialogs::error(this, TDialogs::describeCurrentException());
                }
                return;
            }
            // The session is gone; the tool leaves once it has noticed.
            if (!ended_)
                QTimer::singleShot(kExitAfterStopMs, this, [this] {
                    if (toolRunning())
                        endTool();
                });
        });
    (void)job;
}

void TFormTraceConnexion::closeEvent(QCloseEvent* e) {
    // Closing the window stops its trace: nobody would see it any more.
    if (!toolRunning()) {
        e->accept();
        return;
    }
    // The close is put off while the tool runs: the window hides, and toolEnded calls close again
    // once closeWanted_ is set.
    e->ignore();
    closeWanted_ = true;
    hide();
    if (sessionId_ > 0)
        bArreterTraceClick();
    else
        endTool(); // no session announced yet: the tool ends, and its session with it
}

void TFormTraceConnexion::removeConfig() {
    // An empty path means no configuration file was written.
    if (!configFile_.isEmpty())
        QFile::remove(configFile_);
}
