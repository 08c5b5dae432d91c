#include "control/error_trap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console/errors.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

// Each test has a fresh folder as the run's current directory, where
// ERROR.LOG goes, reached through files (the real ones unless a test makes
// some call fail).
class ErrorTrapTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::make_temp_dir("trap"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Enters the trap: true when it returned after its countdown (its caller
    // closes the port and ends the program), false when it ended the program
    // itself (as a failure).
    bool trap(nimbrel::Run& run, int code, FileSystem& files = RealFiles()) {
        run.paths = DosPaths{{}, dir_, files};
        try {
            ErrorTrap(run, code, "detail");
            return true;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.outcome, Outcome::Failed);
            return false;
        }
    }
    std::string log() { return testing::read_file(dir_ + "/ERROR.LOG"); }

    std::string dir_;
};

TEST_F(ErrorTrapTest, LogEntryNamesRoutineDateAndTime) {
    TestConsole t;
    t.clock.wall_time = {2026, 3, 4, 7, 8, 9};
    nimbrel::Run run{t.con};
    run.routine_name = "GetData";
    EXPECT_TRUE(trap(run, 53));
    const std::string stars64(64, '*'), stars70(70, '*');
    EXPECT_EQ(log(), "**** ERROR " + stars64 + "\n\r" +
                         "Nimbrel reports Vexil error 53 (File not found)\n\r"
                         "occured in program subroutine [ GetData ] on 03-04-2026 at 07:08:09.\n\r" +
                         stars70 + "\r\n");
}

TEST_F(ErrorTrapTest, LogEntryWithoutRoutineOrTableRow) {
    struct Case {
        int code;
        std::string routine;
        std::string second_line;
    };
    const Case cases[] = {
        {62, "", "Nimbrel reports Vexil error 62 (Input past end of file)" + std::string(70, '*')},
        {1, "", "Nimbrel reports Vexil error 1" + std::string(70, '*')},
        {8, "MakeBlt", "Nimbrel reports Vexil error 8\n\roccured in program subroutine [ MakeBlt ] on "
                       "12-23-2026 at 06:30:05.\n\r" + std::string(70, '*')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::filesystem::remove(dir_ + "/ERROR.LOG");
        TestConsole t;
        nimbrel::Run run{t.con};
        run.routine_name = c.routine;
        trap(run, c.code);
        EXPECT_EQ(log(), "**** ERROR " + std::string(64, '*') + "\n\r" + c.second_line + "\r\n");
    }
}

TEST_F(ErrorTrapTest, AppendsAndNeverTruncates) {
    testing::write_file(dir_ + "/ERROR.LOG", "earlier entry\r\n");
    for (int i = 0; i < 2; ++i) {
        TestConsole t;
        nimbrel::Run run{t.con};
        trap(run, 61);
    }
    const std::string entry = "**** ERROR " + std::string(64, '*') + "\n\rNimbrel reports Vexil error 61 (Disk full)" +
                              std::string(70, '*') + "\r\n";
    EXPECT_EQ(log(), "earlier entry\r\n" + entry + entry);
}

TEST_F(ErrorTrapTest, BoxAndCountdownScreen) {
    TestConsole t;
    nimbrel::Run run{t.con};
    run.routine_name = "dial";
    trap(run, 68);
    EXPECT_TRUE(testing::matches_golden("error_trap_dial_68.dump", t.con.screen.dump()));
    EXPECT_EQ(t.con.screen.cursor(), (Cursor{20, 1, false}));
}

TEST_F(ErrorTrapTest, BoxWithoutRoutineOrMessage) {
    TestConsole t;
    nimbrel::Run run{t.con};
    trap(run, 1);
    EXPECT_TRUE(testing::matches_golden("error_trap_blank_fields.dump", t.con.screen.dump()));
}

TEST_F(ErrorTrapTest, CountdownLastsTenSecondsWithoutAKey) {
    TestConsole t;
    nimbrel::Run run{t.con};
    trap(run, 53);
    // Ten waits of 18 ticks each.
    EXPECT_NEAR(t.clock.time, 10 * 18 / kTicksPerSecond, 0.2);
    EXPECT_NE(t.con.screen.dump().find("[ 0 ]"), std::string::npos);
}

TEST_F(ErrorTrapTest, KeyInFirstSecondEndsCountdownAfterNine) {
    TestConsole t;
    t.keys.press('x', 0.5);
    nimbrel::Run run{t.con};
    trap(run, 53);
    EXPECT_LT(t.clock.time, 1.5);
    EXPECT_EQ(t.keys.pending(), 0u);   // the key is taken and discarded
    const std::string dump = t.con.screen.dump();
    EXPECT_NE(dump.find("[ 9 ]"), std::string::npos);
    EXPECT_EQ(dump.find("[ 8 ]"), std::string::npos);
}

// A full disk cuts an entry short; the next entry starts on a line of its
// own, and each entry is one write.
TEST_F(ErrorTrapTest, EntryCutShortByAFullDiskDoesNotRunIntoTheNext) {
    const std::string entry = "**** ERROR " + std::string(64, '*') +
                              "\n\rNimbrel reports Vexil error 61 (Disk full)" + std::string(70, '*') + "\r\n";
    testing::FailingFiles full;
    full.add({testing::FailingFiles::Op::Write, "ERROR.LOG", ENOSPC, 1, 30});   // 30 bytes fit
    {
        TestConsole t;
        nimbrel::Run run{t.con};
        EXPECT_FALSE(trap(run, 61, full));   // ends at once
        ASSERT_FALSE(t.con.diagnostics().empty());
        EXPECT_NE(t.con.diagnostics().back().find("cannot append to ERROR.LOG"), std::string::npos);
    }
    EXPECT_EQ(log(), entry.substr(0, 30));

    testing::FailingFiles counted;
    for (int i = 0; i < 2; ++i) {
        TestConsole t;
        nimbrel::Run run{t.con};
        trap(run, 61, counted);
    }
    EXPECT_EQ(counted.count(testing::FailingFiles::Op::Write, "ERROR.LOG"), 2);
    EXPECT_EQ(log(), entry.substr(0, 30) + "\r\n" + entry + entry);
}

// A log that cannot be appended to ends the program at once: the box is
// shown, the countdown is not, and stderr says why.
TEST_F(ErrorTrapTest, FailureToAppendEndsAtOnce) {
    using Op = testing::FailingFiles::Op;
    const testing::FailingFiles::Fault faults[] = {
        {Op::Create, "ERROR.LOG", EACCES},
        {Op::Write, "ERROR.LOG", EIO},
        {Op::Write, "ERROR.LOG", ENOSPC},
        {Op::Close, "ERROR.LOG", EIO},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.err);
        testing::FailingFiles files;
        files.add(fault);
        TestConsole t;
        nimbrel::Run run{t.con};
        run.routine_name = "dial";
        EXPECT_FALSE(trap(run, 68, files));
        EXPECT_EQ(t.clock.time, 0.0);   // no countdown
        EXPECT_NE(t.con.screen.dump().find("An Error Has Occured In Module"), std::string::npos);
        EXPECT_EQ(t.con.screen.dump().find("[ 9 ]"), std::string::npos);
        ASSERT_FALSE(t.con.diagnostics().empty());
        EXPECT_NE(t.con.diagnostics().back().find("cannot append to ERROR.LOG"), std::string::npos);
        // What failed is said all the same, on its own line before.
        ASSERT_EQ(t.con.diagnostics().size(), 2u);
        EXPECT_EQ(t.con.diagnostics()[0], "detail");
    }
}

// A FIFO where ERROR.LOG should be neither hangs the trap nor takes the entry.
TEST_F(ErrorTrapTest, FifoAtTheLogIsRefused) {
    ASSERT_EQ(::mkfifo((dir_ + "/ERROR.LOG").c_str(), 0600), 0);
    TestConsole t;
    nimbrel::Run run{t.con};
    EXPECT_FALSE(trap(run, 53));
    ASSERT_FALSE(t.con.diagnostics().empty());
    EXPECT_NE(t.con.diagnostics().back().find("FIFO"), std::string::npos) << t.con.diagnostics().back();
}

TEST_F(ErrorTrapTest, UnwritableDirectoryEndsWithoutCrash) {
    std::filesystem::create_directory(dir_ + "/ERROR.LOG");   // a folder where the log should go
    TestConsole t;
    nimbrel::Run run{t.con};
    EXPECT_FALSE(trap(run, 53));
    ASSERT_FALSE(t.con.diagnostics().empty());
    EXPECT_NE(t.con.diagnostics().back().find("ERROR.LOG"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
