#pragma once
/// The colour and style editor: a sample bulletin drawn with the scheme on
/// rows 1 to 11, a menu of fourteen items below it, and choosers that step
/// through the colours and styles with Up and Down, redrawing the sample
/// after every step. It never returns: Q saves COLORS.DAT and ends the
/// program, X ends it without saving (both unwind as an Ending to program
/// control, which leaves through the closing screen).
///
/// Screen layout (row, column):
///   1-11   the sample: rules on rows 1, 3 and 11 (columns 2-71), the header
///          on row 2, the title box on rows 4-6, text on rows 8-9, the bullet
///          line on row 10
///   13     "Select Item To Change:", the selected item's name at column 24
///   15-21  the menu: items A-G at column 1, H-X at column 40
///   23     the prompt ("Selection: ", or the chooser's hint)
///   24     blanked in bright white by the colour chooser as it closes
#include <string>
#include <string_view>

#include "bulletin/color_scheme.h"
#include "console/console.h"
#include "console/dos_files.h"
#include "console/sysop_keys.h"

namespace nimbrel {

/// The colour chooser's state, shared by every colour item and kept for the
/// rest of the run: the counter c (0 until the first arrow, then 1 red to 7
/// white) and the candidate colour last produced.
struct ColorCounter {
    int c = 0;
    std::string candidate;
    /// False until an arrow has moved the counter: ENTER before that keeps
    /// the item's own colour instead of assigning an empty candidate.
    bool moved() const { return c != 0; }
};

/// What the editor works on.
struct ColorEditorContext {
    Console& con;
    ColorScheme& scheme;
    const DosPaths& paths;
    std::string nimbrl_dir;   // the NIMBRL folder, where Q saves COLORS.DAT ("...\NIMBRL\")
    std::string& bbs_type;    // the "bbs type=" setting, set to "LOCAL"
    SysopKeys& keys;          // the menu's keyboard poll
    ColorCounter counter{};
};

/// The colour items, by their menu letters: A Line, C Header, D Box (box
/// mode: the whole sample is redrawn), F Box Text, G Text, H Bullet,
/// J Bullet Text.
inline constexpr std::string_view kColorItems = "ACDFGHJ";
/// The menu's selection letters in item order.
inline constexpr std::string_view kMenuLetters = "ABCDEFGHIJKSQX";

/// Runs the editor; ends the program through an Ending (QuitSave after
/// COLORS.DAT is written, QuitNoSave, or SysopExit from F8).
[[noreturn]] void ColorEditor(ColorEditorContext& ctx);

/// Draws the sample bulletin on rows 1 to 11 from (1, 1).
void DrawPreview(Console& con, ColorScheme& scheme);

/// The colour chooser for colour item letter (one of kColorItems): Up steps
/// the counter forward through the bright colours, Down back through the
/// normal ones, each arrow redrawing the item's sample; ENTER ends it. The
/// caller assigns the candidate.
void PickColor(ColorEditorContext& ctx, char letter);

/// The style choosers: the position starts at 1, Up and Down step it round
/// the list, and the entry is applied and its sample redrawn after every key,
/// ENTER included.
void PickLineStyle(Console& con, ColorScheme& scheme);
void PickBoxStyle(Console& con, ColorScheme& scheme);
void PickBullet(Console& con, ColorScheme& scheme);

}   // namespace nimbrel
