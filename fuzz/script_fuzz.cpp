// The command script loader: any file gives exactly the entries a plain split
// gives (lines at CR LF, LF or CR; skipped when shorter than three or
// starting with ";"; fields at the first three blanks, the title the rest),
// or "Illegal function call" (5) when an entry line has fewer than three
// blanks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection/script.h"
#include "console/errors.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    const std::string path = fuzz::scratch_dir() + "/W.CMD";
    fuzz::write_bytes(path, bytes);

    ScriptEntries expected;
    bool illegal = false;
    for (const std::string& line : fuzz::text_lines(bytes)) {
        if (line.size() < 3 || line[0] == ';') continue;
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        const std::size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (c == std::string::npos) {
            illegal = true;
            break;
        }
        expected.push_back({line.substr(0, a + 1), line.substr(a + 1, b - a - 1),
                            line.substr(b + 1, c - b - 1), line.substr(c + 1)});
    }

    ScriptEntries script;
    const DosPaths paths;
    try {
        script = LoadScript(paths, path);
    } catch (const RunError& e) {
        check(illegal && e.code() == 5, "only an entry without its blanks is refused, as error 5");
        return 0;
    }
    check(!illegal, "an entry without its blanks is refused");
    check(script == expected, "the entries a plain split gives");
    return 0;
}
