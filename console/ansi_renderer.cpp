#include "console/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/ascii.h"
#include "console/console.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEsc = 27;
constexpr int kLastRow = 23;          // sequences never address rows 24 and 25
constexpr int kNumberLimit = 99999;   // numbers saturate here; every use clamps far below

/// Reads an optionally signed decimal number at p; 0 when there is none.
/// Stops at the first byte that cannot continue it; saturates. Returns
/// where reading stopped.
[[gnu::always_inline]] inline const char* read_number(const char* p, const char* end, int& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int n = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p)
        n = std::min(n * 10 + (*p - '0'), kNumberLimit);
    value = negative ? -n : n;
    return p;
}

/// Just behind the first ";" from p on, or nullptr when there is none.
[[gnu::always_inline]] inline const char* after_semicolon(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p == ';') return p + 1;
    return nullptr;
}

// Bytes that end a run of plain text: CR, LF and ESC.
constexpr std::array<bool, 256> kTextStops = [] {
    std::array<bool, 256> t{};
    t['\r'] = t['\n'] = t[kEsc] = true;
    return t;
}();

// What a byte does inside a sequence.
enum class InSequence : std::uint8_t { Keep, Skip, Final, Abandon };
constexpr std::array<InSequence, 256> kInSequence = [] {
    std::array<InSequence, 256> t{};
    for (int b = 0; b <= ' '; ++b) t[static_cast<std::size_t>(b)] = InSequence::Abandon;
    t['\r'] = InSequence::Skip;   // a CR neither shows nor ends a sequence
    for (int b = 0; b < 256; ++b)
        if (ascii::is_letter(static_cast<char>(b))) t[static_cast<std::size_t>(b)] = InSequence::Final;
    return t;
}();

/// Whether the n bytes at p are glyphs (no CR, LF or ESC) and an ESC
/// follows them; all n + 1 lie in the input.
template <int n>
[[gnu::always_inline]] inline bool glyphs_then_esc(const unsigned char* p) {
    if (p[n] != kEsc) return false;
    for (int i = 0; i < n; ++i)
        if (kTextStops[p[i]]) return false;
    return true;
}

/// Letters, digits and punctuation: the glyphs of text, as against blanks,
/// block and line glyphs and the other symbols art is drawn with.
constexpr bool is_text_glyph(unsigned char b) { return b >= '!' && b <= '~'; }

/// The length of the run of glyphs at p when a CR, LF or ESC ends it among
/// the 16 bytes at p (0-15), else 16.
[[gnu::always_inline]] inline unsigned short_run(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEsc))),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    return static_cast<unsigned>(__builtin_ctz(bits | 1U << 16));
#else
    unsigned n = 0;
    while (n < 16 && !kTextStops[p[n]]) ++n;
    return n;
#endif
}

std::string_view view(const unsigned char* from, const unsigned char* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

// The two scans below look at 16 bytes at a time where the input allows, so
// that the end of a run costs no mispredicted branch per byte.

/// The first CR, LF or ESC in [p, end), or end.
const unsigned char* find_text_stop(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
        if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (p < end && !kTextStops[*p]) ++p;
    return p;
}

/// The first byte in [p, end) that does not go into a sequence's buffer (a
/// letter or a byte of 32 or less), or end.
const unsigned char* find_sequence_stop(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i a = _mm_set1_epi8('a');
    const __m128i letters = _mm_set1_epi8(25);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, blank), v);   // v <= 32
        const __m128i k = _mm_sub_epi8(_mm_or_si128(v, case_bit), a);    // letter: 0-25
        const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(k, letters), k);
        if (const int bits = _mm_movemask_epi8(_mm_or_si128(low, letter)))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (p < end && kInSequence[*p] == InSequence::Keep) ++p;
    return p;
}

}   // namespace

void AnsiRenderer::feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    if (in_sequence_) p = continue_sequence(p, end);
    // Line mode ends at the first placement; from then on the fast loop.
    while (p < end) {
        if (screen_.placed_output()) return feed_placed(p, end);
        p = step(p, end);
    }
}

void AnsiRenderer::feed_placed(const unsigned char* p, const unsigned char* const end) {
    // The cursor and colours live in locals here; the screen and the members
    // get them back before the general path and at the end.
    Pen pen = take_pen();
    // Sequences are read in one pass only up to the last byte that is not a
    // digit, "[" or ";": whatever follows one of those then lies before the
    // end, and a run of digits always stops before it, so the one-pass read
    // needs no bound per byte. What goes further takes the general path.
    const auto* tail = end;
    while (tail > p && (static_cast<unsigned>(tail[-1] - '0') < 10 || tail[-1] == '[' || tail[-1] == ';'))
        --tail;
    while (p < end) {
        // Plain text: the run up to the next CR, LF or ESC in one go. A
        // sequence often follows another at once: no run to look for then.
        if (*p != kEsc) {
            // A few glyphs between two sequences, the common case in art and
            // colourful text, take one of two routes. Runs of letters, digits
            // and punctuation (text between colour changes) take tests of
            // each length, whose outcome the processor learns to predict:
            // the next position is known without waiting for the bytes to be
            // compared. Runs that start with a blank, a block or line glyph
            // or another symbol are art's, whose lengths follow no pattern:
            // there the tests would be mispredicted half the time, and a
            // compare of 16 bytes at once finds the length sooner.
            const bool room = end - p > 4;
            if (!is_text_glyph(*p) && end - p >= 16 && pen.at.col <= kCols - 15) {
                const unsigned k = short_run(p);
                if (k == 16) {   // a long run: drawn as one, its first 16 bytes known to be glyphs
                    const auto* const stop = find_text_stop(p + 16, end);
                    pen.at = screen_.draw_at(pen.at, p, static_cast<std::size_t>(stop - p), pen.attr);
                    p = stop;
                    continue;
                }
                pen.at = screen_.draw_short_at(pen.at, p, k, pen.attr);
                p += k;
                if (const unsigned char b = *p++; b != kEsc) {
                    if (b == '\n') pen.at = screen_.next_line(pen.at);   // a CR is skipped
                    continue;
                }
            } else if (room && glyphs_then_esc<1>(p)) {
                pen.at = screen_.draw_one_at(pen.at, *p, pen.attr);
                p += 2;
            } else if (room && glyphs_then_esc<2>(p)) {
                pen.at = screen_.draw_at(pen.at, p, 2, pen.attr);
                p += 3;
            } else if (room && glyphs_then_esc<3>(p)) {
                pen.at = screen_.draw_at(pen.at, p, 3, pen.attr);
                p += 4;
            } else if (room && glyphs_then_esc<4>(p)) {
                pen.at = screen_.draw_at(pen.at, p, 4, pen.attr);
                p += 5;
            } else {
                const auto* const stop = find_text_stop(p, end);
                if (stop != p)
                    pen.at = screen_.draw_at(pen.at, p, static_cast<std::size_t>(stop - p), pen.attr);
                p = stop;
                if (p == end) break;
                const unsigned char b = *p++;
                if (b == '\r') continue;   // skipped
                if (b == '\n') {           // column 1 of the next row
                    pen.at = screen_.next_line(pen.at);
                    continue;
                }
            }
        } else {
            ++p;
        }
        // ESC. Most sequences are "[", numbers and a letter: read in one pass.
        if (const auto* const after = take_csi(p, tail, end, pen)) {
            p = after;
            continue;
        }
        store(pen);
        p = take_sequence(p, end);
        pen = take_pen();
    }
    store(pen);
}

AnsiRenderer::Pen AnsiRenderer::take_pen() const {
    const Cursor& c = screen_.cursor();
    return {screen_.place_at(c.row, c.col), colour_, screen_.attr()};
}

void AnsiRenderer::store(const Pen& pen) {
    screen_.place_cursor(pen.at.row, pen.at.col);
    colour_ = pen.colour;
}

const unsigned char* AnsiRenderer::step(const unsigned char* p, const unsigned char* end) {
    if (*p != kEsc) {
        const auto* const stop = find_text_stop(p, end);
        screen_.put_run(view(p, stop));
        if (stop == end) return end;
        if (*stop != kEsc) {
            if (*stop == '\n') screen_.new_line();   // a CR is skipped
            return stop + 1;
        }
        p = stop;
    }
    return take_sequence(p + 1, end);
}

const unsigned char* AnsiRenderer::take_sequence(const unsigned char* p, const unsigned char* end) {
    // Sequences arrive whole as a rule: taken straight from the input.
    const auto* const limit = end - p > kBufferSize ? p + kBufferSize : end;
    const auto* const q = find_sequence_stop(p, limit);   // at limit: the 42nd byte
    if (q == end) {                                       // unfinished: keep it for the next call
        begin_sequence(p, q);
        return end;
    }
    switch (kInSequence[*q]) {
    case InSequence::Final: dispatch(*q, view(p, q)); break;
    case InSequence::Skip:   // a CR inside: byte by byte from here
        begin_sequence(p, q);
        return continue_sequence(q + 1, end);
    case InSequence::Keep:                                          // a 42nd byte: abandons and is lost
    case InSequence::Abandon: screen_.put_run(view(p, q)); break;   // the byte is lost
    }
    return q + 1;
}

namespace {

/// How many of the 16 bytes at p are digits or ";" before the first that is
/// not (16 when all are).
[[gnu::always_inline]] inline unsigned parameter_bytes(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i k = _mm_sub_epi8(v, _mm_set1_epi8('0'));   // "0"-";": 0-11
    const __m128i number = _mm_cmpeq_epi8(_mm_min_epu8(k, _mm_set1_epi8(';' - '0')), k);
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(number));
    return static_cast<unsigned>(__builtin_ctz(~bits));   // bit 16 is clear
#else
    unsigned n = 0;
    while (n < 16 && static_cast<unsigned>(p[n] - '0') < 12) ++n;
    return n;
#endif
}

/// The masks keeping the first n bytes (0-16) of two little-endian words.
struct KeyMask {
    std::uint64_t low, high;
};
constexpr std::array<KeyMask, 17> kKeyMasks = [] {
    std::array<KeyMask, 17> t{};
    for (unsigned n = 0; n <= 16; ++n) {
        const auto first = [](unsigned bytes) { return bytes >= 8 ? ~0ULL : (1ULL << (8 * bytes)) - 1; };
        t[n] = {first(n), n > 8 ? first(n - 8) : 0};
    }
    return t;
}();

}   // namespace

[[gnu::always_inline]] inline bool AnsiRenderer::act_on(unsigned char letter, int value, bool field,
                                                        Pen& pen) {
    // Acted on straight from the letter, no action built between. An empty
    // field counts as 0; a move is by at least one.
    if (field && letter == 'm') {   // a colour, the most common of all
        apply_rendition(value, pen.colour);
        set_colour(pen);
        return true;
    }
    const int count = std::max(value, 1);
    Place& at = pen.at;
    // Plain tests rather than a jump on the letter: each is predicted on its
    // own, where one jump of many targets was mispredicted more often.
    if (letter == 'C') {
        at.col = std::min(at.col + count, kCols);
        return true;
    }
    if (letter == 'D') {
        at.col = std::max(at.col - count, 1);
        return true;
    }
    if (letter == 'A') {
        at = screen_.place_at(std::max(at.row - count, 1), at.col);
        return true;
    }
    if (letter == 'B') {
        at = screen_.place_at(std::min(at.row + count, kLastRow), at.col);
        return true;
    }
    if (letter == 'K')
        return screen_.blank_row_end_at(at, pen.attr);   // on the bottom row it scrolls: general path
    if (letter == 's') {
        save(at);
        return true;
    }
    if (letter == 'u') {
        restore(at);
        return true;
    }
    if (letter == 'H' || letter == 'F') {
        at = screen_.place_at(std::clamp(value, 1, kLastRow), 1);
        return true;
    }
    if (letter == 'm') {   // no value at all (one was taken above): the colour stays
        set_colour(pen);
        return true;
    }
    return letter == 'h' || letter == 'l';   // modes: consumed; the general path knows the rest
}

[[gnu::always_inline]] inline bool AnsiRenderer::act_on_bare(unsigned char letter, Pen& pen) {
    // Without a number come mostly the save and restore around a drawing
    // elsewhere and the erase: tested first. Moves and colours nearly always
    // carry a number, and take the common tests.
    Place& at = pen.at;
    if (letter == 's') {
        save(at);
        return true;
    }
    if (letter == 'u') {
        restore(at);
        return true;
    }
    if (letter == 'K') return screen_.blank_row_end_at(at, pen.attr);   // on the bottom row it scrolls
    return act_on(letter, 0, false, pen);
}

[[gnu::always_inline]] inline const unsigned char* AnsiRenderer::take_csi(const unsigned char* p,
                                                                          const unsigned char* tail,
                                                                          const unsigned char* end,
                                                                          Pen& pen) {
    // p is just behind the ESC; the byte before tail is not a digit, "[" or
    // ";". Most sequences have one number or none: read and acted on at once.
    if (p >= tail || *p != '[') return nullptr;
    // The byte after the "[" lies before tail, since the byte before tail is
    // no "["; so does the one after a digit. No number at all is common
    // (save, restore, erase), one digit more so: both without the loop.
    const auto* q = p + 1;
    unsigned n = *q - unsigned{'0'};
    if (n >= 10) {
        if (*q != ';') return act_on_bare(*q, pen) ? q + 1 : nullptr;
        n = 0;
    } else if (unsigned d = *++q - unsigned{'0'}; d < 10) {
        for (; d < 10; d = *++q - unsigned{'0'}) n = n * 10 + d;   // stops before tail
        if (q - p > 10) return nullptr;   // more than nine digits: the general path saturates them
    }
    if (*q != ';') return act_on(*q, static_cast<int>(n), true, pen) ? q + 1 : nullptr;
    // More numbers. A placement is read and acted on at once: the cursor is
    // on the way to the next cell written, and the memo's lookup would hold
    // it up. Others, colour changes as a rule, come from the memo, whose key
    // is the sequence's bytes: the scan that finds its end tells which it is.
    if (end - p > kMemoWindow) {
        const unsigned numbers = parameter_bytes(p + 1);
        if (const unsigned char letter = p[1 + numbers]; letter == 'H' || letter == 'F')
            return take_place(p, q, n, pen);
        return take_memoised(p, numbers, pen);
    }
    CsiAction action;
    const auto* const after = read_csi(p, tail, action);
    return after && apply_csi(action, pen) ? after : nullptr;
}

[[gnu::always_inline]] inline const unsigned char* AnsiRenderer::take_place(const unsigned char* p,
                                                                            const unsigned char* q,
                                                                            unsigned row, Pen& pen) {
    // q is at the ";" behind the row; the column's digits stop before tail
    // as the row's did, since the ";" is not its last byte.
    const auto* r = q + 1;
    unsigned col = 0;
    for (unsigned d; (d = *r - unsigned{'0'}) < 10; ++r) col = col * 10 + d;
    if (q - p > 10 || r - q > 10) return nullptr;   // more than nine digits
    if (*r != 'H' && *r != 'F') return nullptr;     // more numbers: the general path
    pen.at = screen_.place_at(std::clamp(static_cast<int>(row), 1, kLastRow),
                              std::clamp(static_cast<int>(col), 1, kCols));
    return r + 1;
}

[[gnu::always_inline]] inline const unsigned char* AnsiRenderer::read_csi(const unsigned char* p,
                                                                          const unsigned char* tail,
                                                                          CsiAction& action) {
    // p is just behind the ESC; the byte before tail is not a digit, "[" or
    // ";". The sequence's buffer holds at most kBufferSize bytes before its
    // final letter, as on the general path.
    if (p >= tail || *p != '[') return nullptr;
    int values[kMaxValues + 1];
    int count = 0;   // values completed by a ";"
    for (const auto* q = p + 1;;) {
        // One field: its digits, then a ";" or the final letter. Up to nine
        // digits fit an int; longer numbers, like anything unusual, go to
        // the general path, which saturates them. Every use clamps a number
        // far below nine digits, so here none needs to be saturated.
        const auto* const from = q;
        unsigned n = 0;
        for (unsigned d; (d = *q - unsigned{'0'}) < 10; ++q) n = n * 10 + d;   // stops before tail
        if (q - from > 9) return nullptr;
        const int value = static_cast<int>(n);
        const unsigned char b = *q++;
        if (b == ';') {
            if (count == kMaxValues) return nullptr;
            values[count++] = value;
            continue;
        }
        // The final letter past the buffer's end? Only a sequence with a ";"
        // can be that long: one field has at most nine digits.
        if (count > 0 && q - p > kBufferSize + 1) return nullptr;
        // A last field is one when it has a digit or a ";" stands before
        // it... except that an empty field after the last ";" counts for
        // the colours only when something follows it, which nothing does.
        const bool digits = q - 1 > from;
        if (count == kMaxValues && digits) return nullptr;
        values[count] = value;   // read only when it is a field (the slot past 16 is spare)
        // The first value straight from the register when it is the only
        // one; a byte that is not a letter is never one decode_csi knows.
        if (!decode_csi(b, count == 0 ? value : values[0], values, count + (digits ? 1 : 0), count, action))
            return nullptr;
        return q;
    }
}

[[gnu::always_inline]] inline bool AnsiRenderer::decode_csi(unsigned char final_letter, int first,
                                                            const int* values, int fields, int semicolons,
                                                            CsiAction& action) {
    using Kind = CsiAction::Kind;
    const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    if (final_letter == 'm') {   // the most common by far
        // Each value is an AND and an OR of the attribute: applied to all
        // bits and to none it gives them (as AND|OR and OR, which act the
        // same), and the values one after another fold into one such pair.
        std::uint8_t keep = 0xFF, set = 0;
        for (int i = 0; i < fields; ++i) {
            std::uint8_t k = 0xFF, s = 0;
            apply_rendition(i == 0 ? first : values[i], k);
            apply_rendition(i == 0 ? first : values[i], s);
            keep &= k;
            set = static_cast<std::uint8_t>((set & k) | s);
        }
        action = {Kind::Colour, keep, set};
        return true;
    }
    if (const unsigned move = final_letter - 'A'; move < 4) {
        // Up, down, forward, back by at least one; 255 reaches every edge.
        action = {static_cast<Kind>(static_cast<unsigned>(Kind::Up) + move), byte(std::clamp(first, 1, 255)),
                  0};
        return true;
    }
    // The others as plain tests in the order of how often they come.
    if (final_letter == 'H' || final_letter == 'F') {
        const int to_col = semicolons > 0 ? (fields > 1 ? values[1] : 0) : 1;
        action = {Kind::Place, byte(std::clamp(first, 1, kLastRow)), byte(std::clamp(to_col, 1, kCols))};
        return true;
    }
    if (final_letter == 'K')
        action = {Kind::EraseToEnd};
    else if (final_letter == 's')
        action = {Kind::Save};
    else if (final_letter == 'u')
        action = {Kind::Restore};
    else if (final_letter == 'h' || final_letter == 'l')
        action = {Kind::Nothing};   // modes: consumed
    else
        return false;   // the general path knows the rest
    return true;
}

[[gnu::always_inline]] inline bool AnsiRenderer::apply_csi(const CsiAction& action, Pen& pen) {
    using Kind = CsiAction::Kind;
    Place& at = pen.at;
    if (action.kind == Kind::Colour) {   // the only one that needs no cursor
        pen.colour = static_cast<std::uint8_t>((pen.colour & action.a) | action.b);
        set_colour(pen);
        return true;
    }
    const int n = action.a;
    switch (action.kind) {
    case Kind::Up: at = screen_.place_at(std::max(at.row - n, 1), at.col); return true;
    case Kind::Down: at = screen_.place_at(std::min(at.row + n, kLastRow), at.col); return true;
    case Kind::Forward: at.col = std::min(at.col + n, kCols); return true;
    case Kind::Back: at.col = std::max(at.col - n, 1); return true;
    case Kind::Place: at = screen_.place_at(action.a, action.b); return true;
    case Kind::EraseToEnd:
        return screen_.blank_row_end_at(at, pen.attr);   // on the bottom row it scrolls: general path
    case Kind::Save: save(at); return true;
    case Kind::Restore: restore(at); return true;
    case Kind::Colour:
    case Kind::Nothing: return true;
    }
    return true;
}

[[gnu::always_inline]] inline const unsigned char* AnsiRenderer::take_memoised(const unsigned char* p,
                                                                               unsigned numbers, Pen& pen) {
    // p is at the "["; the 16 bytes after it lie before the input's end, and
    // the first `numbers` of them are digits or ";".
    if (numbers == kMemoWindow) return nullptr;   // no final byte among them
    const unsigned length = numbers + 1;          // with the final byte
    std::uint64_t low, high;
    std::memcpy(&low, p + 1, sizeof low);
    std::memcpy(&high, p + 1 + sizeof low, sizeof high);
    low &= kKeyMasks[length].low;
    high &= kKeyMasks[length].high;
    const auto slot = static_cast<std::size_t>(((low ^ high) * 0x9E3779B97F4A7C15ULL) >> 56);
    Memo& memo = memo_[slot];
    const auto* const after = p + 1 + length;
    if (memo.low == low && memo.high == high) return apply_csi(memo.action, pen) ? after : nullptr;
    // Not seen lately: read it (the final byte decides whether it is one to
    // keep) and keep it in place of what the slot held.
    CsiAction action;
    if (read_csi(p, after, action) != after) return nullptr;
    memo = {low, high, action};
    return apply_csi(action, pen) ? after : nullptr;
}

void AnsiRenderer::begin_sequence(const unsigned char* from, const unsigned char* to) {
    in_sequence_ = true;
    length_ = static_cast<int>(to - from);
    std::copy(from, to, params_);
}

const unsigned char* AnsiRenderer::continue_sequence(const unsigned char* p, const unsigned char* end) {
    while (p < end && in_sequence_) {
        const unsigned char b = *p++;
        switch (kInSequence[b]) {
        case InSequence::Keep:
            if (length_ == kBufferSize)
                abandon();   // the 42nd byte is lost
            else
                params_[length_++] = static_cast<char>(b);
            break;
        case InSequence::Skip: break;
        case InSequence::Final:
            in_sequence_ = false;
            dispatch(b, {params_, static_cast<std::size_t>(length_)});
            length_ = 0;
            break;
        case InSequence::Abandon: abandon(); break;   // the byte itself is lost
        }
    }
    return p;
}

void AnsiRenderer::abandon() {
    in_sequence_ = false;
    screen_.put_run({params_, static_cast<std::size_t>(length_)});
    length_ = 0;
}

[[gnu::always_inline]] inline void AnsiRenderer::dispatch(unsigned char final_letter,
                                                          std::string_view buffer) {
    // The parameters: the buffer without the character after the ESC (the "[").
    const char* const params = buffer.empty() ? buffer.data() : buffer.data() + 1;
    const char* const end = buffer.data() + buffer.size();
    // Row and column read one by one: they were stored one by one, and a
    // load of both at once would wait for those stores to retire.
    const int row = screen_.cursor().row;
    const int col = screen_.cursor().col;
    int n = 0;
    switch (final_letter) {
    case 'A':   // cursor up, not above row 1
        read_number(params, end, n);
        move_to(std::max(row - std::max(n, 1), 1), col);
        break;
    case 'B':   // cursor down, to row 23 at most
        read_number(params, end, n);
        move_to(std::min(row + std::max(n, 1), kLastRow), col);
        break;
    case 'C':   // cursor forward
        read_number(params, end, n);
        move_to(row, std::min(col + std::max(n, 1), kCols));
        break;
    case 'D':   // cursor back
        read_number(params, end, n);
        move_to(row, std::max(col - std::max(n, 1), 1));
        break;
    case 'H':
    case 'F': {   // cursor position
        int row = 0, col = 1;
        const char* rest = after_semicolon(read_number(params, end, row), end);
        if (rest) read_number(rest, end, col);
        move_to(std::clamp(row, 1, kLastRow), std::clamp(col, 1, kCols));
        break;
    }
    case 's': saved_ = saved_place(row, col); break;   // save position
    case 'u':                                          // restore, unclamped
        if (saved_ != 0) screen_.place_cursor(saved_row(), saved_col());
        break;
    case 'J':   // clear rows 1-23, any parameters
        screen_.clear_rows(1, kLastRow);
        move_to(1, 1);
        break;
    case 'K': erase_to_line_end(); break;
    case 'h':
    case 'l': break;   // modes: consumed
    case 'm': select_rendition(params, end); break;
    default: screen_.put_run(buffer); break;   // unknown: its text shows
    }
}

[[gnu::always_inline]] inline void AnsiRenderer::erase_to_line_end() {
    // Blanks drawn like any glyph: on the print area's bottom row the one in
    // column 80 wraps and scrolls. The cursor then goes back where it was.
    static constexpr auto kBlanks = [] {
        std::array<char, kCols> b{};
        b.fill(' ');
        return b;
    }();
    // Above the bottom row the wrap only moves the cursor, which goes back:
    // the row is blanked and the cursor left alone.
    if (screen_.blank_to_row_end()) return;
    const int row = screen_.cursor().row;
    const int col = screen_.cursor().col;
    screen_.put_run({kBlanks.data(), static_cast<std::size_t>(kCols + 1 - col)});
    screen_.place_cursor(row, col);
}

namespace {

/// One rendition value's effect on a foreground f (0-31, bit 4 blinking)
/// and a background b (0-7): f = (f AND fg_and) OR fg_or, the same for b.
struct Rendition {
    std::uint8_t fg_and = 31, fg_or = 0, bg_and = 7, bg_or = 0;   // default: no change
};

/// A rendition as AND and OR masks of the attribute's bits (attr_of): each
/// colour bit has its own attribute bit, so the masks act on it directly.
struct AttrMasks {
    std::uint8_t keep = 0xFF, set = 0;
};

constexpr int kRenditionValues = 48;
constexpr std::array<AttrMasks, kRenditionValues> kRenditions = [] {
    std::array<Rendition, kRenditionValues> t{};
    t[0] = {0, 7, 0, 0};     // grey on black
    t[1] = {31, 8, 7, 0};    // high intensity
    t[2] = {23, 0, 7, 0};    // high intensity off
    t[5] = {31, 16, 7, 0};   // blinking
    t[7] = {0, 0, 0, 7};     // fixed black on grey, not a swap
    t[8] = {0, 0, 0, 0};     // black on black
    for (int c = 0; c < 7; ++c) t[static_cast<std::size_t>(30 + c)] = {24, kPcAnsiColour[c], 7, 0};
    t[37] = {31, 7, 7, 0};   // an OR: grey over any colour
    for (int c = 0; c < 8; ++c) t[static_cast<std::size_t>(40 + c)] = {31, 0, 0, kPcAnsiColour[c]};
    std::array<AttrMasks, kRenditionValues> masks{};
    for (std::size_t v = 0; v < t.size(); ++v)
        masks[v] = {attr_of(t[v].fg_and, t[v].bg_and).bits, attr_of(t[v].fg_or, t[v].bg_or).bits};
    return masks;
}();

}   // namespace

int AnsiRenderer::foreground() const { return (colour_ & 15) | ((colour_ & 128) ? 16 : 0); }

int AnsiRenderer::background() const { return (colour_ >> 4) & 7; }

void AnsiRenderer::apply_rendition(int v, std::uint8_t& colour) {
    if (static_cast<unsigned>(v) >= kRenditionValues) return;   // others: ignored
    const AttrMasks& r = kRenditions[static_cast<std::size_t>(v)];
    colour = static_cast<std::uint8_t>((colour & r.keep) | r.set);
}

void AnsiRenderer::select_rendition(const char* p, const char* end) {
    while (p < end) {   // no parameters at all: nothing changes
        int v = 0;
        p = read_number(p, end, v);
        apply_rendition(v, colour_);
        p = after_semicolon(p, end);
        if (!p) break;
    }
    screen_.set_attr(Attr{colour_});
}

void GapPuts(Console& con, std::string_view text) { con.renderer.feed(text); }

}   // namespace nimbrel
