// What today's board software makes of the program's files, with the real
// programs from Debian: crashmail tosses the posted packet into JAM areas,
// which this test reads back (tests/program/jam_reader.h) and jamnntpd serves
// over NNTP on 127.0.0.1; ansilove reads the SAUCE record and renders the
// bulletin. The real nimbrel runs headless on the built-in simulator.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "console/cp437.h"
#include "tests/program/jam_reader.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Runs the real nimbrel in a temporary board folder and then lets other programs judge the files
// it leaves there. The fixture writes the settings and command file, runs nimbrel, and for the
// posting tests has crashmail toss the packet from the shared inbound folder into JAM areas. The
// order matters: configure, run, toss, then read the area or serve it through jamnntpd. The
// ansilove test needs no toss and works on the .ANS file directly. A test whose outside programs
// are not installed is skipped.
constexpr const char* kCrashmail = "/usr/bin/crashmail";
constexpr const char* kJamnntpd = "/usr/sbin/jamnntpd";
constexpr const char* kAnsilove = "/usr/bin/ansilove";

bool Installed(const char* program) { return ::access(program, X_OK) == 0; }

/// The board's name, with a CP437 letter (0x82, e with acute) to follow
/// through the CHRS kludge.
const std::string kBoard = "Caf\x82 Weather Board";

// XXXNOW is the one product without an entry in kPosted: its bulletin is the apology, which must
// not be posted.
const std::string kScript =
    "WXGET NOWDMX DMXNOW Des Moines Short Term Forecast\r\n"
    "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
    "WXGET NOWXXX XXXNOW Nothing Here\r\n"
    "WXGET HWOEAX EAXHWO Kansas City Hazardous Weather Outlook\r\n"
    "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n";

struct Posted {
    std::string base, title;
};
// In the order of kScript, because the tests compare entry i with message i of the area.
const Posted kPosted[] = {{"DMXNOW", "Des Moines Short Term Forecast"},
                          {"LOXCWF", "Los Angeles Coastal Waters"},
                          {"EAXHWO", "Kansas City Hazardous Weather Outlook"},
                          {"AFGCWF", "Northwest Alaska Coastal Waters"}};

/// The lines of a file, ended by CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
    // Text after the last CR LF is dropped: "a\r\nb" gives just "a".
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

/// The nodes of a SEEN-BY or PATH list: "234/1 5" is 234/1 and 234/5.
std::vector<std::string> NetNodes(const std::string& list) {
    std::vector<std::string> out;
    std::string net;
    std::istringstream words{list};
    for (std::string w; words >> w;) {
        // A word without a slash belongs to the net named last, so net outlives the loop step:
        // "234/5 1 300/2" becomes 234/5, 234/1 and 300/2.
        if (const auto slash = w.find('/'); slash != std::string::npos) {
            net = w.substr(0, slash);
            w = w.substr(slash + 1);
        }
        out.push_back(net + "/" + w);
    }
    return out;
}

class BoardSoftware : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("board");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        // ftn/in is where the two programs meet: nimbrel's "post inbound" and crashmail's INBOUND
        // both name it.
        for (const char* d : {"ftn/in", "ftn/out", "ftn/tmp", "ftn/msg"}) fs::create_directories(dir_ + "/" + d);
        testing::write_file(dir_ + "/W.CMD", kScript);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The extra keys go in after the last fixed line, so they must bring their own CR LF.
    void Configure(const std::string& extra) {
        testing::write_file(dir_ + "/Q.INI",
                            "bbs name=" + kBoard +
                                "\r\nbbs type=LOCAL\r\n"
                                "comport2 device=sim:forecasts\r\nweather com port=2\r\n"
                                "weather access number=555-0199\r\nweather modem init=ATZ\r\nweather baud=9600\r\n"
                                "weather dial prefix=ATDT\r\nweather tries=2\r\nweather delay=3\r\n"
                                "weather long distance=NONE\r\nWeather leave line busy=NO\r\n"
                                "Weather command file=W.CMD\r\n" +
                                extra);
    }
    // The addresses must agree with the AKA and NODE lines in Toss, and the default password with
    // the one on its NODE line; otherwise crashmail would not take the packet as the board's.
    void ConfigurePosting(const std::string& area, const std::string& password = "SECRET") {
        Configure("post area=" + area + "\r\npost address=1:234/5\r\npost uplink=1:234/1\r\npost inbound=ftn\\in\r\n" +
                  "post password=" + password + "\r\n");
    }
    testing::ProcessResult RunNimbrel() {
        return testing::run_process(NIMBREL_BIN, {"--exit-status", "INI=Q.INI"}, dir_,
                                    {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"}}, 120);
    }
    std::vector<std::string> Inbound() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator{dir_ + "/ftn/in"}) names.push_back(e.path().filename());
        // A directory iterator gives names in no fixed order; sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    /// crashmail's configuration: the tosser of 1:234/1 with the board
    /// 1:234/5 as a node of its own that sends packets with a password, the
    /// echo area WEATHER and the netmail area in JAM.
    testing::ProcessResult Toss() {
        const std::string ftn = dir_ + "/ftn";
        // The node's password is fixed to SECRET here while ConfigurePosting can vary the
        // sender's, which is how one test makes the two disagree.
        testing::write_file(ftn + "/crashmail.prefs",
                            "SYSOP \"Sysop\"\n"
                            "LOGFILE \"" + ftn + "/crashmail.log\"\n"
                            "LOGLEVEL 3\n"
                            "DUPEFILE \"" + ftn + "/dupes\" 200\n"
                            "DUPEMODE BAD\n"
                            "INBOUND \"" + ftn + "/in\"\n"
                            "OUTBOUND \"" + ftn + "/out\"\n"
                            "TEMPDIR \"" + ftn + "/tmp\"\n"
                            "CREATEPKTDIR \"" + ftn + "/tmp\"\n"
                            "PACKETDIR \"" + ftn + "/out\"\n"
                            "STATSFILE \"" + ftn + "/stats\"\n"
                            "DEFAULTZONE 1\n"
                            "IMPORTSEENBY\n"
                            "AKA 1:234/1\n"
                            "DOMAIN \"FidoNet\"\n"
                            "NODE 1:234/5 \"\" \"SECRET\"\n"
                            "NETMAIL \"NETMAIL\" 1:234/1 JAM \"" + ftn + "/msg/NETMAIL\"\n"
                            "AREA \"BAD\" 1:234/1 JAM \"" + ftn + "/msg/BAD\"\n"
                            "AREA \"WEATHER\" 1:234/1 JAM \"" + ftn + "/msg/WEATHER\"\n"
                            "EXPORT 1:234/5\n");
        return testing::run_process(kCrashmail, {"SETTINGS", ftn + "/crashmail.prefs", "TOSS"}, ftn, {}, 60);
    }

    /// The text a bulletin's message carries: its .ASC lines without the
    /// clear-screen line, CR for CR LF, then the tear and origin lines.
    std::string MessageTextOf(const std::string& base, const std::string& program) {
        // Builds the expected text from the bulletin itself: a file "\f\r\nRain\r\n" gives
        // "Rain\r", then the tear line and the origin line.
        std::vector<std::string> lines = LinesOf(testing::read_file(dir_ + "/" + base + ".ASC"));
        EXPECT_EQ(lines.front(), "\f");
        lines.erase(lines.begin());
        std::string text;
        for (const auto& l : lines) text += l + "\r";
        // No "post origin" key is set in these tests, so the origin line carries the board's name.
        return text + "--- " + program + "\r * Origin: " + kBoard + " (1:234/5)\r";
    }

    std::string dir_;
};

// Follows one posting the whole way: a single packet in the inbound folder, the toss, then the
// fields and text of the resulting messages, and at last a second run that must post nothing.
TEST_F(BoardSoftware, CrashmailTossesTheNewBulletinsIntoTheirArea) {
    if (!Installed(kCrashmail)) GTEST_SKIP() << "crashmail is not installed (scripts/ensure-deps.sh installs it)";
    ConfigurePosting("WEATHER");
    auto r = RunNimbrel();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto packets = Inbound();
    ASSERT_EQ(packets.size(), 1u);
    // Eight characters of name and the four of ".pkt".
    EXPECT_EQ(packets[0].size(), 12u);
    EXPECT_EQ(packets[0].substr(8), ".pkt");

    auto toss = Toss();
    EXPECT_EQ(toss.exit_code, 0) << toss.out << toss.err;
    // The tosser removes a packet it has dealt with, so an empty folder shows that it was taken.
    EXPECT_EQ(Inbound(), std::vector<std::string>{}) << "tossed: " << toss.out;
    // The .jhr file is the header file of a JAM area, and it would exist if a message had landed
    // in BAD.
    EXPECT_FALSE(fs::exists(dir_ + "/ftn/msg/BAD.jhr")) << "nothing bad: " << toss.out;

    const auto messages = testing::ReadJamArea(dir_ + "/ftn/msg/WEATHER");
    // This has to stop the test on a mismatch, since the loop uses the same index for messages and
    // kPosted.
    ASSERT_EQ(messages.size(), std::size(kPosted)) << "every bulletin but the apology";
    std::set<std::string> msgids;
    const std::time_t now = std::time(nullptr);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const testing::JamMessage& m = messages[i];
        SCOPED_TRACE(kPosted[i].base);
        EXPECT_EQ(m.field(testing::kJamSubject), kPosted[i].title);
        EXPECT_EQ(m.field(testing::kJamSender), "Weather Service");
        EXPECT_EQ(m.field(testing::kJamReceiver), "All");
        EXPECT_EQ(m.field(testing::kJamOAddress), "1:234/5");
        const std::string msgid = m.field(testing::kJamMsgId);
        // The address and its blank fill eight characters, the serial the other eight, which makes
        // the 16 checked next.
        EXPECT_EQ(msgid.substr(0, 8), "1:234/5 ");
        EXPECT_EQ(msgid.size(), 16u) << msgid;
        EXPECT_TRUE(msgids.insert(msgid).second) << "each message its own serial";
        const auto kludges = m.all(testing::kJamKludge);
        ASSERT_EQ(kludges.size(), 2u);
        EXPECT_EQ(kludges[0], "CHRS: CP437 2");
        ASSERT_EQ(kludges[1].rfind("TID: Nimbrel ", 0), 0u) << kludges[1];
        // Cuts off the five characters of "TID: ". The rest goes into the expected tear line, so
        // both places must name the same program and version.
        const std::string program = kludges[1].substr(5);
        // The tosser adds its own address to both.
        const auto seen_by = NetNodes(m.field(testing::kJamSeenBy));
        EXPECT_NE(std::find(seen_by.begin(), seen_by.end(), "234/5"), seen_by.end()) << m.field(testing::kJamSeenBy);
        const auto path = NetNodes(m.field(testing::kJamPath));
        // The path is compared in order, the board first and the tosser after it, whereas for
        // SEEN-BY it is enough that the board is listed.
        EXPECT_EQ(path, (std::vector<std::string>{"234/5", "234/1"})) << m.field(testing::kJamPath);
        EXPECT_EQ(m.text, MessageTextOf(kPosted[i].base, program));
        // The date as the message gave it; the tosser reads it as local time.
        EXPECT_LT(std::abs(static_cast<double>(m.written) - static_cast<double>(now)), 2 * 86400.0);
    }

    // An hour later (the same forecasts): nothing new, no packet.
    r = RunNimbrel();
    // This run starts in the folder as the first one left it, with the first packet already
    // tossed, so a packet found now could come just from this run.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Inbound(), std::vector<std::string>{});
}

// The area name NETMAIL makes the posting private mail: the messages carry the uplink as their
// destination address and must not turn up in the echo area.
TEST_F(BoardSoftware, CrashmailTakesNetmailAddressedToIt) {
    if (!Installed(kCrashmail)) GTEST_SKIP() << "crashmail is not installed (scripts/ensure-deps.sh installs it)";
    ConfigurePosting("NETMAIL");
    auto r = RunNimbrel();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto toss = Toss();
    EXPECT_EQ(toss.exit_code, 0) << toss.out << toss.err;
    const auto messages = testing::ReadJamArea(dir_ + "/ftn/msg/NETMAIL");
    ASSERT_EQ(messages.size(), std::size(kPosted));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(kPosted[i].base);
        const testing::JamMessage& m = messages[i];
        EXPECT_EQ(m.field(testing::kJamSubject), kPosted[i].title);
        EXPECT_EQ(m.field(testing::kJamOAddress), "1:234/5");
        EXPECT_EQ(m.field(testing::kJamDAddress), "1:234/1");
        EXPECT_EQ(m.field(testing::kJamSeenBy), "") << "no SEEN-BY in netmail";
        const auto kludges = m.all(testing::kJamKludge);
        ASSERT_FALSE(kludges.empty());
        // Takes the last kludge as the TID instead of a fixed position, because this test does not
        // pin down how many kludges netmail has.
        EXPECT_EQ(m.text, MessageTextOf(kPosted[i].base, kludges.back().substr(5)));
    }
    EXPECT_FALSE(fs::exists(dir_ + "/ftn/msg/WEATHER.jhr"));
}

TEST_F(BoardSoftware, CrashmailRefusesAPacketWithTheWrongPassword) {
    // So the password of the other tests really was in the packet and checked.
    if (!Installed(kCrashmail)) GTEST_SKIP() << "crashmail is not installed (scripts/ensure-deps.sh installs it)";
    // Toss expects SECRET from this node, so this packet must be turned away.
    ConfigurePosting("WEATHER", "WRONG");
    ASSERT_EQ(RunNimbrel().exit_code, 0);
    Toss();
    EXPECT_FALSE(fs::exists(dir_ + "/ftn/msg/WEATHER.jhr"));
    // Leaves out the first letter so that both "Password" and "password" match.
    EXPECT_NE(testing::read_file(dir_ + "/ftn/crashmail.log").find("assword"), std::string::npos);
}

// ---- jamnntpd -------------------------------------------------------------------

/// A line-by-line NNTP conversation.
class Nntp {
public:
    // A failed connection is just recorded, so a test must ask connected() before it talks to the
    // server.
    explicit Nntp(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After ten seconds without data a read fails and line() returns "", so a silent server
        // cannot hang the test.
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Nntp() { ::close(fd_); }
    bool connected() const { return connected_; }
    /// The next line, without CR LF ("" when the server is gone).
    std::string line() {
        for (;;) {
            // One read can bring several lines or part of one. With "200 hi\r\n211 4" buffered,
            // this returns "200 hi" and keeps "211 4" for the next call.
            if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
                std::string l = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return l;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Returns the status line alone. If the answer has more lines, block() must be called before
    // the next command, or that command would read them as its own status.
    std::string command(const std::string& c) {
        const std::string out = c + "\r\n";
        if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {};
        return line();
    }
    /// The lines of a multi-line answer, up to its "." (dots unstuffed).
    std::vector<std::string> block() {
        std::vector<std::string> lines;
        // An empty line is valid inside an article, so it cannot by itself mean the end; the line
        // count bounds the loop when no "." comes.
        for (std::string l = line(); l != "." && !(l.empty() && buffer_.empty() && lines.size() > 100000);
             l = line()) {
            // The server doubles a dot that starts a line, so "..x" stands for ".x" and a lone "."
            // stays free to mark the end.
            if (l.rfind("..", 0) == 0) l.erase(0, 1);
            lines.push_back(l);
        }
        return lines;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

/// The lines a format=flowed body stands for (RFC 3676): a leading blank
/// is stuffing; a line ending in a blank goes on in the next.
std::vector<std::string> Unflowed(const std::vector<std::string>& body) {
    std::vector<std::string> out;
    bool more = false;
    for (std::string l : body) {
        // The stuffing goes first, since a line holding just the stuffed blank would otherwise
        // look like one that continues.
        if (l.rfind(' ', 0) == 0) l.erase(0, 1);
        // "-- " is the signature separator, which the format exempts from joining despite its
        // trailing blank.
        const bool soft = !l.empty() && l.back() == ' ' && l != "-- ";
        // The trailing blank stays and separates the joined parts: " a " and "b" give "a b". more
        // is set after a line has been stored, so out.back() exists.
        if (more)
            out.back() += l;
        else
            out.push_back(l);
        more = soft;
    }
    return out;
}

std::string RightTrimmed(std::string s) {
    // For a string of blanks the search gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Takes the tossed area one step further, to what a newsreader receives, and compares the first
// article with the same message read directly from JAM.
TEST_F(BoardSoftware, JamnntpdServesThePostedMessages) {
    if (!Installed(kCrashmail) || !Installed(kJamnntpd))
        GTEST_SKIP() << "crashmail and jamnntpd are not installed (scripts/ensure-deps.sh installs them)";
    ConfigurePosting("WEATHER");
    ASSERT_EQ(RunNimbrel().exit_code, 0);
    ASSERT_EQ(Toss().exit_code, 0);
    const auto messages = testing::ReadJamArea(dir_ + "/ftn/msg/WEATHER");
    ASSERT_EQ(messages.size(), std::size(kPosted));

    // The area as a newsgroup; the board's CP437 shown in UTF-8 as the CHRS
    // kludge asks.
    const std::string ftn = dir_ + "/ftn";
    testing::write_file(ftn + "/groups", "WEATHER A 1:234/1 " + ftn + "/msg/WEATHER\n");
    testing::write_file(ftn + "/allow", "127.0.0.1 A -\n");
    testing::write_file(ftn + "/users", "");
    testing::write_file(ftn + "/xlat", "chsdir /usr/share/jamnntpd/unicode/xlat\nread CP437 utf-8 437_utf.chs\n"
                                       "post * \"\"\n");
    // stdbuf: jamnntpd's "is running on port" line reaches the pipe at once.
    std::unique_ptr<testing::BackgroundProcess> server;
    int port = 0;
    // Another process can take the port between the choice and the server's start, so a failed
    // start is tried again with a new port, five times at most.
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        port = testing::unused_local_port();
        server = std::make_unique<testing::BackgroundProcess>(
            "/usr/bin/stdbuf", std::vector<std::string>{"-oL", kJamnntpd, "-p", std::to_string(port), "-g", ftn + "/groups", "-a",
                                                ftn + "/allow", "-u", ftn + "/users", "-x", ftn + "/xlat", "-l",
                                                ftn + "/jamnntpd.log"});
        if (server->first_line().find("is running on port") == std::string::npos) server.reset();
    }
    ASSERT_TRUE(server) << "jamnntpd did not start";

    Nntp nntp{port};
    ASSERT_TRUE(nntp.connected());
    // The greeting comes unasked and must be read first, or GROUP would take it for its own
    // answer.
    EXPECT_EQ(nntp.line().substr(0, 4), "200 ");
    const std::string group = nntp.command("GROUP WEATHER");
    ASSERT_EQ(group.substr(0, 4), "211 ") << group;
    // jamnntpd 1.3 as built for 64-bit machines reads the area's index in
    // records of 16 bytes (they have 8): it lists half the messages, and its
    // article n is message 2n - 1. Article 1 is message 1 either way.
    ASSERT_NE(group.rfind("211 0 ", 0), 0u) << group;
    const testing::JamMessage& m = messages[0];
    const std::string answer = nntp.command("ARTICLE 1");
    ASSERT_EQ(answer.substr(0, 4), "220 ") << answer;
    std::vector<std::string> article = nntp.block();
    // The first empty line divides headers from body. It must be found, because the body starts
    // one past it.
    const auto blank = std::find(article.begin(), article.end(), "");
    ASSERT_NE(blank, article.end());
    const std::vector<std::string> head(article.begin(), blank), body(blank + 1, article.end());
    // Compares whole header lines, so extra text after a value fails too.
    auto has = [&](const std::string& header) {
        return std::find(head.begin(), head.end(), header) != head.end();
    };
    EXPECT_TRUE(has("Subject: " + kPosted[0].title));
    EXPECT_TRUE(has("X-JAM-From: Weather Service <1:234/5>"));
    EXPECT_TRUE(has("X-JAM-To: All"));
    EXPECT_TRUE(has("X-JAM-MSGID: " + m.field(testing::kJamMsgId)));
    EXPECT_TRUE(has("X-JAM-FTSKLUDGE: CHRS: CP437 2"));
    EXPECT_TRUE(has("X-JAM-FTSKLUDGE: " + m.all(testing::kJamKludge).at(1)));
    EXPECT_TRUE(has("Content-Type: text/plain; charset=utf-8; format=flowed")) << ::testing::PrintToString(head);

    // The body: the text as posted, in UTF-8, each line without its
    // trailing blanks (a newsreader's flowed text has none).
    std::vector<std::string> want;
    // The second kludge is the TID, cut as in the toss test to get the program for the tear line.
    const std::string text = MessageTextOf(kPosted[0].base, m.all(testing::kJamKludge).at(1).substr(5));
    for (std::size_t at = 0, end; (end = text.find('\r', at)) != std::string::npos; at = end + 1)
        want.push_back(RightTrimmed(cp437::to_utf8_text(text.substr(at, end - at))));
    EXPECT_EQ(Unflowed(body), want);
    // Looks at the body before unflowing: one of the two leading blanks is stuffing, the other
    // belongs to " * Origin". The é shows that byte 0x82 was converted by way of the charset
    // kludge.
    EXPECT_NE(std::find(body.begin(), body.end(), "  * Origin: Café Weather Board (1:234/5)"), body.end());
    EXPECT_EQ(nntp.command("QUIT").substr(0, 4), "205 ");
}

// ---- ansilove -------------------------------------------------------------------

/// A PNG's width and height, from its IHDR chunk.
std::pair<unsigned, unsigned> PngSize(const std::string& png) {
    // PNG stores numbers with the high byte first: the bytes 00 00 02 80 give 640.
    auto u32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    // The size check comes first because the two numbers occupy bytes 16 to 23; data that is no
    // PNG gives 0 by 0, which cannot match a rendered bulletin.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    return {u32(16), u32(20)};
}

// Checks the SAUCE record twice, by the fields ansilove prints and by the size of the picture it
// draws from them.
TEST_F(BoardSoftware, AnsiloveReadsTheSauceAndRendersTheBulletin) {
    if (!Installed(kAnsilove)) GTEST_SKIP() << "ansilove is not installed (scripts/ensure-deps.sh installs it)";
    Configure("bulletin sauce=YES\r\n");
    ASSERT_EQ(RunNimbrel().exit_code, 0);
    const std::string ans = testing::read_file(dir_ + "/DMXNOW.ANS");
    // The 0x1A byte ends the text and the record follows it, so line feeds are counted up to here;
    // a byte of value 10 in the record would spoil the count.
    const std::size_t end = ans.find('\x1a');
    ASSERT_NE(end, std::string::npos);
    const auto lines = static_cast<unsigned>(std::count(ans.begin(), ans.begin() + static_cast<long>(end), '\n'));

    auto shown = testing::run_process(kAnsilove, {"-s", "DMXNOW.ANS"}, dir_, {}, 30);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    const std::vector<std::string> fields = {"Id: SAUCE v00", "Title: Des Moines Short Term Forecast",
                                             "Author: " + kBoard,  "Datatype: 1",
                                             "Filetype: 1",         "Tinfo1: 80",
                                             "Tinfo2: " + std::to_string(lines), "Tinfos: IBM VGA"};
    for (const std::string& field : fields)
        EXPECT_NE(shown.out.find(field), std::string::npos) << field << " in\n" << shown.out;

    // Rendered with the record's settings: 80 columns of 8 pixels, a row of
    // 16 pixels per line.
    auto rendered = testing::run_process(kAnsilove, {"-S", "-o", "DMXNOW.png", "DMXNOW.ANS"}, dir_, {}, 30);
    EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
    // The width is 640 pixels, and a bulletin of 20 lines would be 320 high.
    EXPECT_EQ(PngSize(testing::read_file(dir_ + "/DMXNOW.png")), std::make_pair(80u * 8, lines * 16));
    EXPECT_FALSE(testing::read_file(dir_ + "/DMXNOW.ASC").find('\x1a') != std::string::npos) << "no record there";
}

}  // namespace
}  // namespace nimbrel
