// Colour-code text output: ShowText, AnsiOut, NewLines.
#include <string>
#include <string_view>

#include "console/console.h"

namespace nimbrel {

namespace {

struct ColorCode {
    std::string_view code;
    std::string_view ansi;
};

#define ESC "\x1b"
#define BLINK ESC "[5m"

// The codes in the order they are translated. Longer codes come first, so
// "%*//" is replaced before "%//", "*//" and "//". No replacement contains a
// code character, so no pass can create a code for a later one.
constexpr ColorCode kColorCodes[] = {
    // normal intensity, blinking
    {"%*~", ESC "[0;34m" BLINK},    //  1 blue
    {"%*`", ESC "[0;32m" BLINK},    //  2 green
    {"%*//", ESC "[0;36m" BLINK},   //  3 cyan
    {"%*^", ESC "[0;31m" BLINK},    //  4 red
    {"%*|", ESC "[0;35m" BLINK},    //  5 magenta
    {"%*{", ESC "[0;33m" BLINK},    //  6 brown
    {"%*}", ESC "[0;37m" BLINK},    //  7 light grey
    // bright, blinking
    {"%~", ESC "[0;1;34m" BLINK},     //  8 blue
    {"%`", ESC "[0;1;32m" BLINK},     //  9 green
    {"%//", ESC "[0;1;36m" BLINK},    // 10 cyan
    {"%^", ESC "[0;1;31m" BLINK},     // 11 red
    {"%|", ESC "[0;1;35m" BLINK},     // 12 magenta
    {"%{", ESC "[0;1;33m" BLINK},     // 13 yellow
    {"%}", ESC "[0;1;37m" BLINK},     // 14 white
    {"%\\", ESC "[0;30;47m" BLINK},   // 15 black on light grey (one backslash)
    // normal intensity
    {"*~", ESC "[0;34m"},    // 16 blue
    {"*`", ESC "[0;32m"},    // 17 green
    {"*//", ESC "[0;36m"},   // 18 cyan
    {"*^", ESC "[0;31m"},    // 19 red
    {"*|", ESC "[0;35m"},    // 20 magenta
    {"*{", ESC "[0;33m"},    // 21 brown
    {"*}", ESC "[0;37m"},    // 22 light grey
    // bright
    {"~", ESC "[0;1;34m"},       // 23 blue
    {"`", ESC "[0;1;32m"},       // 24 green
    {"//", ESC "[0;1;36m"},      // 25 cyan
    {"^", ESC "[0;1;31m"},       // 26 red
    {"|", ESC "[0;1;35m"},       // 27 magenta
    {"{", ESC "[0;1;33m"},       // 28 yellow
    {"}", ESC "[0;1;37m"},       // 29 white
    {"\\\\", ESC "[0;30;47m"},   // 30 black on light grey (two backslashes)
};
static_assert(std::size(kColorCodes) == 30);

#undef BLINK
#undef ESC

}   // namespace

std::string TranslateColorCodes(std::string_view source) {
    std::string text{source};

    // Centring: what follows the first "||", behind 39 - L/2 blanks, L its
    // length before translation. A tail longer than 79 would need a negative
    // count; it gets no blanks instead.
    if (std::size_t p = text.find("||"); p != std::string::npos) {
        std::string tail = text.substr(p + 2);
        const long pad = 39 - static_cast<long>(tail.size() / 2);
        text = std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + tail;
    }

    // Two grave accents are a line break, taken before the single grave accent.
    ReplaceString(text, "``", "\r\n");
    for (const ColorCode& c : kColorCodes) ReplaceString(text, c.code, c.ansi);
    return text;
}

void ShowText(Console& con, std::string& text, int flag) {
    text = TranslateColorCodes(text);
    GapPuts(con, text);
    // No colour is reset: the last code stays in effect for what comes next.
    if (flag == 1) NewLines(con, 1);
}

void ShowText(Console& con, std::string_view text, int flag) {
    std::string copy{text};
    ShowText(con, copy, flag);
}

void AnsiOut(Console& con, std::string_view sequence) { GapPuts(con, sequence); }

namespace {
void write_line_ends(Console& con, int& count) {
    do {
        GapPuts(con, kLineEnd);
        --count;
    } while (count > 0);
}
}   // namespace

void NewLines(Console& con, int& count) { write_line_ends(con, count); }

void NewLines(Console& con, const int& count) {
    int left = count;
    write_line_ends(con, left);
}

}   // namespace nimbrel
