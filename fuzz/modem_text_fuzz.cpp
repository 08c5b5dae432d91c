// The modem-response matcher: whatever bytes the line sends, the bounded
// ModemText gives the same answers as the result and speed tables applied to
// the whole text, and RINGING and CONNECT are seen as a whole-text search
// sees them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection/dialer.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    ModemText text;
    std::string whole;
    for (char b : bytes) {
        text.append(b);
        whole += b;
        // The dialer tests the tables once all waiting bytes are taken; any
        // point may be such a moment, so every prefix must agree.
        fuzz::check(text.result() == MatchModemResult(whole), "result table on the whole text");
        fuzz::check(text.speed() == MatchConnectSpeed(whole), "speed table on the whole text");
        fuzz::check(text.has_connect() == (whole.find("CONNECT") != std::string::npos), "CONNECT seen");
        fuzz::check(text.has_ringing() == (whole.find("RINGING") != std::string::npos), "RINGING seen");
    }
    return 0;
}
