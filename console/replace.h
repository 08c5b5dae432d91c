#pragma once
/// The one pass of ReplaceString (REPLACST), from a piece of text into a
/// buffer: every occurrence of find, from left to right and none
/// overlapping, is written as the replacement, and the search goes on just
/// behind the occurrence, so text just inserted is never searched again.
/// ReplaceString applies it to a whole text; the line formatter to the runs
/// of blanks, stops and dashes it tidies, a few bytes each, which is why the
/// search is a plain loop here and not the C library's (whose calls cost more
/// than such a run).
#include <cstddef>
#include <string_view>

namespace nimbrel {

/// The most bytes ReplaceInto can make of `size` bytes.
constexpr std::size_t ReplacedSizeBound(std::size_t size, std::string_view find,
                                        std::string_view replacement) {
    if (find.empty() || replacement.size() <= find.size()) return size;
    return size + size / find.size() * (replacement.size() - find.size());
}

/// text with every occurrence of find (not empty) replaced, written to out,
/// which has room for ReplacedSizeBound bytes; the count written.
inline std::size_t ReplaceInto(std::string_view text, std::string_view find, std::string_view replacement,
                               char* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t k = 0;
        while (k < find.size() && i + k < text.size() && text[i + k] == find[k]) ++k;
        if (k == find.size()) {
            for (const char c : replacement) out[o++] = c;
            i += k;
        } else {
            out[o++] = text[i++];
        }
    }
    return o;
}

}   // namespace nimbrel
