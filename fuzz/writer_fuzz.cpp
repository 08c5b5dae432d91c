// The whole bulletin writer on a fuzzed capture and scheme. The input is a
// byte of switches (formatting, clear line, board type), then, split at NUL
// bytes, the scheme's 13 lines, the entry's code, its title and the capture.
// The writer either ends on its error path or writes both bulletins whole:
// every row ends in CR LF, and the .ANS file has one row more than the .ASC
// file (its title box has three rows where the .ASC has title and underline).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bulletin/writer.h"
#include "console/errors.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/scripted.h"

namespace {

std::string_view next_part(std::string_view& rest) {
    const auto [part, after] = nimbrel::fuzz::split_at_nul(rest);
    rest = after;
    return part;
}

std::string one_line(std::string_view text) {
    std::string s{text};
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
}

std::size_t rows(const std::string& file) {
    std::size_t n = 0;
    for (std::size_t p = file.find("\r\n"); p != std::string::npos; p = file.find("\r\n", p + 2)) ++n;
    return n;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    if (size < 1) return 0;
    const unsigned switches = data[0];
    std::string_view rest{reinterpret_cast<const char*>(data + 1), size - 1};
    const std::string_view scheme_text = next_part(rest);
    const std::string code = one_line(next_part(rest));
    const std::string title = one_line(next_part(rest));
    const std::string_view capture = rest;

    ColorScheme scheme;
    SetDefaultColors(scheme);
    const std::vector<std::string> lines = fuzz::text_lines(scheme_text);
    for (std::size_t i = 0; i < 13 && i < lines.size(); ++i) *scheme.fields()[i] = lines[i];
    if (switches & 2) scheme.clear_screen_flag = "YES";

    const std::string& dir = fuzz::scratch_dir();
    const std::string base = dir + "/B";
    for (const char* ext : {".ANS", ".ASC", ".OUT"}) std::filesystem::remove(base + ext);
    fuzz::write_bytes(base + ".TMP", capture);

    ScriptEntries script;
    script.push_back({"WXGET ", code, base, title});
    testing::TestConsole t;
    const DosPaths paths;
    std::string routine;
    constexpr const char* kBoards[] = {"GAP", "WC3", "WC", "PCB", "LOCAL"};
    BulletinJob job{t.con, paths, routine, script, dir + "/", "The Weather Board", kBoards[(switches >> 2) % 5],
                    (switches & 1) != 0};
    const Keywords keywords{{"Today", "Tonight"}};

    try {
        MakeBlt(job, scheme, keywords);
    } catch (const ProgramEnd&) {
        return 0;   // the writer's error path
    } catch (const RunError&) {
        return 0;   // before the work file was open: the error trap's
    }
    const std::string ans = fuzz::read_bytes(base + ".ANS");
    const std::string asc = fuzz::read_bytes(base + ".ASC");
    check(ans.size() >= 2 && ans.compare(ans.size() - 2, 2, "\r\n") == 0, ".ANS ends with its row's CR LF");
    check(asc.size() >= 2 && asc.compare(asc.size() - 2, 2, "\r\n") == 0, ".ASC ends with its row's CR LF");
    check(rows(ans) == rows(asc) + 1, "the .ANS has the box's extra row, and every other row of the .ASC");
    return 0;
}
