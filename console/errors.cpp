#include "console/errors.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace nimbrel {

namespace {
constexpr std::array<std::pair<int, std::string_view>, 43> kErrorTable = {{
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};
}   // namespace

std::string_view error_text(int code) {
    for (const auto& [c, text] : kErrorTable)
        if (c == code) return text;
    return {};
}

void throw_errno(int err, std::string_view what, bool missing_directory) {
    ErrorCode code = ErrorCode::DeviceIoError;
    switch (err) {
    case ENOENT: code = missing_directory ? ErrorCode::PathNotFound : ErrorCode::FileNotFound; break;
    case ENOTDIR: code = ErrorCode::PathNotFound; break;
    case ENOSPC:
    case EDQUOT: code = ErrorCode::DiskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: code = ErrorCode::PermissionDenied; break;
    case EMFILE:
    case ENFILE: code = ErrorCode::TooManyFiles; break;
    case ENAMETOOLONG: code = ErrorCode::BadFileName; break;
    case EEXIST: code = ErrorCode::FileAlreadyExists; break;
    case EISDIR: code = ErrorCode::PathFileAccessError; break;
    case EBUSY: code = ErrorCode::DeviceUnavailable; break;
    case ENOMEM: code = ErrorCode::OutOfMemory; break;
    default: break;
    }
    throw RunError{code, std::string{what} + ": " + std::strerror(err)};
}

int error_code_of(const std::exception& e) {
    if (auto* r = dynamic_cast<const RunError*>(&e)) return r->code();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return 7;
    if (dynamic_cast<const std::out_of_range*>(&e)) return 9;
    if (dynamic_cast<const std::overflow_error*>(&e)) return 6;
    return 51;
}

}   // namespace nimbrel
