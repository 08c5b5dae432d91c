/*
 * Checks how LoadScript turns the lines of a script file into entries of command, code, base and
 * title. Each case writes its own WEATHER.CMD into a fresh temporary directory, loads it through a
 * DosPaths that points there, and compares the entries or the error raised. The fixture must write
 * before it loads, and the missing file case relies on leaving that step out.
 */
#include "connection/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct ScriptFixture {
    DosPaths paths;
    ScriptEntries script;
    // Made before the constructor body runs, which needs the name for paths.
    std::string dir = testing::make_temp_dir("script");

    ScriptFixture() {
        paths = DosPaths{{}, dir};
    }
    ~ScriptFixture() { fs::remove_all(dir); }
    void write(std::string_view bytes) { testing::write_file(dir + "/WEATHER.CMD", bytes); }
    void load() { script = LoadScript(paths, "WEATHER.CMD"); }
};

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// ScriptEntry; that is why the unnamed namespace is closed around it.
void PrintTo(const ScriptEntry& e, std::ostream* os) {
    *os << "{'" << e.command << "' '" << e.code << "' '" << e.base << "' '" << e.title << "'}";
}

namespace {

using Entry = ScriptEntry;

TEST(LoadScript, FieldsAtSingleBlanks) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Entry> expected;
    };
    // The first three blanks split a line, and the rest is the title. The command word keeps its
    // blank: "W1 W2 W3 W4 W5" gives "W1 ", "W2", "W3" and "W4 W5".
    const Case cases[] = {
        {"five words", "W1 W2 W3 W4 W5\r\n", {{"W1 ", "W2", "W3", "W4 W5"}}},
        {"two blanks give an empty field", "W1  W3 T\r\n", {{"W1 ", "", "W3", "T"}}},
        {"empty title", "GET C B \r\n", {{"GET ", "C", "B", ""}}},
        {"title keeps its blanks", "GET C B  two  blanks \r\n", {{"GET ", "C", "B", " two  blanks "}}},
        {"comments and short lines skipped", ";GET A B C\r\nab\r\n\r\nGET C B T\r\n;\r\nxy", {{"GET ", "C", "B", "T"}}},
        {"LF and CR line ends, no end at the last",
         "GET A1 B1 T1\nGET A2 B2 T2\rGET A3 B3 T3",
         {{"GET ", "A1", "B1", "T1"}, {"GET ", "A2", "B2", "T2"}, {"GET ", "A3", "B3", "T3"}}},
        {"a leading blank gives an empty command word", " C B T\r\n", {{" ", "C", "B", "T"}}},
        {"only comments", "; nothing\r\n;\r\nab\r\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptFixture f;
        f.write(c.file);
        f.load();
        EXPECT_EQ(f.script, c.expected);
    }
}

TEST(LoadScript, TooFewBlanksIsAnIllegalFunctionCall) {
    for (const char* line : {"GETCBT", "GET CBT", "GET C BT"}) {
        SCOPED_TRACE(line);
        ScriptFixture f;
        // A good line comes first, so the fault must come from the second. Even "GET C BT" has two
        // blanks where three are needed.
        f.write(std::string{"GET A B C\r\n"} + line + "\r\n");
        try {
            f.load();
            ADD_FAILURE() << "no fault";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 5);
        }
    }
}

TEST(LoadScript, TheExampleScript) {
    ScriptFixture f;
    f.write(testing::read_file(testing::source_path("examples/WEATHER.CMD")));
    f.load();
    ASSERT_EQ(f.script.size(), 3u);
    EXPECT_EQ(f.script[0], (Entry{"WXGET ", "NOWDMX", "DMXNOW", "Des Moines Short Term Forecast"}));
}

TEST(LoadScript, MissingFileRaises) {
    ScriptFixture f;
    // Nothing was written, so the directory exists but is empty.
    EXPECT_THROW(f.load(), RunError);
}

}  // namespace
}  // namespace nimbrel
