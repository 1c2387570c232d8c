// The history's writer: a thread of its own appends the queued snapshots, retrying after a
// failure, so that the window never waits on the file.
#include "monitoring/HistoryTexts.h"
#include "monitoring/MonitoringHistory.h"

#include "db/FbError.h"
#include "db/SafeFiles.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace monitoring {

namespace {
using historytext::kOpening;
using historytext::kWriting;
using historytext::unexpectedText;
// The writer's destructor writes what is queued for this long, then drops the rest.
constexpr int kStopBudgetMs = 500;
} // namespace

THistoryWriter::THistoryWriter(const QString& path, qint64 capBytes, QObject* parent)
    : QObject(parent), path_(path), capBytes_(capBytes) {
    thread_ = std::thread([this] { run(); });
}

THistoryWriter::~THistoryWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void THistoryWriter::append(TSnapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back(std::move(snapshot));
        // While the file cannot be written the queue must not grow without end.
        while (failed_ && queue_.size() > std::size_t(kMaxQueuedWhileFailing))
            queue_.pop_front();
    }
    wake_.notify_one();
}

void THistoryWriter::reopen() {
    {
        std::lock_guard lock(mutex_);
        if (!failed_)
            return;
        retryAt_ = std::chrono::steady_clock::now();
    }
    wake_.notify_one();
}

bool THistoryWriter::hasFailed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool THistoryWriter::flush(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return drained_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !failed_ && queue_.empty() && !busy_ && !needOpen_; });
}

// Called with mutex_ held: the store is opened again at the next try, after the back-off.
void THistoryWriter::fail(const QString& message) {
    const bool report = !failed_ || message != reported_;
    failed_ = true;
    needOpen_ = true;
    retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kLastRetryMs);
    retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs_);
    while (queue_.size() > std::size_t(kMaxQueuedWhileFailing))
        queue_.pop_front();
    if (!report)
        return;
    reported_ = message;
    notify(message);
}

// Called with mutex_ held. The notice waits under mutex_ and Qt's queue carries only the wake-up
// (queued to this object: delivered on its thread, dropped if it is destroyed first), so that
// the thread sanitizer sees the hand-over.
void THistoryWriter::notify(std::optional<QString> failure) {
    notices_.push_back(std::move(failure));
    QMetaObject::invokeMethod(this, "deliverNotice", Qt::QueuedConnection);
}

void THistoryWriter::deliverNotice() {
    std::optional<QString> notice;
    {
        std::lock_guard lock(mutex_);
        if (notices_.empty())
            return;
        notice = std::move(notices_.front());
        notices_.pop_front();
    }
    if (notice)
        emit failed(*notice);
    else
        emit resumed();
}

void THistoryWriter::run() {
    // The store lives and dies on this thread: its connection belongs here.
    std::unique_ptr<THistoryStore> store;
    QElapsedTimer stopClock;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] {
            if (stopping_)
                return true;
            if (failed_ && std::chrono::steady_clock::now() < retryAt_)
                return false;
            return needOpen_ || !queue_.empty();
        };
        if (failed_ && std::chrono::steady_clock::now() < retryAt_)
            wake_.wait_until(lock, retryAt_, ready);
        else
            wake_.wait(lock, ready);
        if (stopping_) {
            if (!stopClock.isValid())
                stopClock.start();
            if (failed_ || queue_.empty() || stopClock.elapsed() > kStopBudgetMs) {
                queue_.clear();
                break;
            }
        }
        if (!ready())
            continue; // woken before the retry time
        QString error;
        bool wrote = false;
        if (needOpen_) {
            lock.unlock();
            store.reset();
            try {
                auto s = std::make_unique<THistoryStore>(path_, capBytes_);
                s->open();
                store = std::move(s);
            } catch (const db::TDbError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = unexpectedText(kOpening, path_, e);
            }
            lock.lock();
            if (error.isEmpty())
                needOpen_ = false;
        } else {
            TSnapshot snapshot = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            bool retry = true;
            try {
                store->append(snapshot);
                wrote = true;
            } catch (const db::TDbError& e) {
                error = e.message();
                store.reset();
            } catch (const std::exception& e) { // out of memory for a huge snapshot: not retried
                error = unexpectedText(kWriting, path_, e);
                store.reset();
                retry = false;
            }
            lock.lock();
            busy_ = false;
            if (!wrote && retry)
                queue_.push_front(std::move(snapshot)); // tried again after the back-off
        }
        if (!error.isEmpty()) {
            fail(error);
        } else if (wrote && failed_) {
            failed_ = false;
            retryMs_ = 0;
            reported_.clear();
            notify(std::nullopt);
        }
        drained_.notify_all();
    }
    drained_.notify_all();
    lock.unlock();
    store.reset();
}

} // namespace monitoring
