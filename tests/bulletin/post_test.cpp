// Posting the bulletins: what is posted, the messages' texts, the record of
// what was posted, and the packet in the inbound folder.
#include "bulletin/post/post.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bulletin/post/message.h"
#include "bulletin/post/posted.h"
#include "bulletin/post/rules.h"
#include "bulletin/post/sha256.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// ---- the digest ---------------------------------------------------------------

TEST(Sha256, KnownDigests) {
    // FIPS 180-4's examples, and lengths around the padding's block boundary.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in their 64-byte block for the 0x80 byte and the 8-byte length,
    // so the padding runs into a second block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15,625 blocks, so the padding forms a block of its own, and the
    // length, 8,000,000 bits, needs more than two of its eight bytes.
    EXPECT_EQ(Sha256Hex(std::string(1'000'000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55 bytes are the most that fit one block with their padding: 55 + 1 + 8 = 64. From 56 on a
    // second block is needed, 64 leaves the padding alone in it, and 119 = 64 + 55 just fills two.
    const std::pair<std::size_t, const char*> edges[] = {
        {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
    };
    for (const auto& [size, digest] : edges) EXPECT_EQ(Sha256Hex(std::string(size, 'x')), digest) << size;
}

// ---- what is posted -----------------------------------------------------------

TEST(PostRules, KindOfABulletin) {
    struct Case {
        const char* code;
        std::vector<std::string> text;
        BulletinKind kind;
    };
    // The code chooses which phrases count: "no active weather alerts" means NoAlerts under an
    // ALERTS: code and is plain forecast text under another. Blank text is NoForecast for a
    // forecast but NoAlerts for an alerts code. The service's apology is NoForecast under both, so
    // a mistyped alerts code does not pass for an all-clear. Other text behind the "no forecast"
    // line makes it a Forecast again.
    const Case cases[] = {
        {"NOWDMX", {"Short Term Forecast ", "fog lifting. "}, BulletinKind::Forecast},
        {"NOWDMX", {}, BulletinKind::NoForecast},
        {"NOWDMX", {"", "  ", "\t"}, BulletinKind::NoForecast},
        // The service's answer; its first line is usually taken by the head skip.
        {"NOWXXX", {"please check the product code and try again. "}, BulletinKind::NoForecast},
        {"NOWXXX", {"NO FORECAST IS AVAILABLE FOR NOWXXX.", "", "PLEASE CHECK THE PRODUCT CODE AND TRY AGAIN."},
         BulletinKind::NoForecast},
        {"NOWXXX", {"No forecast is available for nowxxx. ", "But here is one: sunny. "}, BulletinKind::Forecast},
        {"alerts:IAZ049", {"Winter Storm Warning ", "heavy snow. "}, BulletinKind::Alerts},
        {"ALERTS:IAZ049", {"There are no active weather alerts for IAZ049 as of 6:30 am CST. "},
         BulletinKind::NoAlerts},
        {"ALERTS:IAZ049", {"Alerts for Polk County ", "  THERE ARE NO ACTIVE WEATHER ALERTS FOR IAZ049"},
         BulletinKind::NoAlerts},
        {"ALERTS:IAZ049", {}, BulletinKind::NoAlerts},
        {"ALERTS:IAZ999", {"please check the product code and try again. "}, BulletinKind::NoForecast},
        {"NOWDMX", {"There are no active weather alerts. "}, BulletinKind::Forecast},   // not an alerts code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.code} + " " + (c.text.empty() ? "" : c.text.front()));
        EXPECT_EQ(KindOf(c.code, c.text), c.kind);
    }
}

TEST(PostRules, AnAlertsAllClearOnlyAfterAlerts) {
    // One base name's bulletins, run after run.
    struct Step {
        BulletinKind kind;
        const char* digest;
        bool posted;
    };
    // Digests alone do not decide. "n3" differs from "n2" yet is not posted, since the last thing
    // posted was an all-clear already; "n1" has no alerts before it to clear.
    const Step steps[] = {
        {BulletinKind::NoAlerts, "n1", false},   // nothing to clear
        {BulletinKind::Alerts, "a1", true},
        {BulletinKind::Alerts, "a1", false},   // unchanged
        {BulletinKind::Alerts, "a2", true},
        {BulletinKind::NoAlerts, "n2", true},   // the all-clear
        {BulletinKind::NoAlerts, "n3", false},   // a later time, still none
        {BulletinKind::NoForecast, "x", false},
        {BulletinKind::Alerts, "a3", true},
        {BulletinKind::NoForecast, "x", false},
        {BulletinKind::NoAlerts, "n4", true},   // replaces the alerts before the gap
    };
    std::optional<PostedBulletin> last;
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        const bool posted = ShouldPost(s.kind, s.digest, last);
        EXPECT_EQ(posted, s.posted);
        // `last` moves on only when something was posted, as the record on disk does. That is why
        // "a3" is still the last one after the NoForecast step, and "n4" has alerts to replace.
        if (posted) last = PostedBulletin{s.digest, s.kind};
    }
    EXPECT_TRUE(ShouldPost(BulletinKind::Forecast, "f", std::nullopt));
    EXPECT_FALSE(ShouldPost(BulletinKind::Forecast, "f", PostedBulletin{"f", BulletinKind::Forecast}));
    EXPECT_TRUE(ShouldPost(BulletinKind::Forecast, "g", PostedBulletin{"f", BulletinKind::Forecast}));
}

// ---- the messages -------------------------------------------------------------

MessageForm Form(std::string area = "WEATHER") {
    // Address and uplink are nodes without points, so the tests that need FMPT and TOPT lines set
    // their own. The date is passed as finished text and is not tied to any clock here.
    MessageForm f;
    f.area = std::move(area);
    f.address = {1, 234, 5, 0};
    f.uplink = {1, 234, 1, 0};
    f.from = "Weather Service";
    f.to = "All";
    f.origin = "The Weather Board";
    f.program = "Nimbrel 1.2.3";
    f.date = "23 Dec 26  06:30:05";
    return f;
}

/// Serials from `first` on.
std::function<std::uint32_t()> Serials(std::uint32_t first) {
    // The counter lives inside the lambda, so `mutable` is needed to advance it. The first call
    // returns `first` itself.
    return [n = first]() mutable { return n++; };
}

TEST(PostMessage, EchomailText) {
    const auto m = ComposeMessages(Form(), "Des Moines Forecast", {"line one ", "", "\tline two"}, Serials(0x6b2b6a6d));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].from, (FtnAddress{1, 234, 5, 0}));
    EXPECT_EQ(m[0].to, (FtnAddress{1, 234, 1, 0}));
    EXPECT_EQ(m[0].from_name, "Weather Service");
    EXPECT_EQ(m[0].to_name, "All");
    EXPECT_EQ(m[0].subject, "Des Moines Forecast");
    EXPECT_EQ(m[0].date, "23 Dec 26  06:30:05");
    EXPECT_EQ(m[0].attribute, 0);
    // An AREA line opens echomail, and control lines begin with the byte 01. "\x01" is a literal
    // of its own before CHRS because C is a hex digit: "\x01CHRS" would be read as the byte 1C and
    // "HRS". The empty line of the bulletin stays as a lone CR, and trailing blanks are kept.
    // SEEN-BY and PATH give net and node without the zone.
    EXPECT_EQ(m[0].text,
              "AREA:WEATHER\r"
              "\x01MSGID: 1:234/5 6b2b6a6d\r"
              "\x01" "CHRS: CP437 2\r"
              "\x01TID: Nimbrel 1.2.3\r"
              "line one \r\r\tline two\r"
              "--- Nimbrel 1.2.3\r"
              " * Origin: The Weather Board (1:234/5)\r"
              "SEEN-BY: 234/5\r"
              "\x01PATH: 234/5\r");
}

TEST(PostMessage, NetmailTextFromAPointToAPoint) {
    MessageForm f = Form("netmail");
    f.address = {2, 5020, 1042, 17};
    f.uplink = {2, 5020, 1042, 3};
    const auto m = ComposeMessages(f, "Forecast", {"text"}, Serials(1));
    ASSERT_EQ(m.size(), 1u);
    // Netmail has no AREA, SEEN-BY or PATH lines. INTL carries addresses without their points, so
    // both are the same here, and the points 17 and 3 go into FMPT and TOPT. FMPT is split from
    // its \x01 for the same reason as CHRS: F is a hex digit. The serial 1 is padded to eight
    // digits.
    EXPECT_EQ(m[0].text,
              "\x01INTL 2:5020/1042 2:5020/1042\r"
              "\x01" "FMPT 17\r"
              "\x01TOPT 3\r"
              "\x01MSGID: 2:5020/1042.17 00000001\r"
              "\x01" "CHRS: CP437 2\r"
              "\x01TID: Nimbrel 1.2.3\r"
              "text\r"
              "--- Nimbrel 1.2.3\r"
              " * Origin: The Weather Board (2:5020/1042.17)\r");
}

TEST(PostMessage, TheOriginLineStaysWithin79) {
    MessageForm f = Form();
    f.origin = std::string(100, 'o');
    const auto m = ComposeMessages(f, "T", {"text"}, Serials(1));
    // " * Origin: " takes 11 bytes and " (1:234/5)" takes 10, which leaves 58 for the text. The
    // text is what gets cut, so that the address at the end stays whole.
    const std::string origin = " * Origin: " + std::string(79 - 11 - 10, 'o') + " (1:234/5)\r";
    // The CR in front makes sure the match starts at the beginning of a line.
    EXPECT_NE(m[0].text.find("\r" + origin), std::string::npos) << m[0].text;
    EXPECT_EQ(origin.size(), 79u + 1);
}

TEST(PostMessage, ALongBulletinInParts) {
    std::vector<std::string> lines;
    lines.reserve(1500);
    // The number in each line lets the final comparison show a line lost, repeated or moved where
    // the text is split.
    for (int i = 0; i < 1500; ++i) lines.push_back("line " + std::to_string(i) + std::string(94, '.'));
    const std::string title(80, 'T');
    const auto m = ComposeMessages(Form(), title, lines, Serials(100));
    ASSERT_EQ(m.size(), 3u);   // 151,390 bytes of text
    std::string all;
    for (std::size_t p = 0; p < m.size(); ++p) {
        SCOPED_TRACE(p);
        const std::string part = " (" + std::to_string(p + 1) + "/3)";
        // The part number is kept whole and the title gives way to it: " (1/3)" is 6 bytes, so 65
        // of the 80 T's remain and the subject is 71 bytes, the most a packed message holds.
        EXPECT_EQ(m[p].subject, std::string(71 - part.size(), 'T') + part);
        const std::string& t = m[p].text;
        // The bulletin's lines lie between the control lines, which do not hold "line ", and the
        // tear line "--- ". The size limit is checked for this stretch alone.
        const std::size_t begin = t.find("line "), end = t.find("--- ");
        ASSERT_NE(begin, std::string::npos);
        EXPECT_LE(end - begin, kMaxPartBytes);
        all += t.substr(begin, end - begin);
        // Each part has a serial of its own, from 100 = 0x64 on, so no two parts share a MSGID.
        EXPECT_NE(t.find("\x01MSGID: 1:234/5 " + std::string{p == 0 ? "00000064" : p == 1 ? "00000065" : "00000066"}),
                  std::string::npos);
    }
    std::string want;
    for (const auto& l : lines) want += l + "\r";
    EXPECT_EQ(all, want) << "every line once, in order";
}

// ---- the record of what was posted --------------------------------------------

TEST(PostedRecordFile, WrittenAndReadBack) {
    const std::string dir = testing::make_temp_dir("posted");
    const DosPaths paths{{}, dir};
    PostedRecord r;
    r.serial = 0x6b2b6a6d;
    // Base names are stored in capitals, so this becomes DMXNOW. It is set first but written
    // second, because the file is in the order of the names and "C:\\BBS" comes before it.
    r.set("dmxnow", {std::string(64, 'a'), BulletinKind::Forecast});
    r.set("C:\\BBS\\IAZALR", {std::string(64, 'b'), BulletinKind::NoAlerts});
    {
        // The block ends the writer's life before the file is read back; close() comes before
        // that, so the bytes are already handed over.
        TextWriter file{paths, "POSTED.DAT", TextWriter::Mode::Replace};
        WritePosted(file, r);
        file.close();
    }
    EXPECT_EQ(testing::read_file(dir + "/POSTED.DAT"),
              "SERIAL 6b2b6a6d\r\n" + std::string(64, 'b') + " NOALERTS C:\\BBS\\IAZALR\r\n" + std::string(64, 'a') +
                  " FORECAST DMXNOW\r\n");
    EXPECT_EQ(ReadPosted(paths, "POSTED.DAT"), r);
    EXPECT_EQ(r.last("DmxNow"), (PostedBulletin{std::string(64, 'a'), BulletinKind::Forecast}));
    // A missing file reads as an empty record, which is what a first run finds.
    EXPECT_EQ(ReadPosted(paths, "MISSING.DAT"), PostedRecord{});
    fs::remove_all(dir);
}

TEST(PostedRecordFile, DamagedLinesArePassedOver) {
    const std::string dir = testing::make_temp_dir("posted");
    const DosPaths paths{{}, dir};
    // The bad lines are, in turn: a serial that is not hex, a digest of 63 digits, an unknown
    // kind, a digest in capitals, a line without a base name, and garbage. Good line A stands
    // among them to show that reading goes on, and the serial keeps its default.
    testing::write_file(dir + "/POSTED.DAT", "SERIAL zz\r\n" + std::string(64, 'c') + " FORECAST A\r\n" +
                                                 std::string(63, 'c') + " FORECAST B\r\n" + std::string(64, 'c') +
                                                 " SOMETHING C\r\n" + std::string(64, 'C') + " FORECAST D\r\n" +
                                                 std::string(64, 'c') + " FORECAST\r\ngarbage\r\n");
    PostedRecord want;
    want.set("A", {std::string(64, 'c'), BulletinKind::Forecast});
    EXPECT_EQ(ReadPosted(paths, "POSTED.DAT"), want);
    fs::remove_all(dir);
}

// ---- the packet in the inbound folder -----------------------------------------

struct Lines final : Reporter {
    // Reports pile up here across runs, so a test that counts lines after several runs has to
    // clear them first.
    std::vector<std::string> lines;
    void report(std::string line) override { lines.push_back(std::move(line)); }
};

/// A packet read back: its header and its messages (bytes as written).
struct ReadPacket {
    std::string header;
    std::vector<PackedMessage> messages;
    bool ended = false;   // the zero word closes it, nothing after
};

ReadPacket Parse(const std::string& bytes) {
    ReadPacket p;
    p.header = bytes.substr(0, kPacketHeaderSize);
    std::size_t at = kPacketHeaderSize;
    // word() and text() both read at `at` and move it past what they took, so the order of the
    // calls below is the layout of the message.
    auto word = [&] {
        const unsigned w = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        at += 2;
        return w;
    };
    auto text = [&] {
        const std::size_t end = bytes.find('\0', at);
        std::string t = bytes.substr(at, end - at);
        at = end + 1;
        return t;
    };
    while (at + 2 <= bytes.size()) {
        if (word() != 2) {
            // word() has already stepped over the closing word, so `at` equals the size only if
            // nothing follows it.
            p.ended = at == bytes.size();
            break;
        }
        PackedMessage m;
        // Both nodes come before both nets. The message header has no zone or point, so those
        // parts of `from` and `to` keep their defaults.
        m.from.node = static_cast<std::uint16_t>(word());
        m.to.node = static_cast<std::uint16_t>(word());
        m.from.net = static_cast<std::uint16_t>(word());
        m.to.net = static_cast<std::uint16_t>(word());
        m.attribute = static_cast<std::uint16_t>(word());
        // The cost word is read and dropped, to bring `at` to the date.
        word();
        m.date = text();
        // The addressee's name comes before the sender's, the other way round from the addresses
        // above.
        m.to_name = text();
        m.from_name = text();
        m.subject = text();
        m.text = text();
        p.messages.push_back(std::move(m));
    }
    return p;
}

const std::string kRule(77, '=');

/// An .ASC bulletin as the writer makes it.
std::string Asc(std::string_view title, const std::vector<std::string>& text) {
    // The form feed line in front is the clear-screen line that posting leaves out; the rest must
    // come through unchanged but for its line ends.
    std::string out = "\f\r\n" + kRule + "\r\n" + std::string(18, ' ') + "The Weather Board Presents The Weather\r\n" +
                      kRule + "\r\n" + std::string{title} + "\r\n" + std::string(title.size(), '-') + "\r\n";
    for (const auto& l : text) out += l + "\r\n";
    return out + kRule + "\r\n";
}

// Runs the whole of PostBulletins in a temporary folder: bulletins as .ASC files in `dir`, packets
// in IN, the record in NIMBRL. A test fills the script with Entry(), writes texts with Bulletin(),
// calls PostBulletins(Job()) once for each run and takes the packet out with Toss(). `dir` has to
// stay declared before `paths`, whose initializer uses it.
struct PostTest : ::testing::Test {
    std::string dir = testing::make_temp_dir("post");
    DosPaths paths{{}, dir};
    ScriptEntries script;
    Lines reporter;
    WallTime when{2026, 12, 23, 6, 30, 5};

    // IN is made here but NIMBRL is not, since posting is expected to make that folder itself.
    void SetUp() override { fs::create_directory(dir + "/IN"); }
    void TearDown() override { fs::remove_all(dir); }

    // Built anew for each run, so that a change to `when`, `paths` or the script counts from the
    // next call on.
    PostJob Job() { return PostJob{reporter, paths, script, "NIMBRL\\", "IN", "SECRET", Form(), when}; }
    void Entry(std::string code, std::string base, std::string title) {
        script.push_back({"WXGET ", std::move(code), std::move(base), std::move(title)});
    }
    void Bulletin(const std::string& base, std::string_view title, const std::vector<std::string>& text) {
        testing::write_file(dir + "/" + base + ".ASC", Asc(title, text));
    }
    /// The names in a folder, sorted.
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator{dir + "/" + folder}) names.push_back(e.path().filename());
        // directory_iterator gives the names in no set order, so they are sorted for the
        // comparisons.
        std::sort(names.begin(), names.end());
        return names;
    }
    /// Takes the one packet from IN, as a tosser would.
    ReadPacket Toss() {
        const auto names = Names("IN");
        EXPECT_EQ(names.size(), 1u);
        // The count is only expected above because ASSERT_ macros cannot be used in a function
        // that returns a value; this line keeps front() off an empty vector.
        if (names.empty()) return {};
        const std::string path = dir + "/IN/" + names.front();
        ReadPacket p = Parse(testing::read_file(path));
        EXPECT_TRUE(p.ended) << "two zero bytes end the packet";
        // Taking the packet away lets the next look into IN tell whether a later run posted
        // anything.
        fs::remove(path);
        return p;
    }
    std::string Record() { return testing::read_file(dir + "/NIMBRL/POSTED.DAT"); }
};

TEST_F(PostTest, EachNewTextOnceThenOnlyWhatChanged) {
    Entry("NOWDMX", "DMXNOW", "Des Moines Short Term Forecast");
    Entry("NOWXXX", "XXXNOW", "Nothing Here");
    Entry("CWFLOX", "LOXCWF", "Los Angeles Coastal Waters");
    Bulletin("DMXNOW", "Des Moines Short Term Forecast", {"fog lifting. "});
    Bulletin("XXXNOW", "Nothing Here", {"please check the product code and try again. "});
    Bulletin("LOXCWF", "Los Angeles Coastal Waters", {"seas 3 feet. "});

    PostBulletins(Job());
    EXPECT_EQ(reporter.lines, std::vector<std::string>{});
    // The first serial is the job's time as seconds since 1970, with the wall clock read as if it
    // were UTC: 2026-12-23 06:30:05 is 1,798,007,405 = 0x6b2b6a6d.
    EXPECT_EQ(Names("IN"), std::vector<std::string>{"6b2b6a6d.pkt"}) << "named after its first serial";
    ReadPacket p = Toss();
    EXPECT_EQ(p.header, PacketHeaderBytes({{1, 234, 5, 0}, {1, 234, 1, 0}, when, "SECRET"}));
    ASSERT_EQ(p.messages.size(), 2u) << "the apology is not posted";
    EXPECT_EQ(p.messages[0].subject, "Des Moines Short Term Forecast");
    EXPECT_EQ(p.messages[1].subject, "Los Angeles Coastal Waters");
    // The text is the .ASC's without its clear-screen line, CR for CR LF.
    const std::string body = kRule + "\r" + std::string(18, ' ') + "The Weather Board Presents The Weather\r" + kRule +
                             "\rDes Moines Short Term Forecast\r" + std::string(30, '-') + "\rfog lifting. \r" + kRule +
                             "\r";
    EXPECT_EQ(p.messages[0].text, "AREA:WEATHER\r\x01MSGID: 1:234/5 6b2b6a6d\r\x01" "CHRS: CP437 2\r"
                                  "\x01TID: Nimbrel 1.2.3\r" + body +
                                      "--- Nimbrel 1.2.3\r * Origin: The Weather Board (1:234/5)\r"
                                      "SEEN-BY: 234/5\r\x01PATH: 234/5\r");
    EXPECT_NE(p.messages[1].text.find("\x01MSGID: 1:234/5 6b2b6a6e\r"), std::string::npos);
    // The record keeps the last serial used, 6b2b6a6e for two messages, not the next free one.
    // "SERIAL ", eight digits and CR LF are the 17 bytes compared.
    EXPECT_EQ(Record().substr(0, 17), "SERIAL 6b2b6a6e\r\n");
    EXPECT_EQ(Names("NIMBRL"), std::vector<std::string>{"POSTED.DAT"}) << "the folder made, no temporary file";

    // The next run, nothing new: no packet.
    const std::string record = Record();
    when.hour = 7;
    PostBulletins(Job());
    EXPECT_EQ(Names("IN"), std::vector<std::string>{});
    EXPECT_EQ(Record(), record) << "the record is not rewritten";

    // One forecast changed: it alone, with the next serials (from the time on).
    Bulletin("LOXCWF", "Los Angeles Coastal Waters", {"seas 4 feet. "});
    PostBulletins(Job());
    p = Toss();
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].subject, "Los Angeles Coastal Waters");
    // 07:30:05 is 3600 = 0xE10 seconds later, and 6b2b6a6d + e10 = 6b2b787d. The time is ahead of
    // the last serial, 6b2b6a6e, so the serials jump to it.
    EXPECT_NE(p.messages[0].text.find("\x01MSGID: 1:234/5 6b2b787d\r"), std::string::npos) << "an hour on";
    EXPECT_NE(p.messages[0].text.find("seas 4 feet. \r"), std::string::npos);

    // The clock put back: the serials still go on from the last one.
    Bulletin("LOXCWF", "Los Angeles Coastal Waters", {"seas 5 feet. "});
    // At 05:30:05 the time gives 6b2b5c5d, below the recorded 6b2b787d. The serial must then be
    // the recorded one plus 1, or a MSGID could come up twice.
    when.hour = 5;
    PostBulletins(Job());
    p = Toss();
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_NE(p.messages[0].text.find("\x01MSGID: 1:234/5 6b2b787e\r"), std::string::npos);
}

TEST_F(PostTest, AnAlertsAllClearReplacesAlertsOnly) {
    Entry("ALERTS:IAZ049", "IAZALR", "Polk County Alerts");
    // One run of the program with this alerts text. A packet in IN is the sign that something was
    // posted, and it is removed at once so that the next call starts with an empty folder.
    auto run = [&](const std::vector<std::string>& text) {
        Bulletin("IAZALR", "Polk County Alerts", text);
        PostBulletins(Job());
        ++when.minute;
        const bool posted = !Names("IN").empty();
        if (posted) {
            EXPECT_EQ(Toss().messages.size(), 1u);
        }
        return posted;
    };
    EXPECT_FALSE(run({"There are no active weather alerts for IAZ049 as of 6:30 am. "}));
    EXPECT_TRUE(run({"Winter Storm Warning until noon. "}));
    EXPECT_FALSE(run({"Winter Storm Warning until noon. "}));
    EXPECT_TRUE(run({"There are no active weather alerts for IAZ049 as of 6:33 am. "}));
    // Only the time in the sentence differs, so the digest is new, but an all-clear already
    // stands.
    EXPECT_FALSE(run({"There are no active weather alerts for IAZ049 as of 6:34 am. "}));
    // An empty text under an ALERTS: code counts as no alerts, so it is held back here like the
    // line before it and posted below, where it follows an advisory.
    EXPECT_FALSE(run({}));
    EXPECT_TRUE(run({"Wind Advisory. "}));
    EXPECT_TRUE(run({}));   // the head skip took the one line: none
}

TEST_F(PostTest, OneBaseNameSeveralEntries) {
    // The last entry wrote the files: it is posted once, with its title.
    Entry("NOWDMX", "DMXNOW", "First Title");
    // The names differ only in case and so mean the same files; two messages with one text would
    // result if they were taken as two.
    Entry("NOWDMX", "dmxnow", "Second Title");
    Bulletin("DMXNOW", "Second Title", {"fog. "});
    PostBulletins(Job());
    const ReadPacket p = Toss();
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].subject, "Second Title");
}

TEST_F(PostTest, APacketNameInUseIsPassedOver) {
    Entry("NOWDMX", "DMXNOW", "Forecast");
    Bulletin("DMXNOW", "Forecast", {"fog. "});
    // The name in use is in capitals while the poster writes small letters, so the check must
    // ignore case even where the file system does not. The packet then takes the next number,
    // 6b2b6a6e.
    testing::write_file(dir + "/IN/6B2B6A6D.PKT", "a packet not yet tossed");
    PostBulletins(Job());
    EXPECT_EQ(Names("IN"), (std::vector<std::string>{"6B2B6A6D.PKT", "6b2b6a6e.pkt"}));
    EXPECT_EQ(testing::read_file(dir + "/IN/6B2B6A6D.PKT"), "a packet not yet tossed");
}

TEST_F(PostTest, AFailureIsOneLineAndLeavesNoPacket) {
    Entry("NOWDMX", "DMXNOW", "Forecast");
    Bulletin("DMXNOW", "Forecast", {"fog. "});
    const std::string bulletin = testing::read_file(dir + "/DMXNOW.ASC");
    fs::create_directory(dir + "/NIMBRL");
    // A record with a known serial is put there first, so that any rewriting of it would show.
    testing::write_file(dir + "/NIMBRL/POSTED.DAT", "SERIAL 00000007\r\n");

    struct Case {
        const char* what;
        // nullopt stands for the case without an injected fault, where the inbound folder is
        // removed instead.
        std::optional<testing::FailingFiles::Fault> fault;
        const char* stage;
    };
    // The record's write fails here with no packet left in IN, while in the next test its rename
    // fails with the packet already there. So the new record has to be written out before the
    // packet gets its final name, and replaces the old one after that.
    const Case cases[] = {
        {"no inbound folder", std::nullopt, "writing the packet: cannot create"},
        {"a full disk", testing::FailingFiles::Fault{testing::FailingFiles::Op::Write, ".pkt", ENOSPC},
         "writing the packet:"},
        {"the record cannot be written",
         testing::FailingFiles::Fault{testing::FailingFiles::Op::Write, "POSTED.DAT", ENOSPC}, "writing /"},
        {"the rename refused", testing::FailingFiles::Fault{testing::FailingFiles::Op::Rename, ".pkt", EACCES},
         "putting the packet in place:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, so that a fault does not carry over into the next one.
        testing::FailingFiles files;
        if (c.fault) files.add(*c.fault);
        paths = DosPaths{{}, dir, files};
        if (!c.fault) fs::remove_all(dir + "/IN");
        reporter.lines.clear();
        PostBulletins(Job());
        ASSERT_EQ(reporter.lines.size(), 1u);
        const std::string& line = reporter.lines[0];
        // rfind with position 0 looks at the beginning of the line only, so this is a test for a
        // prefix.
        EXPECT_EQ(line.rfind("nothing posted to \"post area=WEATHER\": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.stage), std::string::npos) << line;
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << "the password is never shown";
        // The folder is gone in the first case, and listing it would throw.
        if (fs::exists(dir + "/IN")) {
            EXPECT_EQ(Names("IN"), std::vector<std::string>{}) << "no packet, no temporary";
        }
        EXPECT_EQ(Names("NIMBRL"), std::vector<std::string>{"POSTED.DAT"});
        // The cases also depend on this: had a failed run recorded the bulletin, the next case
        // would find nothing new to post and report no line.
        EXPECT_EQ(Record(), "SERIAL 00000007\r\n") << "the record as it was: the next run posts it";
        EXPECT_EQ(testing::read_file(dir + "/DMXNOW.ASC"), bulletin);
        // Puts the folder back after the first case; where it still exists, create_directories
        // does nothing.
        fs::create_directories(dir + "/IN");
    }
}

TEST_F(PostTest, ARecordNotReplacedAfterThePacketSaysSo) {
    Entry("NOWDMX", "DMXNOW", "Forecast");
    Bulletin("DMXNOW", "Forecast", {"fog. "});
    testing::FailingFiles files;
    // Only the last step fails: the packet is in place by then, but the old record stays and does
    // not know the new digest. The bulletin therefore counts as unposted in the next run, which
    // the report has to say.
    files.add({testing::FailingFiles::Op::Rename, "POSTED.DAT", EACCES});
    paths = DosPaths{{}, dir, files};
    PostBulletins(Job());
    ASSERT_EQ(reporter.lines.size(), 1u);
    EXPECT_EQ(reporter.lines[0].rfind("posted to \"post area=WEATHER\", but replacing /", 0), 0u) << reporter.lines[0];
    EXPECT_NE(reporter.lines[0].find("the next run posts these bulletins again"), std::string::npos);
    // The packet is kept although the run reports a failure, since a tosser may already have taken
    // it.
    EXPECT_EQ(Toss().messages.size(), 1u);
}

}  // namespace
}  // namespace nimbrel
