// The program's start-up paths, run as a whole process, headless.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::run_process;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::make_temp_dir("startup"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    testing::ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        env.emplace("QUORVAX", "");
        env.emplace("NIMBREL_TIME_SCALE", "0.01");
        env.emplace("NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt");
        return run_process(NIMBREL_BIN, args, dir_, env);
    }
    std::string dump() { return testing::read_file(dir_ + "/screen.txt"); }
    void write(const std::string& name, const std::string& text) { testing::write_file(dir_ + "/" + name, text); }

    std::string dir_;
};

const std::string kNotFoundTail = " not found!\r\n\r\nPlease run QUORVSET.EXE to create this file.\r\n\r\n";

TEST_F(StartUp, NoConfigurationNamed) {
    write("QUORVAX.INI", "bbs name=x\r\n");   // present, yet not looked for
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"INI="},
                             std::vector<std::string>{"nofORMAT", "ini="}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "\aQUORVAX.INI" + kNotFoundTail);
        EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
    }
}

TEST_F(StartUp, ConfigurationNamedButMissing) {
    auto r = run({}, {{"QUORVAX", "C:\\BBS\\NONE.INI"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\aC:\\BBS\\NONE.INI" + kNotFoundTail);
    // The screen model shows the same lines from row 1; the bell draws nothing.
    EXPECT_EQ(dump().substr(0, 26), "C:\\BBS\\NONE.INI not found!");
}

TEST_F(StartUp, LowerCaseWordFindsTheFileCaseInsensitively) {
    std::filesystem::create_directories(dir_ + "/bbs");
    write("bbs/x.ini", "bbs name=Sky\r\n");   // no phone number: stops at the next check
    auto r = run({"ini=" + dir_ + "/bbs/x.ini"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "") << "the screen was cleared before anything was printed";
    EXPECT_NE(dump().find("No Phone Number To Call!"), std::string::npos);
}

TEST_F(StartUp, NoPhoneNumber) {
    write("Q.INI", "REM weather access number=555\r\nbbs name=Sky\r\n");
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(testing::matches_golden("startup_no_phone.dump", dump()));
    EXPECT_NE(r.err.find("weather access number="), std::string::npos) << r.err;
}

TEST_F(StartUp, CommandFileMissing) {
    write("Q.INI", "weather access number=555-0199\r\nWeather command file=NOPE.CMD\r\n");
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(testing::matches_golden("startup_no_command_file.dump", dump()));
    EXPECT_NE(r.err.find("NOPE.CMD"), std::string::npos) << r.err;
}

TEST_F(StartUp, UnreadableColourSchemeGoesToTheErrorTrap) {
    write("Q.INI", "weather access number=555-0199\r\nWeather command file=W.CMD\r\n");
    write("W.CMD", "; nothing\r\n");
    std::filesystem::create_directories(dir_ + "/NIMBRL");
    write("NIMBRL/COLORS.DAT", "\xcd\r\n\x1b[0;36m\r\n");   // 2 of 13 lines
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string log = testing::read_file(dir_ + "/ERROR.LOG");
    EXPECT_NE(log.find("Nimbrel reports Vexil error 62 (Input past end of file)"), std::string::npos) << log;
    EXPECT_NE(r.err.find("error 62"), std::string::npos) << r.err;
}

TEST_F(StartUp, HelpAndVersion) {
    auto help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("NIMBREL_TIME_SCALE"), std::string::npos);
    EXPECT_NE(help.out.find("NOFORMAT"), std::string::npos);
    auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("Nimbrel 01-01-1996", 0), 0u) << version.out;
}

}  // namespace
}  // namespace nimbrel
