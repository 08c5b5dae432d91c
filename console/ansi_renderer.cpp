#include "console/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/scan.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEsc = 27;
constexpr int kLastRow = 23;          // sequences never address rows 24 and 25
constexpr int kNumberLimit = 99999;   // numbers saturate here; every use clamps far below

using scan::is_letter;

std::string_view view(const unsigned char* from, const unsigned char* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

/// Reads an optionally signed decimal number at p; 0 when there is none.
/// Stops at the first byte that cannot continue it; saturates. Returns
/// where reading stopped.
const unsigned char* read_number(const unsigned char* p, const unsigned char* end, int& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int n = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) n = std::min(n * 10 + (*p - '0'), kNumberLimit);
    value = negative ? -n : n;
    return p;
}

/// Just behind the first ";" from p on, or nullptr when there is none.
const unsigned char* after_semicolon(const unsigned char* p, const unsigned char* end) {
    for (; p < end; ++p)
        if (*p == ';') return p + 1;
    return nullptr;
}

/// The count of a cursor movement: the number at the start of the
/// parameters (0 when there is none), at least 1.
int count_of(const unsigned char* params, const unsigned char* end) {
    int n = 0;
    read_number(params, end, n);
    return std::max(n, 1);
}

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

/// What an erase to the line's end draws: up to a row of blanks.
constexpr auto kBlanks = [] {
    std::array<char, kCols> b{};
    b.fill(' ');
    return b;
}();

}   // namespace

void AnsiRenderer::feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    if (in_sequence_) p = gather(p, end);
    while (p < end) {
        // Plain text up to the next CR, LF or ESC, drawn as one run.
        const auto* const stop = scan::first_of<kEsc, '\r', '\n'>(p, end);
        screen_.put_run(view(p, stop));
        if (stop == end) return;
        p = stop + 1;
        if (*stop == kEsc)
            p = take_sequence(p, end);
        else if (*stop == '\n')
            screen_.new_line();   // a CR is skipped
    }
}

const unsigned char* AnsiRenderer::take_sequence(const unsigned char* p, const unsigned char* end) {
    // Sequences arrive whole as a rule: read where they lie, when a letter
    // ends them within the buffer's size (it may come as the 42nd byte).
    const auto* const limit = end - p > kBufferSize ? p + kBufferSize : end;
    const auto* const q = scan::first_control_or_letter(p, limit);
    if (q < end && is_letter(*q)) {
        dispatch(*q, p, q);
        return q + 1;
    }
    // Unfinished, with a control or blank inside, or too long: byte by byte.
    in_sequence_ = true;
    length_ = 0;
    return gather(p, end);
}

const unsigned char* AnsiRenderer::gather(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char b = *p++;
        if (is_letter(b)) {
            in_sequence_ = false;
            dispatch(b, buffer_, buffer_ + length_);
            return p;
        }
        if (b == '\r') continue;   // neither kept nor an end
        if (scan::is_control_or_blank(b) || length_ == kBufferSize) {
            abandon();   // the byte itself is lost
            return p;
        }
        buffer_[length_++] = b;
    }
    return p;
}

void AnsiRenderer::abandon() {
    in_sequence_ = false;
    screen_.put_run(view(buffer_, buffer_ + length_));
}

void AnsiRenderer::dispatch(unsigned char final_letter, const unsigned char* buffer, const unsigned char* end) {
    // The parameters: the buffer without its first byte (the "[").
    const unsigned char* const params = buffer == end ? end : buffer + 1;
    // Positions go through the screen's one setter, which keeps them on the
    // screen: a move past its edge stops there.
    const Cursor at = screen_.cursor();
    switch (final_letter) {
    case 'A':   // CUU, cursor up: not above row 1
        screen_.set_cursor(at.row - count_of(params, end), at.col);
        break;
    case 'B':   // CUD, cursor down: not below row 23, from rows 24 and 25 too
        screen_.set_cursor(std::min(at.row + count_of(params, end), kLastRow), at.col);
        break;
    case 'C':   // CUF, cursor forward: not beyond column 80
        screen_.set_cursor(at.row, at.col + count_of(params, end));
        break;
    case 'D':   // CUB, cursor back: not before column 1
        screen_.set_cursor(at.row, at.col - count_of(params, end));
        break;
    case 'H':     // CUP, cursor position: the row limited to 1-23, the column to 1-80
    case 'F': {   // (F places the cursor too; f does not)
        int row = 0, col = 1;
        if (const auto* const rest = after_semicolon(read_number(params, end, row), end)) read_number(rest, end, col);
        screen_.set_cursor(std::min(row, kLastRow), col);
        break;
    }
    case 'J':   // ED, erase in display: rows 1-23, whatever the parameters; cursor home
        screen_.clear_rows(1, kLastRow);
        screen_.set_cursor(1, 1);
        break;
    case 'K':   // EL, erase to the line's end: blanks drawn through column 80, then the cursor back
        // On the print area's bottom row the blank in column 80 wraps and scrolls, as any glyph.
        screen_.put_run({kBlanks.data(), static_cast<std::size_t>(kCols + 1 - at.col)});
        screen_.set_cursor(at.row, at.col);
        break;
    case 'm':   // SGR, select graphic rendition
        select_rendition(params, end);
        break;
    case 's':   // SCOSC, save the cursor position
        saved_row_ = at.row;
        saved_col_ = at.col;
        break;
    case 'u':   // SCORC, restore it, when one was saved (it stays saved)
        if (saved_row_ != 0) screen_.set_cursor(saved_row_, saved_col_);
        break;
    case 'h':   // SM and RM, set and reset a mode: consumed
    case 'l': break;
    default:   // any other letter: the buffer shows as text, the ESC and the letter do not
        screen_.put_run(view(buffer, end));
        break;
    }
}

void AnsiRenderer::select_rendition(const unsigned char* p, const unsigned char* end) {
    while (p < end) {   // no parameters at all: nothing changes
        int v = 0;
        p = read_number(p, end, v);
        if (static_cast<unsigned>(v) < kRenditions.size()) {   // others: ignored
            const AttrMasks& r = kRenditions[static_cast<std::size_t>(v)];
            colour_ = static_cast<std::uint8_t>((colour_ & r.keep) | r.set);
        }
        p = after_semicolon(p, end);
        if (!p) break;
    }
    screen_.set_attr(Attr{colour_});
}

int AnsiRenderer::foreground() const { return (colour_ & 15) | ((colour_ & 128) ? 16 : 0); }

int AnsiRenderer::background() const { return (colour_ >> 4) & 7; }

}   // namespace nimbrel
