// The prompt detector: across any split of the bytes, PromptWatch finds the
// service's prompts exactly where a search of the text since the last reset
// finds them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection/online.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    if (size == 0) return 0;
    const std::string_view prompt = (data[0] & 1) ? std::string_view{"(tm) >"} : std::string_view{">"};
    const std::string_view bytes{reinterpret_cast<const char*>(data + 1), size - 1};
    PromptWatch watch{prompt};
    std::string since_reset;
    for (char b : bytes) {
        if (b == '\n') {   // the capture empties its line tail at each LF
            watch.reset();
            since_reset.clear();
        }
        since_reset += b;
        const bool found = watch.push(b);
        fuzz::check(found == (since_reset.find(prompt) != std::string::npos), "prompt found as a search finds it");
        if (found) {
            watch.reset();
            since_reset.clear();
        }
    }
    return 0;
}
