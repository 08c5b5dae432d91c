// The Serial facade over a recording port, on the virtual clock.
#include "connection/serial.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "connection/modem_log.h"
#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;
namespace fs = std::filesystem;

// A port that records what is done to it. It takes at most `take` bytes per
// write_some; with take 0 it takes nothing until the clock reaches
// `writable_at`; `budget` bytes in all.
class FakePort final : public SerialPort {
public:
    // Kept outside the port, which Serial owns, so that a test can still read what happened after
    // the port is closed.
    struct Log {
        std::string sent;
        std::vector<bool> dtr;
        bool closed = false;
        int pumps = 0;
    };
    FakePort(Log& log, const Clock& clock) : log_{log}, clock_{clock} {}

    WaitSource source() const override { return {}; }
    void pump() override { ++log_.pumps; }
    std::size_t available() override { return received.size(); }
    std::string_view waiting() const override { return received; }
    void consume(std::size_t n) override { received.erase(0, n); }
    void flush_input() override { received.clear(); }
    // Before writable_at the limit for one call is take, from then on take_when_writable, and
    // budget caps both. With a budget of 3, a send of 12 bytes gets 3 through, and each later call
    // returns 0, which the caller sees as a stall.
    std::size_t write_some(std::string_view bytes) override {
        std::size_t n = std::min(bytes.size(), clock_.now() >= writable_at ? take_when_writable : take);
        n = std::min(n, budget);
        budget -= n;
        log_.sent.append(bytes.substr(0, n));
        return n;
    }
    // Tells a stalled sender when to try again. On the virtual clock this lets the wait jump
    // straight to writable_at.
    WaitSource output_source() const override {
        WaitSource s;
        s.ready_at = writable_at;
        return s;
    }
    void set_dtr(bool high) override { log_.dtr.push_back(high); }
    bool carrier() override { return has_carrier; }
    void close() override { log_.closed = true; }

    std::string received;
    std::size_t take = 1000;
    std::size_t take_when_writable = 1000;
    std::size_t budget = SIZE_MAX;   // bytes it takes in all, then none
    double writable_at = kNever;
    bool has_carrier = true;

private:
    Log& log_;
    const Clock& clock_;
};

struct SerialFixture : ::testing::Test {
    // The order of the members matters: serial is declared last, so it is destroyed first, while
    // the console, clock and logs that its port refers to still exist.
    TestConsole t;
    // One log for each open, up to four. The vector is never resized, because the ports hold
    // references into it.
    std::vector<FakePort::Log> logs{4};
    std::vector<long> bauds;
    // The newest port, owned by Serial. It is valid only until that port is closed, and each open
    // sets it anew.
    FakePort* last = nullptr;
    Serial serial{t.con, [this](long baud) {
                      bauds.push_back(baud);
                      // The rate was pushed just before, so the first open uses log 0; at() throws
                      // if a test opens more often than there are logs.
                      auto port = std::make_unique<FakePort>(logs.at(bauds.size() - 1), t.clock);
                      last = port.get();
                      return port;
                  }};

    void open() { serial.ComOpen({9600, false}); }
};

TEST_F(SerialFixture, NothingHappensWithoutAnOpenPort) {
    serial.ComSendText("ATZ\r");
    serial.ComSetDtr(0);
    serial.ComFlushInput();
    serial.ComClose();
    EXPECT_EQ(serial.ComCharsWaiting(), 0);
    EXPECT_EQ(serial.ComReadByte(), 0);
    EXPECT_FALSE(serial.is_open());
    // The port maker has not been called: only ComOpen may create a port.
    EXPECT_TRUE(bauds.empty());
    EXPECT_EQ(t.clock.waits, 0);
}

TEST_F(SerialFixture, OpenRaisesDtrWatchesCarrierAndRegistersThePump) {
    EXPECT_EQ(serial.ComOpen({19200, false}), 0);
    ASSERT_TRUE(serial.is_open());
    EXPECT_EQ(bauds, std::vector<long>{19200});
    EXPECT_EQ(logs[0].dtr, std::vector<bool>{true});
    EXPECT_TRUE(serial.carrier_watch());
    ASSERT_EQ(t.con.pumps().size(), 1u);
    EXPECT_EQ(t.con.pumps()[0], serial.port());

    t.con.wait(1.0);   // the console drains the port during a wait
    EXPECT_EQ(logs[0].pumps, 1);

    serial.ComClose();
    EXPECT_TRUE(logs[0].closed);
    EXPECT_TRUE(t.con.pumps().empty());
    EXPECT_FALSE(serial.is_open());
}

TEST_F(SerialFixture, FossilGetsNoDriverAnswer) {
    EXPECT_EQ(serial.ComOpen({2400, true}), 0);
    EXPECT_TRUE(serial.is_open());
}

TEST_F(SerialFixture, OpenClosesTheOpenPortFirst) {
    open();
    // Switched off so that the check after the second open shows that opening turns the watch on
    // again.
    serial.ComSetCarrierWatch(false);
    open();
    EXPECT_TRUE(logs[0].closed);
    EXPECT_FALSE(logs[1].closed);
    EXPECT_TRUE(serial.carrier_watch());
    ASSERT_EQ(t.con.pumps().size(), 1u);
    EXPECT_EQ(t.con.pumps()[0], serial.port());
}

TEST_F(SerialFixture, AFailedOpenLeavesNoPort) {
    Serial failing{t.con, [](long) -> std::unique_ptr<SerialPort> {
                       throw RunError(ErrorCode::DeviceUnavailable, "/dev/ttyS9: cannot open");
                   }};
    EXPECT_THROW(failing.ComOpen({9600, false}), RunError);
    EXPECT_FALSE(failing.is_open());
    // A failed open must not leave the console with a pump for a port that does not exist.
    EXPECT_TRUE(t.con.pumps().empty());
}

TEST_F(SerialFixture, ReadsWhatWasReceivedInOrder) {
    open();
    // The last byte is above 127, so it would come back wrong if it were read as a negative char.
    // ComCharsWaiting gives 1 with three bytes waiting: it is a yes or no, not a count.
    last->received = {'O', 'K', '\xE9'};
    std::string got;
    while (serial.ComCharsWaiting() == 1) got += static_cast<char>(serial.ComReadByte());
    EXPECT_EQ(got, "OK\xE9");
    EXPECT_EQ(serial.ComReadByte(), 0);   // nothing waits: no crash
    last->received = {'x'};
    serial.ComFlushInput();
    EXPECT_EQ(serial.ComCharsWaiting(), 0);
}

TEST_F(SerialFixture, SetDtrPassesBothLevels) {
    open();
    serial.ComSetDtr(0);
    serial.ComSetDtr(1);
    serial.ComSetDtr(5);
    // The first true comes from the open itself. Any level other than 0 counts as high, so 5 gives
    // true.
    EXPECT_EQ(logs[0].dtr, (std::vector<bool>{true, false, true, true}));
}

TEST_F(SerialFixture, CloseHangsUpUnlessTheLineIsToStayBusy) {
    open();
    serial.ComClose();
    EXPECT_EQ(logs[0].dtr, (std::vector<bool>{true, false}));   // DTR dropped: the modem hangs up

    open();
    serial.keep_dtr_on_close();   // after "ATH1": the modem stays off-hook
    serial.ComClose();
    EXPECT_EQ(logs[1].dtr, std::vector<bool>{true});

    open();                       // the request held for one close only
    serial.ComClose();
    EXPECT_EQ(logs[2].dtr, (std::vector<bool>{true, false}));
}

TEST_F(SerialFixture, SendsEveryByteAcrossPartialWritesAndStalls) {
    open();
    // The 12 bytes go out in four writes of 3, so the sender has to carry on from where each write
    // stopped.
    last->take = 3;                   // the line takes a little, then nothing
    last->take_when_writable = 3;
    serial.ComSendText("ATDT5551234\r");
    EXPECT_EQ(logs[0].sent, "ATDT5551234\r");

    logs[0].sent.clear();
    // take_when_writable is still 3, so once the clock reaches 2 the five bytes go as 3 and then
    // 2.
    last->take = 0;                   // full until t = 2
    last->writable_at = 2.0;
    serial.ComSendText("ATH0\r");
    EXPECT_EQ(logs[0].sent, "ATH0\r");
    EXPECT_GE(t.clock.time, 2.0);
    EXPECT_LT(t.clock.time, 3.0);
}

TEST_F(SerialFixture, AStallWithoutAHookIsADeviceTimeoutAfterSixtySeconds) {
    open();
    // writable_at stays at kNever, so the port never takes a byte and only the stall limit can end
    // the send.
    last->take = 0;
    try {
        serial.ComSendText("AT\r");
        FAIL() << "no timeout";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 24);
    }
    EXPECT_GE(t.clock.time, Serial::kSendStallLimit);
    EXPECT_LT(t.clock.time, Serial::kSendStallLimit + 1.0);
    EXPECT_LT(t.clock.waits, 10);   // slept, did not spin
}

TEST_F(SerialFixture, AStallCallsTheHookWhichEndsIt) {
    open();
    last->take = 0;
    int calls = 0;
    // A type local to this test can come only from the hook, so catching it shows that the
    // exception passed through ComSendText unchanged.
    struct Expired {};
    serial.on_stall = [&] {
        // The first calls return normally, and the send must then go on waiting and call again;
        // only after t = 5 does the hook throw.
        ++calls;
        if (t.clock.now() > 5.0) throw Expired{};
    };
    EXPECT_THROW(serial.ComSendText("AT\r"), Expired);
    EXPECT_GT(calls, 1);
    EXPECT_LT(t.clock.time, 7.0);
    EXPECT_TRUE(logs[0].sent.empty());
}

// The log is fed with what passes: the part of a send that went out (also
// when a stall ends it), each byte read, the bytes a flush throws away
// unread, and what is done to the line.
TEST_F(SerialFixture, FeedsTheModemLog) {
    const std::string dir = testing::make_temp_dir("seriallog");
    // The stamp is a fixed "T", which makes the whole log text predictable.
    ModemLog log{t.con, dir + "/modem.log", [] { return std::string{"T"}; }};
    serial.log = &log;
    open();
    // Two bytes are read and four are flushed. The log joins them into one stream and breaks it
    // after the line feed, giving "OK<CR><LF>" and then "NO", the latter written out when the DTR
    // change follows.
    last->received = {'O', 'K', '\r', '\n', 'N', 'O'};
    EXPECT_EQ(serial.ComReadByte(), 'O');
    EXPECT_EQ(serial.ComReadByte(), 'K');
    serial.ComFlushInput();
    serial.ComSetDtr(0);
    // Only "ATD" fits before the port stalls and the hook throws, and the log must show that part
    // and no more.
    last->budget = 3;
    struct Expired {};
    serial.on_stall = [&] { throw Expired{}; };
    EXPECT_THROW(serial.ComSendText("ATDT5550199\r"), Expired);
    serial.ComClose();
    // The log is local to this test and dies before the fixture's serial, so the pointer is
    // cleared first.
    serial.log = nullptr;
    EXPECT_EQ(testing::read_file(dir + "/modem.log"),
              "T - run of process " + std::to_string(::getpid()) + "\n"
              "T - port opened at 9600 bit/s, DTR and RTS high\n"
              "T < OK<CR><LF>\n"
              "T < NO\n"
              "T - DTR low\n"
              "T > ATD\n"
              "T - port closed, DTR low\n");
    fs::remove_all(dir);
}

TEST_F(SerialFixture, CarrierLossIsRecordedOnlyWhileWatched) {
    open();
    last->received = {'a'};
    last->has_carrier = false;

    // With the watch off, a lost carrier changes nothing: the byte can be read, text goes out and
    // no notification is set.
    serial.ComSetCarrierWatch(false);
    EXPECT_EQ(serial.ComCharsWaiting(), 1);
    serial.ComSendText("AT\r");
    EXPECT_EQ(logs[0].sent, "AT\r");
    EXPECT_FALSE(serial.notification());

    serial.ComSetCarrierWatch(true);
    // The byte is still in the port, but a watched carrier loss is reported as nothing waiting.
    EXPECT_EQ(serial.ComCharsWaiting(), 0);
    EXPECT_TRUE(serial.notification());

    // Cleared so that the next check proves that the send notices the loss by itself.
    serial.clear_notification();
    serial.ComSendText("MORE");
    EXPECT_EQ(logs[0].sent, "AT\r");   // stopped before sending
    EXPECT_TRUE(serial.notification());
    EXPECT_TRUE(serial.is_open());     // only recorded: nothing acted on
}

TEST_F(SerialFixture, CarrierLostDuringAStalledSendStopsIt) {
    open();
    last->take = 0;
    // This hook returns normally and only drops the carrier at t = 1, so the send has to look at
    // the carrier again after each stall. Otherwise it would run on to the stall limit.
    serial.on_stall = [&] {
        if (t.clock.now() >= 1.0) last->has_carrier = false;
    };
    serial.ComSendText("AT\r");
    EXPECT_TRUE(serial.notification());
    EXPECT_LT(t.clock.time, 2.0);
}

TEST(ReceiveBuffer, KeepsOrderAcrossGrowthAndStopsAtItsCap) {
    ReceiveBuffer buffer;
    // Each round adds 4000 bytes and takes 3000, so the backlog grows by 1000 a round and ends at
    // 100000.
    std::string chunk(4000, '\0');
    std::size_t written = 0, read = 0;
    bool in_order = true;
    // Write in chunks, read a little less each time, so the queue grows and wraps.
    for (int round = 0; round < 100; ++round) {
        // The bytes count 0 to 255 over and over, and the reader keeps its own count, so a lost or
        // swapped byte shows as a mismatch.
        for (char& c : chunk) c = static_cast<char>(written++ & 0xFF);
        ASSERT_EQ(buffer.append(chunk), chunk.size());
        // The result is gathered in one flag and checked once after the loop, instead of 300000
        // separate expectations.
        for (int i = 0; i < 3000; ++i) in_order &= buffer.take() == static_cast<int>(read++ & 0xFF);
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(buffer.size(), written - read);

    buffer.clear();
    EXPECT_EQ(buffer.take(), -1);
    // Leaves room for 10 bytes, so of the 13 in the next append the first 10 are taken, and the
    // return value tells the caller how many.
    const std::string big(ReceiveBuffer::kCapacity - 10, 'x');
    EXPECT_EQ(buffer.append(big), big.size());
    EXPECT_EQ(buffer.append("0123456789ABC"), 10u);
    EXPECT_TRUE(buffer.full());
    EXPECT_EQ(buffer.append("D"), 0u);
}

}  // namespace
}  // namespace nimbrel
