#include "bulletin/formatter.h"

#include <algorithm>

#include "console/ascii.h"
#include "console/replace.h"
#include "console/short_copy.h"

namespace nimbrel {

namespace {

constexpr std::size_t npos = std::string::npos;

struct Replacement {
    std::string_view find, with;
};
constexpr Replacement kTidy[] = {
    {"-", " -"}, {"...", "... "}, {" ...", "..."}, {"  ...", "..."}, {"...  ", "... "}, {".  ", ". "},
};

// Every find and every replacement is made of blanks, stops and dashes only.
// So no occurrence reaches across any other byte, and the replacements never
// make one: the six passes over the line are the six passes over each run of
// these bytes on its own.
constexpr bool is_tidy_byte(char c) { return c == ' ' || c == '.' || c == '-'; }

/// Whether any of the six finds occurs in a run: each holds a dash, two
/// stops in a row or a stop and two blanks. Most runs hold none (". ", ".").
bool NeedsTidying(std::string_view run) {
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (run[k] == '-') return true;
        if (run[k] == '.' && (run.substr(k + 1, 1) == "." || run.substr(k + 1, 2) == "  ")) return true;
    }
    return false;
}

/// Makes text at least `room` bytes long (it only grows).
char* Room(std::string& text, std::size_t room) {
    if (text.size() < room) text.resize(room);
    return text.data();
}

/// Steps 4 and 5, from line into out (as long): the letter after each ". "
/// becomes a capital, every "_" a blank. (The DOS program marks the blank of
/// each ". " it has done with "_", turned into a blank with the others, so
/// as not to find it again; a pass that only moves on needs no mark.) A
/// capital never makes or spoils a ". ", so each byte's test may read the
/// line as it was before any.
void CapitalsAndBlanks(const char* line, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = line[i];
        const bool capital = i >= 2 && line[i - 2] == '.' && line[i - 1] == ' ';
        out[i] = c == '_' ? ' ' : capital ? ascii::to_upper(c) : c;
    }
}

}   // namespace

LineFormatter::LineFormatter(const Keywords& keywords)
    : keywords_{keywords}, first_at_(static_cast<std::size_t>(keywords.count()) + 1, npos) {}

std::string_view LineFormatter::format(std::string_view line) {
    // Step 1.
    const std::size_t n = line.size() + 1;
    char* lowered = Room(lowered_, n);
    for (std::size_t i = 0; i < line.size(); ++i) lowered[i] = ascii::to_lower(line[i]);
    lowered[n - 1] = ' ';
    // Steps 2 and 3, then 4 and 5 into the formatted line.
    const std::size_t length = tidy(n);
    if (keywords_.count() != 0) spell_keywords(line_.data(), length);
    char* formatted = Room(formatted_, length);
    CapitalsAndBlanks(line_.data(), length, formatted);
    return {formatted, length};
}

std::size_t LineFormatter::tidy(std::size_t n) {
    const std::string_view s{lowered_.data(), n};
    // The first replacement at most doubles a run, the second adds a byte in
    // three, the others never lengthen it.
    char* out = Room(line_, 3 * n);
    std::size_t o = 0;
    std::size_t done = 0;   // s up to here is in out
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != '.' && s[i] != '-') continue;
        // The whole run around the stop or dash: the blanks before it and
        // every blank, stop and dash behind it.
        std::size_t start = i;
        while (start > done && s[start - 1] == ' ') --start;
        std::size_t end = i + 1;
        while (end < n && is_tidy_byte(s[end])) ++end;
        CopyShort(out + o, s.data() + done, start - done);
        o += start - done;
        const std::string_view run = s.substr(start, end - start);
        if (NeedsTidying(run)) {
            o += tidy_run(run, out + o);
        } else {
            CopyShort(out + o, run.data(), run.size());
            o += run.size();
        }
        done = end;
        i = end - 1;
    }
    CopyShort(out + o, s.data() + done, n - done);
    return o + (n - done);
}

std::size_t LineFormatter::tidy_run(std::string_view run, char* out) {
    const std::size_t room = 3 * run.size() + 1;
    char* from = Room(run_a_, room);
    char* to = Room(run_b_, room);
    std::size_t length = ReplaceInto(run, kTidy[0].find, kTidy[0].with, from);
    for (std::size_t k = 1; k < std::size(kTidy); ++k) {
        length = ReplaceInto({from, length}, kTidy[k].find, kTidy[k].with, to);
        std::swap(from, to);
    }
    CopyShort(out, from, length);
    return length;
}

void LineFormatter::spell_keywords(char* line, std::size_t n) {
    const std::string_view text{line, n};
    // The keywords the line holds, with the first place of each, in one pass.
    found_.clear();
    keywords_.each_occurrence(text, [&](int k, std::size_t at) {
        if (std::size_t& first = first_at_[static_cast<std::size_t>(k)]; first == npos) {
            first = at;
            found_.push_back(k);
        }
    });
    std::sort(found_.begin(), found_.end());

    // Three passes over those, in list order. A keyword's first occurrence in
    // the line as it is now is never before the one found in the line as it
    // was: rewriting lower(K) as K only makes letters capitals, which never
    // makes an occurrence of a lower-case form, only spoils one. So each
    // search starts where the keyword was last seen.
    for (int pass = 1; pass <= 3; ++pass) {
        for (const int k : found_) {
            std::size_t& at = first_at_[static_cast<std::size_t>(k)];
            if (at == npos) continue;
            const std::string& lower = keywords_.lower(k);
            at = text.find(lower, at);
            if (at == npos) continue;
            const std::size_t end = at + lower.size();
            // The last of the length + 1 characters from the occurrence: the
            // one behind it, or its own last when it reaches the line's end.
            const char after = text[end < n ? end : end - 1];
            bool accept;
            if (at > 0) {
                const char before = text[at - 1];
                accept = (before == '.' || before == '-' || before == ' ') && (after == ' ' || after == '.');
            } else {
                accept = after == '.' || after == '-' || after == ' ';
            }
            if (accept) std::copy(keywords_.text(k).begin(), keywords_.text(k).end(), line + at);
        }
    }
    for (const int k : found_) first_at_[static_cast<std::size_t>(k)] = npos;
}

void FormatLine(const Keywords& keywords, std::string& line) {
    LineFormatter formatter{keywords};
    line.assign(formatter.format(line));
}

}   // namespace nimbrel
