// nimbrel --init, as a new sysop runs it: the board folder it writes, a
// second --init that keeps every file, and a run on the written folder
// (against the stand-in of the web API: nothing leaves the host).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/program/fake_api.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class Init : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testing::make_temp_dir("init");
        board_ = root_ + "/my bbs";   // a blank, so the commands it prints must quote it
    }
    void TearDown() override { fs::remove_all(root_); }

    testing::ProcessResult init(const std::vector<std::string>& args, const std::string& in) {
        return testing::run_process(NIMBREL_BIN, args, in, {{"EDITOR", ""}, {"VISUAL", ""}, {"QUORVAX", ""}});
    }
    std::string next_commands() const {
        return "\nNext, put your e-mail or web address after \"nws contact=\" (the weather\n"
               "service asks every program to say whom to contact):\n"
               "  editor '" +
               board_ +
               "/QUORVAX.INI'\n"
               "Then fetch today's forecasts and write the bulletins:\n"
               "  cd '" +
               board_ + "' && nimbrel INI=QUORVAX.INI\n";
    }
    /// The four files, by name in the board folder.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const char* name : {"QUORVAX.INI", "WEATHER.CMD", "NIMBRL/KEYWORDS.TXT", "NIMBRL/COLORS.DAT"})
            out[name] = read_file(board_ + "/" + name);
        return out;
    }

    std::string root_;
    std::string board_;
};

TEST_F(Init, WritesAWorkingBoardFolder) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    auto r = init({"--init", board_}, root_);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "wrote " + board_ +
                         "/QUORVAX.INI (the configuration: today's forecasts from the web API)\n"
                         "wrote " +
                         board_ +
                         "/WEATHER.CMD (the command script: three forecasts)\n"
                         "wrote " +
                         board_ +
                         "/NIMBRL/KEYWORDS.TXT (the keyword list)\n"
                         "wrote " +
                         board_ + "/NIMBRL/COLORS.DAT (the colour scheme)\n" + next_commands());

    const auto written = files();
    const std::string& ini = written.at("QUORVAX.INI");
    for (const std::string& line :
         std::vector<std::string>{"comport1 device=sim:https://api.weather.gov", "weather com port=1",
                                  "nws contact=", "Weather command file=" + board_ + "/WEATHER.CMD"})
        EXPECT_NE(ini.find("\r\n" + line + "\r\n"), std::string::npos) << line << " in\n" << ini;
    // The comment that asks for the contact stands right above the key.
    EXPECT_NE(
        ini.find("e-mail or web address after \"nws contact=\" below: the\r\nREM weather service asks every "
                 "program that uses its API whom to contact.\r\nnws contact=\r\n"),
        std::string::npos)
        << ini;
    const std::string& script = written.at("WEATHER.CMD");
    for (const char* line : {"WXGET AFDOKX OKXAFD New York Area Forecast Discussion\r\n",
                             "WXGET HWOEAX EAXHWO Kansas City Hazardous Weather Outlook\r\n",
                             "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters Forecast\r\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line;
    // The examples the program carries are those of the source, byte for byte.
    EXPECT_EQ(written.at("NIMBRL/KEYWORDS.TXT"),
              read_file(testing::source_path("examples/NIMBRL/KEYWORDS.TXT")));
    EXPECT_EQ(written.at("NIMBRL/COLORS.DAT"), read_file(testing::source_path("examples/NIMBRL/COLORS.DAT")));
    struct stat st {};
    ASSERT_EQ(::stat((board_ + "/NIMBRL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
}

TEST_F(Init, ASecondInitKeepsEveryFileAndWritesOnlyWhatIsMissing) {
    ASSERT_EQ(init({"--init", board_}, root_).exit_code, 0);
    // The sysop has filled in the contact and lost the keyword list.
    testing::write_file(board_ + "/QUORVAX.INI", "nws contact=sysop@example.org\r\n");
    fs::remove(board_ + "/NIMBRL/KEYWORDS.TXT");
    // A link where a file goes counts as a file, even a dangling one.
    fs::remove(board_ + "/NIMBRL/COLORS.DAT");
    fs::create_symlink(root_ + "/nowhere", board_ + "/NIMBRL/COLORS.DAT");
    const std::string script = read_file(board_ + "/WEATHER.CMD");

    auto r = init({"--init"}, board_);   // DIR defaults to the current folder
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "kept " + board_ +
                         "/QUORVAX.INI (already there: not overwritten)\n"
                         "kept " +
                         board_ +
                         "/WEATHER.CMD (already there: not overwritten)\n"
                         "wrote " +
                         board_ +
                         "/NIMBRL/KEYWORDS.TXT (the keyword list)\n"
                         "kept " +
                         board_ + "/NIMBRL/COLORS.DAT (already there: not overwritten)\n" + next_commands());
    EXPECT_EQ(read_file(board_ + "/QUORVAX.INI"), "nws contact=sysop@example.org\r\n");
    EXPECT_EQ(read_file(board_ + "/WEATHER.CMD"), script);
    EXPECT_EQ(read_file(board_ + "/NIMBRL/KEYWORDS.TXT"),
              read_file(testing::source_path("examples/NIMBRL/KEYWORDS.TXT")));
    EXPECT_TRUE(fs::is_symlink(board_ + "/NIMBRL/COLORS.DAT"));
    EXPECT_FALSE(fs::exists(root_ + "/nowhere"));

    // A third time, with the sysop's own scheme: every file is kept as it is.
    fs::remove(board_ + "/NIMBRL/COLORS.DAT");
    testing::write_file(board_ + "/NIMBRL/COLORS.DAT", "the sysop's own scheme\r\n");
    const auto before = files();
    r = init({"--init", board_}, root_);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_EQ(files(), before);
}

// The two next commands, as a sysop follows them: the contact filled in, then
// the run in the board folder. Its bulletins are formatted by the keyword
// list (not all lower case). The stand-in API takes the place of the
// service's: the device line is given again below the written one (the last
// line wins).
TEST_F(Init, TheWrittenFolderGivesFormattedBulletins) {
    if (testing::python3().empty()) GTEST_SKIP() << "no python3 for the stand-in API";
    testing::FakeApi api;
    ASSERT_TRUE(api.up());
    ASSERT_EQ(init({"--init", board_}, root_).exit_code, 0);
    std::string ini = read_file(board_ + "/QUORVAX.INI");
    const std::size_t contact = ini.find("\r\nnws contact=\r\n");
    ASSERT_NE(contact, std::string::npos);
    ini.insert(contact + 14, "sysop@example.org");
    testing::write_file(board_ + "/QUORVAX.INI", ini + "comport1 device=sim:" + api.url() + "\r\n");

    // A tenth of real time: the dial's waits take 3 s, and a slow or loaded
    // machine still has 15 s before the online fail-safe.
    auto r = testing::run_process(
        NIMBREL_BIN, {"--exit-status", "INI=QUORVAX.INI"}, board_,
        {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.1"}, {"NIMBREL_NWS_CONTACT", ""}}, 120);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string bulletins;
    for (const char* name :
         {"OKXAFD.ASC", "EAXHWO.ASC", "LOXCWF.ASC", "OKXAFD.ANS", "EAXHWO.ANS", "LOXCWF.ANS"}) {
        ASSERT_TRUE(fs::exists(board_ + "/" + name)) << name;
        bulletins += read_file(board_ + "/" + name);
    }
    EXPECT_EQ(bulletins.find("NO FORECAST IS AVAILABLE"), std::string::npos);
    // Words of the forecasts' own lines (the titles are not formatted) as the
    // keyword list spells them, where the formatter alone writes lower case.
    for (const char* right : {"National Weather Service New York NY", "357 PM EDT Tue Aug 20 2024",
                              "Kansas City/Pleasant Hill MO", "Wednesday", "Missouri", "Los Angeles"}) {
        EXPECT_NE(bulletins.find(right), std::string::npos) << right;
    }
    for (const std::string& req : api.requests())
        EXPECT_NE(req.find("(sysop@example.org)"), std::string::npos) << req;
}

TEST_F(Init, WhatItCannotDoIsOneLineAndNothingWritten) {
    fs::create_directories(board_);
    testing::write_file(board_ + "/NIMBRL", "a file where the folder goes");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {{"--init", board_, "COLOR"},
         2,
         "nimbrel: --init takes one folder: nimbrel --init [DIR] (COLOR is one too "
         "many)\n"},
        {{"--init", board_},
         1,
         "nimbrel: --init: cannot create folder " + board_ + "/NIMBRL: a file of that name is there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto r = init(c.args, root_);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(board_ + "/QUORVAX.INI"));
    }
}

}   // namespace
}   // namespace nimbrel
