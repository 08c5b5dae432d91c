#include "bulletin/capture.h"

#include <algorithm>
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

/// The hash of a byte pair, 13 bits.
unsigned PairHash(char a, char b) {
    return ((static_cast<unsigned char>(a) << 5) ^ static_cast<unsigned char>(b)) & 8191;
}

constexpr std::size_t kPairHashes = 8192;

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
    if (keywords.count() == 0) return;
    // Only the keywords that may occur in the line need a visit: the others
    // would find nothing. Rewriting lower(K) as K never creates an occurrence
    // of another keyword's lower-case form (a match in the new text is a
    // match in the old one, since lower-case forms hold no A-Z), so the
    // candidates of the line as it enters hold for all three passes, and a
    // keyword that finds nothing at its turn in the first pass finds nothing
    // later either.
    std::vector<int> visit;
    keywords.candidates(line, visit);
    std::size_t present = 0;
    for (int i : visit)
        if (SpellKeyword(keywords, i, line)) visit[present++] = i;
    visit.resize(present);
    for (int pass = 2; pass <= 3; ++pass)
        for (int i : visit) SpellKeyword(keywords, i, line);
}

}   // namespace

void Keywords::add(std::string keyword) {
    std::string lower = keyword;
    for (char& c : lower) c = to_lower(c);
    const int i = static_cast<int>(text_.size());
    if (lower.size() == 1) {
        single_.push_back(i);
    } else if (lower.size() >= 2) {
        if (by_pair_.empty()) by_pair_.resize(kPairHashes);
        by_pair_[PairHash(lower[0], lower[1])].push_back(i);
    }
    text_.push_back(std::move(keyword));
    lower_.push_back(std::move(lower));
}

void Keywords::candidates(std::string_view line, std::vector<int>& out) const {
    out.assign(single_.begin(), single_.end());
    if (!by_pair_.empty()) {
        // Each keyword sits in one bucket; taking every bucket once gives no
        // keyword twice.
        std::array<std::uint64_t, kPairHashes / 64> taken{};
        for (std::size_t k = 1; k < line.size(); ++k) {
            const unsigned h = PairHash(line[k - 1], line[k]);
            std::uint64_t& word = taken[h >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (h & 63);
            if (word & bit) continue;
            word |= bit;
            const std::vector<int>& bucket = by_pair_[h];
            out.insert(out.end(), bucket.begin(), bucket.end());
        }
    }
    std::sort(out.begin(), out.end());
}

void TrimCapture(const BulletinJob& job, int entry) {
    const DosPaths& paths = job.paths;
    const std::string& base = job.script.base[static_cast<std::size_t>(entry)];
    const std::string work = base + ".TMP";
    const std::string copy = base + ".OUT";
    RenameFile(paths, work, copy);

    long long count = 0;
    std::string line;
    {
        TextReader in{paths, copy};
        while (in.read_line(line)) {
            ++count;
            if (line.find("Session") != std::string::npos) break;
        }
    }
    {
        TextReader in{paths, copy};
        TextWriter out{paths, work};
        for (long long i = 0; i < count - 4 && in.read_line(line); ++i) out.write_line(line);
        out.close();
    }
    DeleteFile(paths, copy);
}

void LoadKeywords(const BulletinJob& job, Keywords& keywords) {
    const std::string path = job.nimbrl_dir + "KEYWORDS.TXT";
    if (FileMissing(job.paths, path)) return;
    TextReader in{job.paths, path};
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

}   // namespace nimbrel
