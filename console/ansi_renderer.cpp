#include "console/ansi_renderer.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEsc = 27;
constexpr int kLastRow = 23;          // sequences never address rows 24 and 25
constexpr int kNumberLimit = 99999;   // numbers saturate here; every use clamps far below

constexpr bool is_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

/// Reads an optionally signed decimal number at the start of s; 0 when none.
/// Stops at the first byte that cannot continue it; saturates.
int leading_number(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = std::min(n * 10 + (s[i] - '0'), kNumberLimit);
    return negative ? -n : n;
}

/// The text behind the first ";", or nothing when there is none.
bool after_semicolon(std::string_view s, std::string_view& rest) {
    std::size_t k = s.find(';');
    if (k == std::string_view::npos) return false;
    rest = s.substr(k + 1);
    return true;
}

// Bytes that leave the plain-text run: CR, LF and ESC.
struct RunStops {
    bool stop[256]{};
    constexpr RunStops() { stop['\r'] = stop['\n'] = stop[kEsc] = true; }
};
constexpr RunStops kRunStops{};

}  // namespace

void AnsiRenderer::feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (in_sequence_) {
            unsigned char b = *p++;
            if (b != '\r') sequence_byte(b);   // a CR neither shows nor ends a sequence
            continue;
        }
        // Plain text: draw the run up to the next CR, LF or ESC in one go.
        const auto* run = p;
        while (p < end && !kRunStops.stop[*p]) ++p;
        if (p != run) screen_.put_run({reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)});
        if (p == end) break;
        switch (*p++) {
        case '\r': break;                                  // skipped
        case '\n': screen_.new_line(); break;              // column 1 of the next row
        default: in_sequence_ = true; length_ = 0; break;  // ESC
        }
    }
}

void AnsiRenderer::sequence_byte(unsigned char b) {
    if (is_letter(b)) {
        dispatch(b);
        in_sequence_ = false;
        length_ = 0;
    } else if (b <= ' ' || length_ == kBufferSize) {
        abandon();                                         // the byte itself is lost
    } else {
        params_[length_++] = static_cast<char>(b);
    }
}

void AnsiRenderer::abandon() {
    in_sequence_ = false;
    screen_.put_run({params_, static_cast<std::size_t>(length_)});
    length_ = 0;
}

std::string_view AnsiRenderer::parameters() const {
    if (length_ == 0) return {};
    return {params_ + 1, static_cast<std::size_t>(length_ - 1)};
}

void AnsiRenderer::dispatch(unsigned char final_letter) {
    const std::string_view params = parameters();
    const Cursor at = screen_.cursor();
    const int n = std::max(leading_number(params), 1);
    switch (final_letter) {
    case 'A': move_to(std::max(at.row - n, 1), at.col); break;          // cursor up
    case 'B': move_to(std::min(at.row + n, kLastRow), at.col); break;   // cursor down, to 23 at most
    case 'C': move_to(at.row, std::min(at.col + n, kCols)); break;      // cursor forward
    case 'D': move_to(at.row, std::max(at.col - n, 1)); break;          // cursor back
    case 'H':
    case 'F': {                                                         // cursor position
        std::string_view rest;
        const int row = leading_number(params);
        const int col = after_semicolon(params, rest) ? leading_number(rest) : 1;
        move_to(std::clamp(row, 1, kLastRow), std::clamp(col, 1, kCols));
        break;
    }
    case 's': saved_row_ = at.row; saved_col_ = at.col; break;         // save position
    case 'u':                                                           // restore, unclamped
        if (saved_row_ != 0) move_to(saved_row_, saved_col_);
        break;
    case 'J':                                                           // clear rows 1-23, any parameters
        screen_.clear_rows(1, kLastRow);
        move_to(1, 1);
        break;
    case 'K': erase_to_line_end(); break;
    case 'h':
    case 'l': break;                                                    // modes: consumed
    case 'm': select_rendition(params); break;
    default:                                                            // unknown: its text shows
        screen_.put_run({params_, static_cast<std::size_t>(length_)});
        break;
    }
}

void AnsiRenderer::erase_to_line_end() {
    // Blanks drawn like any glyph: on the print area's bottom row the one in
    // column 80 wraps and scrolls. The cursor then goes back where it was.
    static constexpr char kBlanks[kCols] = {
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    };
    const Cursor at = screen_.cursor();
    screen_.put_run({kBlanks, static_cast<std::size_t>(kCols + 1 - at.col)});
    move_to(at.row, at.col);
}

void AnsiRenderer::select_rendition(std::string_view params) {
    // PC colour order of the ANSI colours 0-7 (black red green yellow blue magenta cyan white).
    static constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    bool more = !params.empty();
    while (more) {
        const int v = leading_number(params);
        switch (v) {
        case 0: fg_ = 7; bg_ = 0; break;
        case 1: fg_ |= 8; break;
        case 2: fg_ &= 23; break;
        case 5: fg_ |= 16; break;
        case 7: fg_ = 0; bg_ = 7; break;    // fixed black on grey, not a swap
        case 8: fg_ = 0; bg_ = 0; break;
        case 37: fg_ |= 7; break;
        default:
            if (v >= 30 && v <= 36) fg_ = (fg_ & 24) | kPcColour[v - 30];
            else if (v >= 40 && v <= 47) bg_ = kPcColour[v - 40];
            break;
        }
        more = after_semicolon(params, params) && !params.empty();
    }
    apply_colour();
}

void AnsiRenderer::apply_colour() {
    const int bits = bg_ * 16 + (fg_ & 15) + ((fg_ & 16) ? 128 : 0);
    screen_.set_attr(Attr{static_cast<std::uint8_t>(bits)});
}

void GapPuts(Console& con, std::string_view text) { con.renderer.feed(text); }

}  // namespace nimbrel
