#pragma once
/// The last good copy of each code fetched from a URL source, in a folder
/// (NIMBRL/CACHE beside the configuration): NAME.TXT holds the text only, as
/// it was sent (CP437), and NAME.META beside it what identifies it (the
/// product's id and issuance time, the list answer's Last-Modified, when it
/// was fetched and how long the service said it stays fresh; for alerts, how
/// the text is made up). NAME is the code in upper case (ZFPLOX), or
/// "ALERTS-" and the areas joined by "-" for an alerts code.
///
/// Both are written whole to a temporary file of an unpredictable name,
/// created exclusively without following links, and renamed into place, so
/// a reader never sees half of one. The old metadata goes before a new text
/// comes and the new metadata follows it, so a text never stands beside
/// another text's metadata. Both are
/// read only when they are regular files, opened without following a link
/// and without blocking (a FIFO planted there cannot hang the run); anything
/// else there is ignored with one line saying so. A copy without metadata (from an
/// earlier version) is used as it is and gets its metadata at the next good
/// fetch.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/alerts.h"

namespace nimbrel::sim {

struct CopyMeta {
    std::string id;               // the product's id
    std::string issued;           // its issuanceTime, as the list gave it
    std::string last_modified;    // the list answer's Last-Modified
    long long fetched = 0;        // when the answer came, seconds since 1970
    long long fresh_until = 0;    // when its max-age runs out; 0: none given
    std::size_t head_lines = 0;   // alerts: how the text is made up
    std::vector<nws::AlertsText::Block> blocks;
};

/// The text of a CopyMeta file and back; nothing when the text is not one.
std::string meta_text(const CopyMeta& meta);
std::optional<CopyMeta> read_meta_text(std::string_view text);

/// What the folder holds for a name.
struct StoredCopy {
    std::optional<std::string> text;
    std::optional<CopyMeta> meta;       // only beside a text
    long long stored_at = 0;            // the text's modification time
    std::vector<std::string> ignored;   // what was found there and not used, one line each
};

/// The name of code's files; empty when code is neither a product code
/// (nws::split_code) nor an alerts code.
std::string last_good_name(std::string_view code);
/// The path of NAME + ext in dir; empty when dir or name is empty.
std::string last_good_path(const std::string& dir, std::string_view name, std::string_view ext = ".TXT");

StoredCopy read_last_good(const std::string& dir, std::string_view name);

/// Stores text and its metadata as name's copy, making dir when it is
/// missing. Returns an empty text, or what went wrong.
std::string write_last_good(const std::string& dir, std::string_view name, std::string_view text,
                            const CopyMeta& meta);
/// Replaces only the metadata of a copy that stays as it is.
std::string write_meta(const std::string& dir, std::string_view name, const CopyMeta& meta);

}   // namespace nimbrel::sim
