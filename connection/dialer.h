#pragma once
/// The modem dialer: opens the port, resets and initialises the Hayes modem,
/// optionally sends a long-distance dial string, dials the service up to
/// "weather tries=" times with a countdown of "weather delay=" seconds
/// between attempts, and returns once the modem reports a connection (or
/// with AbortFlag 1 when the operator aborted or the attempts ran out).
/// Every step is shown in the panes of the session screen.
///
/// The fail-safe bounds every wait for the modem (60 s) and, in the online
/// session, for the service (180 s from the last restart, which is the wait
/// for the answer to the dial command). It is measured on the program's
/// monotonic clock, so midnight changes nothing. ESC while the line is quiet
/// ends the program through TerminateRun.
///
/// Waiting never spins: with nothing on the line a wait sleeps in
/// Console::wait until input arrives or the fail-safe's countdown shows its
/// next whole second.
#include <cstdint>
#include <string>
#include <string_view>

#include "connection/serial.h"
#include "control/run_state.h"

namespace nimbrel {

/// The line's state, kept from dial to the hang-up.
struct Modem {
    explicit Modem(Serial& s) : serial{s} {}
    Serial& serial;
    std::int16_t fossil = 0;           // 1 when the port is driven through FOSSIL
    int irq = 0;                       // the IRQ variable; after a FOSSIL open the driver's answer
    int port_argument = 0;             // what ComOpen was given: the UART base, or the COM number
    std::int32_t failsafe_start = 0;   // whole seconds of the program clock
    std::string response;              // the modem's last result, as the panes show it
};

/// How long the long-distance dial string is given before the number is
/// dialed: long enough for a carrier's access tone and prompt.
inline constexpr int kLongDistanceTimeout = 30;
/// The fail-safe's limits, in seconds.
inline constexpr int kModemLimit = 60;
inline constexpr int kOnlineLimit = 180;
/// The FOSSIL driver's answer when a driver is present.
inline constexpr int kFossilPresent = 0x1954;

/// The modem's results, tested in this order on the whole text received
/// since a wait began; the first match ends the wait.
struct ModemResult {
    std::string_view contains;
    std::string_view becomes;
};
inline constexpr ModemResult kModemResults[] = {
    {"OK", "}OK"},       {"BUSY", "{BUSY"},   {"NO DI", "^NO DIAL TONE"}, {"NO CA", "^NO CARRIER"},
    {"ERROR", "^ERROR"}, {"RING\r", "^RING"},
};
/// Connect speeds, tested after the results, each in turn: a later match
/// overrides an earlier one ("CONNECT 12000/ARQ" gives 1200, then 12000).
struct ConnectSpeed {
    std::string_view contains;
    int speed;
};
inline constexpr ConnectSpeed kConnectSpeeds[] = {
    {"CONNECT\r", 300}, {"1200", 1200},   {"2400", 2400},   {"9600", 9600},
    {"12000/", 12000},  {"16800", 16800}, {"19200", 19200},
};

/// The results table on a whole text: the replacement of the first row that
/// matches, or empty.
std::string_view MatchModemResult(std::string_view text);
/// The speeds table on a whole text: the speed of the last row that matches,
/// or 0 when none does.
int MatchConnectSpeed(std::string_view text);

/// The text received during one modem wait, tested as a whole however it
/// arrived: it keeps only what a match can still need (which words it has
/// held, and the last few bytes), so a line that never stops sending costs
/// neither memory nor time. Its answers equal the two functions above on
/// everything appended since the last clear().
class ModemText {
public:
    void append(char byte);
    void clear();
    std::string_view result() const;
    int speed() const;
    bool has_connect() const;
    bool has_ringing() const;
    bool empty() const { return !any_; }

private:
    std::string tail_;
    std::uint32_t seen_ = 0;
    bool any_ = false;
};

/// dial's locals: zero at each call.
struct DialCall {
    int attempts = 0;
    int rings = 0;
    int speed = 0;
    int busy = 0;
    std::string status;   // the text for the Status pane
};

/// Dials the service. Returns connected (AbortFlag 0, port open, carrier
/// watch 0) or given up (AbortFlag 1). Ends the program itself when the
/// fail-safe does.
void dial(Run& run, Modem& modem);
/// One wait for the modem's answer: restarts the fail-safe, collects the
/// text and leaves the result in modem.response.
void ReadModemResponse(Run& run, Modem& modem, DialCall& call);
/// Gives the long-distance string its time, showing the countdown; false
/// when ESC aborted it (AbortFlag 1, port closed).
bool LongDistanceWait(Run& run, Modem& modem);
/// Ends the program when limit seconds have passed since the fail-safe
/// start or ESC is pressed; shows the countdown at (11, 20) otherwise.
void FailsafeTimeout(Run& run, Modem& modem, int limit);
/// Sleeps until input arrives or the countdown of limit shows its next
/// whole second (or just past the limit).
void QuietWait(Run& run, const Modem& modem, int limit);
/// Hangs up (DTR drop, "ATH1" unless the line is to be left free) and
/// closes the port. Switches the carrier-loss handler off first.
void done(Run& run, Modem& modem);
/// Hangs up, says "Program Terminated!" and ends through Leave.
[[noreturn]] void TerminateRun(Run& run, Modem& modem);

}   // namespace nimbrel
