// REPLACST and NAMECAS2: in-place text replacement and proper-casing.
#include <string>
#include <string_view>
#include <utility>

#include "console/ascii.h"
#include "console/console.h"
#include "console/replace.h"

namespace nimbrel {

void ReplaceString(std::string& text, std::string_view find, std::string_view replacement, int& changed,
                   int& failed) {
    changed = 0;
    if (find.empty()) {
        failed = -1;
        return;
    }
    failed = 0;
    if (find == replacement) return;

    if (text.find(find) == std::string::npos) return;
    // Built behind the text and swapped in: the result of replacing one
    // occurrence at a time, without the quadratic cost.
    std::string out(ReplacedSizeBound(text.size(), find, replacement), '\0');
    out.resize(ReplaceInto(text, find, replacement, out.data()));
    text = std::move(out);
    changed = -1;
}

bool ReplaceString(std::string& text, std::string_view find, std::string_view replacement) {
    int changed = 0;
    int failed = 0;
    ReplaceString(text, find, replacement, changed, failed);
    return changed == -1;
}

std::string repeat(std::string_view piece, int count) {
    std::string out;
    if (count <= 0) return out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

void ProperCase(std::string& text) {
    bool in_word = false;
    for (char& c : text) {
        if (ascii::is_letter(c)) {
            c = in_word ? ascii::to_lower(c) : ascii::to_upper(c);
            in_word = true;
        } else {
            // A digit starts or continues a word; every other byte (blanks,
            // punctuation, CP437 letters above 127) separates words.
            in_word = ascii::is_digit(c);
        }
    }
}

void ProperName(std::string& text) {
    ProperCase(text);
    const std::string_view t = text;
    const bool numeral = t.ends_with(" Ii") || t.ends_with(" Iii") || t.ends_with(" Iv");
    if (!numeral) return;
    const std::size_t first_blank = t.find(' ');
    if (t.find(' ', first_blank + 1) == std::string_view::npos) return;   // one blank: "Henry Iv"
    for (std::size_t i = text.size(); i-- > 0 && text[i] != ' ';) text[i] = ascii::to_upper(text[i]);
}

}   // namespace nimbrel
