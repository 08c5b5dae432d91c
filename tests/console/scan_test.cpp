#include "console/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

// Each fast loop against its plain twin, at every length up to and past
// the pieces of 16 it takes and at every alignment of a 16-byte block.

TEST(Scan, FirstOfEqualsItsTwin) {
    std::mt19937 rng{3};
    const std::string stops = "\x1b\r\n";
    for (int round = 0; round < 200; ++round) {
        // Mostly other bytes (high ones too), now and then a stop.
        std::string bytes(80, '\0');
        for (char& c : bytes) c = rng() % 24 == 0 ? stops[rng() % 3] : static_cast<char>(' ' + rng() % 224);
        for (std::size_t from = 0; from < 16; ++from) {
            for (std::size_t to = from; to <= bytes.size(); ++to) {
                const char* const p = bytes.data() + from;
                const char* const end = bytes.data() + to;
                ASSERT_EQ((scan::first_of<'\x1b', '\r', '\n'>(p, end)),
                          (scan::first_of_plain<'\x1b', '\r', '\n'>(p, end)))
                    << "round " << round << ", bytes " << from << " to " << to;
                ASSERT_EQ((scan::first_of<'\r', '\n'>(p, end)), (scan::first_of_plain<'\r', '\n'>(p, end)));
            }
        }
    }
}

TEST(Scan, InterleaveEqualsItsTwin) {
    std::mt19937 rng{5};
    std::vector<unsigned char> from(100);
    for (unsigned char& b : from) b = static_cast<unsigned char>(rng());
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n = 0; n <= 84; ++n) {
            // Marks around the 2n bytes written show a byte too many.
            std::vector<unsigned char> fast(2 * 84 + 4, 0xAA), plain(fast);
            scan::interleave(fast.data() + 2, from.data() + offset, n, 0x1E);
            scan::interleave_plain(plain.data() + 2, from.data() + offset, n, 0x1E);
            ASSERT_EQ(fast, plain) << "offset " << offset << ", " << n << " bytes";
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(plain[2 + 2 * i], from[offset + i]);
            ASSERT_EQ(plain[1], 0xAA);
            ASSERT_EQ(plain[2 + 2 * n], 0xAA);
        }
    }
}

}   // namespace
}   // namespace nimbrel
