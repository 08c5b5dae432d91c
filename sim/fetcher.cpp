/*
 * Fetches products on one worker thread and hands the finished answers to other threads. A code
 * passed to add() is queued under the mutex and the worker is woken; the worker makes a job of it,
 * sends its requests, feeds each response back to the job and puts the answer in a shared map. It
 * then signals an eventfd, after which answer() finds the result. Jobs belong to the worker alone
 * and need no lock, while the queue, the answers and the two flags are shared and do.
 */
#include "sim/fetcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "console/ascii.h"
#include "sim/http_client.h"

namespace nimbrel::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Codes that differ only in case share one key, and so one fetch and one answer.
std::string key_of(std::string_view code) { return ascii::upper(code); }

long long wall_now() { return static_cast<long long>(std::time(nullptr)); }

}   // namespace

struct Fetcher::Shared {
    mutable std::mutex mutex;
    std::vector<std::string> asked;     // keys, in the order asked for
    std::deque<std::string> to_start;   // codes asked for, not yet seen by the worker
    std::map<std::string, std::shared_ptr<const FetchAnswer>> answers;   // by key
    bool stop = false;
    bool expired = false;
    HttpClient client;   // the worker's own; wake() from any thread
};

struct Fetcher::Job {
    Job(const nws::Source& source, const std::string& dir, std::string code)
        : fetch{source, dir, std::move(code)}, key{key_of(fetch.code())} {}
    // Must stay declared before key: members are initialised in this order, and key is made from
    // fetch.code() because the code itself has been moved away.
    ProductFetch fetch;
    std::string key;
    bool in_flight = false;
    bool published = false;
    SteadyClock::time_point ready_at{};
};

Fetcher::Fetcher(nws::Source source, std::string cache_dir, double budget_seconds)
    : source_{std::move(source)},
      cache_dir_{std::move(cache_dir)},
      budget_end_{SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(budget_seconds))},
      shared_{std::make_unique<Shared>()} {
    event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd_ < 0) throw std::runtime_error(std::string{"eventfd: "} + std::strerror(errno));
    // Started last, because run() uses the members set above. If eventfd() fails, the constructor
    // throws before there is a thread to join.
    worker_ = std::thread([this] { run(); });
}

Fetcher::~Fetcher() {
    {
        std::lock_guard lock{shared_->mutex};
        shared_->stop = true;
    }
    // The flag is set before the wake, so the woken worker finds it at the top of its loop. The
    // join must come before the close, as the worker still writes to the descriptor.
    shared_->client.wake();
    worker_.join();
    ::close(event_fd_);
}

void Fetcher::add(std::string_view code) {
    std::string key = key_of(code);
    {
        std::lock_guard lock{shared_->mutex};
        // Keys are not removed from this list, so asking again for a code does nothing, even after
        // its answer is there.
        for (const std::string& k : shared_->asked)
            if (k == key) return;
        shared_->asked.push_back(std::move(key));
        shared_->to_start.emplace_back(code);
    }
    shared_->client.wake();
}

std::shared_ptr<const FetchAnswer> Fetcher::answer(std::string_view code) const {
    std::lock_guard lock{shared_->mutex};
    auto it = shared_->answers.find(key_of(code));
    return it == shared_->answers.end() ? nullptr : it->second;
}

void Fetcher::clear() {
    std::uint64_t count = 0;
    // Reading sets the eventfd's counter back to zero; with nothing signalled the non-blocking
    // read just fails. Call this before looking at answer(): done the other way round, it could
    // wipe the signal of an answer published in between.
    [[maybe_unused]] ssize_t n = ::read(event_fd_, &count, sizeof count);
}

void Fetcher::expire() {
    {
        std::lock_guard lock{shared_->mutex};
        shared_->expired = true;
    }
    shared_->client.wake();
}

void Fetcher::run() {
    HttpClient& client = shared_->client;
    std::vector<std::unique_ptr<Job>> jobs;
    SteadyClock::time_point paused_until{};   // a 429 or 403 holds every request till then
    // A failure of this process (no memory, libcurl refusing a transfer) ends
    // the job it struck, not the others.
    auto guarded = [](Job& job, auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            job.in_flight = false;
            job.fetch.abandon(e.what(), wall_now());
        }
    };
    for (;;) {
        std::deque<std::string> added;
        bool expired = false;
        {
            // Takes the whole queue under one short lock, so that callers are not held up while
            // jobs start.
            std::lock_guard lock{shared_->mutex};
            if (shared_->stop) return;
            added.swap(shared_->to_start);
            expired = shared_->expired;
        }
        for (std::string& code : added) {
            jobs.push_back(std::make_unique<Job>(source_, cache_dir_, std::move(code)));
            Job& job = *jobs.back();
            guarded(job, [&] { job.fetch.start(wall_now()); });
        }

        auto now = SteadyClock::now();
        // The expired flag is not reset, so codes added later are abandoned as well.
        if (expired || now >= budget_end_) {
            client.drop_all();
            for (auto& job : jobs) {
                job->in_flight = false;
                job->fetch.abandon(std::string{kOutOfTime}, wall_now());
            }
        }
        for (std::size_t i = 0; i < jobs.size() && client.running() < kMostInFlight && now >= paused_until;
             ++i) {
            Job& job = *jobs[i];
            if (job.fetch.done() || job.in_flight || job.ready_at > now) continue;
            guarded(job, [&] {
                // in_flight is set only once the start has succeeded. The index i serves as the
                // tag that leads a response back to its job, so jobs must not be removed or
                // reordered.
                client.start(i, job.fetch.request(now));
                job.in_flight = true;
            });
        }

        bool published = false;
        SteadyClock::time_point wake = SteadyClock::time_point::max();
        for (auto& job : jobs) {
            if (job->fetch.done()) {
                // Finished jobs stay in the list, and this flag keeps their answer from being
                // taken twice.
                if (!job->published) {
                    auto answer = std::make_shared<const FetchAnswer>(job->fetch.take_answer());
                    std::lock_guard lock{shared_->mutex};
                    shared_->answers[job->key] = std::move(answer);
                    job->published = published = true;
                }
                continue;
            }
            wake = std::min(wake, budget_end_);
            // A waiting job can start only when both its own time and the common pause are over,
            // so the later of the two counts.
            if (!job->in_flight) wake = std::min(wake, std::max(job->ready_at, paused_until));
        }
        // Signalled after the answers are in the map, so a thread woken by it finds them; one
        // signal serves all answers of this pass.
        if (published) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(event_fd_, &one, sizeof one);
        }

        for (HttpClient::Done& done : client.run(wake)) {
            Job& job = *jobs[done.tag];
            job.in_flight = false;
            guarded(job, [&] {
                // Read again because client.run() may have waited a long time since the last
                // reading.
                now = SteadyClock::now();
                switch (job.fetch.take(done.response, now, wall_now())) {
                case ProductFetch::Next::Now: job.ready_at = now; break;
                case ProductFetch::Next::Later: job.ready_at = job.fetch.retry_at(); break;
                case ProductFetch::Next::Blocked:
                    job.ready_at = job.fetch.retry_at();
                    // The pause is only ever extended: if it has 60 seconds left and another
                    // response asks for 30, it stays at 60.
                    paused_until = std::max(paused_until, job.ready_at);
                    break;
                case ProductFetch::Next::Done: break;
                }
            });
        }
    }
}

}   // namespace nimbrel::sim
