#include "db/Jobs.h"

#include <QMutexLocker>
#include <QThread>
#include <algorithm>

namespace db {

TJobContext::TJobContext(QString title, QString resource)
    : title_(std::move(title)), resource_(std::move(resource)) {
    clock_.start();
}

void TJobContext::setCancelHook(std::function<void()> hook) {
    QMutexLocker lock(&mutex_);
    hook_ = std::move(hook);
}

void TJobContext::setStatus(const QString& text) {
    QMutexLocker lock(&mutex_);
    status_ = text;
}

void TJobContext::setProgress(qint64 done, qint64 total) {
    done_.store(done);
    total_.store(total);
}

QString TJobContext::status() const {
    QMutexLocker lock(&mutex_);
    return status_.isEmpty() ? title_ : status_;
}

void TJobContext::post(std::function<void()> fn) {
    TJobRunner* runner = runner_.data();
    if (!runner)
        return;
    QPointer<QObject> owner = owner_;
    QMetaObject::invokeMethod(
        runner,
        [owner, fn = std::move(fn)] {
            if (owner)
                fn();
        },
        Qt::QueuedConnection);
}

void TJobContext::cancel() {
    cancelled_.store(true, std::memory_order_release);
    // The hook runs under the lock so that the worker cannot clear it (and free what it
    // interrupts) in the middle of the call.
    QMutexLocker lock(&mutex_);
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
    if (!resource.isEmpty() && busy(resource))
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
        // Queued after every post() of the job, so the window sees them first.
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, job, done] { self->finish(job, done); }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("job"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    emit jobStarted(job);
    thread->start();
    return job;
}

void TJobRunner::finish(const TJob& job, const Done& done) {
    job->finished_.store(true);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    if (!job->resource().isEmpty()) {
        held_.erase(job->resource());
        emit resourceChanged(job->resource(), false);
    }
    if (job->owner_ && done)
        done(job->error_);
    emit jobFinished(job);
}

QList<TJob> TJobRunner::running() const {
    return QList<TJob>(jobs_.begin(), jobs_.end());
}

void TJobRunner::cancelAll() {
    for (const TJob& j : std::vector<TJob>(jobs_))
        j->cancel();
}

} // namespace db
