#pragma once
/// The sysop's keyword list: KEYWORDS.TXT in the NIMBRL folder (IniDir +
/// "NIMBRL\"), one keyword a line, verbatim (a blank line is a keyword of
/// length zero, which changes nothing), in the order of the file. The
/// formatter gives each keyword its spelling where the line holds its
/// lower-case form; the search for those forms is built once, with the list.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/job.h"
#include "bulletin/text_search.h"

namespace nimbrel {

/// Keywords 1 to count(), each as written and in lower case (A-Z made a-z),
/// with the search for the lower-case forms.
class Keywords {
public:
    Keywords() = default;
    explicit Keywords(std::vector<std::string> list);

    int count() const { return static_cast<int>(text_.size()) - 1; }
    /// Keyword i (1 to count()) as written in the file.
    const std::string& text(int i) const { return text_[static_cast<std::size_t>(i)]; }
    /// Keyword i with A-Z made lower case.
    const std::string& lower(int i) const { return lower_[static_cast<std::size_t>(i)]; }

    /// Calls found(i, at) for every occurrence of keyword i's lower-case form
    /// in line (which holds no A-Z), at its first byte, in the order of the
    /// occurrences' ends; one pass over the line.
    template <class Found>
    void each_occurrence(std::string_view line, Found&& found) const {
        search_.each_match(line, [&](std::size_t k, std::size_t end) {
            const int i = static_cast<int>(k) + 1;
            found(i, end - lower(i).size());
        });
    }

private:
    std::vector<std::string> text_{""};   // entry 0 is not used
    std::vector<std::string> lower_{""};
    TextSearch search_;   // of lower_ from entry 1 on: its text k is keyword k + 1
};

/// Fills keywords from the NIMBRL folder's KEYWORDS.TXT; leaves it empty
/// when no file is there (OptionalFileThere). The run skips this call under
/// NOFORMAT.
void LoadKeywords(const BulletinJob& job, Keywords& keywords);

}   // namespace nimbrel
