#include "console/ansi_renderer.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEsc = 27;
constexpr int kLastRow = 23;          // sequences never address rows 24 and 25
constexpr int kNumberLimit = 99999;   // numbers saturate here; every use clamps far below

constexpr bool is_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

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
        if (is_letter(static_cast<unsigned char>(b))) t[static_cast<std::size_t>(b)] = InSequence::Final;
    return t;
}();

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
    while (p < end) {
        // Plain text: the run up to the next CR, LF or ESC in one go. A
        // sequence often follows another at once: no run to look for then.
        if (*p != kEsc) {
            const auto* const stop = find_text_stop(p, end);
            screen_.put_run(view(p, stop));
            p = stop;
            if (p == end) break;
            const unsigned char b = *p++;
            if (b == '\r') continue;   // skipped
            if (b == '\n') {           // column 1 of the next row
                screen_.new_line();
                continue;
            }
        } else {
            ++p;
        }
        // ESC. Most sequences are "[", numbers and a letter: read in one pass.
        if (const auto* const after = take_csi(p, end)) {
            p = after;
            continue;
        }
        // The rest arrive whole as a rule: take them straight from the input.
        const auto* const limit = end - p > kBufferSize ? p + kBufferSize : end;
        const auto* const q = find_sequence_stop(p, limit);   // at limit: the 42nd byte
        if (q == end) {                                       // unfinished: keep it for the next call
            begin_sequence(p, q);
            break;
        }
        switch (kInSequence[*q]) {
        case InSequence::Final: dispatch(*q, view(p, q)); break;
        case InSequence::Skip:   // a CR inside: byte by byte from here
            begin_sequence(p, q);
            p = continue_sequence(q + 1, end);
            continue;
        case InSequence::Keep:                                          // a 42nd byte: abandons and is lost
        case InSequence::Abandon: screen_.put_run(view(p, q)); break;   // the byte is lost
        }
        p = q + 1;
    }
}

[[gnu::always_inline]] inline const unsigned char* AnsiRenderer::take_csi(const unsigned char* p,
                                                                          const unsigned char* end) {
    // p is just behind the ESC. The sequence's buffer holds at most
    // kBufferSize bytes before its final letter, as on the general path.
    if (p == end || *p != '[') return nullptr;
    const auto* const last = end - p > kBufferSize ? p + kBufferSize : end - 1;
    int values[kMaxValues + 1];
    int count = 0;   // values completed by a ";"
    for (const auto* q = p + 1;;) {
        // One field: its digits, then a ";" or the final letter. Up to nine
        // digits fit without saturating on the way; longer numbers, like
        // anything unusual, go to the general path, which reads them alike.
        const auto* const from = q;
        unsigned n = 0;
        for (unsigned d; q <= last && (d = *q - unsigned{'0'}) < 10; ++q) n = n * 10 + d;
        if (q > last || q - from > 9) return nullptr;   // unfinished, too long or a long number
        const int value = static_cast<int>(std::min(n, unsigned{kNumberLimit}));
        const unsigned char b = *q++;
        if (b == ';') {
            if (count == kMaxValues) return nullptr;
            values[count++] = value;
            continue;
        }
        if (!is_letter(b)) return nullptr;
        // A last field is one when it has a digit or a ";" stands before
        // it... except that an empty field after the last ";" counts for
        // the colours only when something follows it, which nothing does.
        const bool digits = q - 1 > from;
        if (count == kMaxValues && digits) return nullptr;
        values[count] = value;   // read only when it is a field (the slot past 16 is spare)
        // The first value straight from the register when it is the only one.
        if (!act_on_csi(b, count == 0 ? value : values[0], values, count + (digits ? 1 : 0), count))
            return nullptr;
        return q;
    }
}

[[gnu::always_inline]] inline bool AnsiRenderer::act_on_csi(unsigned char final_letter, int first,
                                                            const int* values, int fields, int semicolons) {
    if (final_letter == 'm') {   // the most common by far, and the only one that needs no cursor
        int fg = fg_;
        int bg = bg_;
        if (fields > 0) apply_rendition(first, fg, bg);
        for (int i = 1; i < fields; ++i) apply_rendition(values[i], fg, bg);
        fg_ = fg;
        bg_ = bg;
        apply_colour();
        return true;
    }
    if (const unsigned move = final_letter - 'A'; move < 4) {
        // Up, down, forward, back by at least one, each stopped at its edge.
        // Only the coordinate that changes is read and written.
        const int n = std::max(first, 1);
        if (move < 2) {
            const int row = screen_.cursor().row;
            screen_.place_cursor_row(move == 0 ? std::max(row - n, 1) : std::min(row + n, kLastRow));
        } else {
            const int col = screen_.cursor().col;
            screen_.place_cursor_col(move == 2 ? std::min(col + n, kCols) : std::max(col - n, 1));
        }
        return true;
    }
    // The others as plain tests in the order of how often they come.
    if (final_letter == 'H' || final_letter == 'F') {
        const int to_col = semicolons > 0 ? (fields > 1 ? values[1] : 0) : 1;
        screen_.place_cursor(std::clamp(first, 1, kLastRow), std::clamp(to_col, 1, kCols));
        return true;
    }
    if (final_letter == 'K') {
        erase_to_line_end();
        return true;
    }
    if (final_letter == 's') {
        saved_ = screen_.cursor().row * kSavedRow + screen_.cursor().col;
        return true;
    }
    if (final_letter == 'u') {
        if (saved_ != 0) screen_.place_cursor(saved_ / kSavedRow, saved_ % kSavedRow);
        return true;
    }
    if (final_letter == 'J' || final_letter == 'h' || final_letter == 'l') {
        dispatch(final_letter, {});   // their numbers change nothing
        return true;
    }
    return false;   // the general path knows the rest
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
    case 's': saved_ = row * kSavedRow + col; break;   // save position
    case 'u':                                          // restore, unclamped
        if (saved_ != 0) screen_.place_cursor(saved_ / kSavedRow, saved_ % kSavedRow);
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

/// One rendition value's effect: f = (f AND fg_and) OR fg_or, the same for b.
struct Rendition {
    std::uint8_t fg_and = 31, fg_or = 0, bg_and = 7, bg_or = 0;   // default: no change
};

constexpr int kRenditionValues = 48;
constexpr std::array<Rendition, kRenditionValues> kRenditions = [] {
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
    return t;
}();

}   // namespace

void AnsiRenderer::apply_rendition(int v, int& fg, int& bg) {
    if (static_cast<unsigned>(v) >= kRenditionValues) return;   // others: ignored
    const Rendition& r = kRenditions[static_cast<std::size_t>(v)];
    fg = (fg & r.fg_and) | r.fg_or;
    bg = (bg & r.bg_and) | r.bg_or;
}

void AnsiRenderer::select_rendition(const char* p, const char* end) {
    while (p < end) {   // no parameters at all: nothing changes
        int v = 0;
        p = read_number(p, end, v);
        apply_rendition(v, fg_, bg_);
        p = after_semicolon(p, end);
        if (!p) break;
    }
    apply_colour();
}

void AnsiRenderer::apply_colour() { screen_.set_attr(attr_of(fg_, bg_)); }

void GapPuts(Console& con, std::string_view text) { con.renderer.feed(text); }

}   // namespace nimbrel
