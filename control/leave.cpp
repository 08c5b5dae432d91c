/*
 * Builds the closing screen as one colour-code string, shows it and ends the program.
 * ClosingScreenText fits the constant texts, the program name and the release date into eleven
 * rows, most of which go through framed for the shared left part and the right border. Leave shows
 * that string, waits, resets the console and throws ProgramEnd, so control does not come back to
 * its caller.
 */
#include "control/leave.h"

#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

// The closing screen's own texts, at the widths its frame is drawn for. They
// hold no colour-code characters, since ShowText would translate them.
constexpr std::string_view kBanner = "Weather forecasts by modem, made into BBS bulletins";   // 51
constexpr std::string_view kCredit1 = "Version dated MM-DD-YYYY for Linux sysops";            // 41
constexpr std::string_view kCredit2 = "Dials the weather service, writes ANS and ASC";        // 45
constexpr std::string_view kContact = "Questions? Read the README";                           // 26
static_assert(kBanner.size() == 51 && kCredit1.size() == 41 && kCredit2.size() == 45 &&
              kContact.size() == 26);
constexpr std::size_t kDateAt = 14;   // the release date stands over characters 15 to 24

constexpr auto kHorizontal = u8"─"_cp437;
constexpr auto kUpperHalf = u8"▀"_cp437;

// The left part every framed row after the first two starts with.
constexpr std::string_view kRowStart = "\x1b[7C\x1b[0;30;47m\x1b[0;30;47m \x1b[0;30;47m";

// inside has to show 59 columns, escape sequences not counted: nothing here pads or cuts it, and a
// shorter one would pull the right border in.
std::string framed(std::string_view inside) {
    return std::string{kRowStart} + u8"│"_cp437.str() + std::string{inside} +
           u8"\x1b[0;1;47m│ \x1b[0;1;30m█"_cp437.str();
}

}   // namespace

std::string ClosingScreenText() {
    // A name of 11 characters gets 20 blanks on each side, 51 in all. One of 10 gets 21 on each
    // side, 52 in all, and substr drops the last blank.
    std::string name_field(static_cast<std::size_t>((52 - static_cast<int>(kProgramName.size())) / 2), ' ');
    name_field = (name_field + std::string{kProgramName} + name_field).substr(0, 51);
    std::string credit1{kCredit1};
    // Ten characters replace ten, so the line keeps its 41 as long as the release date has at
    // least ten.
    credit1.replace(kDateAt, 10, kReleaseDate.substr(0, 10));

    const std::string rule = std::string{"  \x1b[0;1;30;47m"} + repeat(kUpperHalf, 55) + "  ";
    const std::string blue_mark = u8" \x1b[0;1;44m■ "_cp437.str();
    const std::string shade_mark = u8" ■\x1b[0;1;30;47m▄  "_cp437.str();

    // The insides add up to 59 columns: 3 + 51 + 5 for the marked rows, 2 + 55 + 2 for the rule,
    // then 9 + 41 + 9, 7 + 45 + 7 and 17 + 26 + 16. A text of another length needs its blanks
    // changed too.
    std::string rows[11] = {
        u8"\x1b[0;1m\x1b[7C\x1b[0;30;47m\x1b[0;30;47m \x1b[0;30;47m┌"_cp437.str() + repeat(kHorizontal, 59) +
            u8"┐ \x1b[40m"_cp437.str(),
        u8"\x1b[0;1m\x1b[7C\x1b[0;30;47m │"_cp437.str() + std::string(59, ' ') +
            u8"\x1b[0;1;47m│ \x1b[0;1;30m█"_cp437.str(),
        framed(blue_mark + std::string{kBanner} + "\x1b[0;1;44m" + shade_mark),
        framed(rule),
        framed(blue_mark + name_field + shade_mark),
        framed(rule),
        framed(std::string(9, ' ') + "\x1b[0;1;30;47m" + credit1 + std::string(9, ' ')),
        framed(std::string(7, ' ') + "\x1b[0;1;30;47m" + std::string{kCredit2} + std::string(7, ' ')),
        framed(std::string(17, ' ') + "\x1b[0;1;30;47m" + std::string{kContact} + std::string(16, ' ')),
        std::string{kRowStart} + u8"└\x1b[0;1;47m"_cp437.str() + repeat(kHorizontal, 59) +
            u8"┘ \x1b[0;1;30m█"_cp437.str(),
        std::string{"\x1b[9C"} + repeat(kUpperHalf, 62) + "\x1b[0m",
    };
    std::string text = "\x1b[40m\x1b[2J\x1b[40m" + repeat(kLineEnd, 4);
    // The line end goes before each row, so the text ends without one; Leave adds it.
    for (const std::string& row : rows) text += std::string{kLineEnd} + row;
    return text;
}

void Leave(Run& run, Outcome outcome) {
    Console& con = run.con;
    SetColor(con, con.renderer.foreground(), 0);
    std::string text = ClosingScreenText();
    ShowText(con, text, 1);
    GapPuts(con, kLineEnd);
    Delay(con, 2);
    con.screen.set_print_area(1, 25);
    con.screen.set_cursor(24, 1);
    con.screen.set_cursor_visible(true);
    // On 80 columns 160 blanks fill two rows, so from row 24 they clear rows 24 and 25.
    Print(con, std::string(160, ' ') + "\r\n");
    throw ProgramEnd{outcome};
}

}   // namespace nimbrel
