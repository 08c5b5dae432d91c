#include "connection/hang_up.h"

namespace nimbrel {

void HangUp(Line& line) {
    Console& con = line.con;
    line.serial.ComSetDtr(0);
    Delay(con, 1);
    line.serial.ComSetDtr(1);
    Delay(con, 1);
    // The Hayes escape and hang-up are shown, not sent: the DTR drop hangs up.
    ShowText(con, std::string_view{"+++"}, 0);
    Delay(con, 2);
    ShowText(con, std::string_view{"ATH0"}, 1);
}

}   // namespace nimbrel
