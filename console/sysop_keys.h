#pragma once
/// The keyboard poll with the sysop's function keys: F5 opens the sysop's
/// shell, F8 ends the program, F10 opens the sysop chat. Screens that stay
/// open to those keys read the keyboard through GetKey.
#include <cstdint>
#include <string>

#include "console/console.h"

namespace nimbrel {

/// What the sysop keys keep across calls.
struct SysopKeys {
    Console& con;
    std::string& routine_name;   // where a routine announces itself for error reports
    std::string sysop_name;      // empty until the first chat, then proper-cased
    std::int16_t in_chat = 0;    // 1 while a chat is open
};

/// Never waits: 0 when no key is waiting, otherwise the key's result (letters
/// upper-cased outside a chat, F1 -1, Home/End/PgDn -2, Ctrl+F10 359, 13 after
/// a shell or a chat). F8 ends the program by throwing Ending{SysopExit}.
int GetKey(SysopKeys& keys);

/// Sleeps until a key is waiting (the terminal kept up to date meanwhile);
/// a caller polling GetKey calls it first, so no poll spins.
void WaitForKey(Console& con);

/// The sysop chat: runs until Esc or Ctrl+X.
void SysopChat(SysopKeys& keys);

}   // namespace nimbrel
