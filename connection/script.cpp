#include "connection/script.h"

#include <cstdint>
#include <limits>

#include "console/dos_files.h"
#include "console/errors.h"

namespace nimbrel {

bool IsScriptEntry(std::string_view line) { return line.size() >= 3 && line.front() != ';'; }

namespace {

// The text of `rest` up to its first blank; `rest` becomes what follows that
// blank. A missing blank is a fault: the field has no end.
std::string take_field(std::string_view& rest, std::string_view line) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        throw RunError{ErrorCode::IllegalFunctionCall,
                       "command script line has fewer than three blanks: " + std::string{line}};
    std::string field{rest.substr(0, blank)};
    rest.remove_prefix(blank + 1);
    return field;
}

}   // namespace

ScriptEntries LoadScript(const DosPaths& paths, const std::string& name) {
    // The entries are counted first, as the DOS program sized its table:
    // a script of more than a 16-bit count of them fails before any is read.
    long count = 0;
    {
        TextReader in{paths, name};
        std::string line;
        while (in.read_line(line))
            if (IsScriptEntry(line)) ++count;
    }
    if (count > std::numeric_limits<std::int16_t>::max())
        throw RunError{ErrorCode::Overflow, "command script has more than 32767 entries"};

    ScriptEntries entries;
    entries.reserve(static_cast<std::size_t>(count));
    TextReader in{paths, name};
    std::string line;
    while (entries.size() < static_cast<std::size_t>(count) && in.read_line(line)) {
        if (!IsScriptEntry(line)) continue;
        std::string_view rest{line};
        ScriptEntry e;
        // The command word keeps its blank.
        const std::size_t blank = rest.find(' ');
        const std::size_t word_end = blank == std::string_view::npos ? 0 : blank + 1;
        e.command = std::string{rest.substr(0, word_end)};
        rest.remove_prefix(word_end);
        e.code = take_field(rest, line);
        e.base = take_field(rest, line);
        e.title = std::string{rest};
        entries.push_back(std::move(e));
    }
    return entries;
}

}   // namespace nimbrel
