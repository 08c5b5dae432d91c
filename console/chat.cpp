// The sysop chat: a typing screen with word wrap at the margin.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/sysop_keys.h"

namespace nimbrel {

namespace {
constexpr std::string_view kBrightCyan = "\x1b[0;1;36m";
constexpr std::string_view kBrightYellow = "\x1b[0;1;33m";
constexpr int kCtrlX = 24;
constexpr int kDelete = 127;   // some keyboards' Backspace

void put_char(Console& con, int k) {
    const char c = static_cast<char>(k);
    GapPuts(con, std::string_view{&c, 1});
}

/// The chat flag is down again however the chat ends (F8 and a failed
/// shell unwind through it).
struct InChat {
    explicit InChat(SysopKeys& k) : keys{k} { keys.in_chat = 1; }
    ~InChat() { keys.in_chat = 0; }
    InChat(const InChat&) = delete;
    InChat& operator=(const InChat&) = delete;
    SysopKeys& keys;
};
}   // namespace

void Backspace(SysopKeys& keys, int n) {
    keys.routine_name = "Backspace";
    Screen& screen = keys.con.screen;
    const int row = screen.cursor().row;
    int col = screen.cursor().col;
    for (int i = 1; i < n; ++i) {
        col = std::max(1, col - 1);
        screen.set_cursor(row, col);
        screen.put(' ');
    }
    col = std::max(1, col - 1);
    screen.set_cursor(row, col);
    screen.put(' ');
    screen.set_cursor(row, col);
}

void ChatChar(SysopKeys& keys, int k) {
    ChatState& s = keys.chat;
    Console& con = keys.con;
    if (k == kDelete) k = key::kBackspace;

    // The word being typed is collected from the first blank of a line on.
    if (k == ' ') {
        s.word.assign(ChatState::kWordSize, ' ');
        s.position = 1;
        s.first_word = false;
        if (s.count >= ChatState::kWrap) {   // a blank at the margin starts a new line
            s.position = 0;
            s.count = 0;
            k = key::kEnter;
        }
    } else if (s.position != 0 && k != key::kBackspace && k != key::kEnter) {
        if (s.position <= ChatState::kWordSize) {
            s.word[static_cast<std::size_t>(s.position - 1)] = static_cast<char>(k);
            ++s.position;
        }
    }

    if (k == key::kBackspace) {
        if (s.count > 0) {
            Backspace(keys, 1);
            --s.count;
            if (s.position > 0) {
                --s.position;
                // An erased character must not come back with a carried word.
                if (s.position >= 1) s.word[static_cast<std::size_t>(s.position - 1)] = ' ';
            }
        }
        return;
    }

    if (k == key::kEnter) {   // ends the line whatever its count
        GapPuts(con, "\r\n");
        s.count = 0;
        s.position = 0;
        s.first_word = false;
        return;
    }

    if (s.count >= ChatState::kWrap) {
        const int length = s.position - 1;   // the word, the typed character included
        if (s.position >= 2 && !s.first_word && length <= ChatState::kLongestCarried) {
            // The word goes whole to the next line, with the blank before it erased.
            Backspace(keys, length);
            NewLines(con, 1);
            GapPuts(con, std::string_view{s.word}.substr(0, static_cast<std::size_t>(length)));
            s.count = length;
            s.position = length + 1;
            s.first_word = true;
        } else {
            // The line's first word, or one too long to carry: broken at the
            // margin, going on from the typed character on the next line.
            NewLines(con, 1);
            put_char(con, k);
            s.count = 0;
            if (s.position != 0) {
                s.word.assign(ChatState::kWordSize, ' ');
                s.word[0] = static_cast<char>(k);
                s.position = 2;
                s.first_word = true;
            }
        }
    } else {
        put_char(con, k);
    }
    ++s.count;
}

void SysopChat(SysopKeys& keys) {
    Console& con = keys.con;
    keys.chat = ChatState{};
    InChat open{keys};
    if (keys.sysop_name.empty()) keys.sysop_name = "THE SYSOP";
    ProperName(keys.sysop_name);
    ShowText(con, "\r\n\r\n^[{Chat Mode //* }" + keys.sysop_name + " is Online// * {Hit }ESC{ to Exit^]\r\n",
             1);

    int k = 0;
    while (k != key::kEsc && k != kCtrlX) {
        WaitForKey(con);
        AnsiOut(con, kBrightCyan);
        while (KeyWaiting(con) != 0) {
            k = GetKey(keys);
            if (k == key::kEsc || k == kCtrlX) break;
            if ((k >= ' ' && k <= 255) || k == key::kBackspace || k == key::kEnter) ChatChar(keys, k);
        }
    }

    keys.in_chat = 0;
    AnsiOut(con, kBrightYellow);
    keys.chat.word.clear();
    ShowText(con, "\r\n\r\n^[{Chat Mode //* }" + keys.sysop_name + " has Exited.// * ^]\r\n", 1);
}

}   // namespace nimbrel
