// Which kind of port a "comportN device=" value names.
#include "connection/port_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

// Sets the path alone. The kind stays at what PortSpec starts with, so the cases built on this
// also pin that default as the kind of a plain path.
PortSpec device(std::string path) {
    PortSpec s;
    s.device = std::move(path);
    return s;
}
// Builds the expected value for both network kinds. The port stays text, as it was written in the
// setting, and is not turned into a number.
PortSpec tcp(std::string host, std::string port, PortKind kind = PortKind::Tcp) {
    PortSpec s;
    s.kind = kind;
    s.host = std::move(host);
    s.port = std::move(port);
    return s;
}
PortSpec sim(std::string rest) {
    PortSpec s;
    s.kind = PortKind::Sim;
    s.sim = std::move(rest);
    return s;
}

TEST(PortSpec, ReadsEachKind) {
    // Blanks and a carriage return around the value are dropped, and the brackets around an IPv6
    // address go while a zone such as %eth0 stays in the host. A prefix in capitals is no prefix,
    // so the whole text becomes a device path. After "sim:" the rest is taken unsplit, even with
    // more colons in it or with nothing at all.
    const std::pair<const char*, PortSpec> cases[] = {
        {"/dev/ttyUSB0", device("/dev/ttyUSB0")},
        {"  /dev/serial/by-id/usb-FTDI-if00-port0 \r", device("/dev/serial/by-id/usb-FTDI-if00-port0")},
        {"/dev/pts/3", device("/dev/pts/3")},
        {"tcp:modem.local:2323", tcp("modem.local", "2323")},
        {"tcp:127.0.0.1:7000", tcp("127.0.0.1", "7000")},
        {"tcp:[::1]:23", tcp("::1", "23")},
        {"rfc2217:127.0.0.1:3000", tcp("127.0.0.1", "3000", PortKind::Rfc2217)},
        {"rfc2217:[fe80::1%eth0]:3000", tcp("fe80::1%eth0", "3000", PortKind::Rfc2217)},
        {"rfc2217:ser2net.lan:3000", tcp("ser2net.lan", "3000", PortKind::Rfc2217)},
        {"RFC2217:host:23", device("RFC2217:host:23")},
        {"sim:examples/forecasts", sim("examples/forecasts")},
        {"sim:", sim("")},
        {"sim:C:\\WX;busy=1", sim("C:\\WX;busy=1")},
        {"TCP:host:23", device("TCP:host:23")},   // the prefixes are lower case
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_port_spec(text), want) << text;
}

TEST(PortSpec, ABadNetworkAddressIsBadFileNameOrNumber) {
    // Each text breaks one rule: a missing host or port, empty brackets, a sign or letter in the
    // number, or a port just outside 1 to 65535, as 0 and 65536 are.
    for (const char* text : {"tcp:", "tcp:host", "tcp:host:", "tcp::23", "tcp:host:0", "tcp:host:65536",
                             "tcp:host:23x", "tcp:host:-1", "rfc2217:", "rfc2217:host", "rfc2217::3000",
                             "rfc2217:host:65536", "rfc2217:[]:3000"}) {
        try {
            parse_port_spec(text);
            // ADD_FAILURE does not return from the test, so the remaining texts are still tried.
            ADD_FAILURE() << text << " accepted";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 52) << text;
            // rfind with position 0 can match only at the start, so a result of 0 means that the
            // message opens with the setting as written.
            EXPECT_EQ(std::string{e.what()}.rfind(text, 0), 0u) << e.what();
        }
    }
    try {
        parse_port_spec("rfc2217:host");
        ADD_FAILURE() << "accepted";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "rfc2217:host: not an RFC 2217 port (write rfc2217:HOST:PORT, PORT 1 to 65535)");
    }
}

TEST(PortSpec, PortNumberPicksItsSettingOrTheDefault) {
    // Port N reads element N-1. Elements 0 and 2 are empty or blank, which both count as not set,
    // so port 3 falls back to /dev/ttyS2.
    const std::string devices[4] = {"", "tcp:127.0.0.1:2323", "  ", "/dev/ttyUSB0"};
    EXPECT_EQ(port_spec_for(1, devices), device("/dev/ttyS0"));
    EXPECT_EQ(port_spec_for(2, devices), tcp("127.0.0.1", "2323"));
    EXPECT_EQ(port_spec_for(3, devices), device("/dev/ttyS2"));
    EXPECT_EQ(port_spec_for(4, devices), device("/dev/ttyUSB0"));
    EXPECT_EQ(default_device(4), "/dev/ttyS3");
}

TEST(PortSpec, APortNumberOutsideOneToFourIsBadFileNameOrNumber) {
    // All four settings are empty, which is valid for ports 1 to 4, so the error can come only
    // from the number.
    const std::string devices[4];
    for (int number : {0, 5, -1, 32767}) {
        try {
            port_spec_for(number, devices);
            ADD_FAILURE() << number << " accepted";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 52);
            EXPECT_EQ(std::string{e.what()}, "weather com port= " + std::to_string(number) + ": no such port (1 to 4)");
        }
    }
}

TEST(Flow, ReadsRtsCtsOrNone) {
    // An empty or blank value means no flow control, while an unknown word gives nullopt, so a
    // caller can tell a misspelt setting from one left out. Case and surrounding blanks do not
    // matter, but the word must match whole: "rtscts2" is refused.
    const std::pair<const char*, std::optional<Flow>> cases[] = {
        {"rtscts", Flow::RtsCts}, {"RTSCTS", Flow::RtsCts}, {"  RtsCts \r", Flow::RtsCts},
        {"none", Flow::None},     {"NONE", Flow::None},     {"", Flow::None},
        {"   ", Flow::None},      {"rts/cts", std::nullopt}, {"xonxoff", std::nullopt},
        {"rtscts2", std::nullopt}, {"hardware", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_flow(text), want) << text;
}

}  // namespace
}  // namespace nimbrel
