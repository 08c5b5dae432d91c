/*
 * Fills two lists in step, the spelling and its lower-case form under one index, and builds the
 * search over the second once both are complete.
 */
#include "bulletin/keywords.h"

#include <span>

#include "console/ascii.h"
#include "console/dos_files.h"

namespace nimbrel {

Keywords::Keywords(std::vector<std::string> list) {
    for (std::string& keyword : list) {
        // The copy is made first, because the move below leaves keyword without a dependable
        // value.
        lower_.push_back(ascii::lower(keyword));
        text_.push_back(std::move(keyword));
    }
    search_ = TextSearch{std::span{lower_}.subspan(1)};
}

void LoadKeywords(const BulletinJob& job, Keywords& keywords) {
    const std::string path = job.nimbrl_dir + "KEYWORDS.TXT";
    if (!OptionalFileThere(job.paths, job.con, path, "the bulletins are formatted without a keyword list"))
        return;
    TextReader in{job.paths, path};
    std::vector<std::string> list;
    for (std::string line; in.read_line(line);) list.push_back(line);
    keywords = Keywords{std::move(list)};
}

}   // namespace nimbrel
