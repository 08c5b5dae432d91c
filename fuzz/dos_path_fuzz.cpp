// The DOS path resolver on any path: it gives the same answer twice, a path
// on drive C: starts in C:'s folder, and a path that names an existing entry
// of a tree without names that differ in case only names the same entry
// whatever the case of its letters.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/ascii.h"
#include "console/dos_files.h"
#include "fuzz/fuzz_files.h"

namespace {

std::string swap_case(std::string_view s) {
    std::string out{s};
    for (char& c : out)
        c = nimbrel::ascii::is_lower(c) ? nimbrel::ascii::to_upper(c) : nimbrel::ascii::to_lower(c);
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    namespace fs = std::filesystem;
    static const std::string tree = [] {
        std::string root = fuzz::scratch_dir() + "/tree";
        fs::create_directories(root + "/Dir/Sub");
        fs::create_directories(root + "/OTHER");
        fuzz::write_bytes(root + "/Dir/Sub/file.TXT", "x");
        fuzz::write_bytes(root + "/top.Dat", "y");
        return root;
    }();
    const DosPaths paths{{{'C', tree}}};
    const std::string_view dos{reinterpret_cast<const char*>(data), size};
    if (dos.find('\0') != std::string_view::npos) return 0;   // no file name holds one

    const std::string linux_path = paths.resolve(dos);
    check(paths.resolve(dos) == linux_path, "the same answer twice");
    const bool on_c = dos.size() >= 2 && dos[1] == ':' && (dos[0] == 'c' || dos[0] == 'C');
    if (on_c) check(linux_path.rfind(tree, 0) == 0, "a path on C: starts in C:'s folder");
    std::error_code ec;
    if (on_c && dos.find("..") == std::string_view::npos && fs::exists(linux_path, ec))
        check(paths.resolve(swap_case(dos)) == linux_path, "letters' case does not matter");
    return 0;
}
