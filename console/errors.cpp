/*
 * Turns failures into codes of the error table and words for the sysop. An errno value becomes a
 * thrown RunError; on the catching side an exception is read back as a code number and a line of
 * UTF-8. Standard library exceptions take part too, with a code chosen by their type.
 */
#include "console/errors.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "console/cp437.h"

namespace nimbrel {

namespace {

// The >= rejects repeats as well as falling codes: 5, 7, 7 would stop the build.
constexpr bool codes_rise() {
    for (std::size_t i = 1; i < std::size(kErrorTable); ++i)
        if (code_number(kErrorTable[i - 1].code) >= code_number(kErrorTable[i].code)) return false;
    return true;
}
static_assert(codes_rise(), "the error table's codes rise, each once");

}   // namespace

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
    // ENOSPC on A.TXT gives code 61, with strerror's words after the name.
    throw RunError{code, std::string{what} + ": " + std::strerror(err)};
}

std::string sysop_text(const std::exception& e) {
    // UTF-8 text must skip the conversion, which would take each byte of a multi-byte character
    // for a CP437 character.
    if (auto* r = dynamic_cast<const RunError*>(&e); r && r->text() == RunError::Text::Utf8) return r->what();
    return cp437::to_utf8_text(e.what());
}

int error_code_of(const std::exception& e) {
    // A RunError keeps its own number, even one without a table row.
    if (auto* r = dynamic_cast<const RunError*>(&e)) return r->code();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return code_number(ErrorCode::OutOfMemory);
    if (dynamic_cast<const std::out_of_range*>(&e)) return code_number(ErrorCode::SubscriptOutOfRange);
    if (dynamic_cast<const std::overflow_error*>(&e)) return code_number(ErrorCode::Overflow);
    return code_number(ErrorCode::InternalError);
}

}   // namespace nimbrel
