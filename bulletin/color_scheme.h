#pragma once
/// The colour scheme of the ANSI bulletin, its file COLORS.DAT and the style
/// tables the colour and style editor chooses from.
///
/// COLORS.DAT lies in the NIMBRL folder (IniDir + "NIMBRL\COLORS.DAT"): exactly 13 lines in the
/// order of the fields below, each the field's bytes verbatim (raw ESC bytes
/// included), ended by CR LF; nothing is trimmed, so "NO " keeps its blank.
/// Extra lines after the thirteenth are ignored. Nothing is validated: a
/// hand-edited file that breaks the invariants gives broken bulletins (an
/// empty line_char, or a box_top / box_bottom of fewer than two characters,
/// sends the bulletin writer down its error path).
#include <array>
#include <string>
#include <string_view>

#include "bulletin/job.h"
#include "console/cp437.h"

namespace nimbrel {

/// Thirteen texts, in the order of COLORS.DAT, plus the derived title box.
/// Colour fields are complete ANSI SGR sequences; line_char and bullet_char
/// one character; the box fields three characters each.
struct ColorScheme {
    std::string line_char;           //  1 LineChar: the rule lines' character
    std::string line_color;          //  2 LineColor
    std::string bullet_char;         //  3 BulletChar: opens a bullet paragraph
    std::string bullet_color;        //  4 BulletColor
    std::string bullet_text_color;   //  5 BulletTextColor: a bullet paragraph's first line
    std::string header_color;        //  6 HeaderColor: the line naming the board
    std::string text_color;          //  7 TextColor: ordinary forecast lines
    std::string box_color;           //  8 BoxColor: the title box frame
    std::string box_text_color;      //  9 BoxTextColor: the title inside the box
    std::string box_top;             // 10 BoxTop: corner, edge, corner
    std::string box_middle;          // 11 BoxMiddle: edge, (not drawn), edge
    std::string box_bottom;          // 12 BoxBottom: corner, edge, corner
    std::string clear_screen_flag;   // 13 ClearScreenFlag: "YES" or "NO "

    /// BoxText: the three-line title box BuildBox makes; never saved.
    std::string box_text;

    /// The 13 fields in file order.
    std::array<std::string*, 13> fields() {
        return {&line_char,    &line_color, &bullet_char,      &bullet_color,   &bullet_text_color,
                &header_color, &text_color, &box_color,        &box_text_color, &box_top,
                &box_middle,   &box_bottom, &clear_screen_flag};
    }
};

/// count copies of the first character of a scheme field (LineChar, the
/// edge of BoxTop or BoxBottom); an empty field cannot be repeated and
/// raises "Illegal function call" (5), naming it as `what`.
std::string CopiesOfFirst(std::string_view field, std::size_t count, std::string_view what);

/// BuildBox: scheme.box_text for title: BoxColor, the top row, CR LF, the
/// middle row with BoxTextColor around " title ", CR LF, the bottom row (no
/// line end). Character k of a box field that is too short is empty; a
/// BoxTop or BoxBottom without a second character raises "Illegal function
/// call" (5), since its edge cannot be repeated.
void BuildBox(ColorScheme& scheme, std::string_view title);

/// Sets the 13 fields to the built-in scheme (box_text is left alone).
void SetDefaultColors(ColorScheme& scheme);

/// Reads COLORS.DAT into scheme, or sets the defaults when no file is there
/// (OptionalFileThere). A file of fewer than 13 lines raises "Input past end
/// of file" (62), naming the file and the fix.
void LoadColors(const BulletinJob& job, ColorScheme& scheme);

/// Writes scheme to COLORS.DAT and says so on row 23, making the NIMBRL
/// folder first when it is missing (mode 0755 less the umask). The new file is
/// written beside the old one (COLORS.NEW), flushed to the disk and only then
/// renamed over COLORS.DAT, so a failed save leaves the previous scheme
/// whole. On any failure it shows "[ Unable to Save! ]" on a line of its own
/// and ends the program (ProgramEnd 0, no closing screen).
void SaveColors(const BulletinJob& job, ColorScheme& scheme);
/// The same for a caller that holds the console, the paths and the NIMBRL
/// folder itself (the colour editor).
void SaveColors(Console& con, const DosPaths& paths, const std::string& nimbrl_dir, ColorScheme& scheme);

// ---- style tables for the editor --------------------------------------------

/// The fourteen colour choices: ESC "[0;31m" .. ESC "[0;37m" (normal), then
/// ESC "[1;31m" .. ESC "[1;37m" (bright, without a reset first).
inline constexpr std::array<std::string_view, 14> kColorChoices = {
    "\x1b[0;31m", "\x1b[0;32m", "\x1b[0;33m", "\x1b[0;34m", "\x1b[0;35m", "\x1b[0;36m", "\x1b[0;37m",
    "\x1b[1;31m", "\x1b[1;32m", "\x1b[1;33m", "\x1b[1;34m", "\x1b[1;35m", "\x1b[1;36m", "\x1b[1;37m",
};
/// The choice for colour counter c (1 red .. 7 white), bright or normal.
constexpr std::string_view ColorChoice(bool bright, int c) {
    return kColorChoices[static_cast<std::size_t>((bright ? 7 : 0) + c - 1)];
}

/// The twenty line styles (LineChar), in the editor's order.
inline constexpr auto kLineStyles = u8"─═■·░▒▓█▀▄≡♦☼-=»«*+#"_cp437;
static_assert(kLineStyles.size() == 20);

/// The eighteen bullet characters (BulletChar), in the editor's order.
/// ◄ ► ♥ ♦ ☼ ▬ are the bytes 17, 16, 3, 4, 15, 22 and ⌂ is 127.
inline constexpr auto kBulletChars = u8"><■·◄►♥⌂≡♦☼-=»«*+▬"_cp437;
static_assert(kBulletChars.size() == 18);

struct BoxStyle {
    std::string_view top, middle, bottom;
};
namespace box_styles {
inline constexpr auto k1t = u8"┌─┐"_cp437, k1m = u8"│ │"_cp437, k1b = u8"└─┘"_cp437;
inline constexpr auto k2t = u8"╔═╗"_cp437, k2m = u8"║ ║"_cp437, k2b = u8"╚═╝"_cp437;
inline constexpr auto k3t = u8"╓─╖"_cp437, k3m = u8"║ ║"_cp437, k3b = u8"╙─╜"_cp437;
inline constexpr auto k4t = u8"╒═╕"_cp437, k4m = u8"│ │"_cp437, k4b = u8"╘═╛"_cp437;
inline constexpr auto k5t = u8"▄▄▄"_cp437, k5m = u8"▌ ▐"_cp437, k5b = u8"▀▀▀"_cp437;
inline constexpr auto k6t = u8"███"_cp437, k6m = u8"█ █"_cp437, k6b = u8"███"_cp437;
inline constexpr auto k7t = u8"♦♦♦"_cp437, k7m = u8"♦ ♦"_cp437, k7b = u8"♦♦♦"_cp437;   // byte 4
inline constexpr auto k8t = u8"≡≡≡"_cp437, k8m = u8"≡ ≡"_cp437, k8b = u8"≡≡≡"_cp437;
inline constexpr auto k9t = u8"■■■"_cp437, k9m = u8"■ ■"_cp437, k9b = u8"■■■"_cp437;
inline constexpr auto k10t = u8"   "_cp437, k10m = u8"   "_cp437, k10b = u8"▀▀▀"_cp437;
}   // namespace box_styles

/// The ten box styles (BoxTop, BoxMiddle, BoxBottom); style 1 is the default,
/// style 10 only a half-block underline below the title.
inline constexpr std::array<BoxStyle, 10> kBoxStyles = {{
    {box_styles::k1t, box_styles::k1m, box_styles::k1b},
    {box_styles::k2t, box_styles::k2m, box_styles::k2b},
    {box_styles::k3t, box_styles::k3m, box_styles::k3b},
    {box_styles::k4t, box_styles::k4m, box_styles::k4b},
    {box_styles::k5t, box_styles::k5m, box_styles::k5b},
    {box_styles::k6t, box_styles::k6m, box_styles::k6b},
    {box_styles::k7t, box_styles::k7m, box_styles::k7b},
    {box_styles::k8t, box_styles::k8m, box_styles::k8b},
    {box_styles::k9t, box_styles::k9m, box_styles::k9b},
    {box_styles::k10t, box_styles::k10m, box_styles::k10b},
}};

}   // namespace nimbrel
