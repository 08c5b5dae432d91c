#include "console/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/ascii.h"
#include "console/scan.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEsc = 27;
constexpr int kLastRow = 23;          // sequences never address rows 24 and 25
constexpr int kNumberLimit = 99999;   // numbers saturate here; every use clamps far below

std::string_view view(const unsigned char* from, const unsigned char* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

constexpr bool is_digit(unsigned char b) { return ascii::is_digit(static_cast<char>(b)); }
constexpr bool is_letter(unsigned char b) { return ascii::is_letter(static_cast<char>(b)); }
/// Whether b ends a sequence's buffer: a letter, or a control or blank (which abandons it).
constexpr bool ends_sequence(unsigned char b) { return is_letter(b) || b <= ' '; }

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
    // The cursor, the colour and whether a sequence is being gathered are
    // kept in locals for the call, and handed back at its end.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    Screen& screen = screen_;
    Screen::Place at = screen.place();
    std::uint8_t colour = colour_;
    bool in_sequence = in_sequence_;
    for (;;) {
        if (in_sequence) {
            // A sequence split across calls or with a CR inside: gathered
            // in the buffer, byte by byte, until it ends.
            const auto [after, ending] = gather(p, end);
            p = after;
            if (ending < 0) break;   // it goes on in the next call
            in_sequence = false;
            const auto* const buffer_end = buffer_ + length_;
            if (is_letter(static_cast<unsigned char>(ending))) {
                Parameters parameters;
                read_parameters(std::min<const unsigned char*>(buffer_ + 1, buffer_end), buffer_end,
                                parameters);
                dispatch(static_cast<unsigned char>(ending), parameters, buffer_, buffer_end, at, colour);
            } else {
                at = screen.draw(at, view(buffer_, buffer_end));   // abandoned: its buffer shows as text
            }
        }
        while (p < end) {
            // Plain text up to the next CR, LF or ESC, drawn as one run; a
            // sequence often follows another at once.
            if (*p != kEsc) {
                const auto* const stop = scan::first_of<kEsc, '\r', '\n'>(p, end);
                at = screen.draw(at, view(p, stop));
                p = stop;
                if (p == end) break;
                ++p;
                if (*stop == '\n') at = screen.new_line(at);
                if (*stop != kEsc) continue;   // a CR is skipped
            } else {
                ++p;
            }
            // A sequence. It arrives whole as a rule: read where it lies
            // when a letter ends it within the buffer's size (it may come
            // as the 42nd byte). The byte after the ESC ("[" as a rule) is
            // no parameter.
            if (p < end && (*p == '[' || !ends_sequence(*p))) {
                const auto* const limit = end - p > kBufferSize ? p + kBufferSize : end;
                Parameters parameters;
                const auto* const q = read_parameters(p + 1, limit, parameters);
                if (q < end && is_letter(*q)) {
                    dispatch(*q, parameters, p, q, at, colour);
                    p = q + 1;
                    continue;
                }
            }
            // Unfinished, a control or blank inside, too long, or a letter at once.
            in_sequence = true;
            length_ = 0;
            break;
        }
        if (!in_sequence) break;
    }
    screen.set_cursor(at);
    colour_ = colour;
    in_sequence_ = in_sequence;
}

inline const unsigned char* AnsiRenderer::read_parameters(const unsigned char* p, const unsigned char* end,
                                                          Parameters& out) {
    // Each field: an optional sign, digits (saturating), then anything up
    // to the ";" that ends it, which is ignored.
    int count = 0;
    while (p < end && (is_digit(*p) || !ends_sequence(*p))) {   // a field that holds a byte
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        int n = 0;
        if (end - p >= 2) {   // one or two digits, the usual, without a test of how many
            const unsigned first = p[0] - unsigned{'0'}, second = p[1] - unsigned{'0'};
            if (first < 10) {
                const bool two = second < 10;
                n = static_cast<int>(two ? first * 10 + second : first);
                p += two ? 2 : 1;
            }
        }
        for (unsigned d; p < end && (d = *p - unsigned{'0'}) < 10; ++p)
            n = std::min(n * 10 + static_cast<int>(d), kNumberLimit);
        out.values[count++] = negative ? -n : n;
        while (p < end && *p != ';') {   // the rest of the field
            if (ends_sequence(*p)) {
                out.count = count;
                return p;
            }
            ++p;
        }
        if (p == end) break;
        ++p;
    }
    out.count = count;
    return p;
}

AnsiRenderer::Gathered AnsiRenderer::gather(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char b = *p++;
        if (b == '\r') continue;   // neither kept nor an end
        // A letter ends the sequence; a control or blank, or a 42nd byte,
        // abandons it.
        if (ends_sequence(b) || length_ == kBufferSize) return {p, b};
        buffer_[length_++] = b;
    }
    return {p, -1};
}

[[gnu::always_inline]] inline void AnsiRenderer::dispatch(unsigned char final_letter,
                                                          const Parameters& parameters,
                                                          const unsigned char* buffer,
                                                          const unsigned char* end, Screen::Place& at,
                                                          std::uint8_t& colour) {
    // Positions go through the screen's one clamp: a move past an edge of
    // the screen stops there.
    Screen& screen = screen_;
    const int row = at.row();
    const int col = at.col();
    const int count = std::max(parameters[0], 1);   // of a cursor movement: at least 1
    switch (final_letter) {
    case 'A':   // CUU, cursor up: not above row 1
        at = screen.place(row - count, col);
        break;
    case 'B':   // CUD, cursor down: not below row 23, from rows 24 and 25 too
        at = screen.place(std::min(row + count, kLastRow), col);
        break;
    case 'C':   // CUF, cursor forward: not beyond column 80
        at = screen.place(row, col + count);
        break;
    case 'D':   // CUB, cursor back: not before column 1
        at = screen.place(row, col - count);
        break;
    case 'H':   // CUP, cursor position: the row limited to 1-23, the column to 1-80
    case 'F':   // (F places the cursor too; f does not)
        at = screen.place(std::min(parameters[0], kLastRow), parameters.count > 1 ? parameters[1] : 1);
        break;
    case 'J':   // ED, erase in display: rows 1-23, whatever the parameters; cursor home
        screen.clear_rows(1, kLastRow);
        at = screen.place(1, 1);
        break;
    case 'K':   // EL, erase to the line's end: blanks drawn through column 80, then the cursor back
        // On the print area's bottom row the blank in column 80 wraps and scrolls, as any glyph.
        screen.draw(at, {kBlanks.data(), static_cast<std::size_t>(kCols + 1 - col)});
        at = screen.place(row, col);
        break;
    case 'm':   // SGR, select graphic rendition: each value in turn; none at all changes nothing
        for (int i = 0; i < parameters.count; ++i) {
            if (static_cast<unsigned>(parameters[i]) >= kRenditions.size()) continue;   // others: ignored
            const AttrMasks& r = kRenditions[static_cast<std::size_t>(parameters[i])];
            colour = static_cast<std::uint8_t>((colour & r.keep) | r.set);
        }
        screen.set_attr(Attr{colour});
        break;
    case 's':   // SCOSC, save the cursor position
        saved_row_ = row;
        saved_col_ = col;
        break;
    case 'u':   // SCORC, restore it, when one was saved (it stays saved)
        if (saved_row_ != 0) at = screen.place(saved_row_, saved_col_);
        break;
    case 'h':   // SM and RM, set and reset a mode: consumed
    case 'l': break;
    default:   // any other letter: the buffer shows as text, the ESC and the letter do not
        at = screen.draw(at, view(buffer, end));
        break;
    }
}

int AnsiRenderer::foreground() const { return (colour_ & 15) | ((colour_ & 128) ? 16 : 0); }

int AnsiRenderer::background() const { return (colour_ >> 4) & 7; }

}   // namespace nimbrel
