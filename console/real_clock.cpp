#include "console/real_clock.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "console/errors.h"

namespace nimbrel {

namespace {
constexpr double kMinScale = 1e-6;
constexpr double kLongestSleep = 86400.0;   // real seconds in one ppoll; the loop goes on

double seconds_between(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

timespec real_timeout(double seconds) {
    seconds = std::clamp(seconds, 0.0, kLongestSleep);
    // Rounded up, so that a wait does not wake just before its deadline and
    // go round again for nothing.
    auto ns = static_cast<long long>(std::ceil(seconds * 1e9));
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}
}   // namespace

bool valid_time_scale(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    return end != text && *end == '\0' && errno != ERANGE && std::isfinite(v) && v > 0.0;
}

double time_scale_from(const char* text) {
    if (!valid_time_scale(text)) return 1.0;
    return std::max(std::strtod(text, nullptr), kMinScale);
}

double time_scale_from_environment() { return time_scale_from(std::getenv("NIMBREL_TIME_SCALE")); }

RealClock::RealClock(double scale)
    : scale_{std::isfinite(scale) && scale > 0 ? std::max(scale, kMinScale) : 1.0} {
    clock_gettime(CLOCK_MONOTONIC, &start_);
}

double RealClock::now() const {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return seconds_between(start_, t) / scale_;
}

WallTime RealClock::wall() const {
    time_t t = std::time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return WallTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
}

void RealClock::wait(double until, std::span<const WaitSource> sources) {
    // Every source is waited on, however many there are; the buffer is
    // kept from wait to wait, so a wait does not allocate.
    std::vector<pollfd>& fds = fds_;
    fds.clear();
    double deadline = until;
    for (const WaitSource& s : sources) {
        deadline = std::min(deadline, s.ready_at);
        if (s.fd >= 0) fds.push_back(pollfd{s.fd, s.events, 0});
    }
    std::size_t nfds = fds.size();
    // The sleep lets the stop signals and SIGWINCH in; both are blocked
    // everywhere else, so the checks below cannot miss one.
    sigset_t mask{};
    if (const auto* stop_mask = static_cast<const sigset_t*>(stop_signal_wait_mask()))
        mask = *stop_mask;
    else
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigdelset(&mask, SIGWINCH);
    for (;;) {
        if (stop_signal() != 0 || resize_pending()) return;
        const double t = now();
        if (t >= deadline) return;
        timespec timeout{};
        const timespec* tp = nullptr;   // no deadline: until an fd or a signal
        if (deadline != kNever) {
            timeout = real_timeout((deadline - t) * scale_);
            tp = &timeout;
        }
        int n = ppoll(fds.data(), nfds, tp, &mask);
        if (n > 0) {
            // A descriptor that is not open would wake every wait at once;
            // it is left out and the wait goes on.
            std::size_t kept = 0;
            bool woke = false;
            for (std::size_t i = 0; i < nfds; ++i) {
                if (fds[i].revents & POLLNVAL) continue;
                woke = woke || fds[i].revents != 0;
                fds[kept++] = pollfd{fds[i].fd, fds[i].events, 0};
            }
            nfds = kept;
            if (woke) return;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;   // the loop's top returns on a stop signal
            throw_errno(errno, "waiting for input");
        }
    }
}

}   // namespace nimbrel
