#include "console/real_clock.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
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

namespace {
/// The value of a plain decimal number with trailing blanks, or none.
std::optional<double> plain_decimal(std::string_view text) {
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    const std::size_t digits = text.find_first_not_of("0123456789.");
    if (text.empty() || digits != std::string_view::npos || text.find('.') != text.rfind('.') || text == ".")
        return std::nullopt;
    double value = 0;
    const auto [end, err] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}   // namespace

bool valid_time_scale(const char* text) {
    if (text == nullptr) return false;
    const std::optional<double> v = plain_decimal(text);
    return v && *v >= kMinTimeScale && *v <= kMaxTimeScale;
}

double time_scale_from(const char* text) { return valid_time_scale(text) ? *plain_decimal(text) : 1.0; }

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
    // The sleep lets the stop and job control signals and SIGWINCH in; they
    // are blocked everywhere else, so the checks below cannot miss one.
    sigset_t mask{};
    if (const auto* stop_mask = static_cast<const sigset_t*>(stop_signal_wait_mask()))
        mask = *stop_mask;
    else
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigdelset(&mask, SIGWINCH);
    for (;;) {
        if (stop_signal() != 0 || resize_pending() || job_signal_pending()) return;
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
