// Code page 437 both ways, and the UTF-8 decoder they share with the keyboard.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

TEST(Cp437, EveryGlyphGoesBackToItsByte) {
    std::string all;
    // Byte 0 is left out. Bytes 1 to 255 make the round trip one at a time here, and then together
    // as one string.
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(cp437::from_unicode(cp437::kToUnicode[static_cast<std::size_t>(b)]), b) << b;
        all += static_cast<char>(b);
    }
    EXPECT_EQ(cp437::from_utf8(cp437::to_utf8_glyphs(all)), all);
    EXPECT_EQ(cp437::from_unicode(U'€'), -1);
    EXPECT_EQ(cp437::from_unicode(0x10FFFF), -1);
}

TEST(Cp437, FromUtf8TakesWhatIsNotACharacterAsTheBytesItIs) {
    // Bytes that form no valid sequence pass through unchanged, while a valid character without a
    // code becomes '?', where from_unicode gives -1. So c3 a9 turns into the single byte 82, but
    // c0 af stays two bytes. Literals such as "\xe2" "a" are split because a hex escape would
    // swallow the letter after it.
    struct Case {
        const char* what;
        std::string utf8, cp437;
    } const cases[] = {
        {"characters", "caf\xc3\xa9 \xe2\x96\x91\xe2\x98\xba", "caf\x82 \xb0\x01"},
        {"no CP437 code", "\xe2\x82\xac!", "?!"},
        {"a lead byte no character has", "\xf8\x88\x80\x80", "\xf8\x88\x80\x80"},
        {"F5 and above", "\xf5\x80\x80\x80" "a", "\xf5\x80\x80\x80" "a"},
        {"overlong two bytes", "\xc0\xaf", "\xc0\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "\xe0\x80\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
        {"cut at the end", "x\xe2\x96", "x\xe2\x96"},
        {"cut by ASCII", "\xe2" "a", "\xe2" "a"},
        {"a stray continuation byte", "\x80" "b", "\x80" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cp437::from_utf8(c.utf8), c.cp437);
    }
}

}  // namespace
}  // namespace nimbrel
