#include "runtime/database/transaction_waiter.h"

#include <condition_variable>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include "runtime/platform/os.h"

namespace rt::tx {

WaitSettings& Waiting() {
    static WaitSettings settings;
    return settings;
}

// Runs the driver's calls on a thread of its own while the caller waits for them. One call at a
// time: the caller waits until the call is done, or until the user gives it up, after which the
// waiter takes no other call.
class Waiter {
  public:
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    ~Waiter() {
        {
            const std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    CallWatch::Ended Run(std::function<void()> job, const WaitSettings& settings,
                         const std::function<void()>& cancel, std::exception_ptr& thrown) {
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        const auto began = std::chrono::steady_clock::now();
        std::unique_lock lock(m_);
        job_ = std::move(job);
        done_ = false;
        error_ = nullptr;
        cv_.notify_all();
        std::exception_ptr hookError;
        if (!cv_.wait_for(lock, settings.patience, [this] { return done_; })) {
            lock.unlock();
            // The job owns what it works on, so the caller may go once the user gives it up; until
            // then it is waited for, whatever the hook does, throwing included.
            try {
                View view(*this, began, cancel);
                settings.hook(view);
            } catch (...) {
                hookError = std::current_exception();
            }
            lock.lock();
            cv_.wait(lock, [this] { return done_ || givenUp_; });
        }
        thrown = givenUp_ ? hookError : (error_ ? error_ : hookError);
        error_ = nullptr;
        return givenUp_ ? CallWatch::Ended::GivenUp : CallWatch::Ended::Done;
    }

  private:
    // The call as the hook sees it.
    class View final : public TransactionWait {
      public:
        View(Waiter& waiter, std::chrono::steady_clock::time_point began, const std::function<void()>& cancel)
            : waiter_(waiter), began_(began), cancel_(cancel) {}

        bool Over(std::chrono::milliseconds slice) override {
            std::unique_lock lock(waiter_.m_);
            return waiter_.cv_.wait_for(lock, slice, [this] { return waiter_.done_ || waiter_.givenUp_; });
        }
        std::chrono::steady_clock::duration Elapsed() const override {
            return std::chrono::steady_clock::now() - began_;
        }
        void Cancel() override {
            {
                const std::lock_guard lock(waiter_.m_);
                if (waiter_.done_ || waiter_.givenUp_) return;
                waiter_.givenUp_ = true;
            }
            waiter_.cv_.notify_all();
            cancel_();
        }

      private:
        Waiter& waiter_;
        std::chrono::steady_clock::time_point began_;
        const std::function<void()>& cancel_;
    };

    void Loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || job_.has_value(); });
            if (!job_) return;
            std::function<void()> job = std::move(*job_);
            job_.reset();
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            // What the job holds goes here, on its own thread, before the caller hears of the end.
            job = nullptr;
            lock.lock();
            error_ = error;
            done_ = true;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::optional<std::function<void()>> job_;
    bool done_ = false;
    bool givenUp_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

namespace {

class Unwatched {
  public:
    explicit Unwatched(std::atomic<bool>& watched) : watched_(watched) {}
    ~Unwatched() { watched_ = false; }
    Unwatched(const Unwatched&) = delete;
    Unwatched& operator=(const Unwatched&) = delete;

  private:
    std::atomic<bool>& watched_;
};

}  // namespace

CallWatch::CallWatch() = default;

CallWatch::~CallWatch() {
    Stop();
}

void CallWatch::Stop() {
    if (os::ProcessEnding()) {
        // Its threads were stopped where they stood: waking them or waiting for them would wait
        // forever, and the process's end takes what they held.
        static_cast<void>(waiter_.release());
        if (canceller_.joinable()) canceller_.detach();
        return;
    }
    waiter_.reset();
    if (canceller_.joinable()) canceller_.join();
}

CallWatch::Ended CallWatch::Run(std::function<void()> job, std::exception_ptr& thrown, bool waitForLocks) {
    thrown = nullptr;
    waitForLocks_ = waitForLocks;
    if (cancelled_) return Ended::GivenUp;  // a connection given up serves nothing more
    const WaitSettings& settings = Waiting();
    watched_ = static_cast<bool>(settings.hook);
    if (!settings.hook) {
        try {
            job();
        } catch (...) {
            thrown = std::current_exception();
        }
        return Ended::Done;
    }
    if (!waiter_) waiter_ = std::make_unique<Waiter>();
    // A hook that returns or throws while the call goes on watches it no more.
    const WaitSettings watching{[this, &settings](TransactionWait& wait) {
                                    const Unwatched unwatched(watched_);
                                    settings.hook(wait);
                                },
                                settings.patience};
    const Ended ended = waiter_->Run(
        std::move(job), watching, [this] { Cancel(); }, thrown);
    // The job is done, so a cancel still under way has nothing left to reach.
    if (ended == Ended::Done && canceller_.joinable()) canceller_.join();
    return ended;
}

bool CallWatch::TryAgain(long native) {
    // SQLite's SQLITE_BUSY, perhaps extended; not SQLITE_BUSY_SNAPSHOT, which no wait ends.
    constexpr long kBusy = 5;
    constexpr long kBusySnapshot = 517;
    if (!retryLocked_ || !waitForLocks_ || !watched_ || (native & 0xff) != kBusy || native == kBusySnapshot)
        return false;
    return PauseForConflict();
}

bool CallWatch::PauseForConflict() {
    if (!watched_) return false;
    // A lock that refuses at once (the driver's timeout is short, or SQLite sees that waiting
    // cannot help) must not make the thread spin; and a transaction started again must leave the
    // other time to take what it waits for.
    // Two programs that start again after the same conflict at the same moment must not meet
    // again at every try: each pauses a while of its own.
    thread_local std::minstd_rand jitter(static_cast<unsigned>(
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
        static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    const auto pause = std::chrono::milliseconds(60 + jitter() % 80);
    constexpr auto kSlice = std::chrono::milliseconds(10);
    for (auto waited = std::chrono::milliseconds(0); waited < pause && !cancelled_; waited += kSlice)
        std::this_thread::sleep_for(kSlice);
    return !cancelled_ && watched_;
}

void CallWatch::CancelThrough(SQLHSTMT idle) {
    const std::lock_guard lock(runningGuard_);
    idle_ = idle;
}

void CallWatch::Cancel() {
    cancelled_ = true;
    if (cancelling_) return;
    if (canceller_.joinable()) canceller_.join();
    cancelling_ = true;
    canceller_ = std::thread([this] {
        {
            const std::lock_guard lock(runningGuard_);
            if (running_ != nullptr)
                SQLCancel(running_);
            else if (idle_ != nullptr)
                SQLCancel(idle_);
        }
        cancelling_ = false;
    });
}

CallWatch::Executing::Executing(CallWatch& watch, SQLHSTMT stmt) : watch_(watch) {
    const std::lock_guard lock(watch_.runningGuard_);
    watch_.running_ = stmt;
}

CallWatch::Executing::~Executing() {
    const std::lock_guard lock(watch_.runningGuard_);
    watch_.running_ = nullptr;
}

}  // namespace rt::tx
