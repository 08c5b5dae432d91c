// Rfc2217Port against a Telnet server of the tests' own (telnet_peer.h) on
// 127.0.0.1: what it negotiates and sends, what it takes out of what the
// server sends, the carrier from the modem state, and the failures. These
// tests wait on real descriptors, so they use the real clock with short
// waits; the hang-up runs on a scaled real clock.
#include "connection/rfc2217_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/dialer.h"
#include "connection/line.h"
#include "console/dos_files.h"
#include "console/errors.h"
#include "console/real_clock.h"
#include "tests/connection/telnet_peer.h"
#include "tests/support/real_console.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using telnet::kIac;
using testing::read_commands;
using testing::RealConsole;
using testing::TelnetPeer;
using testing::wire;
using Behaviour = TelnetPeer::Behaviour;

// The SB texts of the line settings for 9600 bit/s 8N1.
const std::vector<std::string> kLine9600 = {"SB 44 1 0 0 37 128", "SB 44 2 8", "SB 44 3 1", "SB 44 4 1"};

std::string read_all(SerialPort& port) {
    std::string got;
    while (port.available() > 0) got += static_cast<char>(port.read_byte());
    return got;
}

// The last of texts, or "" when there is none.
std::string last(const std::vector<std::string>& texts) { return texts.empty() ? "" : texts.back(); }

// The SET-CONTROL values a connection sent, in order.
std::vector<int> controls(const std::string& received) {
    std::vector<int> out;
    for (const std::string& c : read_commands(received).com_port())
        if (c.rfind("SB 44 5 ", 0) == 0) out.push_back(std::stoi(c.substr(8)));
    return out;
}

struct Rfc2217Test : ::testing::Test {
    RealConsole rc;
    Rfc2217Options quick{false, 0.5, 0.5};

    std::unique_ptr<Rfc2217Port> open(TelnetPeer& peer, long baud = 9600, Rfc2217Options options = {}) {
        return std::make_unique<Rfc2217Port>(rc.con, rc.con, "127.0.0.1", peer.port(), baud, options);
    }
    // Waits until the server has all of the open: the last SET-CONTROL.
    static bool opened(const TelnetPeer& peer) {
        return peer.wait_for([](const auto& r) { return !r.empty() && controls(r.back()).size() >= 3; });
    }
    // The line for a failure to open, or "" when it opened. The port says
    // nothing itself: the error's catcher reports it.
    std::string refused(TelnetPeer& peer, Rfc2217Options options) {
        try {
            auto port = open(peer, 9600, options);
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 68);
            EXPECT_TRUE(rc.con.diagnostics().empty());
            return e.what();
        }
        return "";
    }
};

TEST_F(Rfc2217Test, OpensAsSer2netExpectsIt) {
    struct Case {
        const char* name;
        long baud;
        bool rts_cts;
        std::vector<std::string> com_port;
    };
    std::vector<std::string> with_line = kLine9600;
    with_line.insert(with_line.end(), {"SB 44 5 1", "SB 44 11 128", "SB 44 5 8", "SB 44 5 11"});
    std::vector<std::string> hardware = kLine9600;
    hardware.insert(hardware.end(), {"SB 44 5 3", "SB 44 11 128", "SB 44 5 8"});
    const Case cases[] = {
        {"9600 bit/s, no flow control", 9600, false, with_line},
        {"RTS/CTS: SET-CONTROL 3, RTS left to the flow control", 9600, true, hardware},
        {"rate 0: the line settings stay",
         0,
         false,
         {"SB 44 5 1", "SB 44 11 128", "SB 44 5 8", "SB 44 5 11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetPeer peer;
        Rfc2217Options options;
        options.rts_cts = c.rts_cts;
        auto port = open(peer, c.baud, options);
        EXPECT_EQ(port->name(), "rfc2217:127.0.0.1:" + peer.port());
        ASSERT_TRUE(peer.wait_for(
            [&](const auto& r) { return read_commands(r.at(0)).com_port().size() == c.com_port.size(); }));
        const testing::Commands sent = read_commands(peer.received().at(0));
        // The offers, then the answers to ser2net's: SUPPRESS-GO-AHEAD taken,
        // ECHO refused, its BINARY and DO 44 already answered by the offers.
        const std::vector<std::string> negotiations = {"WILL 44", "WILL 0", "DO 0",
                                                       "DO 3",    "WILL 3", "DONT 1"};
        ASSERT_GE(sent.commands.size(), negotiations.size());
        EXPECT_EQ(std::vector<std::string>(sent.commands.begin(), sent.commands.begin() + 6), negotiations);
        EXPECT_EQ(sent.com_port(), c.com_port);
        EXPECT_EQ(sent.data, "");
        EXPECT_TRUE(rc.con.diagnostics().empty());
        EXPECT_TRUE(port->carrier());
    }
}

TEST_F(Rfc2217Test, ALineSettingTheServerDidNotTakeIsOneLine) {
    struct Case {
        const char* name;
        long baud;
        std::optional<std::uint32_t> rate_given;
        std::optional<unsigned char> data_size_given;
        std::string said;   // after "rfc2217:127.0.0.1:PORT: "
    };
    const Case cases[] = {
        {"taken", 115200, std::nullopt, std::nullopt, ""},
        {"another rate", 12345, 9600, std::nullopt,
         "the server set the line rate to 9600 bit/s, not 12345 as asked"},
        {"another framing", 9600, std::nullopt, 7, "the server set the framing to 7N1, not 8N1 as asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rc.con.take_diagnostics();
        Behaviour b;
        b.rate_given = c.rate_given;
        b.data_size_given = c.data_size_given;
        TelnetPeer peer{b};
        auto port = open(peer, c.baud);
        if (c.said.empty()) {
            EXPECT_TRUE(rc.con.diagnostics().empty());
        } else {
            EXPECT_EQ(rc.con.diagnostics(),
                      std::vector<std::string>{"rfc2217:127.0.0.1:" + peer.port() + ": " + c.said});
        }
    }
}

TEST_F(Rfc2217Test, AnswersToTheLineSettingsAreAwaitedNoLongerThanTheirTime) {
    Behaviour b;
    b.answer_settings = false;
    TelnetPeer peer{b};
    const double start = rc.clock.now();
    auto port = open(peer, 9600, quick);
    const double took = rc.clock.now() - start;
    EXPECT_GE(took, quick.answer_timeout);
    EXPECT_LT(took, quick.answer_timeout + 1.0);
    EXPECT_TRUE(rc.con.diagnostics().empty());
    EXPECT_TRUE(port->connected());
}

TEST_F(Rfc2217Test, AServerThatDoesNotTakeTheOptionIsRefusedWithOneLine) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::string said;   // after "rfc2217:127.0.0.1:PORT: "
    };
    Behaviour refuse;   // no greeting: ser2net's own holds a DO 44, which is agreement
    refuse.offer = Behaviour::Offer::Refuse;
    refuse.greeting = "";
    Behaviour silent;
    silent.offer = Behaviour::Offer::Silent;
    silent.greeting = "";
    Behaviour telnet_only = refuse;   // ser2net's "telnet" accepter without rfc2217
    telnet_only.greeting =
        wire({kIac, 251, 3, kIac, 253, 3, kIac, 251, 1, kIac, 254, 1, kIac, 253, 0, kIac, 251, 0});
    Behaviour closes;
    closes.close_with = "Device open failure: Value or file not found\r\n";
    const std::string tail = "; the server does not speak RFC 2217 (use tcp:127.0.0.1:";
    const Case cases[] = {
        {"DONT", refuse, "the server refused the COM-PORT-OPTION" + tail},
        {"a telnet server without the option", telnet_only, "the server refused the COM-PORT-OPTION" + tail},
        {"no answer", silent, "no answer to the COM-PORT-OPTION within 0.5 seconds" + tail},
        {"closed", closes,
         "the server closed the connection (\"Device open failure: Value or file not found\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rc.con.take_diagnostics();
        TelnetPeer peer{c.behaviour};
        std::string want = "rfc2217:127.0.0.1:" + peer.port() + ": " + c.said;
        if (c.said.ends_with(":")) want += peer.port() + " for a raw TCP port)";
        EXPECT_EQ(refused(peer, quick), want);
    }
}

TEST_F(Rfc2217Test, AWontToTheServersOwnDoIsNoRefusal) {
    // The client never asks for WILL 44; a server that says WONT 44 (to a DO
    // nobody sent) and then DO 44 to the offer is in agreement.
    Behaviour b;
    b.greeting = wire({kIac, telnet::kWont, 44});
    TelnetPeer peer{b};
    auto port = open(peer, 9600, quick);
    EXPECT_TRUE(rc.con.diagnostics().empty());
    ASSERT_TRUE(peer.wait_for_bytes(60));
    for (const std::string& c : read_commands(peer.received().at(0)).commands) EXPECT_NE(c, "DO 44");
}

TEST_F(Rfc2217Test, ARefusedConnectionIsNamedAsTheRfc2217Port) {
    std::string closed_port;
    {
        TelnetPeer gone;
        closed_port = gone.port();
    }
    try {
        Rfc2217Port port{rc.con, rc.con, "127.0.0.1", closed_port, 9600};
        ADD_FAILURE() << "connected to nobody";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        EXPECT_STREQ(e.what(), ("rfc2217:127.0.0.1:" + closed_port + ": cannot connect: Connection refused").c_str());
    }
    EXPECT_TRUE(rc.con.diagnostics().empty());
}

TEST_F(Rfc2217Test, DataGoesBothWaysWith255Doubled) {
    TelnetPeer peer;
    auto port = open(peer);
    ASSERT_TRUE(opened(peer));
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::size_t before = peer.received().at(0).size();
    std::size_t sent = 0;
    while (sent < all.size()) sent += port->write_some(std::string_view{all}.substr(sent));
    ASSERT_TRUE(peer.wait_for_bytes(before + 257));
    const std::string raw = peer.received().at(0).substr(before);
    EXPECT_EQ(raw, all + "\xff");   // 255 twice, once for the 255 and once before it
    EXPECT_EQ(read_commands(raw).data, all);

    // From the server: data with 255 doubled, and commands in between that
    // are taken out, split over two sends.
    const std::string from =
        all + wire({kIac, 241, 'x', kIac, 250, 44, 107, 0, kIac, 240, kIac, 253, 1, 'y'});
    std::string doubled;
    telnet::append_escaped(doubled, all);
    const std::string bytes = doubled + from.substr(all.size());
    peer.send(bytes.substr(0, 262));   // inside the subnegotiation
    peer.send(bytes.substr(262));
    std::string got;
    ASSERT_TRUE(rc.wait_until([&] {
        got += read_all(*port);
        return got.size() >= all.size() + 2;
    }));
    EXPECT_EQ(got, all + "xy");
    // The DO ECHO was refused.
    ASSERT_TRUE(
        peer.wait_for([](const auto& r) { return last(read_commands(r.at(0)).commands) == "WONT 1"; }));
}

TEST_F(Rfc2217Test, DtrIsSetControlSentWhenItChanges) {
    TelnetPeer peer;
    auto port = open(peer);
    port->set_dtr(true);   // already on since the open
    port->set_dtr(false);
    port->set_dtr(false);
    EXPECT_EQ(port->write_some("ATH0\r"), 5u);   // DTR low stops no data
    port->set_dtr(true);
    ASSERT_TRUE(peer.wait_for([](const auto& r) { return controls(r.at(0)).size() == 5; }));
    const std::string received = peer.received().at(0);
    EXPECT_EQ(controls(received), (std::vector<int>{1, 8, 11, 9, 8}));
    EXPECT_EQ(read_commands(received).data, "ATH0\r");
    EXPECT_TRUE(port->carrier());   // our own DTR is no carrier loss
}

TEST_F(Rfc2217Test, FlushingPurgesTheServersReceiveBuffer) {
    TelnetPeer peer;
    auto port = open(peer);
    peer.send("RING\r\n");
    ASSERT_TRUE(rc.wait_until([&] { return port->available() == 6; }));
    port->flush_input();
    EXPECT_EQ(port->available(), 0u);
    ASSERT_TRUE(
        peer.wait_for([](const auto& r) { return last(read_commands(r.at(0)).com_port()) == "SB 44 12 1"; }));
}

TEST_F(Rfc2217Test, TheCarrierIsLostOnlyWhenItFallsFromOnToOff) {
    struct Case {
        const char* name;
        std::vector<int> states;   // NOTIFY-MODEMSTATE values, in order
        bool carrier;
    };
    const Case cases[] = {
        {"never reported", {}, true},
        {"never on (ser2net on a pty)", {0x00, 0x30, 0x00}, true},
        {"on", {0x80}, true},
        {"on, then off", {0xB0, 0x38}, false},
        {"on, off, on again", {0x80, 0x08, 0x88}, true},
        {"on, then a state of another line", {0x80, 0xA0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetPeer peer;
        auto port = open(peer);
        std::string bytes;
        for (int s : c.states) bytes += wire({kIac, 250, 44, 107, s, kIac, 240});
        peer.send(bytes + "!");   // the data after them tells that they were read
        ASSERT_TRUE(rc.wait_until([&] { return port->available() == 1; }));
        EXPECT_EQ(port->carrier(), c.carrier);
    }
}

TEST_F(Rfc2217Test, TheServerClosingIsACarrierLoss) {
    TelnetPeer peer;
    auto port = open(peer);
    peer.send("NO CARRIER\r\n");
    peer.close_connection();
    rc.con.add_pump(*port);
    EXPECT_TRUE(rc.wait_until([&] { return !port->carrier(); }));
    rc.con.remove_pump(*port);
    EXPECT_EQ(read_all(*port), "NO CARRIER\r\n");   // what came before the close stays readable
    EXPECT_EQ(port->write_some("x"), 1u);           // and output goes nowhere
    EXPECT_EQ(port->source().fd, -1);
}

TEST_F(Rfc2217Test, SerialWatchesTheCarrierThroughTheModemState) {
    for (bool watch : {false, true}) {
        SCOPED_TRACE(watch);
        TelnetPeer peer;
        Serial serial{rc.con, [&](long baud) { return open(peer, baud); }};
        serial.ComOpen({9600, false});
        serial.ComSetCarrierWatch(watch);
        peer.send(wire({kIac, 250, 44, 107, 0x80, kIac, 240}) + "CONNECT 9600\r\n");
        ASSERT_TRUE(rc.wait_until([&] { return serial.ComCharsWaiting() == 1; }));
        EXPECT_FALSE(serial.notification());
        peer.send(wire({kIac, 250, 44, 107, 0x08, kIac, 240}));
        rc.wait_until([&] { return !serial.port()->carrier(); }, 2.0);
        serial.ComSendText("AT\r");
        EXPECT_EQ(serial.notification(), watch);
        serial.ComClose();
    }
}

// The hang-up (done) through the serial component: DTR dropped and raised as
// on a tty, and the close after "ATH1" leaves it up. Each open is its own
// connection; the program's clock runs fifty times faster than real time.
TEST(Rfc2217HangUp, DropsDtrAsOnATtyAndKeepsItAfterAth1) {
    for (bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "leave line busy" : "line left free");
        RealClock clock{0.02};
        testing::ScriptedKeyboard keys{clock};
        testing::NullDisplay display;
        Console con{clock, keys, display};
        TelnetPeer peer;
        Serial serial{con, [&](long baud) {
                          return std::make_unique<Rfc2217Port>(con, con, "127.0.0.1", peer.port(), baud);
                      }};
        DosPaths paths;
        std::string routine;
        Line line{con, serial, paths, routine};
        DialSettings settings;
        settings.line_rate = 9600;
        settings.leave_line_busy = busy;
        Modem modem{line, settings};
        serial.ComOpen({9600, false});   // as dial left it
        done(modem);
        // The second: the hang-up's drop, then on; off again at the close
        // unless the line is to stay busy.
        std::vector<int> second{1, 8, 11, 9, 8};
        if (!busy) second.push_back(9);
        const std::string data = busy ? "ATH1\r" : "";
        peer.wait_for([&](const auto& r) {
            return r.size() == 2 && controls(r[1]).size() >= second.size() &&
                   read_commands(r[1]).data == data;
        });
        const std::vector<std::string> r = peer.received();
        ASSERT_EQ(r.size(), 2u);
        // The first connection: DTR on at the open, off at the close.
        EXPECT_EQ(controls(r[0]), (std::vector<int>{1, 8, 11, 9}));
        EXPECT_EQ(controls(r[1]), second);
        EXPECT_EQ(read_commands(r[1]).data, data);
    }
}

}   // namespace
}   // namespace nimbrel
