// The log of the modem conversation, in a file of the test's own.
#include "connection/modem_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct LogFixture {
    std::string dir = testing::make_temp_dir("modemlog");
    std::string path = dir + "/modem.log";
    testing::TestConsole t;
    int tick = 0;
    ModemLog log{t.con, path, [this] { return "T" + std::to_string(++tick); }};
    ~LogFixture() { fs::remove_all(dir); }
    std::string text() const { return fs::exists(path) ? testing::read_file(path) : std::string{}; }
    void receive(std::string_view bytes) {
        for (unsigned char b : bytes) log.received(b);
    }
};

TEST(ModemLog, ShowsEachByteAndCutsReceivedLines) {
    LogFixture f;
    f.log.sent("ATDT555-0199\r");
    f.receive("ATDT555-0199\r\r\nCONNECT 9600\r\n");
    f.receive(std::string{"\x1b[2J\a\\\x7f\xb0\x00", 9});   // no line end: ended by the next send
    f.log.sent("WXGET \\ \x01\r\n");
    f.log.event("DTR low");
    const std::string want =
        "T1 - run of process " + std::to_string(::getpid()) + "\n"
        "T1 > ATDT555-0199<CR>\n"
        "T2 < ATDT555-0199<CR><CR><LF>\n"
        "T3 < CONNECT 9600<CR><LF>\n"
        "T4 < \\x1B[2J\\x07\\\\\\x7F\\xB0\\x00\n"
        "T5 > WXGET \\\\ \\x01<CR><LF>\n"
        "T6 - DTR low\n";
    EXPECT_EQ(f.text(), want);
    EXPECT_TRUE(f.t.con.diagnostics().empty());
}

TEST(ModemLog, ALongLineIsCutAtItsLimit) {
    LogFixture f;
    f.receive(std::string(ModemLog::kLineBytes + 10, 'x'));
    f.log.event("DTR low");
    const std::string want = "T1 - run of process " + std::to_string(::getpid()) + "\nT1 < " +
                             std::string(ModemLog::kLineBytes, 'x') + "\nT2 < " + std::string(10, 'x') +
                             "\nT3 - DTR low\n";
    EXPECT_EQ(f.text(), want);
}

// Of a capture only its first lines are logged, and how much was left out;
// a line without a line end counts as one at its limit, so no capture can
// reach the log whole.
TEST(ModemLog, OnlyTheFirstLinesOfACapture) {
    for (const bool line_ends : {true, false}) {
        SCOPED_TRACE(line_ends ? "lines" : "no line ends");
        LogFixture f;
        f.log.sent("WXGET NOWDMX\r");
        f.log.capture_begins();
        std::string forecast;
        for (int i = 1; i <= 40; ++i)
            forecast += line_ends ? "line " + std::to_string(i) + "\r\n" : std::string(ModemLog::kLineBytes, static_cast<char>('a' + i % 26));
        f.receive(forecast);
        f.log.capture_ends();
        f.receive("Stratovell (tm) >");
        f.log.sent("BYE\r");
        const std::string text = f.text();
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = text.find(" < ", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, static_cast<std::size_t>(ModemLog::kCaptureLines) + 1) << text;   // and the prompt
        // Five lines of "line N\r\n" (8 bytes each, N < 10), or five of the limit.
        const std::size_t first = line_ends ? 5 * 8 : 5 * ModemLog::kLineBytes;
        const std::size_t left_out = forecast.size() - first;
        EXPECT_NE(text.find(" - the capture's other " + std::to_string(left_out) + " bytes are not logged\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("line 6<CR>"), std::string::npos);
        EXPECT_NE(text.find("< Stratovell (tm) >\n"), std::string::npos);
        EXPECT_TRUE(text.ends_with(" > BYE<CR>\n")) << text;
    }
}

TEST(ModemLog, AppendsAndStopsWithOneLineWhenItCannotWrite) {
    LogFixture f;
    testing::write_file(f.path, "an earlier run\n");
    f.log.sent("ATZ\r");
    EXPECT_EQ(f.text().rfind("an earlier run\nT1 - run of process ", 0), 0u) << f.text();

    fs::remove(f.path);
    fs::create_directory(f.path);   // no file can be written there now
    f.log.sent("ATH0\r");
    f.log.sent("ATH1\r");
    ASSERT_EQ(f.t.con.diagnostics().size(), 1u);
    EXPECT_EQ(f.t.con.diagnostics()[0].rfind("modem log " + f.path + " (NIMBREL_LOG): ", 0), 0u)
        << f.t.con.diagnostics()[0];
    EXPECT_NE(f.t.con.diagnostics()[0].find("; the rest of the conversation is not logged"), std::string::npos);
    EXPECT_FALSE(f.log.working());
}

}  // namespace
}  // namespace nimbrel
