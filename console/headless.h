#pragma once
/// The platform of a run that no person watches (cron, a pipe, CI): the
/// screen lives in memory only (and in the screen dump), nothing is written
/// to stdout, and the keyboard never has a key. What the sysop must know
/// goes to stderr as the run's diagnostics.
#include "console/platform.h"

namespace nimbrel {

class HeadlessDisplay final : public Display {
public:
    /// Drops the line output and the bells: the start-up checks' texts stay
    /// on the screen model, so that cron mails only the stderr line.
    void present(Screen& screen) override;
    /// A last present; nothing else to put back.
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }
};

class EmptyKeyboard final : public Keyboard {
public:
    int peek() override { return 0; }
    void take() override {}
    WaitSource source() const override { return WaitSource{}; }   // no fd, never ready
};

}   // namespace nimbrel
