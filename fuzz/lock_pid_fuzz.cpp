// The lock file's pid. Any text gives 0 or a positive pid whose decimal
// digits stand in the text (or, in the old binary form of four bytes, the
// int those bytes hold); a lock file as a UUCP program writes it ("%10ld\n")
// gives back its pid, with blanks or a CR around it too.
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
        if (size == 4) {
            int binary = 0;
            std::memcpy(&binary, data, sizeof binary);
            const bool as_text = text.find(std::to_string(pid)) != std::string_view::npos;
            check(binary == pid || as_text, "the binary form's int, or the text's digits");
        } else {
            check(text.find(std::to_string(pid)) != std::string_view::npos, "the pid's digits stand in the text");
        }
    }
    if (size >= 4) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        const long wanted = 1 + static_cast<long>(raw % 0x7FFFFFFE);
        char lock[32];
        std::snprintf(lock, sizeof lock, "%10ld\n", wanted);
        check(uucp_lock_pid(lock) == wanted, "a lock file as written gives its pid");
        check(uucp_lock_pid(std::string{lock, 10} + "\r\n") == wanted, "CR LF after the pid");
        check(uucp_lock_pid(std::to_string(wanted)) == wanted, "digits alone");
    }
    return 0;
}
