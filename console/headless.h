#pragma once
/// The platform of a run that no person watches (cron, a pipe, CI): the
/// screen lives in memory only, the line-mode output goes to stdout as UTF-8
/// text, and the keyboard never has a key.
#include <unistd.h>
#include <string>

#include "console/platform.h"

namespace nimbrel {

class HeadlessDisplay final : public Display {
public:
    /// out_fd: where the line-mode output goes (stdout).
    explicit HeadlessDisplay(int out_fd = STDOUT_FILENO) : out_fd_{out_fd} {}
    /// Writes the line output (line_text_to_utf8); drops the
    /// bells and the changed cells.
    void present(Screen& screen) override;
    /// A last present; nothing else to put back.
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }

private:
    int out_fd_;
};

class EmptyKeyboard final : public Keyboard {
public:
    int peek() override { return 0; }
    void take() override {}
    WaitSource source() const override { return WaitSource{}; }   // no fd, never ready
};

/// Line output as a person should read it: CR, LF and BEL stay controls (they
/// are what plain output moves the cursor and rings with); every other byte
/// is its glyph in UTF-8, as on the screen, so that no byte of the program's
/// data can reach the terminal as a control sequence.
std::string line_text_to_utf8(std::string_view cp437_text);

}   // namespace nimbrel
