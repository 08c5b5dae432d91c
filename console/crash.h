#pragma once
/// The crash path. On SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGXCPU
/// the handler gives the terminal back (when it was made raw), removes the
/// lock file (when one is held), writes one line to stderr and lets the
/// signal end the process as it would have. It makes async-signal-safe calls
/// only (write, tcsetattr, unlink), on an alternate stack so that a stack
/// overflow is caught too; what it needs is recorded beforehand in one
/// process-wide record, as a handler cannot reach the program's objects.
#include <termios.h>

#include <string_view>

namespace nimbrel {

/// Installs the handlers; program names the stderr line ("nimbrel: ended by
/// signal SEGV (Segmentation fault)"). A handler that someone else installed
/// (a sanitizer's) is left alone. Idempotent.
void install_crash_handlers(std::string_view program);

/// The terminal to give back: bytes are written to out_fd, then in_fd gets
/// the saved modes. Recorded until forget_crash_terminal().
void crash_restores_terminal(int in_fd, int out_fd, const termios& saved, std::string_view bytes);
void forget_crash_terminal();

/// The file to remove on a crash (the serial line's lock file), until
/// forget_crash_file() with the same path.
void crash_removes_file(std::string_view path);
void forget_crash_file(std::string_view path);

}   // namespace nimbrel
