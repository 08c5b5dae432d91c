// The wait notice shown while the configuration file is read.
#include <string>

#include "console/console.h"
#include "console/cp437.h"

namespace nimbrel {

namespace {

// Black background, rows 1-23 cleared, then the top of the box on row 10,
// columns 24-53: a blank, the frame in bright white on light grey, a blank.
constexpr auto kTop =
    u8"\x1b[40m\x1b[2J\x1b[2;1H\x1b[3;1H\x1b[4;1H\x1b[5;1H\x1b[6;1H\x1b[7;1H\x1b[8;1H\x1b[9;1H"
    u8"\x1b[10;1H\x1b[23C\x1b[0;34;47m \x1b[0;1;47m┌──────────────────────────┐ "_cp437;
// Row 11 up to behind the message; the position there is saved.
constexpr auto kMiddle =
    u8"\x1b[11;1H\x1b[23C\x1b[0;34;47m\x1b[0;1;47m │   \x1b[0;34;47mOne moment, please...  \x1b[40m\x1b[s"_cp437;
// Back behind the message for the right side, then row 12: the bottom line
// and lower-right corner in dark grey; light grey on black afterwards.
constexpr auto kBottom =
    u8"\x1b[u\x1b[0;1;47m│ \x1b[12;1H\x1b[23C\x1b[0;34;47m\x1b[0;34;47m \x1b[0;1;47m└"
    u8"\x1b[0;1;30;47m──────────────────────────┘ \x1b[0m"_cp437;

}   // namespace

void PleaseWait(Console& con) {
    std::string text = std::string{kTop} + std::string{kMiddle} + "\r\n" + std::string{kBottom};
    ShowText(con, text, 0);
}

}   // namespace nimbrel
