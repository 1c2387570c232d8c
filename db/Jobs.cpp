#include "db/Jobs.h"

#include "db/FbError.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace db {

namespace {
// Status 70 (internal software error): a test program ending this way has failed.
[[noreturn]] void failOnAbandon() {
    std::fputs("Ops7310: a job did not stop in time; leaving with status 70 rather than freeing what it "
               "uses\n",
               stderr);
    std::fflush(nullptr);
    std::_Exit(70);
}
std::atomic<void (*)()> abandonAction{&failOnAbandon};
} // namespace

void TJobRunner::setAbandonAction(void (*action)()) {
    abandonAction.store(action ? action : &failOnAbandon);
}

void TJobRunner::abandon() {
    abandonAction.load()();
    std::abort(); // an action that returned
}

void TJobRunner::abandonToExit() {
    std::fputs("Ops7310: travaux abandonnés à la fermeture\n", stderr);
    std::fflush(nullptr);
    std::_Exit(0);
}

namespace {
// Never destroyed: a call left behind may still end (and take them) while the program's static
// objects are being destroyed.
std::mutex& leftMutex = *new std::mutex;
std::condition_variable& leftEnded = *new std::condition_variable;
int leftRunning = 0; // calls of runAbandonable whose thread has not ended yet
} // namespace

bool waitAbandonedCalls(int timeoutMs) {
    std::unique_lock<std::mutex> lock(leftMutex);
    return leftEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return leftRunning == 0; });
}

void runAbandonable(TJobContext& ctx, std::function<void()> fn) {
    struct TShared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<TShared>();
    {
        const std::lock_guard<std::mutex> lock(leftMutex);
        ++leftRunning;
    }
    std::thread([shared, fn = std::move(fn)]() mutable {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        fn = nullptr; // what it owns is freed here, also when nobody waits any more
        {
            const std::lock_guard<std::mutex> lock(shared->m);
            shared->error = error;
            shared->done = true;
            shared->cv.notify_all();
        }
        const std::lock_guard<std::mutex> lock(leftMutex);
        --leftRunning;
        leftEnded.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    while (!shared->done) {
        if (ctx.cancelled())
            throw TDbError(QStringLiteral("annulé"));
        shared->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (shared->error)
        std::rethrow_exception(shared->error);
}

// Deliveries from the job threads to the runner's thread. Each put() queues one call of
// TJobRunner::deliver(), which takes one delivery out under the lock: the delivery (built on the
// worker) is read on the window's thread only after that lock, and Qt's queue carries nothing
// but the method's name.
struct TJobMailbox {
    std::mutex mutex;
    TJobRunner* runner = nullptr; // null once the runner is gone: deliveries are dropped
    std::deque<TJobRunner::Delivery> items;

    void put(TJobRunner::Delivery d) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!runner) {
            lock.unlock();
            return; // d and what it holds are freed here, on the worker
        }
        items.push_back(std::move(d));
        // Under the lock: the runner cannot be destroyed meanwhile (its destructor takes it).
        QMetaObject::invokeMethod(runner, "deliver", Qt::QueuedConnection);
    }
};

TJobContext::TJobContext(QString title, QString resource)
    : title_(std::move(title)), resource_(std::move(resource)) {
    clock_.start();
}

void TJobContext::setCancelHook(std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

void TJobContext::setStatus(const QString& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
}

void TJobContext::setProgress(qint64 done, qint64 total) {
    done_.store(done);
    total_.store(total);
}

QString TJobContext::status() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const QString& s = status_.isEmpty() ? title_ : status_;
    return QString(s.constData(), s.size());
}

void TJobContext::post(std::function<void()> fn) {
    if (!mailbox_)
        return;
    mailbox_->put([job = shared_from_this(), fn = std::move(fn)](TJobRunner&) {
        if (job->owner_)
            fn();
    });
}

void TJobContext::markEnded() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    endedChanged_.notify_all();
}

bool TJobContext::waitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return endedChanged_.wait_until(lock, deadline, [this] { return ended_; });
}

void TJobContext::cancel() {
    cancelled_.store(true, std::memory_order_release);
    // The hook runs under the lock so that the worker cannot clear it (and free what it
    // interrupts) in the middle of the call.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (hook_)
        hook_();
}

TJobRunner::TJobRunner(QObject* parent) : QObject(parent), mailbox_(std::make_shared<TJobMailbox>()) {
    qRegisterMetaType<db::TJob>();
    mailbox_->runner = this;
}

TJobRunner::~TJobRunner() {
    // Threads still running keep their context alive; their end is dropped (runner gone).
    for (const TJob& j : jobs_)
        j->cancel();
    std::deque<Delivery> dropped;
    {
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->runner = nullptr;
        dropped.swap(mailbox_->items);
    }
    dropped.clear(); // outside the lock: what they hold may take it again
    // An ended thread is joined (it only leaves); one still running goes on alone, keeping its
    // context.
    for (const TJob& j : jobs_) {
        const auto it = threads_.find(j.get());
        if (it != threads_.end() && j->waitEnded(std::chrono::steady_clock::now()))
            join(j.get());
    }
    for (auto& entry : threads_)
        entry.second.detach();
}

void TJobRunner::deliver() {
    Delivery d;
    {
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        if (mailbox_->items.empty())
            return;
        d = std::move(mailbox_->items.front());
        mailbox_->items.pop_front();
    }
    d(*this);
}

void TJobRunner::join(const TJobContext* job) {
    const auto it = threads_.find(job);
    if (it == threads_.end())
        return;
    // Its end was the thread's last step but one (markEnded): this returns at once.
    if (it->second.joinable())
        it->second.join();
    threads_.erase(it);
}

TJob TJobRunner::start(QObject* owner, const QString& title, const QString& resource, Work work, Done done) {
    if (refusing_ || (!resource.isEmpty() && busy(resource)))
        return {};
    auto job = std::make_shared<TJobContext>(title, resource);
    job->owner_ = owner;
    job->mailbox_ = mailbox_;
    jobs_.push_back(job);
    if (!resource.isEmpty()) {
        held_.insert(resource);
        emit resourceChanged(resource, true);
    }
    emit jobStarted(job);
    // A std::thread, joined by the runner: the sanitizer sees that the thread's whole work
    // happened before what the window does after the join.
    threads_[job.get()] = std::thread([job, work = std::move(work), done = std::move(done)]() mutable {
        try {
            work(*job);
        } catch (...) {
            job->error_ = std::current_exception();
        }
        work = nullptr; // what the work held is freed here, before the window hears of the end
        job->clearCancelHook();
        // Delivered after every post() of the job, so the window sees them first.
        job->mailbox_->put([job, done = std::move(done)](TJobRunner& runner) { runner.finish(job, done); });
        job->markEnded();
    });
    return job;
}

void TJobRunner::finish(const TJob& job, const Done& done) {
    join(job.get());
    job->finished_.store(true);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    // The resource stays held until the end handler has taken back what the job was lent:
    // a request made meanwhile starts only once that is done.
    QPointer<TJobRunner> self(this);
    // An end handler that throws still frees the resource (else nothing could use it again);
    // its error goes on to the application's handler.
    try {
        if (job->owner_ && done)
            done(job->error_);
    } catch (...) {
        if (self)
            released(job);
        throw;
    }
    if (self)
        released(job);
}

void TJobRunner::released(const TJob& job) {
    if (!job->resource().isEmpty()) {
        held_.erase(job->resource());
        emit resourceChanged(job->resource(), false);
    }
    emit jobFinished(job);
}

QList<TJob> TJobRunner::running() const {
    return QList<TJob>(jobs_.begin(), jobs_.end());
}

void TJobRunner::cancelAll() {
    for (const TJob& j : std::vector<TJob>(jobs_))
        j->cancel();
}

bool TJobRunner::cancelAndWait(int timeoutMs) {
    cancelAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool allEnded = true;
    for (const TJob& j : std::vector<TJob>(jobs_)) {
        if (j->waitEnded(deadline))
            join(j.get());
        else
            allEnded = false;
    }
    return allEnded;
}

} // namespace db
