// The keyword loader and FormatLine. The input is a keyword file, a NUL and a
// forecast line. The loader gives the file's lines as keywords; FormatLine
// gives what a plain version of its steps gives: lower case and a blank, the
// six replacements, three passes over the whole keyword list (each looking
// at a keyword's first occurrence only), the sentence capitals, "_" to blank.
// The writer's line filter, with a command and a code from the keyword file's
// first two lines, finds in the formatted line what a search of the line in
// upper case finds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bulletin/formatter.h"
#include "bulletin/keywords.h"
#include "bulletin/line_filter.h"
#include "console/ascii.h"
#include "console/console.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/scripted.h"

namespace {

void plain_format(const std::vector<std::string>& keywords, std::string& line) {
    using nimbrel::ReplaceString;
    namespace ascii = nimbrel::ascii;
    line = ascii::lower(line) + ' ';
    ReplaceString(line, "-", " -");
    ReplaceString(line, "...", "... ");
    ReplaceString(line, " ...", "...");
    ReplaceString(line, "  ...", "...");
    ReplaceString(line, "...  ", "... ");
    ReplaceString(line, ".  ", ". ");
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::string& k : keywords) {
            const std::size_t p = line.find(ascii::lower(k));
            if (p == std::string::npos) continue;
            const std::size_t l = k.size();
            // The last of the l + 1 characters from p, or the occurrence's own last.
            const char after = p + l < line.size() ? line[p + l] : line[p + l - 1];
            bool accept;
            if (p > 0) {
                const char before = line[p - 1];
                accept = (before == '.' || before == '-' || before == ' ') && (after == ' ' || after == '.');
            } else {
                accept = after == '.' || after == '-' || after == ' ';
            }
            if (accept) line.replace(p, l, k);
        }
    }
    for (;;) {
        const std::size_t stop = line.find(". ");
        if (stop == std::string::npos || stop + 2 >= line.size()) break;
        line[stop + 1] = '_';
        line[stop + 2] = ascii::to_upper(line[stop + 2]);
    }
    ReplaceString(line, "_", " ");
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    const auto [file, forecast] = fuzz::split_at_nul({reinterpret_cast<const char*>(data), size});
    const std::string folder = fuzz::scratch_dir() + "/NIMBRL/";
    std::filesystem::create_directories(folder);
    fuzz::write_bytes(folder + "KEYWORDS.TXT", file);

    testing::TestConsole t;
    const DosPaths paths;
    std::string routine;
    const ScriptEntries script;
    const BulletinJob job{t.con, paths, routine, script, folder, "", "", true};
    Keywords keywords;
    LoadKeywords(job, keywords);
    const std::vector<std::string> lines = fuzz::text_lines(file);
    check(keywords.count() == static_cast<int>(lines.size()), "one keyword a line");
    for (int i = 1; i <= keywords.count(); ++i)
        check(keywords.text(i) == lines[static_cast<std::size_t>(i - 1)], "each keyword as the file has it");

    std::string line{forecast};
    std::string plain{forecast};
    FormatLine(keywords, line);
    plain_format(lines, plain);
    check(line == plain, "FormatLine gives what its plain steps give");

    const std::string command = lines.size() > 0 ? lines[0] : "WXGET";
    const std::string code = lines.size() > 1 ? lines[1] : "NOWDMX";
    const LineFilter filter{command, "K" + code, code + "Z"};
    const std::string texts[] = {"SESSION:", "STRATOVELL (TM)", command, "K" + code, code + "Z", "LOCAL FORECAST"};
    auto plain_holds = [&](std::string_view text) {
        const std::string upper_text = ascii::upper(text);
        unsigned held = 0;
        for (std::size_t k = 0; k < std::size(texts); ++k)
            if (upper_text.find(ascii::upper(texts[k])) != std::string::npos) held |= 1u << k;
        return held;
    };
    check(filter.holds(line) == plain_holds(line), "the filter finds what a search in upper case finds");
    check(filter.holds(forecast) == plain_holds(forecast), "the same in the line as captured (NOFORMAT)");
    return 0;
}
