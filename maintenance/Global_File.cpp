#include "maintenance/Global_File.h"

#include "db/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

void TLineSplitter::feed(QStringView text) {
    if (text.isEmpty())
        return;
    if (pendingCR_) {
        pendingCR_ = false;
        // A CR held back at the end of the previous read belongs to the text unless an LF follows.
        if (!text.startsWith(u'\n'))
            emitPiece(u"\r", false);
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) {
            QStringView rest = text.mid(start);
            if (rest.endsWith(u'\r')) {
                pendingCR_ = true;
                rest.chop(1);
            }
            if (!rest.isEmpty())
                emitPiece(rest, false);
            return;
        }
        QStringView line = text.mid(start, lf - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        emitPiece(line, true);
        start = lf + 1;
    }
}

void TLineSplitter::emitPiece(QStringView piece, bool complete) {
    if (midLine_)
        lines_->appendToLastLine(piece.toString());
    else
        lines_->addLine(piece.toString());
    midLine_ = !complete;
}

QString programDirectory() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    // Installed, the executable's directory is the system's even for root.
    if (!db::runsInstalled() && QFileInfo(exeDir).isWritable())
        return exeDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data);
    return data;
}

QString programNotFoundLine(const QString& program) {
    return QStringLiteral("'%1' n'est pas reconnu en tant que commande interne ou externe, un programme "
                          "exécutable ou un fichier de commandes.")
        .arg(program);
}

namespace {

constexpr int kChunk = 1024;
// How long a silent tool may keep the window from processing its events.
constexpr int kSilentWaitMs = 20;
// While output streams in, events are processed at least this often.
constexpr int kEventsEveryMs = 5;

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Closes a file descriptor when it goes out of scope.
struct TFd {
    int fd = -1;
    TFd() = default;
    explicit TFd(int f) : fd(f) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The executable a bare name stands for: as the command prompt did, the working directory is
// searched first, then PATH.
QString resolveProgram(const QString& program, const QString& workingDirectory) {
    if (program.isEmpty())
        return {};
    const QDir wd(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
    if (program.contains(u'/'))
        return wd.absoluteFilePath(program);
    const QFileInfo local(wd.absoluteFilePath(program));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(program);
}

// The exit status as a shell shows it.
int exitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return kNotStarted;
}

// Waits for the child's end. On the user-interface thread the window keeps processing its
// events meanwhile (a tool may linger a moment after closing its output).
int waitForExit(pid_t pid, bool gui) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, gui ? WNOHANG : 0);
        if (r == pid)
            return exitStatusOf(status);
        if (r < 0 && errno != EINTR)
            return kNotStarted;
        if (r == 0) {
            QCoreApplication::processEvents();
            ::usleep(5000);
        }
    }
}

// The child is waited for so it leaves no zombie; one that outlives its output is left to a
// small reaper thread instead of blocking the window.
void reap(pid_t pid) {
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        std::thread([pid] {
            int st = 0;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }).detach();
}

// Tools running now, so that the console's end can end them.
std::mutex runningMutex;
std::set<pid_t> runningTools; // under runningMutex

void toolStarted(pid_t pid) {
    std::lock_guard<std::mutex> lock(runningMutex);
    runningTools.insert(pid);
}

// Before the child is reaped: its pid may be reused afterwards.
void toolEnding(pid_t pid) {
    std::lock_guard<std::mutex> lock(runningMutex);
    runningTools.erase(pid);
}

class TRunOutput {
public:
    TRunOutput(TLineList* lines, bool keep) : lines_(lines), splitter_(lines), keep_(keep) {}
    void text(const QString& t) {
        if (lines_)
            splitter_.feed(t);
        if (keep_)
            all_ += t;
    }
    void line(const QString& l) { text(l + u'\n'); }
    void finish() {
        if (lines_)
            lines_->flush();
    }
    QString result() const { return all_; }

private:
    TLineList* lines_;
    TLineSplitter splitter_;
    bool keep_;
    QString all_;
};

} // namespace

QString RunCmdLine(const TCommandLine& cmd, const QString& workingDirectory, TLineList* lines,
                   bool keepOutput, int* exitStatus) {
    int unused = 0;
    int& status = exitStatus ? *exitStatus : unused;
    status = kNotStarted;
    // Nothing starts in a directory that does not exist, and nothing is said about it.
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir())
        return {};

    const bool gui = onGuiThread();
    TRunOutput out(lines, keepOutput);

    const QString exe = resolveProgram(cmd.program, workingDirectory);
    if (exe.isEmpty() || !QFileInfo(exe).isFile()) {
        out.line(programNotFoundLine(cmd.program));
        out.finish();
        return out.result();
    }

    TFd redirect;
    if (!cmd.outputFile.isEmpty()) {
        const QString target = workingDirectory.isEmpty()
                                   ? cmd.outputFile
                                   : QDir(workingDirectory).absoluteFilePath(cmd.outputFile);
        // Output redirected by the console (a trace) holds SQL texts and user names: owner only.
        // Never through a link planted at the name: the file it points to would be emptied.
        redirect.fd = ::open(QFile::encodeName(target).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (redirect.fd < 0) {
            status = 1;
            out.line(QStringLiteral("Impossible d'ouvrir %1 : %2")
                         .arg(target, QString::fromLocal8Bit(strerror(errno))));
            out.finish();
            return out.result();
        }
    }

    // Every end is close-on-exec, so a child started meanwhile by another thread inherits none of
    // them and cannot hold this pipe open; the child gets its three ends through dup2 only.
    int outPipe[2], inPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("Global_File.RunCmdLine pipe read error");
    TFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("Global_File.RunCmdLine pipe read error");
    TFd inRead(inPipe[0]);
    ::close(inPipe[1]); // nothing is ever written: a tool that reads input sees its end at once

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, redirect.fd >= 0 ? redirect.fd : outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 2);
    const QByteArray wd = QFile::encodeName(workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, wd.constData());

    std::vector<QByteArray> argStore;
    argStore.push_back(QFile::encodeName(cmd.program));
    for (const QString& a : cmd.arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    char** envArg = environ;
    if (!cmd.environment.isEmpty()) {
        for (const QString& e : cmd.environment)
            envStore.push_back(e.toLocal8Bit());
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        envArg = envp.data();
    }

    const QByteArray exePath = QFile::encodeName(exe);
    pid_t pid = -1;
    // posix_spawn has no umask of its own: the child takes the process's, set for the instant
    // of the spawn. A file another thread creates in that instant is at worst more private.
    const mode_t oldMask = cmd.privateFiles ? ::umask(077) : 0;
    const int rc = ::posix_spawn(&pid, exePath.constData(), &actions, nullptr, argv.data(), envArg);
    if (cmd.privateFiles)
        ::umask(oldMask);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copies now; the pipe reports its end once every writer has closed.
    outWrite.reset();
    inRead.reset();
    redirect.reset();
    if (rc != 0) {
        if (rc == ENOENT && !QFileInfo(workingDirectory).isDir() && !workingDirectory.isEmpty())
            return {};
        status = rc == ENOENT ? kNotStarted : kNotStarted - 1;
        out.line(rc == ENOENT ? programNotFoundLine(cmd.program)
                              : QStringLiteral("'%1' : impossible de lancer le programme (%2)")
                                    .arg(cmd.program, QString::fromLocal8Bit(strerror(rc))));
        out.finish();
        return out.result();
    }

    toolStarted(pid);
    // Reads do not block: when nothing is there, poll waits, on the user-interface thread only
    // briefly so that the window processes its events while a tool stays silent.
    ::fcntl(outRead.fd, F_SETFL, ::fcntl(outRead.fd, F_GETFL) | O_NONBLOCK);
    QElapsedTimer sinceEvents;
    auto processEvents = [&] {
        QCoreApplication::processEvents();
        sinceEvents.start();
    };
    if (gui)
        processEvents();

    QStringDecoder decoder(QStringDecoder::System);
    char buf[kChunk];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(outRead.fd, buf, sizeof buf);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{outRead.fd, POLLIN, 0};
            const int pr = ::poll(&p, 1, gui ? kSilentWaitMs : -1);
            if (pr < 0 && errno != EINTR) {
                failed = true;
                break;
            }
            if (pr == 0)
                processEvents(); // the tool is silent: keep the window alive meanwhile
            continue;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        out.text(decoder.decode(QByteArrayView(buf, n)));
        // Between chunks; a flood of chunks is not slowed by an event pass after every 1 KiB.
        if (gui && sinceEvents.elapsed() >= kEventsEveryMs)
            processEvents();
    }
    outRead.reset();
    toolEnding(pid); // its output ended: it is leaving
    if (exitStatus && !failed)
        status = waitForExit(pid, gui);
    else
        reap(pid);
    out.finish();
    if (failed)
        throw std::runtime_error("Global_File.RunCmdLine pipe read error");
    return out.result();
}

void EndRunningTools() {
    std::lock_guard<std::mutex> lock(runningMutex);
    for (const pid_t pid : runningTools)
        ::kill(pid, SIGTERM);
}

void ExecOnce(TCommandLine commandLine, QString workingDirectory) {
    std::thread([commandLine = std::move(commandLine), workingDirectory = std::move(workingDirectory)] {
        try {
            RunCmdLine(commandLine, workingDirectory, nullptr, false);
        } catch (...) {
            // Nobody is told how the run went: the error just ends the thread.
        }
    }).detach();
}

QString localServerFor(const QString& serverPart) {
    const QString port = serverPart.section(u'/', 1).trimmed();
    return port.isEmpty() ? QStringLiteral("localhost") : QStringLiteral("localhost/") + port;
}
