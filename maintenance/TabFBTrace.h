#pragma once
// The FBTrace tab: trace configuration files of the server's base location, and trace sessions
// started, listed and stopped through the trace manager tool.
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class TAppShell;
class TFileFollower;
class TFormTraceConnexion;
struct TCommandLine;
class TLogView;

class TTabFBTrace : public QWidget {
    Q_OBJECT
public:
    explicit TTabFBTrace(TAppShell& shell, QWidget* parent = nullptr);
    ~TTabFBTrace() override;

    // Lists the "fbtrace*.conf" files of dir, sorted by name; not read again for the same dir.
    void setTraceDirectory(const QString& dir);
    QString traceDirectory() const { return traceDir_; }
    // Where trace output files go; programDirectory() unless set.
    void setProgramDirectory(const QString& dir) { programDir_ = dir; }
    // Starts a trace session of one attachment of the database whose server path is databaseFile
    // and opens the window that shows its output. The session's start and end are written in
    // MemoEnCours, each followed by the list of sessions. Returns that window (it deletes itself
    // when closed), or null when the trace could not be set up (the reason was shown).
    TFormTraceConnexion* traceConnection(qint64 attachmentId, const QString& databaseFile);
    // A trace of every connection of the database the console uses, written as the trace of one
    // connection is, in a window that follows its output.
    TFormTraceConnexion* traceDatabase();

    QLabel* LabelBaseLocation;
    QListWidget* FileListBoxTrace;
    QPushButton* bTraceStart;
    QPushButton* bTraceStop;
    QSpinBox* SpinEditSessionID;
    QPushButton* bListTraceSessions;
    TLogView* MemoEnCours;
    // Trace analyser: opens a trace output file and shows its statements grouped.
    QPushButton* bAnalyser;
    // Analyses path in a new window; the configuration read for what it hides is path with
    // ".conf" for ".txt" when it exists, else the configuration selected in the list. Returns the
    // window, or null when the analysis could not start.
    class TFormTraceAnalyse* analyseTrace(const QString& path);
    // "Tracer la base en cours": the console's own configuration for its database.
    QPushButton* bTraceBase;
    // The sessions of the last list; selecting one sets the number TraceStop stops.
    QListWidget* ListSessions;
    void bTraceBaseClick();
    void bTraceStartClick();
    void bTraceStopClick();
    void bListTraceSessionsClick();

private:
    void bAnalyserClick();
    void FileListBoxTraceDblClick();
    // Opens the window that follows a trace session's output and starts the tool in it.
    QString selectedFile() const;
    QStringList childBase() const;
    // Runs cmd as a job and appends its output to MemoEnCours when it ends.
    void runIntoMemo(const TCommandLine& cmd);
    // The settings file's server part: the trace manager addresses that port of this machine.
    QString traceServer() const;
    TAppShell& shell_;
    QString traceDir_;
    QString programDir_;
    std::unique_ptr<TFileFollower> follower_; // the output of the last TraceStart
    QTimer followTimer_;
};
