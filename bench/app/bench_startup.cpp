// Start-up as the administrator sees it: from exec of the program to its window painted on the
// screen, against a small separate Qt program showing eight tabs of comparable standard controls
// (startup_window), in alternating rounds on the same X display.
//
// Each round starts both programs one after the other (the order alternates), watches the root
// window for the program's top-level window (its _NET_WM_PID) and reads that window's pixels with
// XGetImage until it holds more than a handful of colours: the first frame is on the screen. The
// program is then ended. Prints each round, and min/median/max of the paired ratios console /
// baseline, with the machine's load average.
//
// Runs under an X server (xvfb-run -a -s "-screen 0 1280x1024x24"); needs ISC_USER/ISC_PASSWORD
// and OPS_TEST_DATA_DIR like the tests: the console is started on a scratch database of its own,
// from a copy beside its own settings file, with HOME and the XDG directories in a temporary one.
// Usage: bench_startup [rounds] [console executable]   (defaults 10 and the Ops7310 built beside it;
// another build of the console can be given to compare, e.g. before a change)
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A window vanishing between the event and the request is not an error of the bench.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

long windowPid(Display* dpy, Window w) {
    static const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// More than `handful` distinct colours in the window: something was painted.
bool painted(Display* dpy, Window w, int width, int height, int handful) {
    XImage* img = XGetImage(dpy, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img)
        return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < height && int(colours.size()) <= handful; ++y)
        for (int x = 0; x < width && int(colours.size()) <= handful; ++x)
            colours.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return int(colours.size()) > handful;
}

// Shared libraries mapped by the process.
int libraryCount(pid_t pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    std::set<QByteArray> libs;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libs.insert(line.mid(slash));
    }
    return int(libs.size());
}

void endProcess(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) { // 10 s
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct TStart {
    double ms = -1;
    int libraries = -1;
};

// exec to the first painted frame of the program's top-level window.
TStart startOnce(Display* dpy, const QByteArray& exe, const std::vector<QByteArray>& env) {
    const Window root = DefaultRootWindow(dpy);
    XSync(dpy, False);
    while (XPending(dpy)) { // earlier rounds' windows
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
    std::vector<char*> argv{const_cast<char*>(exe.constData()), nullptr};
    std::vector<char*> envp;
    for (const QByteArray& e : env)
        envp.push_back(const_cast<char*>(e.constData()));
    envp.push_back(nullptr);

    TStart out;
    pid_t pid = 0;
    const double t0 = nowMs();
    if (posix_spawn(&pid, exe.constData(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", exe.constData());
        return out;
    }
    std::set<Window> mapped;
    Window found = 0;
    int width = 0, height = 0;
    while (nowMs() - t0 < 60000) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && ev.xmap.event == root)
                mapped.insert(ev.xmap.window);
        }
        if (!found) {
            for (Window w : mapped) {
                XWindowAttributes a{};
                if (windowPid(dpy, w) != long(pid) || !XGetWindowAttributes(dpy, w, &a) ||
                    a.map_state != IsViewable || a.width < 200 || a.height < 200)
                    continue;
                found = w;
                width = a.width;
                height = a.height;
                break;
            }
        }
        if (found && painted(dpy, found, width, height, 16)) {
            out.ms = nowMs() - t0;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its first frame\n", exe.constData());
            return out;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, found ? 1 : 2);
    }
    out.libraries = libraryCount(pid);
    endProcess(pid);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_startup: no X display (run it under xvfb-run)\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    try {
        testsupport::TScratchDb db(QStringLiteral("startup"));
        QTemporaryDir dir;
        const QString binDir = QCoreApplication::applicationDirPath();
        const QString console = dir.filePath(QStringLiteral("Ops7310")),
                      baseline = dir.filePath(QStringLiteral("startup_window"));
        // Copies side by side: the console reads the settings file beside itself.
        const QString consoleSource =
            argc > 2 ? QString::fromLocal8Bit(argv[2]) : binDir + QStringLiteral("/Ops7310");
        if (!QFile::copy(consoleSource, console) ||
            !QFile::copy(binDir + QStringLiteral("/startup_window"), baseline))
            throw std::runtime_error("Ops7310 and startup_window must be built beside bench_startup");
        testsupport::writeSettingsFile(dir.path(), db.connectionString());
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        for (const char* d : {"home", "config", "data", "cache"})
            QDir(dir.path()).mkpath(QString::fromLatin1(d));
        pe.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        pe.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        pe.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        pe.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        std::vector<QByteArray> env;
        for (const QString& kv : pe.toStringList())
            env.push_back(kv.toLocal8Bit());

        const QByteArray consoleExe = QFile::encodeName(console), baselineExe = QFile::encodeName(baseline);
        startOnce(dpy, baselineExe, env); // the first start of each fills the caches
        startOnce(dpy, consoleExe, env);
        const QString loadBefore = loadAverage();
        std::vector<double> ratios, consoleMs, baselineMs;
        int consoleLibs = 0, baselineLibs = 0;
        for (int r = 0; r < rounds; ++r) {
            TStart c, b;
            if (r % 2 == 0) {
                b = startOnce(dpy, baselineExe, env);
                c = startOnce(dpy, consoleExe, env);
            } else {
                c = startOnce(dpy, consoleExe, env);
                b = startOnce(dpy, baselineExe, env);
            }
            if (c.ms < 0 || b.ms < 0)
                throw std::runtime_error("a program showed no frame");
            consoleMs.push_back(c.ms);
            baselineMs.push_back(b.ms);
            ratios.push_back(c.ms / b.ms);
            consoleLibs = c.libraries;
            baselineLibs = b.libraries;
            std::printf("round %2d: console %7.1f ms, baseline %7.1f ms, ratio %.2f\n", r + 1, c.ms, b.ms,
                        c.ms / b.ms);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("exec to first frame on screen, %d alternating rounds (load average %s -> %s)\n", rounds,
                    qPrintable(loadBefore), qPrintable(loadAverage()));
        std::printf("  console median %.1f ms (%d shared libraries), baseline median %.1f ms (%d)\n",
                    median(consoleMs), consoleLibs, median(baselineMs), baselineLibs);
        std::printf("  paired ratio console / baseline: min %.2f, median %.2f, max %.2f (goal <= 1.2)\n",
                    ratios.front(), median(ratios), ratios.back());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        XCloseDisplay(dpy);
        return 1;
    }
    XCloseDisplay(dpy);
    return 0;
}
