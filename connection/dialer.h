#pragma once
/// The modem dialer: opens the port, resets and initialises the Hayes modem,
/// optionally sends a long-distance dial string, dials the service up to
/// "weather tries=" times with a countdown of "weather delay=" seconds
/// between attempts, and returns its outcome: connected, given up once the
/// attempts ran out, or aborted by the sysop (ESC). Every step is shown in
/// the panes of the session screen.
///
/// The fail-safe bounds every wait for the modem (60 s) and, in the online
/// session, for the service (180 s from the last restart, which is the wait
/// for the answer to the dial command). It is measured on the program's
/// monotonic clock, so midnight changes nothing. When it runs out, or ESC is
/// pressed while the line is quiet, the run ends: the fail-safe throws the
/// Ending (Failsafe or Escape) and program control terminates the run.
///
/// Waiting never spins: with nothing on the line a wait sleeps in
/// Console::wait until input arrives or the fail-safe's countdown shows its
/// next whole second.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "connection/line.h"
#include "connection/serial.h"

namespace nimbrel {

/// What the dialer and the hang-up are told by the configuration and the
/// command line.
struct DialSettings {
    std::string access_number;      // the number to dial
    std::string dial_prefix;        // sent before the number ("ATDT")
    std::string modem_init;         // the init string, sent after the reset
    std::string long_distance;      // the long-distance dial string; "NONE" exactly: none
    int attempts = 0;               // dial attempts before giving up
    int delay = 0;                  // seconds of countdown between attempts
    int port_number = 0;            // COM port 1 to 4
    long line_rate = 0;             // bits per second
    std::string port_irq;           // the port's IRQ setting as written (decimal)
    bool fossil = false;            // drive the port through a FOSSIL driver
    bool leave_line_busy = false;   // the hang-up leaves the modem off-hook
    std::string port_name;          // the port and its setting, for the sysop's lines
};

/// The modem's answers, each shown in the Modem pane by its own text.
enum class ModemAnswer { None, Ok, Busy, NoDialTone, NoCarrier, Error, Ring, Connect };

/// The line's state, kept from dial to the hang-up.
struct Modem {
    Modem(Line& l, DialSettings s) : line{l}, serial{l.serial}, settings{std::move(s)} {}
    Line& line;
    Serial& serial;
    DialSettings settings;
    bool dialing = false;   // dial is running: the fail-safe waits for the modem
    ComSettings port;       // how dial opened the port; the hang-up opens it the same way
    // The configured IRQ, or after a FOSSIL open the driver's answer: the
    // init line says "Fossil Detected" when it is kFossilPresent.
    int irq = 0;
    std::int32_t failsafe_start = 0;          // whole seconds of the program clock
    ModemAnswer answer = ModemAnswer::None;   // the modem's last answer
    std::string response;                     // that answer as the panes show it
};

/// How dial ended.
enum class DialOutcome {
    Connected,   // the port is open, the carrier watch off
    GaveUp,      // the attempts ran out; the line is hung up and closed
    Aborted,     // the sysop pressed ESC in a countdown
};

/// How long the long-distance dial string is given before the number is
/// dialed: long enough for a carrier's access tone and prompt.
inline constexpr int kLongDistanceTimeout = 30;
/// The fail-safe's limits, in seconds.
inline constexpr int kModemLimit = 60;
inline constexpr int kOnlineLimit = 180;

/// The modem's results, tested in this order on the whole text received
/// since a wait began; the first match ends the wait with its answer, which
/// the panes show as its display text and the sysop's messages as the word
/// the modem sends.
struct ModemResult {
    ModemAnswer answer;
    std::string_view contains;
    std::string_view shown;
    std::string_view word;
};
inline constexpr ModemResult kModemResults[] = {
    {ModemAnswer::Ok, "OK", "}OK", "OK"},
    {ModemAnswer::Busy, "BUSY", "{BUSY", "BUSY"},
    {ModemAnswer::NoDialTone, "NO DI", "^NO DIAL TONE", "NO DIALTONE"},
    {ModemAnswer::NoCarrier, "NO CA", "^NO CARRIER", "NO CARRIER"},
    {ModemAnswer::Error, "ERROR", "^ERROR", "ERROR"},
    {ModemAnswer::Ring, "RING\r", "^RING", "RING"},
};
/// The display text of a result answer (empty for None and Connect, whose
/// text carries the speed).
std::string_view ShownText(ModemAnswer answer);
/// The answer as the modem writes it: "BUSY", "CONNECT"; "nothing" for None.
std::string_view AnswerWord(ModemAnswer answer);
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

/// The results table on a whole text: the answer of the first row that
/// matches, or None.
ModemAnswer MatchModemResult(std::string_view text);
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
    ModemAnswer result() const;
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

/// Dials the service and says how that ended. Throws Ending (Failsafe or
/// Escape) when the fail-safe ends the run.
DialOutcome dial(Modem& modem);
/// One wait for the modem's answer: restarts the fail-safe, collects the
/// text and leaves the answer in modem.answer and modem.response.
void ReadModemResponse(Modem& modem, DialCall& call);
/// Gives the long-distance string its time, showing the countdown; false
/// when ESC aborted it (port closed).
bool LongDistanceWait(Modem& modem);
/// Ends the run when limit seconds have passed since the fail-safe start
/// (Ending Failsafe) or ESC is pressed (Ending Escape, DTR dropped and the
/// line left free); shows the countdown in the Message pane otherwise.
void FailsafeTimeout(Modem& modem, int limit);
/// Sleeps until input arrives or the countdown of limit shows its next
/// whole second (or just past the limit).
void QuietWait(const Modem& modem, int limit);
/// Hangs up (DTR drop, "ATH1" when the line is to be left busy) and closes
/// the port. Switches the carrier watch off first, so that its own hang-up
/// is no carrier loss.
void done(Modem& modem);

}   // namespace nimbrel
