#pragma once
// Running a server tool as a child process and capturing what it prints.
//
// There is no command interpreter in between: a command is a program and its argument vector,
// so no character of a value (quote, blank, ";", "&&", "$(...)", line break) can end its
// argument or start another command. Standard output and standard error arrive merged through
// one pipe; the optional ">" redirection is done by the runner, which then reads only standard
// error. Credentials travel in the child's environment, never in its arguments.
#include <QString>
#include <QStringDecoder>
#include <QStringList>

// One command: what a command prompt line used to hold, already split into arguments.
struct TCommandLine {
    QString program;           // a bare name is looked up in the working directory, then on PATH
    QStringList arguments;     // each one reaches the program as exactly one argument
    QString outputFile;        // ">" target for standard output, created readable by its owner only;
                               // empty: standard output is captured
    QStringList environment;   // the child's whole environment ("NAME=value"); empty: inherited
    bool privateFiles = false; // the files the program creates are its user's only (umask 077)
};

// The receiving end of a run: the lines of a log view.
class TLineList {
public:
    virtual ~TLineList() = default;
    // Starts a new last line.
    virtual void addLine(const QString& line) = 0;
    // Continues the last line (the previous read ended in the middle of it).
    virtual void appendToLastLine(const QString& text) = 0;
    // The run is over: whatever is held back must be shown now.
    virtual void flush() {}
};

// A line list kept in memory (tests, bench programs).
class TStringLineList : public TLineList {
public:
    QStringList lines;
    void addLine(const QString& line) override { lines << line; }
    void appendToLastLine(const QString& text) override {
        if (lines.isEmpty())
            lines << text;
        else
            lines.last() += text;
    }
};

// Cuts decoded output into lines. A line ends with LF or CR LF; a line cut by the end of a read
// is continued by the next read, also when the cut falls between the CR and the LF.
class TLineSplitter {
public:
    explicit TLineSplitter(TLineList* lines) : lines_(lines) {}
    void feed(QStringView text);
    bool midLine() const { return midLine_; }

private:
    void emitPiece(QStringView piece, bool complete);
    TLineList* lines_;
    bool midLine_ = false;
    bool pendingCR_ = false;
};

// Runs cmd in workingDirectory (empty: the current one) and returns when its output has ended.
// Each read (at most 1024 bytes) is decoded with one stateful decoder for the whole run and
// handed to lines, if given. On the user-interface thread the window processes its events
// between reads and while the tool stays silent, so a click meanwhile may start a nested run.
// A working directory that does not exist gives an empty result and no error; a program that
// cannot be found or started gives one line, as a shell would. The whole output is returned
// only when keepOutput is set (a long run would otherwise hold it twice).
// When exitStatus is given, the run also waits for the program to end (the window still
// processes its events) and stores its exit status there: the program's own code, 128 + the
// signal's number when a signal ended it, kNotStarted when it could not be started at all.
// Throws std::runtime_error("Global_File.RunCmdLine pipe read error") when a read fails.
QString RunCmdLine(const TCommandLine& cmd, const QString& workingDirectory, TLineList* lines,
                   bool keepOutput = true, int* exitStatus = nullptr);

// The console is ending: every tool RunCmdLine runs now is sent SIGTERM (its output then ends,
// so the run returns, also a run in the window's nested event loop). Safe from any thread.
void EndRunningTools();

// The exit status of a program that could not be started (missing program or working
// directory), as a shell reports it.
constexpr int kNotStarted = 127;

// Where files "in the program's directory" go: the executable's directory when this user may
// write there and the program is not the installed one, otherwise the user's application data
// directory.
QString programDirectory();

// The server of this machine that a tool addresses for a settings file's server part:
// "localhost", or "localhost/PORT" when the part names a port (a second server beside the
// first listens on its own).
QString localServerFor(const QString& serverPart);

// The text shown for a program that cannot be found.
QString programNotFoundLine(const QString& program);

// Runs one command on a worker thread of its own (a std::thread left to end alone), dropping its
// output; returns immediately.
void ExecOnce(TCommandLine commandLine, QString workingDirectory);
