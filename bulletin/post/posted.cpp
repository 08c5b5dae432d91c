/*
 * Turns the record file into a PostedRecord and back, a line at a time. ReadPosted hands each line
 * to Take, which stores the serial or passes a bulletin on to set, and WritePosted prints the same
 * two line forms. Both set and last go through PostedKey, so a lookup does not depend on the
 * caller's case.
 */
#include "bulletin/post/posted.h"

#include <cstdio>

#include "console/ascii.h"

namespace nimbrel {

namespace {

constexpr std::string_view kSerial = "SERIAL ";
constexpr std::size_t kDigestSize = 64;

bool IsHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// Reads one line into the record, when it is one of its lines.
void Take(PostedRecord& record, std::string_view line) {
    if (line.starts_with(kSerial)) {
        const std::string_view hex = line.substr(kSerial.size());
        // The length test is needed because IsHex accepts an empty text; eight digits fit 32 bits,
        // so stoul cannot overflow.
        if (hex.size() == 8 && IsHex(hex))
            record.serial = static_cast<std::uint32_t>(std::stoul(std::string{hex}, nullptr, 16));
        return;
    }
    if (line.size() < kDigestSize + 3 || line[kDigestSize] != ' ') return;
    const std::string_view digest = line.substr(0, kDigestSize);
    const std::string_view rest = line.substr(kDigestSize + 1);
    // Only the first blank splits kind from base, so a base may hold blanks: "ALERTS MY FILE"
    // gives ALERTS and "MY FILE".
    const std::size_t blank = rest.find(' ');
    if (!IsHex(digest) || blank == std::string_view::npos || blank + 1 == rest.size()) return;
    const auto kind = KindNamed(rest.substr(0, blank));
    if (kind) record.set(rest.substr(blank + 1), PostedBulletin{std::string{digest}, *kind});
}

}   // namespace

std::string PostedKey(std::string_view base) { return ascii::upper(base); }

std::optional<PostedBulletin> PostedRecord::last(std::string_view base) const {
    const auto it = bulletins.find(PostedKey(base));
    if (it == bulletins.end()) return std::nullopt;
    return it->second;
}

void PostedRecord::set(std::string_view base, PostedBulletin posted) {
    // Replaces an entry of the same key, so the last line read for a base name wins.
    bulletins[PostedKey(base)] = std::move(posted);
}

PostedRecord ReadPosted(const DosPaths& paths, std::string_view name) {
    PostedRecord record;
    if (!EntryExists(paths, name)) return record;
    TextReader file{paths, name};
    for (std::string line; file.read_line(line);) Take(record, line);
    return record;
}

void WritePosted(TextWriter& file, const PostedRecord& record) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(record.serial));
    file.write_line(std::string{kSerial} + serial);
    for (const auto& [base, posted] : record.bulletins)
        file.write_line(posted.digest + " " + std::string{KindName(posted.kind)} + " " + base);
}

}   // namespace nimbrel
