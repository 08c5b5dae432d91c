// The keyboard poll with the sysop keys (F5 shell, F8 exit, F10 chat).
#include "console/sysop_keys.h"

#include "console/ascii.h"
#include "console/ending.h"

namespace nimbrel {

namespace {
constexpr std::string_view kBrightRed = "\x1b[0;1;31m";
constexpr int kLeaveDelay = 2;   // seconds the F8 message stays
}   // namespace

void WaitForKey(Console& con) {
    while (KeyWaiting(con) == 0) con.wait(kNever);
}

int GetKey(SysopKeys& keys) {
    if (KeyWaiting(keys.con) == 0) return 0;
    const int k = ReadKey(keys.con);
    switch (k) {
    case key::kEsc: return key::kEsc;
    case key::kF1: return -1;
    case key::kF5: DosShell(keys); return key::kEnter;
    case key::kF8:
        AnsiOut(keys.con, kBrightRed);
        ShowText(keys.con, std::string_view{"\r\n\r\nReturning You To The BBS"}, 1);
        Delay(keys.con, kLeaveDelay);
        throw Ending{EndingKind::SysopExit};
    case key::kF10:
        if (keys.in_chat != 0) return 0;
        SysopChat(keys);
        return key::kEnter;
    case key::kCtrlF10: return key::kCtrlF10;
    case key::kHome:
    case key::kEnd:
    case key::kPgDn: return -2;
    case key::kUp:
    case key::kDown: return 0;
    default: break;
    }
    if (k >= 255) return 0;   // 255 and the other extended keys
    return keys.in_chat == 0 ? ascii::to_upper(k) : k;
}

}   // namespace nimbrel
