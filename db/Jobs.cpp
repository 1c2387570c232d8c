#include "db/Jobs.h"

#include "db/FbError.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
std::mutex leftMutex;
std::condition_variable leftEnded;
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
    return status_.isEmpty() ? title_ : status_;
}

void TJobContext::post(std::function<void()> fn) {
    TJobRunner* runner = runner_.data();
    if (!runner)
        return;
    QPointer<QObject> owner = owner_;
    handoffs_.fetch_add(1, std::memory_order_release);
    QMetaObject::invokeMethod(
        runner,
        [this, owner, fn = std::move(fn)] {
            (void)handoffs_.load(std::memory_order_acquire);
            if (owner)
                fn();
        },
        Qt::QueuedConnection);
}

void TJobContext::cancel() {
    cancelled_.store(true, std::memory_order_release);
    // The hook runs under the lock so that the worker cannot clear it (and free what it
    // interrupts) in the middle of the call.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (hook_)
        hook_();
}

TJobRunner::TJobRunner(QObject* parent) : QObject(parent) {
    qRegisterMetaType<db::TJob>();
}

TJobRunner::~TJobRunner() {
    // Threads still running keep their context alive; their end is dropped (runner gone).
    for (const TJob& j : jobs_)
        j->cancel();
}

TJob TJobRunner::start(QObject* owner, const QString& title, const QString& resource, Work work, Done done) {
    if (refusing_ || (!resource.isEmpty() && busy(resource)))
        return {};
    auto job = std::make_shared<TJobContext>(title, resource);
    job->owner_ = owner;
    job->runner_ = this;
    jobs_.push_back(job);
    if (!resource.isEmpty()) {
        held_.insert(resource);
        emit resourceChanged(resource, true);
    }
    QPointer<TJobRunner> self(this);
    QThread* thread = QThread::create([job, work = std::move(work), self, done = std::move(done)]() mutable {
        try {
            work(*job);
        } catch (...) {
            job->error_ = std::current_exception();
        }
        job->clearCancelHook();
        job->handoffs_.fetch_add(1, std::memory_order_release);
        // Queued after every post() of the job, so the window sees them first.
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, job, done] { self->finish(job, done); }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("job"));
    job->thread_ = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    emit jobStarted(job);
    thread->start();
    return job;
}

void TJobRunner::finish(const TJob& job, const Done& done) {
    (void)job->handoffs_.load(std::memory_order_acquire);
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
    const QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    for (const TJob& j : std::vector<TJob>(jobs_)) {
        // The thread object is deleted only through this thread's event loop: still there.
        QThread* t = j->thread_.data();
        if (!t)
            continue;
        if (t->wait(deadline))
            delete t; // no event loop may run again to delete it later (the program's end)
        else
            allEnded = false;
    }
    return allEnded;
}

} // namespace db
