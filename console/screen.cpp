#include "console/screen.h"

#include <algorithm>
#include <utility>

#include "console/cp437.h"

namespace nimbrel {

void Screen::set_print_area(int first, int last) {
    top_ = std::clamp(first, 1, kRows);
    // Clamped against the new top_, so the area has at least one row: (10, 5) gives 10 to 10.
    // scroll_up needs this, as bottom_ - top_ becomes an unsigned length.
    bottom_ = std::clamp(last, top_, kRows);
}

void Screen::scroll_up() {
    // The top row's storage becomes the new bottom row.
    std::rotate(slot_.begin() + (top_ - 1), slot_.begin() + top_, slot_.begin() + bottom_);
    std::fill_n(row_cells(bottom_), kCols, Cell{' ', attr_});
}

void Screen::copy_rows_out() const {
    for (std::size_t r = 0; r < kRows; ++r)
        std::copy_n(rows_.data() + kCols * slot_[r], kCols, grid_.cells.data() + kCols * r);
}

void Screen::line_feed() {
    cursor_home_ = false;
    set_cursor(next_row(place()));
}

void Screen::keep_line_output(const unsigned char* p, std::size_t count) {
    const std::size_t from = line_output_.size();
    line_output_.append(reinterpret_cast<const char*>(p), count);
    // Only the bytes just appended are scanned.
    std::replace(line_output_.begin() + static_cast<std::ptrdiff_t>(from), line_output_.end(), '\0', ' ');
}

Screen::Place Screen::draw_wrapping(Place at, const unsigned char* p, std::size_t count) {
    for (;;) {
        // The piece that fits on the row; a glyph in column 80 wraps.
        const std::size_t room = static_cast<std::size_t>(kCols - at.col_ + 1);
        const std::size_t n = count < room ? count : room;
        put_cells(row_cells(at.row_) + (at.col_ - 1), p, n, attr_);
        if (n < room) return {at.row_, at.col_ + static_cast<int>(n)};
        at = next_row({at.row_, 1});
        p += n;
        count -= n;
        if (count == 0) return at;
    }
}

void Screen::print(std::string_view bytes) {
    if (!bytes.empty()) cursor_home_ = false;
    for (unsigned char b : bytes) {
        switch (b) {
        case '\r':
            grid_.cursor.col = 1;
            if (line_mode_ && keep_line_output_) line_output_ += '\r';
            break;
        case '\n':
            set_cursor(next_row(place()));
            if (line_mode_ && keep_line_output_) line_output_ += '\n';
            break;
        case '\a':
            ++bells_;
            if (line_mode_ && keep_line_output_) line_output_ += '\a';
            break;
        default: put(b); break;
        }
    }
}

void Screen::clear_rows(int first, int last) {
    end_line_mode();
    first = std::clamp(first, 1, kRows);
    last = std::clamp(last, 1, kRows);
    for (int r = first; r <= last; ++r) std::fill_n(row_cells(r), kCols, Cell{});
}

void Screen::fill_blanks(int row, int from_col, int count) {
    if (row < 1 || row > kRows) return;
    from_col = std::clamp(from_col, 1, kCols);
    count = std::clamp(count, 0, kCols - from_col + 1);
    std::fill_n(row_cells(row) + (from_col - 1), count, Cell{' ', attr_});
}

std::string Screen::dump() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Per cell, up to three UTF-8 bytes for the glyph and two hex digits.
    out.reserve(kRows * kCols * 5 + 64);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) cp437::append_glyph(out, cell(r, c).ch);
        out += '\n';
    }
    out += '\n';
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            std::uint8_t a = cell(r, c).attr.bits;
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += '\n';
    }
    const Cursor cur = shown_cursor();
    out += "cursor " + std::to_string(cur.row) + " " + std::to_string(cur.col) +
           (cur.visible ? " visible\n" : " hidden\n");
    return out;
}

}   // namespace nimbrel
