#pragma once
/// The local session screen: a framed panel of four labelled panes (Status,
/// Command, Modem, Message) on rows 1 to 16, a cancel bar on row 13, and the
/// capture window, whose blue lines on rows 17 and 24 frame the scrolling
/// print area of rows 18 to 23 where the service's text passes by.
///
/// Every message of the dialer and the online session goes into a pane:
/// PutCursor to (row, 20), blanks to clear what stood there, PutCursor again,
/// then the text through ShowText, whose leading colour code sets its colour.
///
///   Status  (5, 20)   progress of the dialer and of the exchange
///   Command (7, 20)   the text last sent to the modem, in bright green
///   Modem   (9, 20)   the modem's last result, the ringing dots
///   Message (11, 20)  modem state, the countdowns, the ESC message
///   (11, 37)          the countdown between dial attempts
///   (13, 31)          the cancel bar while a modem answer is awaited
#include <string>
#include <string_view>

#include "control/run_state.h"

namespace nimbrel {

/// The panel: 16 rows of 79 columns joined by CR LF, starting with
/// "ESC[1;1H" (CP437 text with ANSI colours, no colour codes).
const std::string& SessionPanelText();
/// The capture window's frame, drawn from row 17, column 1.
const std::string& CaptureWindowText();

/// Hides the cursor at (1, 1), clears rows 1 to 23 and shows the panel.
void drawscreen(Run& run);

/// Moves the local cursor to (row, col) (a 0 counts as 1); unless local mode
/// is on, also sends "ESC[row;colH" to the modem. Does nothing with colour
/// mode off.
void PutCursor(Run& run, int row, int col);

/// Shows count blanks at (row, col) through ShowText (in the colour left by
/// the text before them).
void BlankPane(Run& run, int row, int col, int count);
/// Shows text through ShowText at (row, col), without a line break.
void ShowAt(Run& run, int row, int col, std::string_view text);
/// Writes a pane: count blanks at (row, col), then text at (row, col).
void WritePane(Run& run, int row, int col, int count, std::string_view text);

/// Draws the capture window frame at (17, 1) (line-break flag 0, so the
/// panel does not scroll).
void DrawCaptureWindow(Run& run);

/// A number written out: its decimal digits with one leading blank, or a
/// minus sign in its place when negative (" 9600", "-3").
std::string written_out(long long n);

}   // namespace nimbrel
