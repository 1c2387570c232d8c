#pragma once
// The longest pause between two ticks of a 10 ms timer on the window's thread: how long the
// window went without processing its events.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace testsupport {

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
