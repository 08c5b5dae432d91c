#pragma once
/// The local session screen: a framed panel of four labelled panes (Status,
/// Command, Modem, Message) on rows 1 to 16, a cancel bar on row 13, and the
/// capture window, whose blue lines on rows 17 and 24 frame the scrolling
/// print area of rows 18 to 23 where the service's text passes by.
///
/// Every message of the dialer and the online session goes into a pane:
/// PutCursor to the pane, blanks to clear what stood there, PutCursor again,
/// then the text through ShowText, whose leading colour code sets its colour.
#include <string>
#include <string_view>

#include "connection/line.h"

namespace nimbrel {

/// Where a text of the session screen starts.
struct ScreenAt {
    int row;
    int col;
};
inline constexpr ScreenAt kStatusPane{5, 20};         // progress of the dialer and of the exchange
inline constexpr ScreenAt kCommandPane{7, 20};        // the text last sent to the modem, in bright green
inline constexpr ScreenAt kModemPane{9, 20};          // the modem's last result, the ringing dots
inline constexpr ScreenAt kMessagePane{11, 20};       // modem state, the countdowns, the ESC message
inline constexpr ScreenAt kRedialCountdown{11, 37};   // the countdown between dial attempts
inline constexpr ScreenAt kCancelBar{13, 31};         // while a modem answer is awaited
inline constexpr ScreenAt kCaptureFrame{17, 1};       // the capture window's frame
/// The capture window's print area, between its frame lines.
inline constexpr int kCaptureTop = 18;
inline constexpr int kCaptureBottom = 23;
/// The print area the panes are written in (the whole screen but the status row).
inline constexpr int kPanelTop = 1;
inline constexpr int kPanelBottom = 24;

/// The panel: 16 rows of 79 columns joined by CR LF, starting with
/// "ESC[1;1H" (CP437 text with ANSI colours, no colour codes).
const std::string& SessionPanelText();
/// The capture window's frame, drawn from row 17, column 1.
const std::string& CaptureWindowText();

/// Hides the cursor at (1, 1), clears rows 1 to 23 and shows the panel.
void drawscreen(Line& line);

/// Moves the cursor to (row, col) (a 0 counts as 1). Nothing goes to the
/// modem: the console is the sysop's own, never the caller's.
void PutCursor(Line& line, int row, int col);
inline void PutCursor(Line& line, ScreenAt at) { PutCursor(line, at.row, at.col); }

/// Shows count blanks at a pane through ShowText (in the colour left by the
/// text before them).
void BlankPane(Line& line, ScreenAt at, int count);
/// Shows text through ShowText at a pane, without a line break.
void ShowAt(Line& line, ScreenAt at, std::string_view text);
/// Writes a pane: count blanks, then text, both from the pane's start.
void WritePane(Line& line, ScreenAt at, int count, std::string_view text);

/// Draws the capture window frame at (17, 1) (line-break flag 0, so the
/// panel does not scroll).
void DrawCaptureWindow(Line& line);

/// A number written out: its decimal digits with one leading blank, or a
/// minus sign in its place when negative (" 9600", "-3").
std::string written_out(long long n);

}   // namespace nimbrel
