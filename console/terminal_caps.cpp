// Terminfo is read here alone: <term.h> defines hundreds of macros
// (lines, columns, bell, ...) that must not reach any other file.
#include <curses.h>
#include <term.h>

#include <cstring>
#include <string>

#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/terminal.h"

namespace nimbrel {

namespace {
// A terminfo string without its padding ("$<5>"), or empty when absent.
std::string capability(const char* name) {
    char* s = tigetstr(name);
    // tigetstr answers (char*)-1 for a name that is not a string capability.
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};   // NOLINT(performance-no-int-to-ptr)
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}
}   // namespace

TerminalCaps load_terminal_caps(const char* term) {
    TerminalCaps caps;
    int err = 0;
    // fd -1: only the entry is read, nothing is asked of a terminal.
    if (setupterm(term, -1, &err) != OK) return caps;
    caps.known = true;
    static constexpr struct {
        const char* name;
        int code;
    } kKeys[] = {
        {"kf1", key::kF1},      {"kf2", key::kF2},    {"kf3", key::kF3},     {"kf4", key::kF4},
        {"kf5", key::kF5},      {"kf6", key::kF6},    {"kf7", key::kF7},     {"kf8", key::kF8},
        {"kf9", key::kF9},      {"kf10", key::kF10},  {"kf11", 256 + 133},   {"kf12", 256 + 134},
        {"khome", key::kHome},  {"kcuu1", key::kUp},  {"kpp", key::kPgUp},   {"kcub1", key::kLeft},
        {"kcuf1", key::kRight}, {"kend", key::kEnd},  {"kcud1", key::kDown}, {"knp", key::kPgDn},
        {"kich1", key::kIns},   {"kdch1", key::kDel},
    };
    for (const auto& k : kKeys)
        if (std::string s = capability(k.name); !s.empty()) caps.keys.push_back({s, k.code});
    if (std::string s = capability("kf34"); !s.empty() && decode_escape_sequence(s) == 0)
        caps.keys.push_back({s, key::kCtrlF10});
    caps.keypad_on = capability("smkx");
    caps.keypad_off = capability("rmkx");
    del_curterm(cur_term);
    return caps;
}

}   // namespace nimbrel
