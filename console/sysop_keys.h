#pragma once
/// The keyboard poll with the sysop's function keys: F5 opens the sysop's
/// shell, F8 ends the program, F10 opens the sysop chat. Screens that stay
/// open to those keys read the keyboard through GetKey.
#include <cstdint>
#include <string>

#include "console/console.h"

namespace nimbrel {

/// The chat's typing state, set up afresh each time a chat opens.
struct ChatState {
    static constexpr int kWordSize = 90;
    static constexpr int kWrap = 75;                  // the margin: a line holds this many characters
    static constexpr int kLongestCarried = 73;        // longer words are broken at the margin
    std::string word = std::string(kWordSize, ' ');   // the word being typed, from position 1
    int count = 0;                                    // characters counted on the line since its start
    int position = 0;          // where the next character of the word goes; 0: not collecting
    bool first_word = false;   // the word being collected began its line
};

/// What the sysop keys keep across calls.
struct SysopKeys {
    Console& con;
    std::string& routine_name;   // where a routine announces itself for error reports
    std::string sysop_name{};    // empty until the first chat, then proper-cased
    std::int16_t in_chat = 0;    // 1 while a chat is open
    ChatState chat{};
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

/// One key typed in the chat: a character 32-255, Backspace 8 (or 127) or
/// Enter 13, echoed with the word carried at the margin.
void ChatChar(SysopKeys& keys, int k);

/// Erases n characters (at least one) to the left of the cursor in the
/// current colour, never leaving the row; the cursor ends on the last one.
void Backspace(SysopKeys& keys, int n);

/// The sysop's shell ($SHELL, else /bin/sh), run interactively with the
/// terminal given back meanwhile; the working directory restored afterwards.
/// A shell that cannot start or a directory gone afterwards raises RunError.
void DosShell(SysopKeys& keys);

}   // namespace nimbrel
