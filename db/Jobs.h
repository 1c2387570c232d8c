#pragma once
// The one worker seam of the console: everything that waits on the server, a disk copy or the
// network runs as a job on a thread of its own, and its outcome reaches the window's thread
// through queued calls. The window never waits on a job: it polls the job's progress with a
// timer, cancels it through a flag and an optional hook, and is told when it ends.
//
// Every hand-over between the threads goes through std::mutex and std::thread's join, never
// through Qt's own locks alone: what a job hands over travels in a mutex-guarded mailbox and Qt's
// event queue carries only the wake-up. The thread sanitizer then sees the order the code relies
// on (Qt's futex-based locks are invisible to it), so any report it makes is a real one.
//
// Rules a job keeps: it works on copies of values or on objects the window lent it (the window
// disables the controls that would touch them until the job ends); it never touches a widget;
// what it has to show goes through post(), which runs on the window's thread.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace db {

class TJobRunner;
struct TJobMailbox;

// What the work function sees, and what the window polls.
class TJobContext : public std::enable_shared_from_this<TJobContext> {
public:
    TJobContext(QString title, QString resource);

    QString title() const { return title_; }
    QString resource() const { return resource_; }

    // Worker side.
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // The call that interrupts the blocking call in progress (a statement's cancel, a socket's
    // shutdown). It is run on the window's thread at cancel, directly, while registered: a
    // queued call would only run after the blocking call returned.
    void setCancelHook(std::function<void()> hook);
    void clearCancelHook() { setCancelHook({}); }
    void setStatus(const QString& text);
    // total <= 0: unknown (busy indicator).
    void setProgress(qint64 done, qint64 total);
    // Runs fn on the window's thread, in order with the job's other posts and before its end is
    // announced; dropped when the job's owner is gone.
    void post(std::function<void()> fn);

    // Window side.
    void cancel();
    // A copy of its own (not shared with the worker's string: the thread sanitizer cannot see the
    // reference counting done inside Qt).
    QString status() const;
    qint64 done() const { return done_.load(); }
    qint64 total() const { return total_.load(); }
    qint64 elapsedMs() const { return clock_.elapsed(); }
    bool finished() const { return finished_.load(); }
    // The job's error, set when it ended by one (rethrow to read it).
    std::exception_ptr error() const { return error_; }

private:
    friend class TJobRunner;
    const QString title_, resource_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<qint64> done_{0}, total_{0};
    // Worker side, the thread's last step: the window may join it without waiting.
    void markEnded();
    // Window side: up to the deadline for markEnded(); true once it ran.
    bool waitEnded(std::chrono::steady_clock::time_point deadline);

    // std::mutex rather than QMutex: the thread sanitizer sees its ordering (Qt's own futex
    // based locks are invisible to it in an uninstrumented Qt).
    mutable std::mutex mutex_; // status_, hook_, ended_
    std::condition_variable endedChanged_;
    bool ended_ = false;
    QString status_;
    std::function<void()> hook_;
    QElapsedTimer clock_;
    std::exception_ptr error_; // written by the worker, read after its thread was joined
    // Set before the thread starts. The mailbox carries what the job hands to the window.
    std::shared_ptr<TJobMailbox> mailbox_;
    QPointer<QObject> owner_; // read on the window's thread only
};

using TJob = std::shared_ptr<TJobContext>;

// For a call that no cancel interrupts (an attach to a server that accepts and never answers):
// runs fn on a thread of its own while the job checks its cancel flag every 20 ms. Cancelled,
// the job goes on at once (TDbError "annulé") and fn is left to finish alone, so fn must own,
// shared, everything it uses; what it holds is freed on its thread when it returns.
void runAbandonable(TJobContext& ctx, std::function<void()> fn);
// Waits up to timeoutMs for the calls runAbandonable left behind; false when one still runs. The
// program's end must not run the libraries' exit handlers under such a call (it would crash).
bool waitAbandonedCalls(int timeoutMs);

// Starts jobs and hands their outcome back; one per window, living on the window's thread.
class TJobRunner : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(TJobContext&)>;
    // Runs on the window's thread when the job ended, only while the owner still exists;
    // error is null when the work returned normally. The job's resource is still held while it
    // runs and freed right after: a job it starts on that resource is refused, so a request
    // made meanwhile waits for resourceChanged(resource, false).
    using Done = std::function<void(std::exception_ptr error)>;

    explicit TJobRunner(QObject* parent = nullptr);
    ~TJobRunner() override;

    // Names of shared resources: a job naming one holds it until it ends.
    static constexpr const char* kSession = "session"; // the window's connection and transactions

    // Starts work on a thread of its own. Refuses at once (returns null) when the resource is
    // held by another job, or the window is ending: the caller never waits for it.
    TJob start(QObject* owner, const QString& title, const QString& resource, Work work, Done done);
    bool busy(const QString& resource) const { return held_.count(resource) != 0; }
    int runningCount() const { return int(jobs_.size()); }
    // Running jobs, oldest first.
    QList<TJob> running() const;
    void cancelAll();
    // Cancels every job and waits up to timeoutMs for their threads to end; their end handlers
    // do not run. False when one still runs: it keeps using what it was lent, so the caller may
    // not free that (see abandon()).
    bool cancelAndWait(int timeoutMs);
    // From now on start() refuses every job (the window is ending).
    void refuseNew() { refusing_ = true; }
    bool refusing() const { return refusing_; }

    // What ends the process when a job did not stop in time and freeing what it was lent would
    // free it under the job. By default the process leaves with status 70 (a test with a job
    // that never stops fails, whatever its checks said); the program itself sets a quiet exit
    // with status 0 (abandonToExit()).
    static void setAbandonAction(void (*action)());
    [[noreturn]] static void abandon();
    // The program's action: a line on stderr, then the process ends with status 0 at once (the
    // server drops the attachments with the sockets).
    static void abandonToExit();

    // What a job hands to the window's thread: run there, in the order posted.
    using Delivery = std::function<void(TJobRunner&)>;

signals:
    void jobStarted(const db::TJob& job);
    void jobFinished(const db::TJob& job);
    // A resource became busy or free.
    void resourceChanged(const QString& resource, bool busy);

private:
    // Runs the oldest delivery of the mailbox; queued once per delivery.
    Q_INVOKABLE void deliver();
    void finish(const TJob& job, const Done& done);
    void released(const TJob& job);
    // Joins the job's thread (it has ended or is about to: its end was posted as its last step).
    void join(const TJobContext* job);
    std::shared_ptr<TJobMailbox> mailbox_;
    // Job threads not joined yet; detached when the runner goes before them.
    std::map<const TJobContext*, std::thread> threads_;
    std::vector<TJob> jobs_;
    std::set<QString> held_;
    bool refusing_ = false;
};

} // namespace db

Q_DECLARE_METATYPE(db::TJob)
