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

void LoadScript(const DosPaths& paths, const std::string& name, ScriptEntries& s) {
    long count = 0;
    {
        TextReader in{paths, name};
        std::string line;
        while (in.read_line(line))
            if (IsScriptEntry(line)) ++count;
    }
    // The entry count is a 16-bit number.
    if (count > std::numeric_limits<std::int16_t>::max())
        throw RunError{ErrorCode::Overflow, "command script has more than 32767 entries"};

    const auto size = static_cast<std::size_t>(count) + 1;
    s.command.assign(size, std::string{});
    s.code.assign(size, std::string{});
    s.base.assign(size, std::string{});
    s.title.assign(size, std::string{});

    TextReader in{paths, name};
    std::string line;
    std::size_t i = 1;
    while (i < size && in.read_line(line)) {
        if (!IsScriptEntry(line)) continue;
        std::string_view rest{line};
        // The command word keeps its blank.
        const std::size_t blank = rest.find(' ');
        const std::size_t word_end = blank == std::string_view::npos ? 0 : blank + 1;
        s.command[i] = std::string{rest.substr(0, word_end)};
        rest.remove_prefix(word_end);
        s.code[i] = take_field(rest, line);
        s.base[i] = take_field(rest, line);
        s.title[i] = std::string{rest};
        ++i;
    }
}

}   // namespace nimbrel
