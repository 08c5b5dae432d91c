// The packet's bytes against FTS-0001 (packed messages, the closing zero
// word), FSC-0039 and FSC-0048 (the Type 2+ header).
#include "bulletin/post/ftn_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

using namespace std::string_literals;

/// The little-endian word at `at`.
unsigned Word(const std::string& bytes, std::size_t at) {
    // The casts come first because plain char may be signed: a byte of 0xFF would widen to a
    // negative int and set the upper bits of the result. The bytes 9C 13 give 0x9C | 0x13 << 8 =
    // 5020.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

TEST(FtnAddress, ParsesZoneNetNodeAndPoint) {
    struct Case {
        const char* text;
        // nullopt marks a text that must be refused whole; a good beginning, as in
        // "1:234/5@fidonet", does not save it.
        std::optional<FtnAddress> address;
    };
    // The packet header holds each part of an address in a 16-bit word, so 65535 is the largest
    // value and 65536, which would wrap to 0, is refused. A node or point of 0 is valid, a zone of
    // 0 is not.
    const Case cases[] = {
        {"1:234/5", FtnAddress{1, 234, 5, 0}},
        {"2:5020/1042.17", FtnAddress{2, 5020, 1042, 17}},
        {"1:234/0", FtnAddress{1, 234, 0, 0}},
        {"65535:65535/65535.65535", FtnAddress{65535, 65535, 65535, 65535}},
        {"1:234/5.0", FtnAddress{1, 234, 5, 0}},
        {"0:234/5", std::nullopt},   // no zone 0
        {"1:234/65536", std::nullopt},
        {"1:234", std::nullopt},
        {"234/5", std::nullopt},
        {"1:234/5.", std::nullopt},
        {"1:234/5@fidonet", std::nullopt},
        {" 1:234/5", std::nullopt},
        {"1:234/5 ", std::nullopt},
        {"1:-234/5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFtnAddress(c.text), c.address);
    }
    // A point of 0 is left out, so "1:234/5.0" parses to the same address but is written back as
    // "1:234/5".
    EXPECT_EQ(FormatFtnAddress({1, 234, 5, 0}), "1:234/5");
    EXPECT_EQ(FormatFtnAddress({2, 5020, 1042, 17}), "2:5020/1042.17");
    EXPECT_EQ(NetNode({2, 5020, 1042, 17}), "5020/1042");
}

TEST(FtsDate, TwoDigitsMonthNameAndTwoBlanks) {
    EXPECT_EQ(FtsDate({2026, 12, 23, 6, 30, 5}), "23 Dec 26  06:30:05");
    EXPECT_EQ(FtsDate({2000, 1, 1, 0, 0, 0}), "01 Jan 00  00:00:00");
    EXPECT_EQ(FtsDate({2009, 5, 9, 23, 59, 59}), "09 May 09  23:59:59");
    // Nineteen characters and their NUL make the 20 bytes a packed message gives its date; any
    // other length would move the names that follow.
    EXPECT_EQ(FtsDate({2026, 12, 23, 6, 30, 5}).size(), 19u);
}

// The header of a packet from 1:234/5 to 1:234/1, word by word, and of one
// from the point 2:5020/1042.17 to 2:5020/1042.
struct WordCase {
    const char* field;
    std::size_t at;
    unsigned node, point;
};
// A point's packet has 0xFFFF as its origNet and carries the real net, 5020, in auxNet at 38; a
// node's has its net at 20 and 0 at 38. The capability word stands twice with its bytes exchanged,
// 00 01 at 40 and 01 00 at 44. Bytes 24 to 33 and 42 to 43 are compared as strings in the test
// below.
const WordCase kHeaderWords[] = {
    {"origNode", 0, 5, 1042},
    {"destNode", 2, 1, 1042},
    {"year", 4, 2026, 2026},
    {"month, 0 for January", 6, 11, 11},
    {"day", 8, 23, 23},
    {"hour", 10, 6, 6},
    {"minute", 12, 30, 30},
    {"second", 14, 5, 5},
    {"baud", 16, 0, 0},
    {"packet type 2", 18, 2, 2},
    {"origNet (a point's: 0xFFFF)", 20, 234, 0xFFFF},
    {"destNet", 22, 234, 5020},
    {"origZone (QMail)", 34, 1, 2},
    {"destZone (QMail)", 36, 1, 2},
    {"auxNet (a point's net)", 38, 0, 5020},
    {"capability word, byte-swapped", 40, 0x0100, 0x0100},
    {"capability word: Type 2+", 44, 0x0001, 0x0001},
    {"origZone", 46, 1, 2},
    {"destZone", 48, 1, 2},
    {"origPoint", 50, 0, 17},
    {"destPoint", 52, 0, 0},
    {"product data", 54, 0, 0},
    {"product data", 56, 0, 0},
};

TEST(PacketHeader, WordsOfTheType2PlusHeader) {
    const WallTime made{2026, 12, 23, 6, 30, 5};
    const std::string node = PacketHeaderBytes({{1, 234, 5, 0}, {1, 234, 1, 0}, made, "SECRET"});
    const std::string point = PacketHeaderBytes({{2, 5020, 1042, 17}, {2, 5020, 1042, 0}, made, ""});
    // The sizes are asserted, not just expected, because Word() indexes the strings without a
    // check of its own.
    ASSERT_EQ(node.size(), kPacketHeaderSize);
    ASSERT_EQ(point.size(), kPacketHeaderSize);
    for (const auto& c : kHeaderWords) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Word(node, c.at), c.node);
        EXPECT_EQ(Word(point, c.at), c.point);
    }
    // The product code 0xFE (none allocated) in two bytes, the revisions 0.
    EXPECT_EQ(node.substr(24, 2), "\xfe\0"s);
    // Without the s suffix the literal would end at its first NUL and compare as an empty string.
    EXPECT_EQ(node.substr(42, 2), "\0\0"s);
    EXPECT_EQ(node.substr(26, 8), "SECRET\0\0"s) << "the password, NUL-padded";
    EXPECT_EQ(point.substr(26, 8), std::string(8, '\0'));
}

TEST(PacketHeader, ALongerPasswordIsCutToItsField) {
    const std::string h = PacketHeaderBytes({{1, 234, 5, 0}, {1, 234, 1, 0}, {}, "ABCDEFGHIJ"});
    // The field is bytes 26 to 33, so a password of eight characters or more fills it with no NUL
    // behind it. A ninth byte would land in origZone at 34.
    EXPECT_EQ(h.substr(26, 8), "ABCDEFGH");
    EXPECT_EQ(Word(h, 34), 1u) << "the next field is untouched";
}

TEST(PackedMessage, HeaderWordsAndNulEndedTexts) {
    PackedMessage m;
    m.from = {1, 234, 5, 0};
    m.to = {1, 234, 1, 0};
    m.date = "23 Dec 26  06:30:05";
    m.to_name = "All";
    m.from_name = "Weather Service";
    m.subject = "Des Moines Forecast";
    m.text = "AREA:WEATHER\rline\r";
    const std::string b = PackedMessageBytes(m);
    const struct {
        const char* field;
        std::size_t at;
        unsigned value;
    } words[] = {{"message type 2", 0, 2}, {"origNode", 2, 5}, {"destNode", 4, 1}, {"origNet", 6, 234},
                 {"destNet", 8, 234},      {"attribute", 10, 0}, {"cost", 12, 0}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.field);
        EXPECT_EQ(Word(b, w.at), w.value);
    }
    // Seven words of two bytes put the first text at 14. The texts carry no lengths: a reader
    // finds the next one by the NUL before it.
    EXPECT_EQ(b.substr(14), "23 Dec 26  06:30:05\0All\0Weather Service\0Des Moines Forecast\0AREA:WEATHER\rline\r\0"s);
}

TEST(PackedMessage, TextsAreCutAndLoseTheirNuls) {
    PackedMessage m;
    m.date = "23 Dec 26  06:30:05";
    m.to_name = std::string(40, 'T');
    m.from_name = "Wea\0ther"s;
    m.subject = std::string(80, 'S');
    m.text = "a\0b\r"s;
    const std::string b = PackedMessageBytes(m);
    // The date takes 19 bytes and a NUL, hence 14 + 20. Names are cut to 35 bytes and the subject
    // to 71, each with a NUL behind it. A NUL left inside "Wea\0ther" would end the name early and
    // turn "ther" into the subject.
    EXPECT_EQ(b.substr(14 + 20), std::string(35, 'T') + '\0' + "Weather" + '\0' + std::string(71, 'S') + '\0' +
                                     "ab\r" + '\0');
}

TEST(Packet, HeaderMessagesAndTheClosingZeroWord) {
    const PacketHeader h{{1, 234, 5, 0}, {1, 234, 1, 0}, {2026, 12, 23, 6, 30, 5}, ""};
    PackedMessage a, b;
    a.text = "one\r";
    b.text = "two\r";
    const std::string packet = PacketBytes(h, {a, b});
    // Messages follow one another with nothing between them. The zero word stands where the next
    // message's type, 2, would be, which is how a reader knows to stop; a packet without messages
    // has it too.
    EXPECT_EQ(packet, PacketHeaderBytes(h) + PackedMessageBytes(a) + PackedMessageBytes(b) + "\0\0"s);
    EXPECT_EQ(PacketBytes(h, {}), PacketHeaderBytes(h) + "\0\0"s);
}

}  // namespace
}  // namespace nimbrel
