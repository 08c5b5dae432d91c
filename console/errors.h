#pragma once
/// Failures and the end of the program.
///
/// A failure is raised as a RunError carrying one code of the error table and
/// the sysop's words for it, and goes to the innermost active trap (a
/// try/catch): a routine's own handler or the program-wide error trap. What
/// raises it says nothing itself: the trap that catches it reports it, once.
/// Ending the program is a ProgramEnd, which no trap catches: it unwinds to
/// RunProgram (control/program/run.h), which hands it to main. Nothing calls
/// exit() from deep inside.
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

/// The error table, the one list of every code the program knows (those it
/// raises among them) with its text: X(name, code, text).
// clang-format off
#define NIMBREL_ERROR_LIST(X) \
    X(SyntaxError, 2, "Syntax error") \
    X(ReturnWithoutGosub, 3, "RETURN without GOSUB") \
    X(OutOfData, 4, "Out of DATA") \
    X(IllegalFunctionCall, 5, "Illegal function call") \
    X(Overflow, 6, "Overflow") \
    X(OutOfMemory, 7, "Out of memory") \
    X(SubscriptOutOfRange, 9, "Subscript out of range") \
    X(DuplicateDefinition, 10, "Duplicate definition") \
    X(DivisionByZero, 11, "Division by zero") \
    X(TypeMismatch, 13, "Type mismatch") \
    X(OutOfStringSpace, 14, "Out of string space") \
    X(StringFormulaTooComplex, 16, "String formula too complex") \
    X(NoResume, 19, "No RESUME") \
    X(ResumeWithoutError, 20, "RESUME without error") \
    X(DeviceTimeout, 24, "Device timeout") \
    X(DeviceFault, 25, "Device fault") \
    X(OutOfPaper, 27, "Out of paper") \
    X(CaseElseExpected, 39, "CASE ELSE expected") \
    X(VariableRequired, 40, "Variable required") \
    X(FieldOverflow, 50, "FIELD overflow") \
    X(InternalError, 51, "Internal error") \
    X(BadFileNameOrNumber, 52, "Bad file name or number") \
    X(FileNotFound, 53, "File not found") \
    X(BadFileMode, 54, "Bad file mode") \
    X(FileAlreadyOpen, 55, "File already open") \
    X(FieldStatementActive, 56, "FIELD statement active") \
    X(DeviceIoError, 57, "Device I/O error") \
    X(FileAlreadyExists, 58, "File already exists") \
    X(BadRecordLength, 59, "Bad record length") \
    X(DiskFull, 61, "Disk full") \
    X(InputPastEndOfFile, 62, "Input past end of file") \
    X(BadRecordNumber, 63, "Bad record number") \
    X(BadFileName, 64, "Bad file name") \
    X(TooManyFiles, 67, "Too many files") \
    X(DeviceUnavailable, 68, "Device unavailable") \
    X(CommunicationBufferOverflow, 69, "Communication buffer overflow") \
    X(PermissionDenied, 70, "Permission denied") \
    X(DiskNotReady, 71, "Disk not ready") \
    X(DiskMediaError, 72, "Disk media error") \
    X(AdvancedFeatureUnavailable, 73, "Advanced feature unavailable") \
    X(RenameAcrossDisks, 74, "Rename across disks") \
    X(PathFileAccessError, 75, "Path/File access error") \
    X(PathNotFound, 76, "Path not found")
// clang-format on

enum class ErrorCode : int {
#define NIMBREL_ERROR_CODE(name, code, text) name = (code),
    NIMBREL_ERROR_LIST(NIMBREL_ERROR_CODE)
#undef NIMBREL_ERROR_CODE
};

struct ErrorRow {
    ErrorCode code;
    std::string_view text;
};
/// The table's rows, in the order of their codes.
inline constexpr ErrorRow kErrorTable[] = {
#define NIMBREL_ERROR_ROW(name, code, text) {ErrorCode::name, text},
    NIMBREL_ERROR_LIST(NIMBREL_ERROR_ROW)
#undef NIMBREL_ERROR_ROW
};

constexpr int code_number(ErrorCode code) { return static_cast<int>(code); }

/// The text of the error table row for code, or empty when it has none.
constexpr std::string_view error_text(int code) {
    for (const ErrorRow& row : kErrorTable)
        if (code_number(row.code) == code) return row.text;
    return {};
}
constexpr std::string_view error_text(ErrorCode code) { return error_text(code_number(code)); }

/// A failure under one code of the error table. detail is for the sysop's
/// stderr line (what and why, in Linux terms); it never reaches the screen.
/// It is the program's own text (CP437, as the DOS names in it are) unless
/// made as Text::Utf8: a line already in the terminal's encoding, such as
/// the port settings' lines, which name Linux paths as the sysop reads them.
class RunError : public std::runtime_error {
public:
    enum class Text { Cp437, Utf8 };
    RunError(ErrorCode code, const std::string& detail, Text text = Text::Cp437)
        : std::runtime_error{detail}, code_{code_number(code)}, text_{text} {}
    RunError(int code, const std::string& detail, Text text = Text::Cp437)
        : std::runtime_error{detail}, code_{code}, text_{text} {}
    int code() const noexcept { return code_; }
    Text text() const noexcept { return text_; }

private:
    int code_;
    Text text_;
};

/// What a failure says to the sysop, in the terminal's encoding (UTF-8): a
/// RunError's detail, or the text of any other exception.
std::string sysop_text(const std::exception& e);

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

/// Ends the program. Thrown by the routines that end the program (Leave,
/// the traps, the start-up checks) and caught by RunProgram, which returns
/// it to main. The exit code is 0 on every path; the outcome is what
/// --exit-status tells. An ending that does not say otherwise is a failure.
struct ProgramEnd {
    Outcome outcome = Outcome::Failed;
    bool operator==(const ProgramEnd&) const = default;
};

}   // namespace nimbrel
