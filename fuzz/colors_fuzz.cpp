// COLORS.DAT: load, save, load. The input is a COLORS.DAT, a NUL and a title.
// A file of 13 lines or more loads as its first 13 lines (fewer raise error
// 62); the title box is built from them (a BoxTop or BoxBottom without its
// edge character raises error 5); the save writes the 13 fields with CR LF,
// and loading that again gives the same scheme and the same title box.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bulletin/color_scheme.h"
#include "console/errors.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    const auto [file, title] = fuzz::split_at_nul({reinterpret_cast<const char*>(data), size});
    const std::string folder = fuzz::scratch_dir() + "/NIMBRL/";
    std::filesystem::create_directories(folder);
    fuzz::write_bytes(folder + "COLORS.DAT", file);

    testing::TestConsole t;
    const DosPaths paths;
    std::string routine;
    const ScriptEntries script;
    const BulletinJob job{t.con, paths, routine, script, folder, "", "", true};
    const std::vector<std::string> lines = fuzz::text_lines(file);

    ColorScheme scheme;
    try {
        LoadColors(job, scheme);
    } catch (const RunError& e) {
        check(lines.size() < 13 && e.code() == 62, "only a short file is refused, as error 62");
        return 0;
    }
    check(lines.size() >= 13, "a short file is refused");
    std::string saved;
    for (std::size_t i = 0; i < 13; ++i) {
        check(*scheme.fields()[i] == lines[i], "each field is its line");
        saved += lines[i] + "\r\n";
    }

    bool box_built = true;
    try {
        BuildBox(scheme, title);
    } catch (const RunError& e) {
        check(e.code() == 5, "a box without its edge is error 5");
        check(scheme.box_top.size() < 2 || scheme.box_bottom.size() < 2, "only a box without its edge is refused");
        box_built = false;
    }

    SaveColors(job, scheme);
    check(fuzz::read_bytes(folder + "COLORS.DAT") == saved, "the save writes the 13 fields with CR LF");
    check(!std::filesystem::exists(folder + "COLORS.NEW"), "no COLORS.NEW stays behind");

    ColorScheme again;
    LoadColors(job, again);
    for (std::size_t i = 0; i < 13; ++i) check(*again.fields()[i] == *scheme.fields()[i], "the save loads back");
    if (box_built) {
        BuildBox(again, title);
        check(again.box_text == scheme.box_text, "the same title box");
    }
    return 0;
}
