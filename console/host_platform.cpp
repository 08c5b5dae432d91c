#include "console/host_platform.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace nimbrel {

bool usable_term(const char* term) {
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
           std::strcmp(term, "unknown") != 0;
}

namespace {
// A background job must not touch the tty's modes (it would be stopped by
// SIGTTOU) and cannot read keys.
bool foreground_terminal(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }
}   // namespace

HostPlatform HostPlatform::detect() {
    HostPlatform p;
    p.clock_ = std::make_unique<RealClock>();
    const char* term = std::getenv("TERM");
    if (foreground_terminal(STDIN_FILENO) && isatty(STDOUT_FILENO) && usable_term(term)) {
        // Without a terminfo entry the built-in key forms and no keypad mode.
        TerminalCaps caps = load_terminal_caps(term);
        auto modes =
            std::make_unique<TerminalModes>(STDIN_FILENO, STDOUT_FILENO, caps.keypad_on, caps.keypad_off);
        // When the modes cannot be set, control falls through to the headless pair and modes is
        // destroyed.
        if (modes->enter()) {
            // The display borrows modes and, below, the keyboard. HostPlatform declares it after
            // both, so it is destroyed before them.
            auto display = std::make_unique<TerminalDisplay>(STDOUT_FILENO, modes.get());
            p.terminal_ = display.get();
            p.display_ = std::move(display);
            auto keyboard =
                std::make_unique<TerminalKeyboard>(STDIN_FILENO, KeyDecoder{std::move(caps.keys)});
            p.terminal_->use_keyboard(keyboard.get());
            p.keyboard_ = std::move(keyboard);
            install_resize_signal();
            p.modes_ = std::move(modes);
            return p;
        }
    }
    p.display_ = std::make_unique<HeadlessDisplay>();
    p.keyboard_ = std::make_unique<EmptyKeyboard>();
    return p;
}

std::string HostPlatform::exit_note() const {
    // terminal_ is null when headless, so it is tested first.
    if (terminal_ == nullptr || !terminal_->smallest()) return {};
    const TerminalSize s = *terminal_->smallest();
    return "the terminal was as small as " + std::to_string(s.cols) + " x " + std::to_string(s.rows) +
           "; the screen needs " + std::to_string(kCols) + " x " + std::to_string(kRows);
}

}   // namespace nimbrel
