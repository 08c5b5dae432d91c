#pragma once
/// The clock of a real run: program time from CLOCK_MONOTONIC, scaled by
/// NIMBREL_TIME_SCALE, and waits that sleep in ppoll on the given sources.
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include <poll.h>

#include "console/platform.h"

namespace nimbrel {

/// The time scales NIMBREL_TIME_SCALE may give: 0.01 makes every wait a
/// hundred times shorter, 2 twice as long.
inline constexpr double kMinTimeScale = 0.001, kMaxTimeScale = 1000;
/// The time scale NIMBREL_TIME_SCALE gives when valid_time_scale(text);
/// otherwise (unset or empty too) 1, real time.
double time_scale_from(const char* text);
/// True when text is a time scale: a plain decimal number (digits with at
/// most one ".", no sign, no exponent, no hex) from kMinTimeScale to
/// kMaxTimeScale, with nothing after it but blanks.
bool valid_time_scale(const char* text);
/// time_scale_from(getenv("NIMBREL_TIME_SCALE")).
double time_scale_from_environment();

class RealClock final : public Clock {
public:
    /// scale: real seconds per program second (1 is real time).
    explicit RealClock(double scale = time_scale_from_environment());

    /// Program seconds since construction: real monotonic seconds / scale.
    double now() const override;
    /// The real local date and time, never scaled.
    WallTime wall() const override;
    /// Sleeps in ppoll until now() >= until, one source's fd reports an event,
    /// one source's ready_at has come, or a stop signal arrives (the stop
    /// signals are unblocked only inside ppoll). Other signals (EINTR) resume
    /// the wait. A wait with no fds and no deadline sleeps until a signal.
    void wait(double until, std::span<const WaitSource> sources) override;

    double scale() const { return scale_; }

private:
    double scale_;
    timespec start_{};
    std::vector<pollfd> fds_;   // the wait's descriptors, reused
};

}   // namespace nimbrel
