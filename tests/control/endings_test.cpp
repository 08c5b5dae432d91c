/*
 * Checks how a run ends and what it hands to the layers below. EndRun does not return: it finishes
 * by throwing ProgramEnd, which the fixture catches and turns into a value, so that a test can
 * then inspect the port, the screen and the diagnostics. The line is scripted, and its counters
 * and sent text show whether a hang-up took place. The last two tests cover the functions that
 * build dial settings and a bulletin job from a Run.
 */
#include "control/endings.h"

#include <gtest/gtest.h>

#include <string>

#include "console/errors.h"
#include "control/leave.h"
#include "control/run_context.h"
#include "tests/connection/line_fixture.h"

namespace nimbrel {
namespace {

/// A run whose modem is connected, as the online session has it.
struct EndingFixture : testing::LineFixture {
    nimbrel::Run run{con};

    EndingFixture() {
        // This is the first open of the port, so a count of 1 later means nobody opened it again.
        serial.ComOpen({9600, false});   // the carrier watch on
    }
    /// Runs EndRun for kind; the ProgramEnd it ends with.
    ProgramEnd End(EndingKind kind) {
        try {
            EndRun(run, modem, kind);
        } catch (const ProgramEnd& end) {
            return end;
        }
        // ADD_FAILURE rather than FAIL, because FAIL returns without a value and so works only in
        // void functions.
        ADD_FAILURE() << "EndRun returned";
        return {};
    }
};

TEST(EndRun, EveryEndingEndsThroughTheClosingScreenWithThePortClosed) {
    struct Case {
        EndingKind kind;
        bool hangs_up;        // done ran: the port was opened again for the hang-up
        int row;              // where the ending's own message stood (0: none)
        const char* message;
        Outcome outcome;      // for --exit-status: only the sysop's own exits succeed
    };
    const Case cases[] = {
        {EndingKind::Failsafe, true, 13, "Program Terminated!", Outcome::Failed},
        {EndingKind::Escape, true, 13, "Program Terminated!", Outcome::Failed},
        {EndingKind::CarrierLost, true, 11, "Modem NO CARRIER", Outcome::Failed},
        {EndingKind::SysopExit, false, 0, "", Outcome::Succeeded},
        {EndingKind::QuitSave, false, 0, "", Outcome::Succeeded},
        {EndingKind::QuitNoSave, false, 0, "", Outcome::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // A new fixture for each case, since the open count, the routine name and the record of
        // what was displayed would otherwise carry over.
        EndingFixture f;
        EXPECT_EQ(f.End(c.kind), (ProgramEnd{c.outcome}));
        EXPECT_FALSE(f.line.is_open);
        // One open from the fixture, plus one when the hang-up needs the port again. Either way
        // the port must be closed at the end.
        EXPECT_EQ(f.line.opens, c.hangs_up ? 2 : 1);
        EXPECT_EQ(f.routine_name, c.hangs_up ? "done" : "");
        if (c.row) {
            EXPECT_TRUE(f.display.saw(c.row, c.message));
        } else {
            // The quiet endings are checked on the rows where the other endings put their
            // messages.
            EXPECT_FALSE(f.display.saw(13, "Program Terminated!"));
            EXPECT_FALSE(f.display.saw(11, "NO CARRIER"));
        }
        // Leave ran: the closing screen, the whole screen the print area again.
        EXPECT_NE(f.con.screen.dump().find("Weather forecasts by modem"), std::string::npos);
        EXPECT_EQ(f.con.screen.bottom(), 25);
    }
}

TEST(EndRun, CarrierLossSaysSoToTheSysop) {
    EndingFixture f;
    f.End(EndingKind::CarrierLost);
    // ASSERT stops the test here if there is no diagnostic, before the index below is used.
    ASSERT_EQ(f.con.diagnostics().size(), 1u);
    EXPECT_EQ(f.con.diagnostics()[0], "stopped: carrier lost during the online session; this run wrote no bulletins");
}

TEST(EndRun, TheHangUpLeavesTheLineBusyWhenAsked) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        EndingFixture f;
        // Set on the modem rather than on run.settings, because the hang-up goes by the modem's
        // own settings.
        f.modem.settings.leave_line_busy = busy;
        f.End(EndingKind::Failsafe);
        // ATH1 takes the phone off the hook, so callers find it busy. It must be sent when that is
        // asked for and not otherwise.
        EXPECT_EQ(f.line.sent.find("ATH1") != std::string::npos, busy);
    }
}

// ---- what control gives the layers ------------------------------------------------------

TEST(DialSettingsOf, TheChosenPortAndTheWords) {
    struct Case {
        const char* tail;
        int port;
        const char* leave_busy;
        bool fossil;
        const char* irq;
        bool busy;
    };
    // Ports count from 1 and the arrays from 0, so port 2 takes comport_irq[1], which is "3". Port
    // 4 exists but has no irq filled in, while port 7 lies beyond the arrays and must yield an
    // empty text rather than index past their end.
    const Case cases[] = {
        {"", 2, "NO", false, "3", false},
        {"FOSSIL", 1, "YES", true, "4", true},
        {"", 4, "no", false, "", true},   // only "NO" exactly leaves the line free
        {"", 4, "", false, "", true},
        {"", 7, "NO", false, "", false},   // no such port: no settings for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail + std::string{" port "} + std::to_string(c.port));
        testing::LineFixture f;
        nimbrel::Run run{f.con};
        run.command_tail = c.tail;
        Settings& s = run.settings;
        s.comport_irq[0] = "4";
        s.comport_base[0] = "3F8";
        s.comport_irq[1] = "3";
        s.comport_base[1] = "2F8";
        s.port_number = static_cast<std::int16_t>(c.port);
        s.leave_line_busy = c.leave_busy;
        s.dial_attempts = 5;
        s.dial_delay = 7;
        s.line_rate = 2400;
        s.access_number = "5550100";
        s.long_distance = "NONE";
        const DialSettings d = DialSettingsOf(run);
        EXPECT_EQ(d.fossil, c.fossil);
        EXPECT_EQ(d.port_irq, c.irq);
        EXPECT_EQ(d.leave_line_busy, c.busy);
        EXPECT_EQ(d.port_number, c.port);
        EXPECT_EQ(d.attempts, 5);
        EXPECT_EQ(d.delay, 7);
        EXPECT_EQ(d.line_rate, 2400);
        EXPECT_EQ(d.access_number, "5550100");
        EXPECT_EQ(d.long_distance, "NONE");
    }
}

TEST(BulletinJobOf, BoardFolderAndFormatting) {
    // The last tail shows that the word counts behind other text as well, not just at the start.
    for (const char* tail : {"", "NOFORMAT", "X NOFORMAT"}) {
        SCOPED_TRACE(tail);
        testing::LineFixture f;
        nimbrel::Run run{f.con};
        run.command_tail = tail;
        run.ini_dir = "C:\\BBS\\";
        run.settings.bbs_name = "The Board";
        run.settings.bbs_type = "PCB";
        const BulletinJob job = BulletinJobOf(run);
        // The folder name is appended directly, so ini_dir has to end in a backslash, as it does
        // here.
        EXPECT_EQ(job.nimbrl_dir, "C:\\BBS\\NIMBRL\\");
        EXPECT_EQ(job.bbs_name, "The Board");
        EXPECT_EQ(job.bbs_type, "PCB");
        EXPECT_EQ(job.format, run.command_tail.find("NOFORMAT") == std::string::npos);
        // Comparing addresses shows that the job refers to the run's own objects instead of
        // copying them: what is written through the job shows up in the run, and the run must
        // outlive the job.
        EXPECT_EQ(&job.script, &run.script);
        EXPECT_EQ(&job.routine_name, &run.routine_name);
    }
}

}  // namespace
}  // namespace nimbrel
