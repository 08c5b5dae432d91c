#pragma once
/// The narrow sides of the console that a serial port is given: where its
/// diagnostics go, and (for a port that must wait while it connects) the
/// program's clock and a wait that keeps the screen and the keys served.
#include <span>
#include <string>

#include "console/platform.h"

namespace nimbrel {

/// Takes one line for the sysop's stderr.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(std::string line) = 0;
};

/// Sleeps on the program's clock until `until` or until a source has input.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual double now() const = 0;
    virtual void wait(double until, std::span<const WaitSource> sources) = 0;
};

}   // namespace nimbrel
