#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/platform.h"

namespace nimbrel {
namespace {

std::vector<int> decode_all(KeyDecoder& d, std::string_view bytes) {
    std::vector<int> keys;
    d.feed(bytes, keys);
    d.flush(keys);
    return keys;
}

std::vector<int> decode_all(std::string_view bytes) {
    KeyDecoder d;
    return decode_all(d, bytes);
}

struct KeyCase {
    const char* terminal;
    std::string bytes;
    std::vector<int> keys;
};

// What the common terminals send, with keypad-transmit mode on or off.
const KeyCase kCases[] = {
    // xterm, tmux, screen
    {"xterm", "\x1bOP", {key::kF1}},
    {"xterm", "\x1bOS", {key::kF4}},
    {"xterm", "\x1b[15~", {key::kF5}},
    {"xterm", "\x1b[19~", {key::kF8}},
    {"xterm", "\x1b[21~", {key::kF10}},
    {"xterm", "\x1b[21;5~", {key::kCtrlF10}},
    {"xterm", "\x1b[1;5P", {256 + 94}},            // Ctrl+F1
    {"xterm", "\x1b[1;2P", {256 + 84}},            // Shift+F1
    {"xterm", "\x1b[1;3S", {256 + 107}},           // Alt+F4
    {"xterm", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::kUp, key::kDown, key::kRight, key::kLeft}},
    {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
    {"xterm", "\x1bOH\x1bOF\x1b[H\x1b[F", {key::kHome, key::kEnd, key::kHome, key::kEnd}},
    {"xterm", "\x1b[1;5D\x1b[1;5C", {256 + 115, 256 + 116}},   // Ctrl+Left, Ctrl+Right
    {"xterm", "\x1b[1;2A", {key::kUp}},            // Shift+Up is Up on the PC
    {"xterm", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {key::kPgUp, key::kPgDn, key::kIns, key::kDel}},
    {"xterm", "\x1b[3;5~", {256 + 147}},           // Ctrl+Del
    {"xterm", "\x1b[Z", {256 + 15}},               // Shift+Tab
    {"xterm", "\x1bOp\x1bOy\x1bOM\x1bOk", {'0', '9', key::kEnter, '+'}},   // keypad, application mode
    // VT220
    {"vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {key::kF1, key::kF2, key::kF3, key::kF4}},
    {"vt220", "\x1b[17~\x1b[18~\x1b[20~", {key::kF6, key::kF7, key::kF9}},
    {"vt220", "\x1b[1~\x1b[4~", {key::kHome, key::kEnd}},
    {"vt220", "\x08", {key::kBackspace}},
    // rxvt
    {"rxvt", "\x1b[7~\x1b[8~", {key::kHome, key::kEnd}},
    {"rxvt", "\x1b[21^", {key::kCtrlF10}},
    {"rxvt", "\x1b[11^", {256 + 94}},              // Ctrl+F1
    {"rxvt", "\x1b[3$", {key::kDel}},              // Shift+Del
    {"rxvt", "\x1b[7$\x1b[5~", {key::kHome, key::kPgUp}},
    {"rxvt", "\x1bOa\x1bOd", {256 + 141, 256 + 115}},   // Ctrl+Up, Ctrl+Left
    {"rxvt", "\x1b[a", {key::kUp}},                // Shift+Up
    // Linux console
    {"linux", "\x1b[[A\x1b[[B\x1b[[E", {key::kF1, key::kF2, key::kF5}},
    {"linux", "\x1b[1~\x1b[4~\x1b[6~", {key::kHome, key::kEnd, key::kPgDn}},
    // Characters
    {"any", "aZ ~", {'a', 'Z', ' ', '~'}},
    {"any", "\x7f", {key::kBackspace}},
    {"any", "\r", {key::kEnter}},
    {"any", "\n", {key::kEnter}},
    {"any", "\x18\x03\x1a", {24, 3, 26}},          // Ctrl+X, Ctrl+C (ISIG off), Ctrl+Z
    {"any", "\xc3\xa9", {130}},                    // é
    {"any", "\xc3\x87\xc3\xbc\xe2\x96\x91\xc2\xa0", {128, 129, 176, 255}},   // Ç ü ░ NBSP
    {"any", "\xe2\x82\xac" "a", {'a'}},            // € has no CP437 code: dropped
    {"any", "\xe2\x98\xba", {1}},                  // ☺ is byte 1
    {"any", "\xc3" "a", {'a'}},                    // a broken UTF-8 character is dropped
    {"any", "\x80\xbf" "b", {'b'}},                // stray continuation bytes
    // Esc and Alt
    {"any", "\x1b", {key::kEsc}},
    {"any", "\x1b\x1b", {key::kEsc, key::kEsc}},
    {"any", "\x1bx", {256 + 45}},                  // Alt+X
    {"any", "\x1bQ\x1bm", {256 + 16, 256 + 50}},   // Alt+Q, Alt+M
    {"any", "\x1b" "1\x1b" "0", {256 + 120, 256 + 129}},   // Alt+1, Alt+0
    {"any", "\x1bO", {256 + 24}},                  // Alt+O alone
    {"any", "\x1b\r", {key::kEsc, key::kEnter}},
    // Unknown sequences vanish whole; what follows still counts
    {"any", "\x1b[99~ok", {'o', 'k'}},
    {"any", "\x1b[?1;2c" "ok", {'o', 'k'}},        // a terminal's answer
    {"any", "\x1b[200~" "ok", {'o', 'k'}},
    {"any", "\x1b[1;5E" "k", {'k'}},               // keypad 5 has no PC code here
    {"any", "\x1b[25~" "k", {'k'}},
    {"any", "\x1b!" "k", {'k'}},
    {"any", "\x1b[" + std::string(100, '1') + "~ok", {'o', 'k'}},   // over-long, skipped to its end
    {"any", "\x1b[1;\x1bOP", {key::kF1}},          // a sequence cut short by the next one
    {"any", "\x1b[12\r", {key::kEnter}},
};

TEST(KeyDecoder, TerminalSequencesTable) {
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(std::string{c.terminal} + " " + ::testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_all(c.bytes), c.keys);
    }
}

TEST(KeyDecoder, SequencesSplitAnywhereDecodeTheSame) {
    for (const KeyCase& c : kCases) {
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(::testing::PrintToString(c.bytes) + " cut at " + std::to_string(cut));
            KeyDecoder d;
            std::vector<int> keys;
            d.feed(std::string_view{c.bytes}.substr(0, cut), keys);
            d.feed(std::string_view{c.bytes}.substr(cut), keys);
            d.flush(keys);
            EXPECT_EQ(keys, c.keys);
        }
    }
}

TEST(KeyDecoder, LoneEscWaitsOnlyForFlush) {
    KeyDecoder d;
    std::vector<int> keys;
    d.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(d.pending());
    d.flush(keys);
    EXPECT_EQ(keys, std::vector<int>{key::kEsc});
    EXPECT_FALSE(d.pending());
    // A complete key leaves nothing pending, so no wait is needed after it.
    d.feed("\x1b[A", keys);
    EXPECT_FALSE(d.pending());
    // Half a sequence that times out is dropped, not typed.
    keys.clear();
    d.feed("\x1b[1", keys);
    d.flush(keys);
    d.feed("x", keys);
    EXPECT_EQ(keys, std::vector<int>{'x'});
}

TEST(KeyDecoder, TerminfoSequencesComeFirst) {
    // An entry of a terminal with its own forms, one of them clashing with
    // a built-in meaning (ESC [ 4 ~ is End built in).
    KeyDecoder d{{{"\x1b[4~", key::kF4}, {"\x1bOw", key::kF10}, {"\x1b[17~", key::kF5}, {"x", key::kF1}}};
    EXPECT_EQ(decode_all(d, "\x1b[4~\x1bOw\x1b[17~\x1b[18~x"),
              (std::vector<int>{key::kF4, key::kF10, key::kF5, key::kF7, 'x'}));
}

TEST(KeyDecoder, AnyBytesGiveOnlyValidCodes) {
    // Bytes weighted towards the pieces of sequences.
    static constexpr std::string_view kAlphabet = "\x1b\x1b\x1b[[[OOO0123456789;;;~~$^@ABCDHFPQRSabcdZMpxy\x7f\r\n\x08\xc3\xa9\xe2\x96\x80\xff";
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int i = 0, n = static_cast<int>(next() % 40); i < n; ++i) bytes += kAlphabet[next() % kAlphabet.size()];
        SCOPED_TRACE(::testing::PrintToString(bytes));
        KeyDecoder d;
        std::vector<int> keys;
        d.feed(bytes, keys);
        d.flush(keys);              // a pause in the typing
        d.feed("z", keys);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), 'z') << "a key typed after a pause counts whatever came before";
        for (int k : keys) EXPECT_TRUE(k >= 1 && k <= 511) << k;
    }
}

TEST(KeyDecoder, AltKeyCodes) {
    EXPECT_EQ(alt_key_code('a'), 256 + 30);
    EXPECT_EQ(alt_key_code('L'), 256 + 38);
    EXPECT_EQ(alt_key_code('p'), 256 + 25);
    EXPECT_EQ(alt_key_code('9'), 256 + 128);
    EXPECT_EQ(alt_key_code('='), 256 + 131);
    EXPECT_EQ(alt_key_code('.'), 0);
}

}  // namespace
}  // namespace nimbrel
