#include "bulletin/capture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "console/short_copy.h"

namespace nimbrel {

namespace {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// The automaton's table stays below this many entries (64 MB); a list that
// would need more is searched keyword by keyword instead.
constexpr std::size_t kMaxTableEntries = std::size_t{1} << 24;

// ---- the six replacements ----------------------------------------------------------

struct Replacement {
    std::string_view find, with;
};
constexpr Replacement kTidy[] = {
    {"-", " -"}, {"...", "... "}, {" ...", "..."}, {"  ...", "..."}, {"...  ", "... "}, {".  ", ". "},
};

// Every find and every replacement is made of blanks, full stops and dashes
// only. So no occurrence reaches across any other byte, and the replacements
// never make one: the six passes over the line are the six passes over each
// run of these bytes on its own, and a run of blanks alone holds nothing to
// replace.
constexpr bool is_tidy_byte(char c) { return c == ' ' || c == '.' || c == '-'; }

/// One ReplaceString pass over in[0, n) into out (room for 2n); its length.
std::size_t ReplaceInto(const char* in, std::size_t n, const Replacement& r, char* out) {
    const std::size_t f = r.find.size();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        if (in[i] == r.find[0] && n - i >= f && std::memcmp(in + i, r.find.data(), f) == 0) {
            std::memcpy(out + o, r.with.data(), r.with.size());
            o += r.with.size();
            i += f;
        } else {
            out[o++] = in[i++];
        }
    }
    return o;
}

/// The six replacements applied to one run of blanks, full stops and dashes;
/// the result is written at out (room for 3n + 4), its length returned.
std::size_t TidyRunPlain(const char* run, std::size_t n, char* out) {
    // The first pass at most doubles the run, the second adds one byte in
    // three, the others never lengthen it: 3n bytes suffice.
    thread_local std::string a, b;
    const std::size_t room = 3 * n + 4;
    if (a.size() < room) a.resize(room);
    if (b.size() < room) b.resize(room);
    std::size_t len = ReplaceInto(run, n, kTidy[0], a.data());
    char* from = a.data();
    char* to = b.data();
    for (std::size_t k = 1; k < std::size(kTidy); ++k) {
        len = ReplaceInto(from, len, kTidy[k], to);
        std::swap(from, to);
    }
    std::memcpy(out, from, len);
    return len;
}

/// True when a run of blanks, stops and dashes holds nothing that any of the
/// six replacements finds: no dash, no two stops in a row, no stop followed
/// by two blanks. Most runs are like that (". ", " ", ".").
bool NothingToTidy(const char* run, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (run[k] == '-') return false;
        if (run[k] == '.' && k + 1 < n &&
            (run[k + 1] == '.' || (run[k + 1] == ' ' && k + 2 < n && run[k + 2] == ' ')))
            return false;
    }
    return true;
}

[[maybe_unused]] constexpr bool is_stop_or_dash(char c) {
    return static_cast<unsigned char>(c - '-') <= 1;
}   // '-' 45, '.' 46

/// s[i, n) made lower case into `to`, up to the first stop or dash; its
/// place, or n. Sets underscore when a "_" is among the bytes looked at.
/// 16 bytes at a time where the machine can, each piece stored whole: up to
/// 16 bytes past the ones copied are written (the caller leaves room; what
/// follows overwrites them).
std::size_t LowerUpToStopOrDash(const char* s, std::size_t i, std::size_t n, char* to, bool& underscore) {
    std::size_t p = i;
#if defined(__SSE2__)
    // A byte is A-Z when, moved so that 'A' is the lowest signed byte, it
    // is below the 26th.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i past_z = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i low_line = _mm_set1_epi8('_');
    const __m128i stop = _mm_set1_epi8('.');
    const __m128i dash = _mm_set1_epi8('-');
    __m128i lines = _mm_setzero_si128();
    // The 16 bytes at `at` lowered into `into`; the stops and dashes among them.
    auto lower = [&](const char* at, char* into) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(x, shift), past_z);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into), _mm_or_si128(x, _mm_and_si128(upper, case_bit)));
        lines = _mm_or_si128(lines, _mm_cmpeq_epi8(x, low_line));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, stop), _mm_cmpeq_epi8(x, dash))));
    };
    auto done = [&](std::size_t at) {
        underscore = underscore || _mm_movemask_epi8(lines) != 0;
        return at;
    };
    for (; p + 16 <= n; p += 16)
        if (const unsigned hits = lower(s + p, to + (p - i)); hits != 0)
            return done(p + static_cast<std::size_t>(__builtin_ctz(hits)));
    if (p == n) return done(n);
    // The last bytes: the line's last 16 (or the whole line, padded) lowered
    // aside, and the ones not yet copied taken from there.
    alignas(16) char padded[16] = {};
    const char* last = s + n - 16;
    std::size_t skip = p - (n - 16);   // bytes of the piece copied before
    if (n < 16) {
        CopyShort(padded, s, n);
        last = padded;
        skip = p;
    }
    // The piece lowered aside and the bytes from `skip` on moved to `to`,
    // 16 at once (those past the line's end are room).
    alignas(16) char lowered[32] = {};
    const unsigned hits = lower(last, lowered) >> skip;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (p - i)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(lowered + skip)));
    return done(p + (hits != 0 ? static_cast<std::size_t>(__builtin_ctz(hits)) : n - p));
#else
    for (; p < n && !is_stop_or_dash(s[p]); ++p) {
        to[p - i] = to_lower(s[p]);
        underscore = underscore || s[p] == '_';
    }
    return p;
#endif
}

/// The six replacements on one run of blanks, stops and dashes that holds
/// something to tidy (most do not: see NothingToTidy), into out (room for
/// 3n + 4 bytes); the bytes written. The results of short runs are kept: a
/// forecast holds the same few runs ("...", " -", ". ...") over and over.
[[gnu::noinline]] std::size_t TidyRun(const char* run, std::size_t n, char* out) {
    constexpr std::size_t kShort = 7;   // its first and its last four bytes hold all of it
    if (n > kShort) return TidyRunPlain(run, n, out);
    struct Kept {
        std::uint64_t key;         // the run's first four bytes, then its last four
        std::uint8_t run_length;   // 0: empty
        std::uint8_t length;
        char text[3 * kShort + 4];
    };
    thread_local std::array<Kept, 256> kept{};   // zero: no guard on each use
    // For 4 to 7 bytes the two halves overlap, for 1 to 3 the first, middle
    // and last byte may be one; with the length known they still name one
    // run. Only equality matters.
    std::uint64_t key;
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, run, 4);
        std::memcpy(&last, run + n - 4, 4);
        key = first | std::uint64_t{last} << 32;
    } else {
        key = byte_of(run[0]) | unsigned{byte_of(run[n / 2])} << 8 | unsigned{byte_of(run[n - 1])} << 16;
    }
    Kept& k = kept[static_cast<std::size_t>(((key ^ n) * 0x9E3779B97F4A7C15ull) >> 56)];
    if (k.key != key || k.run_length != n) {
        k.key = key;
        k.run_length = static_cast<std::uint8_t>(n);
        k.length = static_cast<std::uint8_t>(TidyRunPlain(run, n, k.text));
    }
    CopyShort(out, k.text, k.length);
    return k.length;
}

/// One run of blanks, stops and dashes into out, tidied where it needs it.
inline std::size_t TidyOrCopy(const char* run, std::size_t n, char* out) {
    if (!NothingToTidy(run, n)) return TidyRun(run, n, out);
    CopyShort(out, run, n);
    return n;
}

/// Steps 1 and 2: lower case plus the trailing blank, then the six
/// replacements, from line into out (room for 3 * size + 32 bytes), in one
/// pass. The replacements only ever act on the runs of blanks, stops and
/// dashes that hold a stop or a dash: the rest of the line is copied, lower
/// case, as it is. The length written; underscore tells whether the line
/// held a "_".
std::size_t LowerAndTidy(std::string_view line, char* out, bool& underscore) {
    const char* s = line.data();
    const std::size_t n = line.size();
    std::size_t o = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t j = LowerUpToStopOrDash(s, i, n, out + o, underscore);
        if (j == n) {
            o += n - i;
            out[o++] = ' ';
            return o;
        }
        // The whole run around the stop or dash: the blanks before it (copied
        // already, and taken back) and everything of the kind after it.
        std::size_t start = j;
        while (start > i && s[start - 1] == ' ') --start;
        std::size_t end = j + 1;
        while (end < n && is_tidy_byte(s[end])) ++end;
        o += start - i;
        if (end == n) {
            // The run reaches the line's end, so the trailing blank is in it.
            constexpr std::size_t kOnStack = 64;
            const std::size_t length = n - start + 1;
            char on_stack[kOnStack];
            std::string on_heap;
            char* run = on_stack;
            if (length > kOnStack) {
                on_heap.resize(length);
                run = on_heap.data();
            }
            CopyShort(run, s + start, length - 1);
            run[length - 1] = ' ';
            return o + TidyOrCopy(run, length, out + o);
        }
        o += TidyOrCopy(s + start, end - start, out + o);
        i = end;
    }
}

// ---- keywords --------------------------------------------------------------------

/// Three passes over the keywords that occur, in list order in each. A
/// keyword's first occurrence in the current line is never before the one
/// found in the line as it entered: rewriting lower(K) as K never creates an
/// occurrence of another lower-case form (those hold no A-Z), it can only
/// spoil one. So each search starts where the keyword was last seen.
/// The line is [s, s + n), found what Keywords::find_all found in it;
/// keywords change case only, so never its length.
void SpellKeywords(const Keywords& keywords, char* s, std::size_t n, std::vector<Keywords::Found>& found) {
    const std::string_view line{s, n};
    for (int pass = 1; pass <= 3; ++pass) {
        for (Keywords::Found& f : found) {
            if (f.at == std::string::npos) continue;
            const std::string& lower = keywords.lower(f.keyword);
            const std::size_t length = lower.size();
            const std::size_t p = line.find(lower, f.at);
            f.at = p;
            if (p == std::string::npos) continue;
            // The last of the length + 1 characters from the occurrence: the one
            // behind it, or the occurrence's own last when it reaches the line's end.
            const char after = line[p + length < line.size() ? p + length : p + length - 1];
            bool accept;
            if (p > 0) {
                const char before = line[p - 1];
                accept = (before == '.' || before == '-' || before == ' ') && (after == ' ' || after == '.');
            } else {
                accept = after == '.' || after == '-' || after == ' ';
            }
            if (accept) std::memcpy(s + p, keywords.text(f.keyword).data(), length);
        }
    }
}

/// The byte after each ". " (with one after it) made a capital: one pass,
/// 16 places at a time where the machine can (the last places of a line of
/// 18 or more as one more piece of 16: a capital made twice is one capital).
void CapitalAfterStops(char* s, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 18) {
        const __m128i stop = _mm_set1_epi8('.');
        const __m128i blank = _mm_set1_epi8(' ');
        auto capitals_at = [&](std::size_t at) {   // places at to at + 15, each with the two bytes behind it
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 1));
            auto hits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, stop), _mm_cmpeq_epi8(b, blank))));
            for (; hits != 0; hits &= hits - 1) {
                char& c = s[at + 2 + static_cast<std::size_t>(__builtin_ctz(hits))];
                c = to_upper(c);
            }
        };
        for (; i + 18 <= n; i += 16) capitals_at(i);
        if (i + 2 < n) capitals_at(n - 18);
        return;
    }
#endif
    for (; i + 2 < n; ++i)
        if (s[i] == '.' && s[i + 1] == ' ') s[i + 2] = to_upper(s[i + 2]);
}

}   // namespace

void Keywords::add(std::string keyword) {
    std::string lower = keyword;
    for (char& c : lower) c = to_lower(c);
    any_underscore_ = any_underscore_ || keyword.find('_') != std::string::npos;
    text_.push_back(std::move(keyword));
    lower_.push_back(std::move(lower));
    built_ = false;
}

void Keywords::build() const {
    built_ = true;
    plain_ = false;
    small_.clear();
    large_.clear();
    ends_.clear();
    chain_.clear();
    seen_.assign(lower_.size(), 0);
    slot_.assign(lower_.size(), 0);
    line_stamp_ = 0;
    longest_ = 1;
    for (const std::string& k : lower_) longest_ = std::max(longest_, k.size());
    by_prefix_ = std::all_of(lower_.begin() + 1, lower_.end(),
                             [](const std::string& k) { return k.empty() || k.size() >= kPrefix; });
    if (by_prefix_) {
        build_prefixes();
        return;
    }

    // Byte classes: one per byte that some keyword holds, class 0 for the rest.
    class_.fill(0);
    std::size_t classes = 1;
    std::size_t total = 1;
    for (const std::string& k : lower_) {
        total += k.size();
        for (char c : k)
            if (class_[byte_of(c)] == 0 && classes < 256)
                class_[byte_of(c)] = static_cast<std::uint8_t>(classes++);
    }
    // Bytes beyond the 255th distinct one share class 0: the automaton then
    // also stops at places that hold no keyword, which the search in
    // SpellKeywords sets right (it finds the real first occurrence, or none).
    // Rows are a power of two wide, so a state's row is its number shifted.
    shift_ = 0;
    while ((std::size_t{1} << shift_) < classes) ++shift_;
    const std::size_t width = std::size_t{1} << shift_;
    if (total * width > kMaxTableEntries) {
        plain_ = true;
        return;
    }

    // The trie: a row per state; 0 in a row means "no child" (state 0, the
    // root, is nobody's child).
    std::vector<std::uint32_t> next(width, 0);
    ends_.assign(1, -1);
    same_.assign(lower_.size(), -1);   // per keyword: the next keyword of the same lower-case form
    for (std::size_t i = 1; i < lower_.size(); ++i) {
        const std::string& k = lower_[i];
        if (k.empty()) continue;   // finds nothing to change
        std::size_t state = 0;
        for (char c : k) {
            const std::size_t slot = state * width + class_[byte_of(c)];
            if (next[slot] == 0) {
                next[slot] = static_cast<std::uint32_t>(ends_.size());
                ends_.push_back(-1);
                next.resize(next.size() + width, 0);
            }
            state = next[slot];
        }
        // Keywords of one lower-case form share the state, in list order.
        if (ends_[state] < 0) {
            ends_[state] = static_cast<std::int32_t>(i);
        } else {
            std::int32_t last = ends_[state];
            while (same_[static_cast<std::size_t>(last)] >= 0) last = same_[static_cast<std::size_t>(last)];
            same_[static_cast<std::size_t>(last)] = static_cast<std::int32_t>(i);
        }
    }

    // Breadth first: failure links, the full transition table and the chain
    // of states that end a keyword.
    const std::size_t states = ends_.size();
    std::vector<std::uint32_t> fail(states, 0);
    std::vector<std::uint32_t> chain(states, 0);
    std::deque<std::uint32_t> queue;
    for (std::size_t c = 0; c < classes; ++c)
        if (const std::uint32_t v = next[c]; v != 0) queue.push_back(v);
    while (!queue.empty()) {
        const std::uint32_t u = queue.front();
        queue.pop_front();
        for (std::size_t c = 0; c < classes; ++c) {
            std::uint32_t& slot = next[u * width + c];
            const std::uint32_t via_fail = next[fail[u] * width + c];
            if (slot != 0) {
                fail[slot] = via_fail;
                chain[slot] = ends_[via_fail] >= 0 ? via_fail : chain[via_fail];
                queue.push_back(slot);
            } else {
                slot = via_fail;
            }
        }
    }

    // The states where something ends are numbered last, so that the walk
    // tells them by their number alone.
    std::vector<std::uint32_t> number(states);
    std::uint32_t next_number = 0;
    for (int marked = 0; marked <= 1; ++marked)
        for (std::size_t s = 0; s < states; ++s)
            if ((ends_[s] >= 0 || chain[s] != 0) == (marked == 1)) number[s] = next_number++;
    marked_from_ = states;
    for (std::size_t s = 0; s < states; ++s)
        if (ends_[s] >= 0 || chain[s] != 0) marked_from_ = std::min<std::size_t>(marked_from_, number[s]);
    std::vector<std::int32_t> ends(states);
    chain_.assign(states, 0);
    for (std::size_t s = 0; s < states; ++s) {
        ends[number[s]] = ends_[s];
        chain_[number[s]] = chain[s] != 0 ? number[chain[s]] : 0;
    }
    ends_ = std::move(ends);
    // Two bytes a cell when the states allow: half the table for the cache.
    auto fill = [&](auto& table) {
        table.assign(states * width, 0);
        for (std::size_t s = 0; s < states; ++s)
            for (std::size_t c = 0; c < classes; ++c)
                table[(std::size_t{number[s]} << shift_) + c] =
                    static_cast<typename std::decay_t<decltype(table)>::value_type>(
                        number[next[s * width + c]]);
    };
    if (states <= 0xFFFF)
        fill(small_);
    else
        fill(large_);
}

namespace {

// Multiplies a prefix into its hash: the high bits of the product.
constexpr std::uint32_t kPrefixHashFactor = 0x9E3779B1u;

std::uint32_t PrefixAt(const char* at) {
    std::uint32_t prefix;
    std::memcpy(&prefix, at, sizeof prefix);
    return prefix;
}

/// Whether at holds text from byte `from` on. Byte by byte: a keyword
/// that shares its prefix with a place nearly always differs at once.
bool SameFrom(const char* at, const std::string& text, std::size_t from) {
    for (std::size_t j = from; j < text.size(); ++j)
        if (at[j] != text[j]) return false;
    return true;
}

}   // namespace

void Keywords::build_prefixes() const {
    static_assert(kPrefix == sizeof(std::uint32_t));
    prefix_marks_.assign(std::size_t{1} << kPrefixHashBits, 0);
    next_of_prefix_.assign(lower_.size(), -1);
    std::size_t slots = 16;
    while (slots < 2 * lower_.size()) slots *= 2;
    prefix_slots_.assign(slots, PrefixSlot{});
    const unsigned slot_shift = 32 - static_cast<unsigned>(__builtin_ctzll(slots));
    for (std::size_t i = lower_.size() - 1; i >= 1; --i) {   // backwards: each chain ends up in list order
        const std::string& k = lower_[i];
        if (k.empty()) continue;   // finds nothing to change
        const std::uint32_t prefix = PrefixAt(k.data());
        const std::uint32_t hash = prefix * kPrefixHashFactor;
        prefix_marks_[hash >> (32 - kPrefixHashBits)] = 1;
        std::size_t at = hash >> slot_shift;
        while (prefix_slots_[at].keyword >= 0 && prefix_slots_[at].prefix != prefix) at = (at + 1) % slots;
        PrefixSlot& slot = prefix_slots_[at];
        next_of_prefix_[i] = slot.keyword;
        slot = {prefix, static_cast<std::int32_t>(i)};
    }
}

std::size_t Keywords::PrefixMark(const char* at) {
    return (PrefixAt(at) * kPrefixHashFactor) >> (32 - kPrefixHashBits);
}

std::vector<std::uint8_t> Keywords::prefix_marks() const {
    if (!built_) build();
    if (by_prefix_) return prefix_marks_;
    return std::vector<std::uint8_t>(std::size_t{1} << kPrefixHashBits, 0);
}

void PrefixWatch::check_at(std::string_view line, std::size_t p) {
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (line.substr(p).starts_with(texts[k])) found |= 1u << k;
}

void Keywords::find_by_prefix(std::string_view line, const std::uint8_t* marks, std::vector<Found>& out,
                              PrefixWatch* watch) const {
    const std::size_t n = line.size();
    if (n < kPrefix) return;
    const char* s = line.data();
    // What may start at `at` (nearly every place says nothing).
    auto may_start = [marks](const char* at) { return marks[PrefixMark(at)]; };
    auto look_at = [&](const char* at) {
        const std::uint8_t m = may_start(at);
        if (m == 0) return;
        const auto p = static_cast<std::size_t>(at - s);
        if (m & PrefixWatch::kKeywordMark) match_prefix_at(line, p, out);
        if ((m & PrefixWatch::kWatchMark) != 0 && watch != nullptr) watch->check_at(line, p);
    };
    // Eight places at a time, their hashes side by side; places come in
    // order, so a keyword's first match is its first occurrence.
    const char* at = s;
    const char* const end = s + (n - kPrefix + 1);   // past the last place
    for (; end - at >= 8; at += 8) {
        if ((may_start(at) | may_start(at + 1) | may_start(at + 2) | may_start(at + 3) | may_start(at + 4) |
             may_start(at + 5) | may_start(at + 6) | may_start(at + 7)) == 0)
            continue;
        for (const char* q = at; q < at + 8; ++q) look_at(q);
    }
    for (; at < end; ++at) look_at(at);
}

void Keywords::match_prefix_at(std::string_view line, std::size_t p, std::vector<Found>& out) const {
    const std::uint32_t prefix = PrefixAt(line.data() + p);
    const std::size_t mask = prefix_slots_.size() - 1;
    std::size_t at = (prefix * kPrefixHashFactor) >> (32 - __builtin_ctzll(prefix_slots_.size()));
    while (prefix_slots_[at].keyword >= 0 && prefix_slots_[at].prefix != prefix) at = (at + 1) & mask;
    for (std::int32_t kw = prefix_slots_[at].keyword; kw >= 0;
         kw = next_of_prefix_[static_cast<std::size_t>(kw)]) {
        const auto i = static_cast<std::size_t>(kw);
        const std::string& k = lower_[i];
        if (seen_[i] == line_stamp_ || k.size() > line.size() - p || !SameFrom(line.data() + p, k, kPrefix))
            continue;
        seen_[i] = line_stamp_;
        out.push_back({kw, p});
    }
}

template <class Cell>
void Keywords::walk(const Cell* table, std::string_view line, std::vector<Found>& out) const {
    const std::uint32_t stamp = line_stamp_;
    const std::uint8_t* classes = class_.data();
    const std::size_t marked_from = marked_from_;
    const unsigned shift = shift_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    // Every keyword that ends at state s with the byte at k: this state's and
    // those down its chain; each keyword is kept once, at its first place.
    auto report = [&](std::size_t s, std::size_t k) {
        for (auto t = static_cast<std::uint32_t>(s); t != 0; t = chain_[t]) {
            for (std::int32_t kw = ends_[t]; kw >= 0; kw = same_[static_cast<std::size_t>(kw)]) {
                const auto i = static_cast<std::size_t>(kw);
                const std::size_t at = k + 1 - lower_[i].size();
                if (seen_[i] != stamp) {
                    seen_[i] = stamp;
                    slot_[i] = static_cast<std::uint32_t>(out.size());
                    out.push_back({kw, at});
                } else if (at < out[slot_[i]].at) {
                    out[slot_[i]].at = at;
                }
            }
        }
    };
    auto step = [&](std::size_t state, std::size_t k) {
        return static_cast<std::size_t>(table[(state << shift) + classes[bytes[k]]]);
    };
    // Each step waits for the one before it, so a long line is walked as two
    // halves side by side: the first half's walk goes on for the length of
    // the longest keyword less one past the middle, so that every occurrence
    // is found by one of the two (the second walk finds those that start at
    // the middle or later, the first those that start before it).
    const std::size_t n = line.size();
    std::size_t a_end = n;
    std::size_t b = n;
    if (n >= 2 * longest_ + 16) {
        b = n / 2;
        a_end = b + longest_ - 1;
    }
    std::size_t a = 0;
    std::size_t sa = 0;
    std::size_t sb = 0;
    while (a < a_end && b < n) {
        sa = step(sa, a);
        sb = step(sb, b);
        if (sa >= marked_from) report(sa, a);
        if (sb >= marked_from) report(sb, b);
        ++a;
        ++b;
    }
    for (; a < a_end; ++a)
        if ((sa = step(sa, a)) >= marked_from) report(sa, a);
    for (; b < n; ++b)
        if ((sb = step(sb, b)) >= marked_from) report(sb, b);
}

void Keywords::find_all(std::string_view line, std::vector<Found>& out, PrefixWatch* watch) const {
    if (!built_) build();
    out.clear();
    if (watch != nullptr) watch->found = 0;
    if (++line_stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        line_stamp_ = 1;
    }
    if (by_prefix_) {
        // The watched texts in the same pass, by their marks beside the keywords'.
        find_by_prefix(line, watch != nullptr ? watch->marks.data() : prefix_marks_.data(), out, watch);
    } else {
        if (plain_) {
            for (std::size_t i = 1; i < lower_.size(); ++i) {
                if (lower_[i].empty()) continue;
                if (const std::size_t p = line.find(lower_[i]); p != std::string_view::npos)
                    out.push_back({static_cast<int>(i), p});
            }
        } else if (!small_.empty()) {
            walk(small_.data(), line, out);
        } else {
            walk(large_.data(), line, out);
        }
        if (watch != nullptr)
            find_by_prefix(line, watch->marks.data(), out, watch);   // marks of its own only
    }
    if (out.size() > 1)
        std::sort(out.begin(), out.end(),
                  [](const Found& a, const Found& b) { return a.keyword < b.keyword; });
}

// ---- the clean-up ---------------------------------------------------------------------

namespace {

/// Whether line holds "Session": by its first two bytes, 16 places at a
/// time where the machine can (a forecast in capitals is full of "S"; the
/// last places of a line of 17 or more as one more piece of 16), then
/// checked whole.
bool HoldsSession(std::string_view line) {
    constexpr std::string_view kSession = "Session";
#if defined(__SSE2__)
    const std::size_t n = line.size();
    if (n >= 17) {
        const __m128i first = _mm_set1_epi8('S');
        const __m128i second = _mm_set1_epi8('e');
        // Places at to at + 15, each with the byte behind it.
        auto holds_at = [&](std::size_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at + 1));
            auto hits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            for (; hits != 0; hits &= hits - 1)
                if (line.substr(at + static_cast<std::size_t>(__builtin_ctz(hits))).starts_with(kSession))
                    return true;
            return false;
        };
        std::size_t p = 0;
        for (; p + 17 <= n; p += 16)
            if (holds_at(p)) return true;
        return p + 1 < n && holds_at(n - 17);
    }
#endif
    return line.find(kSession) != std::string_view::npos;
}

}   // namespace

TrimCapture::TrimCapture(const DosPaths& paths, std::string_view work_file)
    : in_{paths, work_file}, name_{work_file} {}

bool TrimCapture::next(std::string_view& line) {
    // Line n is kept once line n + 4 has been read and no line up to n + 3
    // held "Session": each line read lets the oldest held one go. The held
    // lines stay in the reader's buffer, and so does the line let go until
    // the next call.
    while (!done_) {
        in_.keep_from(held_ != 0 ? ring_[first_].at : ~std::uint64_t{0});
        TextReader::Span& incoming = ring_[(first_ + held_) % ring_.size()];
        if (!in_.next_span(incoming)) break;
        const bool session = HoldsSession(in_.text_of(incoming));
        if (held_ == kHeld) {
            line = in_.text_of(ring_[first_]);
            first_ = (first_ + 1) % ring_.size();
            if (session) done_ = true;   // it and the three held before it go
            // else: incoming is held in the slot behind the three others
            return true;
        }
        if (session) break;
        ++held_;
    }
    done_ = true;
    return false;
}

bool TrimCapture::read_line(std::string& line) {
    std::string_view kept;
    if (!next(kept)) return false;
    line.assign(kept);
    return true;
}

std::string TrimCapture::line() {
    std::string out;
    if (!read_line(out)) throw RunError{ErrorCode::InputPastEndOfFile, "input past end of " + name_};
    return out;
}

// ---- the keyword file and the formatter ------------------------------------------

void LoadKeywords(const BulletinJob& job, Keywords& keywords) {
    const std::string path = job.nimbrl_dir + "KEYWORDS.TXT";
    if (!OptionalFileThere(job.paths, job.con, path, "the bulletins are formatted without a keyword list"))
        return;
    TextReader in{job.paths, path};
    std::string line;
    while (in.read_line(line)) keywords.add(line);
}

std::string_view LineFormatter::format(std::string_view line) {
    const std::size_t room = 3 * line.size() + 32;
    if (capacity_ < room) {
        buffer_ = std::make_unique_for_overwrite<char[]>(room);
        capacity_ = room;
    }
    char* s = buffer_.get();
    underscore_ = false;
    const std::size_t n = LowerAndTidy(line, s, underscore_);
    const bool underscores = underscore_ || keywords_.any_underscore();

    // The keywords and the watched texts are found in the line as it is now:
    // what follows changes only case, and "_" (where the line holds one).
    if (keywords_.count() != 0 || watching_) {
        keywords_.find_all({s, n}, found_, watching_ ? &watch_ : nullptr);
        SpellKeywords(keywords_, s, n, found_);
    }

    // Sentence capitals: the letter after each ". " becomes a capital. (The
    // stop's blank is marked "_" and turned back into a blank at the end; as
    // the search goes on behind the capital, the mark changes nothing and is
    // left out.) A capital never makes or spoils a ". ", so every place is
    // looked at once, in a single pass.
    CapitalAfterStops(s, n);

    // "_" to blank: only those of the capture and the keywords are left.
    if (underscores) std::replace(s, s + n, '_', ' ');
    return {s, n};
}

bool LineFormatter::watch(const std::vector<std::string>& texts) {
    watching_ = false;
    if (texts.size() > 32) return false;
    for (const std::string& text : texts)
        if (text.size() < Keywords::kPrefix) return false;
    watch_.marks = keywords_.prefix_marks();
    watch_.texts.clear();
    for (const std::string& text : texts) {
        std::string lower = text;
        for (char& c : lower) c = to_lower(c);
        watch_.marks[Keywords::PrefixMark(lower.data())] |= PrefixWatch::kWatchMark;
        watch_.texts.push_back(std::move(lower));
    }
    watching_ = true;
    return true;
}

void FormatLine(const Keywords& keywords, std::string& line) {
    LineFormatter formatter{keywords};
    line.assign(formatter.format(line));
}

}   // namespace nimbrel
