/*
 * Joins the three files of one message base, read whole into memory: an index record gives a
 * header's offset, and the header gives the message's numbers, its subfields and where its text
 * lies. Broken structure is reported as a gtest failure, so ReadJamArea belongs inside a running
 * test. The messages own copies of their bytes and answer lookups by subfield id.
 */
#include "tests/program/jam_reader.h"

#include <gtest/gtest.h>

#include "tests/support/golden.h"

namespace nimbrel::testing {

namespace {

constexpr std::size_t kBaseHeader = 1024;
constexpr std::size_t kMessageHeader = 76;
constexpr std::uint32_t kDeleted = 0xFFFFFFFF;

std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Works down from the highest byte, so 78 56 34 12 gives 0x12345678; without the cast a byte
    // of 0x80 or more could be sign-extended into the bits above it.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

std::string JamMessage::field(std::uint16_t id) const {
    const auto it = fields.find(id);
    return it == fields.end() ? std::string{} : it->second;
}

std::vector<std::string> JamMessage::all(std::uint16_t id) const {
    std::vector<std::string> out;
    // A multimap keeps equal keys in insertion order, so repeated ids come out as they stood in
    // the header.
    for (auto [it, end] = fields.equal_range(id); it != end; ++it) out.push_back(it->second);
    return out;
}

std::vector<JamMessage> ReadJamArea(const std::string& base) {
    const std::string headers = read_file(base + ".jhr");
    const std::string index = read_file(base + ".jdx");
    const std::string texts = read_file(base + ".jdt");
    std::vector<JamMessage> out;
    // The explicit length of 4 brings the signature's closing NUL into the comparison.
    if (headers.size() < kBaseHeader || headers.compare(0, 4, "JAM\0", 4) != 0) {
        ADD_FAILURE() << base << ".jhr has no JAM header";
        return out;
    }
    EXPECT_EQ(index.size() % 8, 0u) << "index records of 8 bytes";
    for (std::size_t at = 0; at + 8 <= index.size(); at += 8) {
        const std::uint32_t offset = U32(index, at + 4);
        if (offset == kDeleted) continue;
        if (offset + kMessageHeader > headers.size() || headers.compare(offset, 4, "JAM\0", 4) != 0) {
            ADD_FAILURE() << "index record " << at / 8 << " points to no message header";
            return out;
        }
        JamMessage m;
        const std::uint32_t subfields = U32(headers, offset + 8);
        m.written = U32(headers, offset + 36);
        m.number = U32(headers, offset + 48);
        m.attribute = U32(headers, offset + 52);
        const std::uint32_t text_at = U32(headers, offset + 60);
        const std::uint32_t text_size = U32(headers, offset + 64);
        std::size_t f = offset + kMessageHeader;
        const std::size_t end = f + subfields;
        // A subfield with 12 data bytes moves f by 8 + 12 = 20. A size that overshoots ends the
        // loop with f past end, which the check below reports.
        while (f + 8 <= end && end <= headers.size()) {
            const std::uint16_t id = U16(headers, f);
            const std::uint32_t size = U32(headers, f + 4);
            m.fields.emplace(id, headers.substr(f + 8, size));
            f += 8 + size;
        }
        EXPECT_EQ(f, end) << "subfields fill their length exactly";
        if (text_at + text_size > texts.size()) {
            ADD_FAILURE() << "message " << m.number << ": its text lies past the end of " << base << ".jdt";
            return out;
        }
        m.text = texts.substr(text_at, text_size);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace nimbrel::testing
