#include "bulletin/capture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dos_files.h"

namespace nimbrel {

namespace {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// A set of the byte pairs a line holds, hashed to 8192 bits: a keyword whose
/// first two bytes are not in the set cannot occur in the line. The set only
/// ever says "maybe", so using it changes no result, only the cost.
class PairSet {
public:
    explicit PairSet(std::string_view line) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            const unsigned h = hash(line[i - 1], line[i]);
            bits_[h >> 6] |= std::uint64_t{1} << (h & 63);
        }
    }
    bool may_hold(std::string_view text) const {
        if (text.size() < 2) return true;
        const unsigned h = hash(text[0], text[1]);
        return (bits_[h >> 6] >> (h & 63)) & 1;
    }

private:
    static unsigned hash(char a, char b) {
        return ((static_cast<unsigned char>(a) << 5) ^ static_cast<unsigned char>(b)) & 8191;
    }
    std::array<std::uint64_t, 128> bits_{};
};

/// One keyword's step in one pass: its first occurrence is rewritten with the
/// keyword's spelling when its neighbours allow. Returns false when the
/// lower-case form does not occur at all.
bool SpellKeyword(const Keywords& keywords, int i, std::string& line) {
    const std::string& lower = keywords.lower(i);
    const std::size_t length = lower.size();
    const std::size_t p = line.find(lower);
    if (p == std::string::npos) return false;
    // The last of the length + 1 characters from the occurrence: the one
    // behind it, or the occurrence's own last when it reaches the line's end.
    const std::size_t after_at = p + length < line.size() ? p + length : p + length - 1;
    const char after = line[after_at];
    bool accept;
    if (p > 0) {
        const char before = line[p - 1];
        accept = (before == '.' || before == '-' || before == ' ') && (after == ' ' || after == '.');
    } else {
        accept = after == '.' || after == '-' || after == ' ';
    }
    if (accept) line.replace(p, length, keywords.text(i));
    return true;
}

/// Three passes over the keyword list, keywords 1 to N in each.
void SpellKeywords(const Keywords& keywords, std::string& line) {
    const int n = keywords.count();
    if (n == 0) return;
    // Rewriting lower(K) as K never creates an occurrence of another
    // keyword's lower-case form (a match in the new text is a match in the
    // old one, since lower-case forms hold no A-Z). So a keyword absent at
    // its turn in the first pass stays absent, and the later passes need only
    // visit the keywords the first pass found; the pair set, made once, holds
    // for the whole first pass for the same reason.
    const PairSet pairs{line};
    std::vector<int> present;
    for (int i = 1; i <= n; ++i) {
        if (keywords.lower(i).empty() || !pairs.may_hold(keywords.lower(i))) continue;
        if (SpellKeyword(keywords, i, line)) present.push_back(i);
    }
    for (int pass = 2; pass <= 3; ++pass)
        for (int i : present) SpellKeyword(keywords, i, line);
}

}  // namespace

void Keywords::add(std::string keyword) {
    std::string lower = keyword;
    for (char& c : lower) c = to_lower(c);
    text_.push_back(std::move(keyword));
    lower_.push_back(std::move(lower));
}

void TrimCapture(Run& run, int entry) {
    const std::string& base = run.script.base[static_cast<std::size_t>(entry)];
    const std::string work = base + ".TMP";
    const std::string copy = base + ".OUT";
    RenameFile(run.paths, work, copy);

    long long count = 0;
    std::string line;
    {
        TextReader in{run.paths, copy};
        while (in.read_line(line)) {
            ++count;
            if (line.find("Session") != std::string::npos) break;
        }
    }
    {
        TextReader in{run.paths, copy};
        TextWriter out{run.paths, work};
        for (long long i = 0; i < count - 4 && in.read_line(line); ++i) out.write_line(line);
        out.close();
    }
    DeleteFile(run.paths, copy);
}

void LoadKeywords(Run& run, Keywords& keywords) {
    const std::string path = run.ini_dir + "NIMBRL\\KEYWORDS.TXT";
    if (FileMissing(run.paths, path)) return;
    TextReader in{run.paths, path};
    std::string line;
    while (in.read_line(line)) keywords.add(line);
}

void FormatLine(const Keywords& keywords, std::string& line) {
    for (char& c : line) c = to_lower(c);
    line += ' ';

    // One call each: a replacement is never repeated until nothing changes.
    ReplaceString(line, "-", " -");
    ReplaceString(line, "...", "... ");
    ReplaceString(line, " ...", "...");
    ReplaceString(line, "  ...", "...");
    ReplaceString(line, "...  ", "... ");
    ReplaceString(line, ".  ", ". ");

    SpellKeywords(keywords, line);

    // Sentence capitals. The "_" keeps a stop from being found again; the
    // search may go on from the capital, since nothing before it can hold a
    // ". " any more.
    std::size_t from = 0;
    for (;;) {
        const std::size_t stop = line.find(". ", from);
        if (stop == std::string::npos || stop + 2 >= line.size()) break;
        line[stop + 1] = '_';
        line[stop + 2] = to_upper(line[stop + 2]);
        from = stop + 2;
    }

    ReplaceString(line, "_", " ");
}

}  // namespace nimbrel
