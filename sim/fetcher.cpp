/*
 * Answers one code per start() on a worker thread and hands the result back through a Shared block
 * guarded by its mutex. The worker fills in the answer, turning to the stored copy when the fetch
 * fails, and then raises the eventfd; take() moves the answer out and joins the thread. The two
 * calls must alternate, because start() replaces the Shared block and an answer still in it would
 * be lost.
 */
#include "sim/fetcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "sim/last_good.h"

namespace nimbrel::sim {

struct Fetcher::Shared {
    Cancel cancel;
    std::mutex mutex;
    std::optional<FetchAnswer> answer;
};

Fetcher::Fetcher(nws::Source source, std::string cache_dir)
    : source_{std::move(source)}, cache_dir_{std::move(cache_dir)} {
    event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd_ < 0) throw std::runtime_error(std::string{"eventfd: "} + std::strerror(errno));
}

Fetcher::~Fetcher() {
    // Cancelling first keeps the join from waiting out a whole transfer. The eventfd is closed
    // last because the worker may write to it until it is joined.
    if (shared_) shared_->cancel.set();
    if (worker_.joinable()) worker_.join();
    ::close(event_fd_);
}

void Fetcher::start(const std::string& code) {
    if (worker_.joinable()) worker_.join();
    shared_ = std::make_shared<Shared>();
    // The lambda holds copies, so the worker reads no member of the Fetcher while the owner's
    // thread goes on using them.
    worker_ = std::thread(
        [shared = shared_, source = source_, dir = cache_dir_, code, fd = event_fd_, silent = silent_] {
            FetchAnswer a;
            a.code = code;
            nws::Fetched f;
            if (silent.empty()) {
                f = nws::fetch_product(source, code, shared->cancel);
            } else {
                f.url = source.root;
                f.cause = "not asked: the service did not answer earlier in this run (" + silent + ")";
            }
            a.timed_out = f.timed_out;
            if (f.ok) {
                a.fetched = true;
                a.text = std::move(f.text);
                if (!dir.empty()) a.cache_error = write_last_good(dir, code, a.text);
            } else if (!f.cancelled) {
                a.url = std::move(f.url);
                a.cause = std::move(f.cause);
                if (auto copy = read_last_good(dir, code)) {
                    a.stored = true;
                    a.text = std::move(*copy);
                }
            }
            {
                std::lock_guard lock{shared->mutex};
                shared->answer = std::move(a);
            }
            // Raised only after the answer is stored, so whoever wakes on it finds the answer
            // there.
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
        });
}

std::optional<FetchAnswer> Fetcher::take() {
    if (!shared_) return std::nullopt;
    std::optional<FetchAnswer> a;
    {
        std::lock_guard lock{shared_->mutex};
        if (!shared_->answer) return std::nullopt;
        a = std::move(shared_->answer);
        shared_->answer.reset();
    }
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(event_fd_, &count, sizeof count);
    // With the answer stored, the worker has at most its eventfd write left, so this join is
    // short.
    if (worker_.joinable()) worker_.join();
    shared_.reset();
    // The first cause is kept, and start() passes it to later workers, which then skip the
    // network.
    if (a->timed_out && silent_.empty()) silent_ = a->cause;
    return a;
}

}   // namespace nimbrel::sim
