#pragma once
// A large saved output read as two halves on two threads, each half by a reader of its own whose
// rows the first then takes in. The second half starts at a line where a reader starts afresh
// whatever came before (a trace event's header, a statistics report's table), so that the two
// readers together make what one would have made. The reading is bound by the processor: on a
// machine of two cores or more the second half costs no wall time of its own.
#include "maintenance/TextLines.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>

namespace textlines {

// Below this, a thread's start and the merge are not worth it.
constexpr qint64 kSplitMin = 4 << 20;

// The offset of the first line at or after the middle of f for which startsHere(line) holds
// (line without its break nor a carriage return), or -1: a small file, a single processor, or no
// such line in the few MiB after the middle. Leaves f at its start.
template <class StartsHere> qint64 middleStart(QFile& f, StartsHere&& startsHere) {
    const qint64 total = f.size();
    if (total < kSplitMin || QThread::idealThreadCount() < 2)
        return -1;
    constexpr qint64 kLook = 4 << 20;
    const qint64 from = total / 2;
    qint64 found = -1;
    if (f.seek(from)) {
        const QByteArray look = f.read(std::min(kLook, total - from));
        // The first line break, then whole lines only: the one that starts at `from` may be a part.
        qsizetype at = look.indexOf('\n');
        while (at >= 0 && found < 0) {
            const qsizetype b = at + 1;
            const qsizetype e = look.indexOf('\n', b);
            if (e < 0)
                break;
            QByteArrayView l(look.constData() + b, e - b);
            while (!l.isEmpty() && l.back() == '\r')
                l.chop(1);
            if (startsHere(l))
                found = from + b;
            at = e;
        }
    }
    f.seek(0);
    return found;
}

struct THalves {
    bool read = true;     // false: a half could not be read (error says why)
    bool stopped = false; // cancelled: only the first half's lines up to then were read
    QString error;
};

// Every line of f to first(line), and from split on (when split > 0) to second(line) on a thread of
// its own. cancelled is polled on the calling thread after every pollEvery blocks and while the
// second half ends; progress gets the bytes read of both halves. After a cancel, what second
// read is to be dropped: the lines between the halves were not read.
template <class First, class Second>
THalves readHalves(QFile& f, qint64 split, First&& first, Second&& second,
                   const std::function<bool()>& cancelled,
                   const std::function<void(qint64 done, qint64 total)>& progress, int pollEvery) {
    const qint64 total = f.size();
    THalves h;
    std::atomic<bool> stop{false};
    std::atomic<qint64> secondDone{0};
    std::future<THalves> later;
    if (split > 0)
        later = std::async(std::launch::async, [&, split] {
            THalves r;
            QFile g(f.fileName());
            if (!g.open(QIODevice::ReadOnly) || !g.seek(split)) {
                r.read = false;
                r.error = g.errorString();
                return r;
            }
            r.read = readLines(g, second, [&](qint64 done) {
                secondDone.store(done, std::memory_order_relaxed);
                return !stop.load(std::memory_order_relaxed);
            });
            if (!r.read)
                r.error = g.errorString();
            return r;
        });
    // On any way out, the second half is told to stop before its end is waited for.
    struct TStop {
        std::atomic<bool>& stop;
        ~TStop() { stop = true; }
    } stopOnExit{stop};
    int blocks = 0;
    qint64 firstDone = 0;
    const auto poll = [&](qint64 done) {
        firstDone = done;
        if (progress)
            progress(done + secondDone.load(std::memory_order_relaxed), total);
        if ((++blocks % pollEvery) == 0 && cancelled && cancelled()) {
            h.stopped = true;
            stop = true;
        }
        return !h.stopped;
    };
    h.read = readLines(f, first, poll, split > 0 ? split : std::numeric_limits<qint64>::max());
    if (!h.read)
        h.error = f.errorString();
    if (later.valid()) {
        if (!h.read || h.stopped)
            stop = true;
        while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            if (!h.stopped) {
                blocks = pollEvery - 1; // the first half is over: polled every time here
                poll(firstDone);
            }
        const THalves r = later.get(); // a reader's exception comes out here
        if (h.read && !r.read) {
            h.read = false;
            h.error = r.error;
        }
    }
    return h;
}

} // namespace textlines
