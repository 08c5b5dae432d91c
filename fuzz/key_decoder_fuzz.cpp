// The terminal key decoder: the input split anywhere (split points from its
// first byte) gives the same keys as the input in one piece, and every key
// is a PC code (1 to 255, or 256 + a scan code below 256).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    if (size < 1) return 0;
    std::uint32_t seed = data[0] | 1u;
    const std::string_view bytes{reinterpret_cast<const char*>(data + 1), size - 1};
    // A terminfo entry of the usual kind, so that its lookup is fuzzed too.
    const std::vector<KeySequence> terminfo = {{"\x1bOP", 315}, {"\x1b[15~", 319}, {"\x1b[H", 327}, {"\x7f", 8}};

    KeyDecoder whole{terminfo};
    std::vector<int> at_once;
    whole.feed(bytes, at_once);
    whole.flush(at_once);

    KeyDecoder pieces{terminfo};
    std::vector<int> split;
    for (std::size_t i = 0; i < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = 1 + (seed >> 16) % 8;
        pieces.feed(bytes.substr(i, n), split);
        i += n;
    }
    pieces.flush(split);

    check(split == at_once, "pieces give the keys of the whole");
    for (int k : at_once) check(k >= 1 && k < 512, "a PC key code");
    check(!whole.pending() && !pieces.pending(), "nothing pending after flush");
    return 0;
}
