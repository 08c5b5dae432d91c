#pragma once
/// The record of what was posted, POSTED.DAT in the NIMBRL folder: the last
/// MSGID serial used, and per base name the SHA-256 of the text last posted
/// under it and what kind of bulletin it was. A text file, lines ended by CR
/// LF:
///
///     SERIAL 6b3b0799
///     <64 hex digits> FORECAST DMXNOW
///     <64 hex digits> ALERTS IAZALR
///
/// Base names are kept in upper case. A line that is not one of these is
/// passed over, so a damaged record costs at most a repeated post.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/post/rules.h"
#include "console/dos_files.h"

namespace nimbrel {

/// A base name as the record keys it: in upper case, so that the names of
/// one file in other cases are one bulletin.
std::string PostedKey(std::string_view base);

struct PostedRecord {
    std::uint32_t serial = 0;                          // the last MSGID serial used
    std::map<std::string, PostedBulletin> bulletins;   // by base name, upper case

    std::optional<PostedBulletin> last(std::string_view base) const;
    void set(std::string_view base, PostedBulletin posted);
    bool operator==(const PostedRecord&) const = default;
};

/// Reads the record; an empty one when the file does not exist. A file that
/// cannot be read raises RunError.
PostedRecord ReadPosted(const DosPaths& paths, std::string_view name);
/// Writes the record's lines.
void WritePosted(TextWriter& file, const PostedRecord& record);

}   // namespace nimbrel
