#include "bulletin/line_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace nimbrel {
namespace {

TEST(ClassifyLine, EachKindOfLine) {
    // Trailing blanks of the command go, case does not count.
    const LineFilter filter = FilterFor(ScriptEntry{"wxget  ", "nowdmx", "DMXNOW", "T"});
    // Which texts a line holds, without regard to case.
    EXPECT_EQ(filter.holds("wxget"), LineFilter::kCommand);
    EXPECT_EQ(filter.holds("a knowdmx b"), LineFilter::kKMarker);
    EXPECT_EQ(filter.holds("NowDmxZ"), LineFilter::kZMarker);
    EXPECT_EQ(filter.holds("Session: local forecast"), LineFilter::kSession | LineFilter::kLocal);
    EXPECT_EQ(filter.holds("wxge nowdmx knowdm sessio stratovell (tm"), 0u);

    struct Case {
        std::string_view line;
        bool in_bullet;
        LineKind kind;
    };
    const Case cases[] = {
        {"", false, LineKind::Dropped},
        {"x", true, LineKind::Dropped},
        {"abc", true, LineKind::ParagraphEnd},   // three characters end a paragraph
        {"Session: 00:02 ", false, LineKind::Dropped},
        {"Welcome to Stratovell (tm) ", false, LineKind::Dropped},
        {"> prompt left over", false, LineKind::Dropped},
        {"Wxget nowdmx ", false, LineKind::Dropped},   // the command's echo
        {"IAZ004-005 ", false, LineKind::Dropped},     // a zone line: Z third
        {"Knowdmx 241200 ", true, LineKind::Marker},
        {"Fxus nowdmxz ", true, LineKind::Marker},
        {"$$", true, LineKind::ParagraphEnd},
        {"Local forecast for today ", true, LineKind::ParagraphEnd},
        {".Tonight...clear. ", false, LineKind::Bullet},
        {".Tonight...clear. ", true, LineKind::Bullet},
        {"Lows near 20. ", true, LineKind::Continuation},
        {"..Lows near 20. ", true, LineKind::Continuation},
        {"Lows near 20. ", false, LineKind::Text},
        {"..Lows near 20. ", false, LineKind::AsItStands},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyLine(filter, c.line, c.in_bullet), c.kind) << '"' << c.line << '"' << c.in_bullet;
}

TEST(ClassifyLine, TextsFoundAnywhereInALongLine) {
    // Each text at every place of a long line, in mixed case, behind near
    // misses that must not count (parts of the texts, control bytes), and at
    // the end of lines short and long.
    const LineFilter filter{"WXGET", "KNOWDMX", "NOWDMXZ"};
    const LineFilter one_byte{"WXGET", "K", "Z"};   // an empty code: one-byte markers
    const std::pair<std::string_view, unsigned> texts[] = {
        {"sEssIon:", LineFilter::kSession}, {"Stratovell (TM)", LineFilter::kService},
        {"wxGet", LineFilter::kCommand},    {"Knowdmx", LineFilter::kKMarker},
        {"nowdmxZ", LineFilter::kZMarker},  {"local Forecast", LineFilter::kLocal},
    };
    for (auto [text, bit] : texts) {
        for (std::size_t at = 0; at < 40; ++at) {
            SCOPED_TRACE(std::string{text} + " at " + std::to_string(at));
            const std::string misses = std::string(at, '.') + "SSION: WXGE sess \x1a\x0eOCAL ";
            const std::string line = misses + std::string{text} + std::string(24, '.');
            EXPECT_EQ(filter.holds(misses + std::string(40, '.')), 0u);
            EXPECT_EQ(filter.holds(line), bit);
            // And as the line's last bytes, for lines of every length.
            EXPECT_EQ(filter.holds(std::string(at, '.') + std::string{text}), bit);
        }
    }
    EXPECT_EQ(one_byte.holds(std::string(40, '.') + "k"), LineFilter::kKMarker);
    EXPECT_EQ(one_byte.holds(std::string(40, '.') + "z" + std::string(20, '.')), LineFilter::kZMarker);
}

TEST(ClassifyLine, AnEmptyCommandWordDropsEveryLine) {
    const LineFilter filter{"", "KX", "XZ"};
    EXPECT_EQ(ClassifyLine(filter, "Lows near 20. ", false), LineKind::Dropped);
}

TEST(ClassifyLine, TwoByteMarkersAtTheLinesEnd) {
    // A one-character code makes markers of two bytes ("KX", "XZ"); with
    // NOFORMAT nothing follows them at a line's end. Found there in lines of
    // every length, and nowhere without them.
    const LineFilter filter{"WXGET", "KX", "XZ"};
    for (std::size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        const std::string front(at, '.');
        EXPECT_EQ(filter.holds(front + "kX"), LineFilter::kKMarker);
        EXPECT_EQ(filter.holds(front + "xz"), LineFilter::kZMarker);
        EXPECT_EQ(filter.holds(front + "Kx."), LineFilter::kKMarker);
        EXPECT_EQ(filter.holds(front + "K"), 0u);
        EXPECT_EQ(filter.holds(front + "X"), 0u);
        EXPECT_EQ(ClassifyLine(filter, "FXUS" + front + " KX", false), LineKind::Marker);
    }
}

}   // namespace
}   // namespace nimbrel
