// The Telnet reader and writer: data and commands taken apart the same way
// whatever pieces the bytes arrive in.
#include "connection/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/connection/telnet_peer.h"

namespace nimbrel {
namespace {

using telnet::kIac;
using testing::Commands;
using testing::wire;

// Feeds byte strings to the reader through Commands, which gathers the data and the text of each
// command, and compares both with a table of expected results. The table is used twice, first in
// one piece, then cut at every position and byte by byte, so whatever the reader must remember
// between two feeds is tried. Two more tests cover the limit on subnegotiation parameters and the
// writer, whose doubled 255s must read back as single ones.
struct Case {
    const char* name;
    std::string bytes;
    std::string data;
    std::vector<std::string> commands;
};

const std::vector<Case>& cases() {
    // The expected "a\xff" stands apart from "b" because b is a hex digit: in one literal the
    // escape would run on as \xffb. In the byte lists kIac, 250 opens a subnegotiation and kIac,
    // 240 closes it, so 44, 101, 0, kIac, kIac, 0, 1 between them reads as "SB 44 101 0 255 0 1".
    static const std::vector<Case> kCases = {
        {"plain data", "ATZ\r\nOK\r\n", "ATZ\r\nOK\r\n", {}},
        {"IAC IAC is one 255",
         wire({'a', kIac, kIac, 'b', kIac, kIac, kIac, kIac}),
         "a\xff"
         "b\xff\xff",
         {}},
        {"negotiations",
         wire({kIac, 251, 3, 'x', kIac, 253, 44, kIac, 254, 1, kIac, 252, 0}),
         "x",
         {"WILL 3", "DO 44", "DONT 1", "WONT 0"}},
        {"unknown options are reported as they are",
         wire({kIac, 251, 200, kIac, 253, 255}),
         "",
         {"WILL 200", "DO 255"}},
        {"NOP, GA, a stray SE are dropped",
         wire({'a', kIac, 241, 'b', kIac, 249, kIac, 240, 'c'}),
         "abc",
         {}},
        {"a subnegotiation, IAC IAC in it",
         wire({kIac, 250, 44, 101, 0, kIac, kIac, 0, 1, kIac, 240, 'z'}),
         "z",
         {"SB 44 101 0 255 0 1"}},
        {"an empty subnegotiation", wire({kIac, 250, 44, kIac, 240}), "", {"SB 44"}},
        {"a subnegotiation not closed by SE is dropped; its IAC starts a command",
         wire({kIac, 250, 44, 107, 128, kIac, 251, 3, 'q'}),
         "q",
         {"WILL 3"}},
        {"a subnegotiation cut by IAC IAC IAC SE",
         wire({kIac, 250, 44, 7, kIac, kIac, kIac, 240, '!'}),
         "!",
         {"SB 44 7 255"}},
    };
    return kCases;
}

TEST(TelnetReader, TakesDataAndCommandsApart) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Commands whole;
        whole.feed(c.bytes);
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.commands, c.commands);
    }
}

TEST(TelnetReader, ACommandSplitAtAnyByteReadsTheSame) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Both ends count as cuts: at 0 and at size() one of the two feeds is empty and must
        // change nothing.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Commands split;
            split.feed(c.bytes.substr(0, cut));
            split.feed(c.bytes.substr(cut));
            EXPECT_EQ(split.data, c.data) << "cut at " << cut;
            EXPECT_EQ(split.commands, c.commands) << "cut at " << cut;
        }
        Commands bytewise;
        for (char b : c.bytes) bytewise.feed(std::string(1, b));
        EXPECT_EQ(bytewise.data, c.data);
        EXPECT_EQ(bytewise.commands, c.commands);
    }
}

TEST(TelnetReader, AnOverlongSubnegotiationIsDroppedAndReadingGoesOn) {
    const std::size_t max = telnet::Reader::kMaxSubnegotiation;
    // The limit counts the parameters alone, without the option byte 44: exactly max is still
    // reported, max + 1 is not.
    for (std::size_t params : {max - 1, max, max + 1, std::size_t{100000}}) {
        SCOPED_TRACE(params);
        std::string bytes = wire({kIac, 250, 44});
        bytes += std::string(params, '\x07');
        bytes += wire({kIac, 240, 'o', 'k', kIac, 253, 0});
        Commands c;
        c.feed(bytes);
        EXPECT_EQ(c.data, "ok");
        ASSERT_FALSE(c.commands.empty());
        EXPECT_EQ(c.commands.back(), "DO 0");
        // Within the limit there are two commands, the SB and DO 0. Beyond it DO 0 stands alone,
        // so no shortened SB was reported either.
        EXPECT_EQ(c.commands.size(), params <= max ? 2u : 1u);
    }
}

TEST(TelnetWriter, DoublesEvery255) {
    std::string out = "x";
    telnet::append_escaped(out, wire({kIac, 'a', kIac, kIac}));
    EXPECT_EQ(out, wire({'x', kIac, kIac, 'a', kIac, kIac, kIac, kIac}));
    EXPECT_EQ(telnet::negotiation(telnet::kWill, telnet::kComPort), wire({kIac, 251, 44}));
    // A rate of 0xFF00FFFF bytes: each 255 in the parameters doubled.
    EXPECT_EQ(telnet::subnegotiation(telnet::kComPort, wire({1, 255, 0, 255, 255})),
              wire({kIac, 250, 44, 1, kIac, kIac, 0, kIac, kIac, kIac, kIac, kIac, 240}));
    // Read back, the same parameters.
    Commands c;
    c.feed(telnet::subnegotiation(telnet::kComPort, wire({1, 255, 0, 255, 255})));
    EXPECT_EQ(c.commands, (std::vector<std::string>{"SB 44 1 255 0 255 255"}));
}

}   // namespace
}   // namespace nimbrel
