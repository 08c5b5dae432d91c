/*
 * Compares a test's output with a stored file byte for byte, or rewrites that file when the
 * environment asks for it. Reading and writing report trouble as non-fatal test failures, so the
 * calling test carries on.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nimbrel::testing {

std::string source_path(std::string_view relative) {
    return std::string{NIMBREL_SOURCE_DIR} + "/" + std::string{relative};
}

std::string read_file(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Binary mode and stream buffer iterators keep every byte, white space included.
    return {std::istreambuf_iterator<char>{in}, {}};
}

void write_file(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path{path}.parent_path());
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, as that already leaves the stream in a failed state.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

::testing::AssertionResult matches_golden(std::string_view name, std::string_view actual) {
    const std::string path = source_path("tests/golden/" + std::string{name});
    const char* update = std::getenv("NIMBREL_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites; with any other value the files are compared.
    if (update && std::string_view{update} == "1") {
        write_file(path, actual);
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    if (!std::filesystem::exists(path))
        return ::testing::AssertionFailure()
               << path << " does not exist (NIMBREL_UPDATE_GOLDEN=1 writes it)";
    std::string expected = read_file(path);
    if (expected == actual) return ::testing::AssertionSuccess();
    // Show the first line that differs.
    std::istringstream e{expected}, a{std::string{actual}};
    std::string le, la;
    int line = 1;
    while (true) {
        bool ge = static_cast<bool>(std::getline(e, le));
        bool ga = static_cast<bool>(std::getline(a, la));
        if (!ge && !ga) break;
        if (le != la || ge != ga)
            return ::testing::AssertionFailure() << name << " differs at line " << line
                                                 << "\n  expected: " << le << "\n  actual:   " << la;
        ++line;
    }
    // Reached when the lines agree but the bytes do not, as with "a\n" against "a": getline drops
    // the final line end.
    return ::testing::AssertionFailure() << name << " differs (line ends or length)";
}

std::string make_temp_dir(std::string_view tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("nimbrel-" + std::string{tag} + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name. Nothing here removes
    // the directory later.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

}  // namespace nimbrel::testing
