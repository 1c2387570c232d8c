#pragma once
// The longest pause between two ticks of a 10 ms timer on the window's thread: how long the
// window went without processing its events.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#define OPS_TICKWATCH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OPS_TICKWATCH_TSAN 1
#endif
#endif

namespace testsupport {

// A bound on that pause is stretched in the thread sanitizer's build, which checks every memory
// access and so slows the window's own work several times over.
#ifdef OPS_TICKWATCH_TSAN
inline constexpr int kPauseScale = 3;
#else
inline constexpr int kPauseScale = 1;
#endif

class TTickWatch {
public:
    TTickWatch() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    // Measures from now on.
    void restart() {
        longest = 0;
        last = clock.elapsed();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
};

} // namespace testsupport
