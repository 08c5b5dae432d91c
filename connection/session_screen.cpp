#include "connection/session_screen.h"

#include <string>

#include "console/console.h"
#include "console/cp437.h"

namespace nimbrel {

namespace {

constexpr auto kShade = u8"░"_cp437;
constexpr auto kLowerHalf = u8"▄"_cp437;
constexpr auto kRule = u8"─"_cp437;

// Columns 1-6 of the framed rows: yellow shade, a grey blank, the frame's
// left edge. Columns 72-79: the right edge, a grey blank, the dark shadow,
// yellow shade. The shade before the left edge keeps the yellow that the
// row before ended in.
constexpr auto kLeftEdge = u8"░░░░\x1b[0;33;47m \x1b[0;1;30;47m▌"_cp437;
constexpr auto kRightEdge = u8"\x1b[0;1;30;47m▐ \x1b[0;1;30m░░\x1b[0;33m░░░░"_cp437;

constexpr std::string_view kTitle = " Quorvax Nimbrel";
constexpr int kInnerWidth = 65;   // columns 7 to 71

// The inside must fill exactly kInnerWidth columns, because the right edge is simply appended: 6 +
// 65 + 8 makes 79.
std::string framed(std::string_view inside) {
    return std::string{kLeftEdge} + std::string{inside} + std::string{kRightEdge};
}

// A pane row: the label on green in columns 9-17; the cursor-forward codes
// leave columns 7-8 and 18-71 as the cleared screen left them.
std::string pane_row(std::string_view label) {
    // The label must be 8 characters long: 2 skipped, 1 + 8 green and 54 skipped columns add up to
    // 65.
    return framed("\x1b[2C\x1b[0;1;30;42m \x1b[0;1;42m" + std::string{label} + "\x1b[54C");
}

std::string rule_row() { return framed("\x1b[0;33m" + repeat(kRule, kInnerWidth)); }

std::string build_panel() {
    const std::string rows[16] = {
        "\x1b[0;33m" + repeat(kShade, 79),
        u8"░░░░\x1b[0;33;47m \x1b[0;1;30;47m"_cp437.str() + repeat(kLowerHalf, 67) +
            u8" \x1b[0;33m░░░░░░"_cp437.str(),
        framed("\x1b[0;1;44m" + std::string{kTitle} + std::string(kInnerWidth - kTitle.size(), ' ')),
        rule_row(),
        pane_row("Status  "),
        rule_row(),
        pane_row("Command "),
        rule_row(),
        pane_row("Modem   "),
        rule_row(),
        pane_row("Message "),
        rule_row(),
        framed("\x1b[0;1;30;44m" + std::string(kInnerWidth, ' ')),   // the cancel bar
        repeat(kShade, 4) + "\x1b[0;1;30;47m" + repeat(kLowerHalf, 69) +
            u8"\x1b[0;1;30m░░\x1b[0;33m░░░░"_cp437.str(),
        repeat(kShade, 7) + "\x1b[0;1;30m" + repeat(kShade, 68) + "\x1b[0;33m" + repeat(kShade, 4),
        repeat(kShade, 79),
    };
    std::string text = "\x1b[1;1H";
    // CR LF goes between rows only; one after the last row would take the cursor down to row 17.
    for (int i = 0; i < 16; ++i) {
        if (i > 0) text += "\r\n";
        text += rows[i];
    }
    return text;
}

std::string build_capture_window() {
    const std::string line = "\x1b[0;1;44m" + repeat(kRule, 79);
    // Seven line breaks lead from the upper line on row 17 to the lower one on row 24, which sets
    // its own colours again after the black.
    return line + "\x1b[40m" + repeat("\r\n", 7) + line + "\x1b[0m";
}

}   // namespace

const std::string& SessionPanelText() {
    static const std::string text = build_panel();
    return text;
}

const std::string& CaptureWindowText() {
    static const std::string text = build_capture_window();
    return text;
}

std::string written_out(long long n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

void PutCursor(Line& line, int row, int col) {
    if (row == 0) row = 1;
    if (col == 0) col = 1;
    line.con.screen.set_cursor(row, col);
}

void BlankPane(Line& line, ScreenAt at, int count) {
    PutCursor(line, at);
    // A negative count must not get here: the cast would turn it into a huge length.
    ShowText(line.con, std::string(static_cast<std::size_t>(count), ' '), 0);
}

void ShowAt(Line& line, ScreenAt at, std::string_view text) {
    PutCursor(line, at);
    ShowText(line.con, text, 0);
}

void WritePane(Line& line, ScreenAt at, int count, std::string_view text) {
    // The text is not cut to count, so count has to cover the longest text the pane may hold.
    BlankPane(line, at, count);
    ShowAt(line, at, text);
}

void drawscreen(Line& line) {
    line.routine_name = "drawscreen";
    PutCursor(line, 1, 1);
    line.con.screen.set_cursor_visible(false);
    ClearScreen(line.con);
    ShowText(line.con, SessionPanelText(), 0);
}

void DrawCaptureWindow(Line& line) {
    PutCursor(line, kCaptureFrame);
    ShowText(line.con, CaptureWindowText(), 0);
}

}   // namespace nimbrel
