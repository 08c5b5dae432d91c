/*
 * Draws a sample bulletin and a menu, then loops: read a letter, run the matching chooser, write
 * the result into the shared ColorScheme. Items found in kMarkedItems go through EditColor, which
 * marks the element, lets PickColor step the candidate and stores it; the box colour takes its own
 * path because changing it redraws the whole sample. The three style choosers share the loop in
 * PickStyle and differ in the callback that applies an entry. Coordinates are fixed, so the cells
 * written by DrawPreview, the marker table and SampleText must agree. The loop is left by throwing
 * an Ending.
 */
#include "bulletin/color_editor.h"

#include <array>
#include <string>

#include "console/ascii.h"
#include "console/cp437.h"
#include "console/ending.h"
#include "console/platform.h"

namespace nimbrel {

namespace {

constexpr std::string_view kBoxTitle = "Southern California Forecasts";
// The leading blank falls in column 16, right after the marker cell in column 15. DrawPreview
// drops it and writes 16 blanks instead, so both ways the words start in column 17.
constexpr std::string_view kHeaderSample = " The Quorvax System Presents The Weather";
constexpr std::string_view kTextLine1 = " SOUTHERN CALIFORNIA ZONE FORECASTS";
constexpr std::string_view kTextLine2 = " 330 AM PST WED FEB 1 1995";
constexpr std::string_view kBulletText =
    " TODAY...SUNNY. NORTHWEST AFTERNOON WIND TO 15 MPH. HIGHS IN THE 70S.";
constexpr int kRuleWidth = 70;
constexpr int kPromptRow = 23;
constexpr int kPromptBlanks = 78;
constexpr int kNameRow = 13, kNameCol = 24;

/// A blinking arrow on a light-grey cell, in front of the element being
/// coloured; the box colour's points left from beside the box.
const std::string kMarker = u8"\x1b[0;5;34;47m \x1b[D►\x1b[0m"_cp437.str();
const std::string kMirroredMarker = u8"\x1b[0;5;34;47m \x1b[D◄\x1b[0m"_cp437.str();
// BuildBox pads the 29-character title to 31 and adds two edges, so the box fills columns 1 to 33
// and the marker stands just right of it in column 34. A longer kBoxTitle would run over the
// marker.
constexpr int kBoxMarkerRow = 5, kBoxMarkerCol = 34;

struct MenuItem {
    std::string_view name;   // 17 characters, shown at (13, 24) when chosen
    std::string_view line;   // the menu line (K adds the flag's value)
    int row, col;
};

// Entry i belongs to letter i of kMenuLetters: K is at position 10, and kMenu[10] is Clear Screen.
// Keep both in the same order when adding an item.
constexpr std::array<MenuItem, 14> kMenu = {{
    {"Line Color       ", "^[{A^]} Line Color", 15, 1},
    {"Line Style       ", "^[{B^]} Line Style", 16, 1},
    {"Header Color     ", "^[{C^]} Header Color", 17, 1},
    {"Box Color        ", "^[{D^]} Box Color", 18, 1},
    {"Box Style        ", "^[{E^]} Box Style", 19, 1},
    {"Box Text Color   ", "^[{F^]} Box Text Color", 20, 1},
    {"Text Color       ", "^[{G^]} Text Color", 21, 1},
    {"Bullet Color     ", "^[{H^]} Bullet Color", 15, 40},
    {"Bullet Character ", "^[{I^]} Bullet Character", 16, 40},
    {"Bullet Text Color", "^[{J^]} Bullet Text Color", 17, 40},
    {"Clear Screen     ", "^[{K^]} Clear Screen: {", 18, 40},
    {"Set To Defaults  ", "^[{S^]} Set To Defaults", 19, 40},
    {"Quit/Save        ", "^[{Q^]} Quit/Save", 20, 40},
    {"Quit/Don't Save  ", "^[{X^]} Quit/Don't Save", 21, 40},
}};
// Compares only the lengths; two swapped entries would still compile and show the wrong name for a
// letter.
static_assert(kMenu.size() == kMenuLetters.size());

/// A colour item: the field it sets, where its marker stands and where the
/// chooser redraws its sample (the same cells the full sample uses).
struct ColorItem {
    char letter;
    std::string ColorScheme::*field;
    int marker_row, marker_col;
    int redraw_row, redraw_col;
};

// D is left out on purpose of the lookup: PickColor takes a null item to mean box mode, and
// ColorEditor sends D to its switch.
constexpr std::array<ColorItem, 6> kMarkedItems = {{
    {'A', &ColorScheme::line_color, 1, 1, 1, 2},
    {'C', &ColorScheme::header_color, 2, 15, 2, 16},
    {'F', &ColorScheme::box_text_color, 5, 2, 5, 2},
    {'G', &ColorScheme::text_color, 8, 1, 8, 2},
    {'H', &ColorScheme::bullet_color, 10, 1, 10, 2},
    {'J', &ColorScheme::bullet_text_color, 10, 3, 10, 4},
}};

const ColorItem* FindColorItem(char letter) {
    for (const ColorItem& item : kMarkedItems)
        if (item.letter == letter) return &item;
    return nullptr;
}

/// The rule of the sample: 70 rule characters.
std::string Rule(const ColorScheme& scheme) { return repeat(scheme.line_char, kRuleWidth); }

/// The sample text an item's colour is drawn on, from the cell after its marker.
std::string SampleText(const ColorScheme& scheme, char letter) {
    switch (letter) {
    // Starting on row 1, two line ends lead to row 3 and eight more to row 11. The blank before
    // the later rules puts them in column 2, like the first one, which follows the marker.
    case 'A': return Rule(scheme) + "\r\n\r\n " + Rule(scheme) + repeat("\r\n", 8) + " " + Rule(scheme);
    case 'C': return std::string{kHeaderSample};
    case 'F': return std::string{kBoxTitle};
    // The first line loses its blank because the marker stands in that cell; the second starts at
    // column 1 after the line end and keeps its own.
    case 'G': return std::string{kTextLine1.substr(1)} + "\r\n" + std::string{kTextLine2};
    case 'H': return scheme.bullet_char;
    case 'J': return std::string{kBulletText.substr(1)};
    default: return {};
    }
}

void MoveTo(Console& con, int row, int col) { con.screen.set_cursor(row, col); }

void MoveHidden(Console& con, int row, int col) {
    con.screen.set_cursor(row, col);
    con.screen.set_cursor_visible(false);
}

/// Plain output in the console's current attribute, not through ShowText.
void WriteBlanks(Console& con, int count) { Print(con, std::string(static_cast<std::size_t>(count), ' ')); }

/// Blanks the prompt row and shows a chooser's hint on it.
void ShowHint(Console& con, int col, std::string_view hint) {
    MoveTo(con, kPromptRow, 1);
    WriteBlanks(con, kPromptBlanks);
    MoveTo(con, kPromptRow, col);
    ShowText(con, hint, 0);
}

void DrawMenu(Console& con, const ColorScheme& scheme) {
    MoveTo(con, 12, 1);
    ShowText(con, "``}Select Item To Change:``", 1);
    for (std::size_t i = 0; i < kMenu.size(); ++i) {
        // Items in column 1 are not positioned: they run on from the heading, one below the other.
        // The heading and these seven must therefore be written first and in order.
        if (kMenu[i].col != 1) MoveHidden(con, kMenu[i].row, kMenu[i].col);
        std::string line{kMenu[i].line};
        // The line ends in "{" so that the value follows directly. "YES" and "NO " are both three
        // characters, so a redraw covers the old value completely.
        if (kMenuLetters[i] == 'K') line += scheme.clear_screen_flag;
        ShowText(con, line, 1);
    }
}

void ShowPrompt(Console& con) {
    MoveHidden(con, kNameRow, kNameCol);
    // Wipes the name left by the previous choice; 20 cells cover the 17-character name and the
    // blank written after it.
    ShowText(con, std::string(20, ' '), 0);
    MoveTo(con, kPromptRow, 1);
    WriteBlanks(con, kPromptBlanks);
    MoveTo(con, kPromptRow, 1);
    ShowText(con, "}Selection: ", 0);
}

/// Polls the sysop keys until a menu letter comes; its position in
/// kMenuLetters. Every other result (0, negative, extended, 13 after a
/// shell or a chat) is ignored.
std::size_t ReadSelection(ColorEditorContext& ctx) {
    for (;;) {
        WaitForKey(ctx.con);
        const int k = ascii::to_upper(GetKey(ctx.keys));
        // Must come before the cast: it drops negative and extended codes that could otherwise
        // turn into a letter when narrowed to char. Lower-case letters pass, having been raised
        // first; a letter outside the menu, such as R, fails the search below and the poll goes
        // on.
        if (!ascii::is_upper(k)) continue;
        if (auto at = kMenuLetters.find(static_cast<char>(k)); at != std::string_view::npos) return at;
    }
}

/// A colour item from its marker to its new colour.
void EditColor(ColorEditorContext& ctx, const ColorItem& item) {
    Console& con = ctx.con;
    // A reference into the scheme, so the assignment after the chooser changes the scheme itself.
    std::string& field = ctx.scheme.*item.field;
    MoveTo(con, item.marker_row, item.marker_col);
    ShowText(con, kMarker + field + SampleText(ctx.scheme, item.letter), 0);
    PickColor(ctx, item.letter);
    // The counter belongs to the whole run, not to this item: once an arrow has been used for some
    // item, ENTER alone assigns the last candidate here.
    if (ctx.counter.moved()) field = ctx.counter.candidate;
    MoveTo(con, item.marker_row, item.marker_col);
    // The blank takes the marker's cell, and the sample is written again in the colour now stored.
    ShowText(con, " " + field + SampleText(ctx.scheme, item.letter), 0);
}

void EditBoxColor(ColorEditorContext& ctx) {
    Console& con = ctx.con;
    BuildBox(ctx.scheme, kBoxTitle);
    MoveTo(con, kBoxMarkerRow, kBoxMarkerCol);
    ShowText(con, kMirroredMarker, 0);
    PickColor(ctx, 'D');
    if (ctx.counter.moved()) ctx.scheme.box_color = ctx.counter.candidate;
    MoveTo(con, kBoxMarkerRow, kBoxMarkerCol);
    ShowText(con, " ", 0);
}

/// The style choosers' loop over a list of count entries: apply(position)
/// after every key, ENTER included.
template <typename Apply>
void PickStyle(Console& con, int hint_col, std::string_view hint, int count, Apply apply) {
    ShowHint(con, hint_col, hint);
    // The start does not depend on the style in use. As each key applies the current entry,
    // pressing ENTER at once sets entry 1.
    int position = 1;
    for (;;) {
        const int k = ReadKey(con);
        // Up moves forward and wraps: with 20 entries, 20 goes to 1, and Down from 1 goes to 20.
        // The position stays within 1 to count, so the callbacks can index with position - 1.
        if (k == key::kUp) position = position == count ? 1 : position + 1;
        if (k == key::kDown) position = position == 1 ? count : position - 1;
        apply(position);
        if (k == key::kEnter) break;
    }
    MoveTo(con, kPromptRow, 1);
    WriteBlanks(con, kPromptBlanks);
}

}   // namespace

void DrawPreview(Console& con, ColorScheme& scheme) {
    MoveTo(con, 1, 1);
    // box_text is derived, so it is rebuilt before the sample is put together; otherwise the box
    // would show earlier colours or edges. This is why the scheme is not const.
    BuildBox(scheme, kBoxTitle);
    // Line ends alone place the rows: the first leads from row 1 to the header on row 2, the next
    // two to the box on rows 4 to 6, two more to the text on rows 8 and 9, with the bullet on row
    // 10. The rules are then drawn at their own positions.
    std::string sample =
        "\r\n" + scheme.header_color + std::string(16, ' ') + std::string{kHeaderSample.substr(1)};
    sample += "\r\n\r\n" + scheme.box_text + "\r\n\r\n";
    sample += scheme.text_color + std::string{kTextLine1} + "\r\n";
    sample += scheme.text_color + std::string{kTextLine2} + "\r\n";
    sample +=
        " " + scheme.bullet_color + scheme.bullet_char + scheme.bullet_text_color + std::string{kBulletText};
    ShowText(con, sample, 1);
    const std::string rule = " " + scheme.line_color + Rule(scheme);
    for (int row : {1, 3, 11}) {
        MoveTo(con, row, 1);
        ShowText(con, rule, row == 11 ? 1 : 0);
    }
}

void PickColor(ColorEditorContext& ctx, char letter) {
    Console& con = ctx.con;
    ColorCounter& counter = ctx.counter;
    ShowHint(con, 8, "\\\\ Use Up/Down Arrow Keys To Change Color, Hit ENTER When Done }");
    const ColorItem* item = FindColorItem(letter);
    for (;;) {
        const int k = ReadKey(con);
        if (k == key::kEnter) break;
        if (k != key::kUp && k != key::kDown) continue;
        const bool bright = k == key::kUp;
        // Both directions share one counter, kept within 1 to 7 after the first arrow. From 0, Up
        // gives 1, bright red, and Down gives 7, normal white. Up to 3, bright yellow, followed by
        // Down gives 2, normal green.
        counter.c = bright ? (counter.c >= 7 ? 1 : counter.c + 1) : (counter.c <= 1 ? 7 : counter.c - 1);
        counter.candidate = std::string{ColorChoice(bright, counter.c)};
        if (!item) {   // box mode
            // DrawPreview reads the colour from the scheme, so box mode stores each step at once;
            // the other items leave their field untouched until the caller assigns it.
            ctx.scheme.box_color = counter.candidate;
            DrawPreview(con, ctx.scheme);
        } else {
            MoveTo(con, item->redraw_row, item->redraw_col);
            // F redraws from the marker's own cell, column 2, which is the blank before the title.
            // Moving one cell right without writing keeps the marker and starts the title in
            // column 3.
            const std::string before = letter == 'F' ? "\x1b[1C" : "";
            ShowText(con, counter.candidate + before + SampleText(ctx.scheme, letter), 0);
        }
    }
    // Set before the blanks because they take the current attribute, which may still be the
    // candidate colour. The hint on row 23 stays until ShowPrompt clears it.
    SetColor(con, 15, 0);
    MoveHidden(con, 24, 10);
    WriteBlanks(con, 66);
}

void PickLineStyle(Console& con, ColorScheme& scheme) {
    PickStyle(con, 8, "\\\\ Use Up/Down Arrow Keys To Change Line Style, Hit ENTER When Done }",
              static_cast<int>(kLineStyles.size()), [&](int position) {
                  scheme.line_char =
                      std::string(1, kLineStyles.bytes[static_cast<std::size_t>(position - 1)]);
                  for (int row : {1, 3, 11}) {
                      MoveHidden(con, row, 2);
                      ShowText(con, scheme.line_color + Rule(scheme), 0);
                  }
              });
}

void PickBoxStyle(Console& con, ColorScheme& scheme) {
    PickStyle(con, 8, "\\\\ Use Up/Down Arrow Keys To Change Box Style, Hit ENTER When Done }",
              static_cast<int>(kBoxStyles.size()), [&](int position) {
                  const BoxStyle& style = kBoxStyles[static_cast<std::size_t>(position - 1)];
                  scheme.box_top = style.top;
                  scheme.box_middle = style.middle;
                  scheme.box_bottom = style.bottom;
                  // Needed before drawing, since the three fields just set reach the screen only
                  // through box_text.
                  BuildBox(scheme, kBoxTitle);
                  MoveHidden(con, 4, 1);
                  ShowText(con, scheme.box_text, 0);
              });
}

void PickBullet(Console& con, ColorScheme& scheme) {
    PickStyle(con, 4, "\\\\ Use Up/Down Arrow Keys To Change Bullet Character, Hit ENTER When Done }",
              static_cast<int>(kBulletChars.size()), [&](int position) {
                  scheme.bullet_char =
                      std::string(1, kBulletChars.bytes[static_cast<std::size_t>(position - 1)]);
                  MoveHidden(con, 10, 2);
                  ShowText(con, scheme.bullet_color + scheme.bullet_char, 0);
              });
}

void ColorEditor(ColorEditorContext& ctx) {
    Console& con = ctx.con;
    ColorScheme& scheme = ctx.scheme;
    ctx.bbs_type = "LOCAL";
    ClearWholeScreen(con);
    MoveTo(con, 1, 1);
    DrawPreview(con, scheme);
    // The choosers do not write on the menu rows, so the menu is drawn once and again only after K
    // or S, which can change the flag shown in it.
    bool redraw_menu = true;
    for (;;) {
        if (redraw_menu) DrawMenu(con, scheme);
        redraw_menu = false;
        ShowPrompt(con);
        const std::size_t at = ReadSelection(ctx);
        const char letter = kMenuLetters[at];
        AnsiOut(con, "\x1b[0;30;47m");
        MoveHidden(con, kNameRow, kNameCol);
        ShowText(con, std::string{kMenu[at].name} + " ", 0);
        if (const ColorItem* item = FindColorItem(letter)) {
            EditColor(ctx, *item);
            continue;
        }
        switch (letter) {
        case 'D': EditBoxColor(ctx); break;
        case 'B': PickLineStyle(con, scheme); break;
        case 'E': PickBoxStyle(con, scheme); break;
        case 'I': PickBullet(con, scheme); break;
        case 'K':
            // Only the two exact texts are switched, the blank in "NO " included. Another value,
            // possible from a hand-edited COLORS.DAT, stays as it is.
            if (scheme.clear_screen_flag == "YES")
                scheme.clear_screen_flag = "NO ";
            else if (scheme.clear_screen_flag == "NO ")
                scheme.clear_screen_flag = "YES";
            redraw_menu = true;
            break;
        case 'S':
            SetDefaultColors(scheme);
            // SetDefaultColors leaves box_text alone; the preview rebuilds it along with the
            // sample.
            DrawPreview(con, scheme);
            redraw_menu = true;
            break;
        case 'Q':
            // A failed save throws ProgramEnd from inside this call, so the delay and QuitSave
            // follow only a completed one.
            SaveColors(con, ctx.paths, ctx.nimbrl_dir, scheme);
            Delay(con, 2);
            throw Ending{EndingKind::QuitSave};
        case 'X': Delay(con, 2); throw Ending{EndingKind::QuitNoSave};
        default: break;
        }
    }
}

}   // namespace nimbrel
