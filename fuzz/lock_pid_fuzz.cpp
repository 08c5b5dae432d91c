// The lock file's pid. Any text gives 0 or a positive pid whose decimal
// digits stand first in the text after its blanks (or, in the old binary
// form of four bytes, the int those bytes hold); a lock file as a UUCP
// program writes it ("%10ld\n") gives back its pid, and so does one with
// anything after the number ("  1234 minicom root\n": the input is that tail).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "connection/uucp_lock.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    const pid_t pid = uucp_lock_pid(text);
    check(pid >= 0, "no negative pid");
    if (pid > 0) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        const std::size_t digits = start == std::string_view::npos ? 0 : text.find_first_not_of('0', start);
        const bool as_text = digits != std::string_view::npos && text.substr(digits).starts_with(std::to_string(pid));
        if (size == 4) {
            int binary = 0;
            std::memcpy(&binary, data, sizeof binary);
            check(binary == pid || as_text, "the binary form's int, or the text's first number");
        } else {
            check(as_text, "the pid is the text's first number");
        }
    }
    if (size >= 4) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        const long wanted = 1 + static_cast<long>(raw % 0x7FFFFFFE);
        char lock[32];
        std::snprintf(lock, sizeof lock, "%10ld", wanted);
        check(uucp_lock_pid(std::string{lock} + "\n") == wanted, "a lock file as written gives its pid");
        check(uucp_lock_pid(std::string{lock} + "\r\n") == wanted, "CR LF after the pid");
        check(uucp_lock_pid(std::to_string(wanted)) == wanted, "digits alone");
        // What another program writes after the number is its own.
        const std::string_view tail = text.substr(4);
        if (tail.empty() || tail[0] < '0' || tail[0] > '9')
            check(uucp_lock_pid(std::string{lock} + std::string{tail}) == wanted, "whatever follows the pid");
    }
    return 0;
}
