#pragma once
/// Failures and the end of the program.
///
/// A failure is raised as a RunError carrying one code of the error table and
/// goes to the innermost active trap (a try/catch): a routine's own handler or
/// the program-wide error trap. Ending the program is a ProgramEnd, which no
/// trap catches: it unwinds to main, which restores the terminal and returns
/// the exit code. Nothing calls exit() from deep inside.
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

enum class ErrorCode : int {
    SyntaxError = 2,
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    DivisionByZero = 11,
    InternalError = 51,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    CommunicationBufferOverflow = 69,
    PermissionDenied = 70,
    DiskNotReady = 71,
    RenameAcrossDisks = 74,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

/// The text of the error table row for code, or empty when it has none.
std::string_view error_text(int code);

/// A failure under one code of the error table. detail is for the sysop's
/// stderr line (what and why, in Linux terms); it never reaches the screen.
class RunError : public std::runtime_error {
public:
    RunError(ErrorCode code, const std::string& detail)
        : std::runtime_error{detail}, code_{static_cast<int>(code)} {}
    RunError(int code, const std::string& detail) : std::runtime_error{detail}, code_{code} {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

/// Raises the RunError that names errno for an operation on what (a path,
/// a device): ENOENT 53 (76 when a directory is missing), ENOSPC 61,
/// EACCES/EPERM 70, EMFILE 67, EIO 57, ENAMETOOLONG 64, EEXIST 58, others 57.
[[noreturn]] void throw_errno(int err, std::string_view what, bool missing_directory = false);

/// The code for a C++ exception that is not a RunError: bad_alloc 7,
/// out_of_range 9, overflow_error 6, anything else 51.
int error_code_of(const std::exception& e);

/// How a run ended, for the exit codes of --exit-status: the normal end with
/// its bulletins written and the editor's deliberate ends succeed; every other
/// ending fails.
enum class Outcome { Succeeded, Failed };

/// Ends the program with an exit code. Thrown by the routines that end the
/// program (Leave, the traps, the start-up checks); caught only in main.
/// An ending that does not say otherwise is a failure.
struct ProgramEnd {
    int exit_code = 0;
    Outcome outcome = Outcome::Failed;
    bool operator==(const ProgramEnd&) const = default;
};

}   // namespace nimbrel
