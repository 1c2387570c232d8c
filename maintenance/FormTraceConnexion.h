#pragma once
// The window of a trace of one connection: the trace manager runs with its standard output
// going to the trace output file, the window follows that file as it grows, learns the session's
// number from its head and stops the session on "Arrêter la trace" or when it is closed.
// Nothing here waits on the tool or the file: a timer polls the file, the process reports its end,
// and the stop command runs as a job.
#include "maintenance/Global_File.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class TAppShell;
class TFileFollower;
class TLogView;

class TFormTraceConnexion : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 250;
    // How long the tool may take to announce its session.
    static constexpr int kStartTimeoutMs = 10000;
    // How long the tool may outlive the stop of its session before it is ended.
    static constexpr int kExitAfterStopMs = 5000;

    // outputFile and configFile exist already, owner-only; configFile is removed once the tool
    // has ended. The window deletes itself when closed.
    TFormTraceConnexion(TAppShell& shell, qint64 attachmentId, const QString& databaseFile,
                        const QString& outputFile, const QString& configFile, QWidget* parent = nullptr);
    ~TFormTraceConnexion() override;

    // Starts the trace manager: cmd (its standard output file included) in toolDirectory.
    void start(const TCommandLine& cmd, const QString& toolDirectory);

    // Tests shorten the wait for the session's announcement.
    void setStartTimeoutMs(int ms) { startTimeoutMs_ = ms; }

    qint64 attachmentId() const { return attachmentId_; }
    QString outputFile() const { return outputFile_; }
    QString configFile() const { return configFile_; }
    int sessionId() const { return sessionId_; }
    bool toolRunning() const { return tool_ && tool_->state() != QProcess::NotRunning; }
    qint64 toolProcessId() const { return tool_ ? tool_->processId() : 0; }
    bool stopped() const { return ended_; }

    QLabel* lblEtat;
    TLogView* MemoTrace;
    QPushButton* bArreterTrace;

signals:
    // The tool announced the session's number.
    void sessionStarted(int sessionId);
    // The tool has ended; sessionId is 0 when no session was ever announced.
    void sessionEnded(int sessionId);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void bArreterTraceClick();
    void poll();
    // Hands the output file's new lines to the view; toolDone: its last line too.
    void takeLines(bool toolDone);
    void toolEnded(int exitCode, QProcess::ExitStatus status);
    void startFailed(const QString& why);
    void endTool();
    void removeConfig();
    QString toolOutputSoFar() const;

    TAppShell& shell_;
    const qint64 attachmentId_;
    const QString databaseFile_, outputFile_, configFile_;
    QString toolDir_;
    QProcess* tool_ = nullptr;
    std::unique_ptr<TFileFollower> follower_;
    QTimer poll_;
    QElapsedTimer sinceStart_;
    QString toolErrors_;
    QStringList head_; // the first lines of the output file, for a start that fails
    int sessionId_ = 0;
    int startTimeoutMs_ = kStartTimeoutMs;
    bool stopping_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool closeWanted_ = false;
};
