#pragma once
/// Capture clean-up and the line formatter: what stands between an online
/// session's raw work file and the bulletin writer.
///
/// - TrimCapture reads a work file (base name + ".TMP") as the clean-up leaves
///   it: everything before the service's closing "Session" line; that line,
///   the three before it and everything after it go (without one, the last
///   four lines go). The cut is made while reading, a few lines behind, so the
///   work file is read once and never rewritten: a work file that several
///   entries share is cut the same way for each of them.
/// - LoadKeywords reads KEYWORDS.TXT in the NIMBRL folder (IniDir + "NIMBRL\"), one keyword a line,
///   verbatim (a blank line is a keyword of length zero, which changes nothing).
/// - FormatLine turns an upper-case forecast line into sentence case, tidies
///   dashes and ellipses and gives the keywords their own spelling.
///
/// Case changes touch A-Z and a-z only; CP437 bytes of 128 and above are
/// never changed. "Blank" is byte 32.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/job.h"
#include "console/dos_files.h"

namespace nimbrel {

struct PrefixWatch;

/// The sysop's keyword list, texts 1 to count() in file order, each with its
/// lower-case form (what FormatLine searches for).
class Keywords {
public:
    void add(std::string keyword);
    int count() const { return static_cast<int>(text_.size()) - 1; }
    /// Keyword i (1 to count()) as written in the file.
    const std::string& text(int i) const { return text_[static_cast<std::size_t>(i)]; }
    /// Keyword i with A-Z made lower case.
    const std::string& lower(int i) const { return lower_[static_cast<std::size_t>(i)]; }
    /// True when some keyword holds "_" (which FormatLine turns into a blank).
    bool any_underscore() const { return any_underscore_; }

    /// The keywords whose lower-case form occurs in line, in list order, into
    /// out, with the position of each one's first occurrence. One pass over
    /// the line, by the keywords' first four bytes or, when some keyword is
    /// shorter, through an automaton of all the lower-case forms, so the
    /// cost grows with the line and the matches, not with the list. (On the
    /// automaton, a list of more than 255 distinct bytes may also give a
    /// keyword that does not occur, at a position before any occurrence of it.)
    struct Found {
        int keyword;
        std::size_t at;
    };
    /// With a watch, also the watched texts the line holds, into watch->found,
    /// in the same pass as the keywords where they are searched by prefix.
    void find_all(std::string_view line, std::vector<Found>& out, PrefixWatch* watch = nullptr) const;

    /// Searching by prefix: the first kPrefix bytes of a place, hashed to
    /// kPrefixHashBits bits, say whether something may start there.
    static constexpr std::size_t kPrefix = 4;
    static constexpr unsigned kPrefixHashBits = 16;
    static std::size_t PrefixMark(const char* at);
    /// The marks of the keywords' prefixes (1 << kPrefixHashBits of them, 1
    /// where some keyword may start), all 0 when the list is not searched by
    /// prefix.
    std::vector<std::uint8_t> prefix_marks() const;

private:
    void build() const;

    std::vector<std::string> text_{""};   // entry 0 is not used
    std::vector<std::string> lower_{""};
    bool any_underscore_ = false;

    // The automaton, built on first use: states of the trie of the lower-case
    // forms and a full transition table over byte classes (a row of a power
    // of two cells per state, two bytes a cell when the states allow); the
    // states where a keyword ends are numbered from marked_from_ on, each
    // with the keyword ending there and the next state down its suffix chain
    // that ends one.
    template <class Cell>
    void walk(const Cell* table, std::string_view line, std::vector<Found>& out) const;
    void build_prefixes() const;
    /// The places marked in `marks`: kKeywordMark ones asked of the
    /// keywords, kWatchMark ones of the watch.
    void find_by_prefix(std::string_view line, const std::uint8_t* marks, std::vector<Found>& out,
                        PrefixWatch* watch) const;
    /// The keywords whose prefix hashes as the one at p does, compared whole.
    [[gnu::noinline]] void match_prefix_at(std::string_view line, std::size_t p,
                                           std::vector<Found>& out) const;
    mutable bool built_ = false;
    // A list whose keywords all have kPrefix bytes or more (the usual list of
    // place names) is searched by the first kPrefix bytes instead: every
    // place of the line is hashed on its own, so the steps do not wait for
    // each other as the automaton's do. A mark per hash value says whether
    // some keyword may start there (a byte, not a bit: a place then costs a
    // load, a multiply, a shift and an OR); a table of the distinct prefixes
    // (open addressing, indexed by the same hash) leads to the keywords with
    // that prefix, which are then compared whole.
    struct PrefixSlot {
        std::uint32_t prefix = 0;
        std::int32_t keyword = -1;   // the first keyword with this prefix; -1: the slot is empty
    };
    mutable bool by_prefix_ = false;
    mutable std::vector<std::uint8_t> prefix_marks_;     // 1 << kPrefixHashBits marks, 1: may start
    mutable std::vector<PrefixSlot> prefix_slots_;       // a power of two, at most half full
    mutable std::vector<std::int32_t> next_of_prefix_;   // per keyword: the next one of its prefix, or -1
    mutable bool plain_ = false;                         // too big for a table: search keyword by keyword
    mutable std::array<std::uint8_t, 256> class_{};
    mutable unsigned shift_ = 0;                 // a row is 1 << shift_ cells
    mutable std::vector<std::uint16_t> small_;   // (state << shift_) + class -> state
    mutable std::vector<std::uint32_t> large_;   // the same, for more than 65535 states
    mutable std::size_t marked_from_ = 0;        // the first state where a keyword ends
    mutable std::vector<std::int32_t> ends_;     // keyword ending at the state, or -1
    mutable std::vector<std::uint32_t> chain_;   // next state on the suffix chain with a keyword, or 0
    mutable std::vector<std::int32_t> same_;   // per keyword: the next one of the same lower-case form, or -1
    mutable std::vector<std::uint32_t> seen_;   // per keyword: the line it was last found in
    mutable std::vector<std::uint32_t> slot_;   // per keyword: its place in the output of that line
    mutable std::size_t longest_ = 1;           // the longest lower-case form
    mutable std::uint32_t line_stamp_ = 0;
};

/// Texts looked for without regard to case in formatted lines, beside the
/// keywords and in the same pass over each line, by their first
/// Keywords::kPrefix bytes (see LineFormatter::watch).
struct PrefixWatch {
    static constexpr std::uint8_t kKeywordMark = 1;
    static constexpr std::uint8_t kWatchMark = 2;
    std::vector<std::uint8_t> marks;   // per prefix hash: kKeywordMark | kWatchMark
    std::vector<std::string> texts;    // lower case, each of kPrefix bytes or more
    unsigned found = 0;                // bit k: the line holds texts[k]

    /// Sets the bits of the texts that start at place p of line (lower case).
    void check_at(std::string_view line, std::size_t p);
};

/// A work file as the clean-up leaves it, read line by line: the lines before
/// the first line holding "Session" (exact case, anywhere in the line) but
/// the last three of them; without such a line, all but the last four. Lines
/// are those of TextReader (at most 32 KiB each). Opening raises as
/// TextReader does (a missing work file is "File not found").
class TrimCapture {
public:
    TrimCapture(const DosPaths& paths, std::string_view work_file);
    /// The next line the clean-up keeps; false after the last.
    bool read_line(std::string& line);
    /// The same without a copy: the line's bytes in the reader's buffer,
    /// valid until the next call; false after the last.
    bool next(std::string_view& line);
    /// The next line; past the last raises "Input past end of file" (62).
    std::string line();

private:
    static constexpr std::size_t kHeld = 4;   // lines read but not yet known to be kept
    TextReader in_;
    std::string name_;
    // The held lines, kept in the reader's buffer, and the one coming in: a
    // power of two of slots, so that the places wrap by a mask.
    static constexpr std::size_t kRing = 8;
    static_assert(kRing > kHeld && (kRing & (kRing - 1)) == 0);
    std::array<TextReader::Span, kRing> ring_;
    std::size_t first_ = 0;
    std::size_t held_ = 0;
    bool done_ = false;
};

/// Fills keywords from the NIMBRL folder's KEYWORDS.TXT; leaves it empty
/// when no file is there (OptionalFileThere). The run skips this call under
/// NOFORMAT.
void LoadKeywords(const BulletinJob& job, Keywords& keywords);

/// Rewrites one line in place: lower case plus one trailing blank, six single
/// replacements, three keyword passes, sentence capitals, "_" to blank.
/// Never fails; an empty line becomes one blank.
void FormatLine(const Keywords& keywords, std::string& line);

/// FormatLine for a stream of lines: each line is formatted in one pass (the
/// lower case, the copy and the replacements together) into a buffer kept
/// from call to call, so a stream costs no allocation once it has grown.
class LineFormatter {
public:
    explicit LineFormatter(const Keywords& keywords) : keywords_{keywords} {}
    /// line as FormatLine leaves it; valid until the next call.
    std::string_view format(std::string_view line);

    /// From now on, also look for these texts in each formatted line,
    /// without regard to case (bit k of watched() for texts[k]), in the same
    /// pass as the keywords. False, and nothing watched, when some text is
    /// shorter than Keywords::kPrefix bytes.
    bool watch(const std::vector<std::string>& texts);
    /// The watched texts that the line last formatted holds, as bits; none
    /// when that line held a "_" (turned into a blank at the end, which the
    /// search does not see), and the line is to be searched on its own.
    std::optional<unsigned> watched() const {
        if (!watching_ || underscore_) return std::nullopt;
        return watch_.found;
    }

private:
    const Keywords& keywords_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::vector<Keywords::Found> found_;
    PrefixWatch watch_;
    bool watching_ = false;
    bool underscore_ = false;   // the last line held a "_"
};

}   // namespace nimbrel
