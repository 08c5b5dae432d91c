#pragma once
/// Capture clean-up and the line formatter: what stands between an online
/// session's raw work file and the bulletin writer.
///
/// - TrimCapture cuts a work file (base name + ".TMP") just before the
///   service's closing "Session" line: that line, the three before it and
///   everything after it go. The transient copy is base name + ".OUT".
/// - LoadKeywords reads KEYWORDS.TXT in the NIMBRL folder (IniDir + "NIMBRL\"), one keyword a line,
///   verbatim (a blank line is a keyword of length zero, which changes nothing).
/// - FormatLine turns an upper-case forecast line into sentence case, tidies
///   dashes and ellipses and gives the keywords their own spelling.
///
/// Case changes touch A-Z and a-z only; CP437 bytes of 128 and above are
/// never changed. "Blank" is byte 32.
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/job.h"

namespace nimbrel {

/// The sysop's keyword list, texts 1 to count() in file order, each with its
/// lower-case form (what FormatLine searches for).
class Keywords {
public:
    void add(std::string keyword);
    int count() const { return static_cast<int>(text_.size()) - 1; }
    /// Keyword i (1 to count()) as written in the file.
    const std::string& text(int i) const { return text_[static_cast<std::size_t>(i)]; }
    /// Keyword i with A-Z made lower case.
    const std::string& lower(int i) const { return lower_[static_cast<std::size_t>(i)]; }

    /// The keywords that may occur in line, in list order, into out: every
    /// one that occurs and a few that do not (never an empty one). Found
    /// through an index of their first two bytes, so the cost grows with the
    /// line and the candidates rather than with the whole list.
    void candidates(std::string_view line, std::vector<int>& out) const;

private:
    std::vector<std::string> text_{""};   // entry 0 is not used
    std::vector<std::string> lower_{""};
    std::vector<std::vector<int>> by_pair_;   // hash of the first two bytes -> keywords
    std::vector<int> single_;                 // keywords of one byte
};

/// Cuts the work file of script entry `entry` before its "Session" line
/// (exact case, anywhere in a line); without one, its last four lines go.
/// No handler of its own: a missing work file or a failed rename raises to
/// whichever handler is active (the work file may stay under its .OUT name).
void TrimCapture(const BulletinJob& job, int entry);

/// Fills keywords from the NIMBRL folder's KEYWORDS.TXT; leaves it empty
/// when the file is missing. The run skips this call under NOFORMAT.
void LoadKeywords(const BulletinJob& job, Keywords& keywords);

/// Rewrites one line in place: lower case plus one trailing blank, six single
/// replacements, three keyword passes, sentence capitals, "_" to blank.
/// Never fails; an empty line becomes one blank.
void FormatLine(const Keywords& keywords, std::string& line);

}   // namespace nimbrel
