#pragma once
/// The line formatter: an upper-case forecast line in sentence case, its
/// dashes and ellipses tidied, the sysop's keywords in their own spelling.
///
/// 1. Lower case (A-Z only) and one trailing blank.
/// 2. Six replacements, one ReplaceString pass each: "-" to " -", "..." to
///    "... ", " ..." to "...", "  ..." to "...", "...  " to "... ", ".  "
///    to ". ".
/// 3. Three passes over the keywords in list order, each giving a keyword
///    its spelling at its first occurrence in the line when that stands as
///    a word of its own (so at most its first three occurrences change).
/// 4. A capital after every ". ".
/// 5. Every "_" to a blank.
/// The result always ends in a blank; an empty line becomes one blank.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/keywords.h"

namespace nimbrel {

/// FormatLine for a stream of lines, its buffers kept from line to line, so
/// that a stream costs no allocation once they have grown.
class LineFormatter {
public:
    explicit LineFormatter(const Keywords& keywords);
    /// line as FormatLine leaves it; valid until the next call.
    std::string_view format(std::string_view line);

private:
    /// Step 2 on lowered_ (n bytes) into line_; the length.
    std::size_t tidy(std::size_t n);
    /// The six replacements on one run of blanks, stops and dashes, into
    /// out (room for 3 * run.size() + 1); the length.
    std::size_t tidy_run(std::string_view run, char* out);
    /// Step 3 on line (n bytes), in place.
    void spell_keywords(char* line, std::size_t n);

    const Keywords& keywords_;
    // Buffers that only grow: the line in lower case with its blank, the
    // line being formatted, the formatted line, and a run being tidied.
    std::string lowered_, line_, formatted_, run_a_, run_b_;
    std::vector<std::size_t> first_at_;   // per keyword: its first place in the line, or npos
    std::vector<int> found_;              // the keywords the line holds
};

/// Rewrites one line in place as LineFormatter::format does. Never fails.
void FormatLine(const Keywords& keywords, std::string& line);

}   // namespace nimbrel
