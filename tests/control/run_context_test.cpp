// What program control hands the bulletin layer: the SAUCE switch and date
// of the writer's job, the post keys as the posting's job.
#include <gtest/gtest.h>

#include "control/run_context.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

// Checks how the settings and clock of a Run become the two jobs it hands on: BulletinJobOf gives
// the SAUCE switch and date, PostJobOf a complete posting job or nothing. The Run is built on a
// TestConsole, whose clock supplies the dates and whose diagnostics receive the line that explains
// a refused posting. The posting tests share a fixture that starts from a complete, valid set of
// keys, so a test changes just the keys it is about.
TEST(BulletinJobOf, SauceOnForYesInAnyCaseWithTheRunsDate) {
    // The value must match as a whole: " YES" with its leading blank and "YESS" both leave the
    // switch off, so neither trimming nor a prefix match would pass.
    const std::pair<const char*, bool> cases[] = {{"YES", true}, {"yes", true}, {"Yes", true}, {"NO", false},
                                                  {"", false},   {" YES", false}, {"YESS", false}};
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value);
        testing::TestConsole t;
        // Month and day have one digit here, so the expected 20270104 also proves the zero
        // padding.
        t.clock.wall_time = {2027, 1, 4, 3, 2, 1};
        nimbrel::Run run{t.con};
        run.settings.bulletin_sauce = value;
        const BulletinJob job = BulletinJobOf(run);
        EXPECT_EQ(job.sauce, on);
        EXPECT_EQ(job.date, "20270104");
    }
}

// run is built from t.con, so t must stay declared before it.
struct PostJobTest : ::testing::Test {
    testing::TestConsole t;
    nimbrel::Run run{t.con};

    void SetUp() override {
        // With this base folder the bare ini_path shows up in the diagnostics as
        // /srv/bbs/QUORVAX.INI.
        run.paths = DosPaths{{}, "/srv/bbs"};
        run.ini_path = "QUORVAX.INI";
        run.ini_dir = "";
        run.settings.bbs_name = "The Weather Board";
        run.settings.post_area = "WEATHER";
        run.settings.post_address = "1:234/5";
        // The uplink has a point and the board's address has none, so one job covers both forms;
        // the missing point reads as 0.
        run.settings.post_uplink = "1:234/1.2";
        run.settings.post_inbound = "C:\\FTN\\IN";
        run.settings.post_password = "SECRET";
    }
};

// The empty area turns posting off before the other keys matter: the address is empty too, yet no
// diagnostic appears.
TEST_F(PostJobTest, OffWithoutAnArea) {
    run.settings.post_area = "";
    run.settings.post_address = "";
    EXPECT_FALSE(PostJobOf(run, "Nimbrel 1"));
    EXPECT_TRUE(t.con.diagnostics().empty());
}

TEST_F(PostJobTest, TheSettingsAndTheirDefaults) {
    const auto job = PostJobOf(run, "Nimbrel 1.2.3");
    ASSERT_TRUE(job);
    EXPECT_TRUE(t.con.diagnostics().empty());
    EXPECT_EQ(job->form.area, "WEATHER");
    EXPECT_EQ(job->form.address, (FtnAddress{1, 234, 5, 0}));
    EXPECT_EQ(job->form.uplink, (FtnAddress{1, 234, 1, 2}));
    EXPECT_EQ(job->form.from, "Weather Service");
    EXPECT_EQ(job->form.to, "All");
    EXPECT_EQ(job->form.origin, "The Weather Board") << "the origin is the board's name";
    EXPECT_EQ(job->form.program, "Nimbrel 1.2.3");
    EXPECT_EQ(job->form.date, FtsDate(t.clock.wall_time));
    EXPECT_EQ(job->inbound, "C:\\FTN\\IN");
    EXPECT_EQ(job->password, "SECRET");
    EXPECT_EQ(job->nimbrl_dir, "NIMBRL\\");

    run.settings.post_from = "NWS Des Moines";
    run.settings.post_to = "Weather Readers";
    run.settings.post_origin = "Iowa's own weather";
    const auto named = PostJobOf(run, "Nimbrel 1.2.3");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->form.from, "NWS Des Moines");
    EXPECT_EQ(named->form.to, "Weather Readers");
    EXPECT_EQ(named->form.origin, "Iowa's own weather");
}

TEST_F(PostJobTest, WhatIsMissingOrWrongIsOneLine) {
    struct Case {
        const char* what;
        std::string Settings::*key;
        const char* value;
        const char* line;
    };
    // The bad values sit close to good ones: "1:234" lacks just its node, and TOPSECRET has nine
    // characters, one over the limit.
    const Case cases[] = {
        {"no address", &Settings::post_address, "",
         "nothing posted: \"post area=\" is set, but \"post address=\" is empty in /srv/bbs/QUORVAX.INI"},
        {"no uplink", &Settings::post_uplink, "",
         "nothing posted: \"post area=\" is set, but \"post uplink=\" is empty in /srv/bbs/QUORVAX.INI"},
        {"no inbound", &Settings::post_inbound, "",
         "nothing posted: \"post area=\" is set, but \"post inbound=\" is empty in /srv/bbs/QUORVAX.INI"},
        {"a bad address", &Settings::post_address, "1:234",
         "nothing posted: \"post address=1:234\" is not a FidoNet address (zone:net/node or zone:net/node.point) "
         "in /srv/bbs/QUORVAX.INI"},
        {"a bad uplink", &Settings::post_uplink, "hub",
         "nothing posted: \"post uplink=hub\" is not a FidoNet address (zone:net/node or zone:net/node.point) in "
         "/srv/bbs/QUORVAX.INI"},
        {"a long password", &Settings::post_password, "TOPSECRET",
         "nothing posted: \"post password=\" is longer than 8 characters in /srv/bbs/QUORVAX.INI"},
        {"a blank in the tag", &Settings::post_area, "WX NEWS",
         "nothing posted: \"post area=WX NEWS\" holds a blank (an area tag has none) in /srv/bbs/QUORVAX.INI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the key the previous case spoiled; without this the second case would still
        // have an empty address and report two keys.
        SetUp();
        run.settings.*c.key = c.value;
        // The check below compares the whole list, so a line left by the previous case would fail
        // it.
        t.con.take_diagnostics();
        EXPECT_FALSE(PostJobOf(run, "Nimbrel 1"));
        EXPECT_EQ(t.con.diagnostics(), std::vector<std::string>{c.line});
    }
}

// Two empty keys share one sentence, joined by "and" and with "are" for "is".
TEST_F(PostJobTest, SeveralMissingKeysInTheOneLine) {
    run.settings.post_address = "";
    run.settings.post_inbound = "";
    EXPECT_FALSE(PostJobOf(run, "Nimbrel 1"));
    EXPECT_EQ(t.con.diagnostics(),
              std::vector<std::string>{"nothing posted: \"post area=\" is set, but \"post address=\" and \"post "
                                       "inbound=\" are empty in /srv/bbs/QUORVAX.INI"});
}

}  // namespace
}  // namespace nimbrel
