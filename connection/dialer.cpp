#include "connection/dialer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "connection/session_screen.h"
#include "console/errors.h"
#include "control/leave.h"

namespace nimbrel {

// ---- the tables -----------------------------------------------------------------

std::string_view MatchModemResult(std::string_view text) {
    for (const ModemResult& r : kModemResults)
        if (text.find(r.contains) != std::string_view::npos) return r.becomes;
    return {};
}

int MatchConnectSpeed(std::string_view text) {
    int speed = 0;
    for (const ConnectSpeed& s : kConnectSpeeds)
        if (text.find(s.contains) != std::string_view::npos) speed = s.speed;
    return speed;
}

namespace {

// Every word a modem wait looks for, one bit each: the results, the speeds,
// then "CONNECT" and "RINGING".
constexpr std::size_t kResultCount = std::size(kModemResults);
constexpr std::size_t kSpeedCount = std::size(kConnectSpeeds);
constexpr std::size_t kConnectBit = kResultCount + kSpeedCount;
constexpr std::size_t kRingingBit = kConnectBit + 1;
constexpr std::size_t kWordCount = kRingingBit + 1;

constexpr std::string_view word(std::size_t i) {
    if (i < kResultCount) return kModemResults[i].contains;
    if (i < kConnectBit) return kConnectSpeeds[i - kResultCount].contains;
    return i == kConnectBit ? std::string_view{"CONNECT"} : std::string_view{"RINGING"};
}

constexpr std::size_t longest_word() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kWordCount; ++i) n = std::max(n, word(i).size());
    return n;
}
constexpr std::size_t kLongestWord = longest_word();

}   // namespace

void ModemText::append(char byte) {
    any_ = true;
    tail_ += byte;
    const std::string_view t{tail_};
    for (std::size_t i = 0; i < kWordCount; ++i) {
        const std::string_view w = word(i);
        if (t.size() >= w.size() && t.substr(t.size() - w.size()) == w) seen_ |= 1u << i;
    }
    // A word not yet complete can only end in the next bytes.
    if (tail_.size() >= kLongestWord) tail_.erase(0, tail_.size() - (kLongestWord - 1));
}

void ModemText::clear() {
    tail_.clear();
    seen_ = 0;
    any_ = false;
}

std::string_view ModemText::result() const {
    for (std::size_t i = 0; i < kResultCount; ++i)
        if (seen_ & (1u << i)) return kModemResults[i].becomes;
    return {};
}

int ModemText::speed() const {
    int speed = 0;
    for (std::size_t i = 0; i < kSpeedCount; ++i)
        if (seen_ & (1u << (kResultCount + i))) speed = kConnectSpeeds[i].speed;
    return speed;
}

bool ModemText::has_connect() const { return (seen_ & (1u << kConnectBit)) != 0; }
bool ModemText::has_ringing() const { return (seen_ & (1u << kRingingBit)) != 0; }

// ---- waits ------------------------------------------------------------------------

namespace {

constexpr int kSpace = ' ';
constexpr std::string_view kBrightGreen = "\x1b[0;1;32m";
// How far past its limit the fail-safe looks again: the first check after
// the limit ends the program.
constexpr double kPastLimit = 0.001;

std::int32_t whole_seconds(double t) { return static_cast<std::int32_t>(std::lround(t)); }

// A setting read as a number the way the configuration's numbers are: leading
// blanks, digits, the rest ignored; 0 when there are none.
int setting_number(const std::string& text, int base) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, base));
}

void send_line(Modem& modem, std::string_view text) {
    std::string line{text};
    line += '\r';
    modem.serial.ComSendText(line);
}

/// What the modem answered, without the colour code it is shown with.
std::string answer_text(std::string_view response) {
    if (!response.empty() && (response[0] == '}' || response[0] == '{' || response[0] == '^'))
        response.remove_prefix(1);
    return response.empty() ? std::string{"no answer"} : std::string{response};
}

/// The sysop's line when every dial attempt has failed.
std::string NoConnectionLine(const Run& run, std::string_view last_response) {
    const int attempts = std::max<int>(run.settings.dial_attempts, 0);
    const std::string ini = run.paths.absolute(run.ini_path);
    if (attempts == 0)
        return "stopped: no dial attempt made: \"weather tries=\" is 0 in " + ini + " (set it to 1 or more)";
    return "stopped: no connection after " + std::to_string(attempts) + " dial attempt" +
           (attempts == 1 ? "" : "s") + "; the modem last answered " + answer_text(last_response) +
           " (\"weather tries=\" and \"weather delay=\" in " + ini +
           " set the attempts and the wait between them)";
}

void show_in_green(Run& run, int row, std::string_view text) {
    PutCursor(run, row, 20);
    AnsiOut(run.con, kBrightGreen);
    ShowText(run.con, text, 0);
}

}   // namespace

void QuietWait(Run& run, const Modem& modem, int limit) {
    const double now = run.con.clock.now();
    const double end = static_cast<double>(modem.failsafe_start) + limit;
    double until = std::floor(now) + 1.0;
    if (until > end && now <= end) until = end + kPastLimit;
    run.con.wait(until);
}

void FailsafeTimeout(Run& run, Modem& modem, int limit) {
    Console& con = run.con;
    const Cursor keep = con.screen.cursor();
    con.screen.set_print_area(1, 24);
    const double elapsed = con.clock.now() - static_cast<double>(modem.failsafe_start);
    if (elapsed > limit) {
        con.report("stopped: no answer from the " +
                   std::string{run.dial_active ? "modem" : "weather service"} + " within " +
                   std::to_string(limit) + " seconds (fail-safe)");
        TerminateRun(run, modem);
    }
    ShowAt(run, 11, 20,
           "//Failsafe Timeout :}" + written_out(static_cast<long long>(std::floor(limit - elapsed))) + " ");
    if (TakeKey(con) == key::kEsc) {
        ShowAt(run, 11, 20, "^ESC Pressed!} Program Shutting Down...");
        run.settings.leave_line_busy = "NO";   // the hang-up leaves the line free
        modem.serial.ComSetDtr(0);
        TerminateRun(run, modem);
    }
    if (run.dial_active == 0) {
        con.screen.set_print_area(18, 23);
        con.screen.set_cursor(std::clamp(keep.row, 18, 23), keep.col);
    }
}

void ReadModemResponse(Run& run, Modem& modem, DialCall& call) {
    Serial& serial = modem.serial;
    modem.failsafe_start = whole_seconds(run.con.clock.now());
    modem.response.clear();
    ModemText text;
    for (;;) {
        bool arrived = false;
        while (serial.ComCharsWaiting() == 1) {
            text.append(static_cast<char>(serial.ComReadByte()));
            arrived = true;
        }
        // The tables are tested once every waiting byte is taken, never per
        // byte: "CONNECT 12000/ARQ" in one piece must not stop at "1200".
        if (arrived) {
            if (std::string_view r = text.result(); !r.empty()) {
                modem.response = std::string{r};
                return;
            }
            if (int s = text.speed()) call.speed = s;
            if (text.has_connect() && call.speed > 100) {
                modem.response = "}CONNECT" + written_out(call.speed);
                return;
            }
            if (text.has_ringing()) {
                BlankPane(run, 9, 20, 50);
                ShowAt(run, 9, 20, "}RINGING");
                ShowText(run.con, "//" + std::string(static_cast<std::size_t>(call.rings), '.'), 0);
                ++call.rings;
                text.clear();
            }
        }
        FailsafeTimeout(run, modem, kModemLimit);
        if (serial.ComCharsWaiting() == 0) QuietWait(run, modem, kModemLimit);
    }
}

bool LongDistanceWait(Run& run, Modem& modem) {
    Console& con = run.con;
    modem.failsafe_start = whole_seconds(con.clock.now());
    for (;;) {
        const double elapsed = con.clock.now() - static_cast<double>(modem.failsafe_start);
        if (!(kLongDistanceTimeout >= elapsed)) break;
        ShowAt(run, 11, 20,
               "//Long Distance Timeout :}" +
                   written_out(static_cast<long long>(std::floor(kLongDistanceTimeout - elapsed))) + " ");
        if (TakeKey(con) == key::kEsc) {
            run.abort_flag = 1;
            modem.serial.ComClose();
            return false;
        }
        QuietWait(run, modem, kLongDistanceTimeout);
    }
    modem.response.clear();
    return true;
}

// ---- dial -------------------------------------------------------------------------

void dial(Run& run, Modem& modem) {
    Console& con = run.con;
    Serial& serial = modem.serial;
    const Settings& settings = run.settings;
    DialCall call;

    // Opening.
    run.routine_name = "dial";
    const int n = settings.port_number;
    // A port number outside 1 to 4 has no IRQ and base settings; the port
    // opener refuses it when ComOpen asks for the port.
    const bool known_port = n >= 1 && n <= 4;
    modem.irq = known_port ? setting_number(settings.comport_irq[n - 1], 10) : 0;
    if (run.has_word("FOSSIL") || modem.fossil == 1) {
        modem.fossil = 1;
        modem.irq = 0;
        modem.port_argument = n;
    } else {
        modem.port_argument = known_port ? setting_number(settings.comport_base[n - 1], 16) : 0;
    }
    serial.ComClose();
    serial.ComOpen(modem.port_argument, modem.irq, 8, 0, 1, settings.line_rate, 0, modem.fossil);
    // A line that takes no output is waited for under the fail-safe too.
    serial.on_stall = [&run, &modem] { FailsafeTimeout(run, modem, kModemLimit); };
    Delay(con, 1);
    serial.ComSetDtr(0);
    con.local_mode = true;
    serial.ComSetCarrierWatch(0);
    drawscreen(run);

    for (;;) {
        // Next attempt.
        call.rings = 0;
        ++call.attempts;
        if (call.attempts > settings.dial_attempts) {
            WritePane(run, 5, 20, 40, "^Maximum Dial Out Tries Exceeded ");
            BlankPane(run, 7, 20, 40);
            BlankPane(run, 9, 20, 40);
            Delay(con, 3);
            ClearScreen(con);
            done(run, modem);
            run.abort_flag = 1;
            con.report(NoConnectionLine(run, modem.response));
            return;
        }

        // Reset.
        BlankPane(run, 5, 20, 40);
        BlankPane(run, 7, 20, 40);
        BlankPane(run, 9, 20, 40);
        ShowAt(run, 5, 20, "{Modem Reset");
        ShowAt(run, 13, 31, "\x1b[44m\x1b[37m" + std::string(33, ' '));   // clears the cancel bar
        send_line(modem, "ATH0");
        Delay(con, 1);
        serial.ComSetDtr(0);
        Delay(con, 1);
        serial.ComSetDtr(1);
        serial.ComFlushInput();
        ShowAt(run, 11, 20, "}" + std::string(50, ' '));
        ShowAt(run, 11, 20, "//Modem }OFF-HOOK" + std::string(23, ' '));
        send_line(modem, "ATH1");

        if (call.attempts >= 2) {
            // Countdown.
            for (int left = settings.dial_delay; left >= 1;) {
                ShowAt(run, 11, 37, "*}(Waiting" + written_out(left) + " Seconds / SPACE=Dial)  ");
                Delay(con, 1);
                const int k = TakeKey(con);
                if (k == kSpace) break;
                if (k == key::kEsc) {
                    run.abort_flag = 1;   // the port stays open, the modem off-hook
                    con.report("stopped: ESC pressed during the dial countdown");
                    return;
                }
                --left;
            }
        } else {
            Delay(con, 2);
        }

        // On-hook.
        ShowAt(run, 11, 20, "//Modem }ON-HOOK" + std::string(37, ' '));
        send_line(modem, "ATH0");
        Delay(con, 2);

        // Initialising.
        BlankPane(run, 11, 20, 40);
        BlankPane(run, 5, 20, 40);
        ShowAt(run, 5, 20, "{Initializing Modem at" + written_out(settings.line_rate) + " baud.");
        if (modem.irq == kFossilPresent) ShowText(con, std::string_view{"  `Fossil Detected"}, 0);
        BlankPane(run, 7, 20, 40);
        BlankPane(run, 9, 20, 40);
        BlankPane(run, 7, 20, 40);
        BlankPane(run, 11, 20, 40);
        Delay(con, 1);
        show_in_green(run, 7, settings.modem_init);
        serial.ComFlushInput();
        send_line(modem, settings.modem_init);
        ShowAt(run, 13, 31,
               "\x1b[44m\x1b[37mHit \x1b[33mESC \x1b[37mto Cancel Call\x1b[0m");   // the cancel bar
        ReadModemResponse(run, modem, call);
        BlankPane(run, 9, 20, 40);
        ShowAt(run, 9, 20, modem.response);
        Delay(con, 2);

        // Long distance ("NONE" exactly means there is none).
        if (settings.long_distance != "NONE") {
            WritePane(run, 5, 20, 40, "{Sending Long Distance Dial String");
            BlankPane(run, 9, 20, 40);
            BlankPane(run, 7, 20, 40);
            show_in_green(run, 7, settings.long_distance);
            send_line(modem, settings.long_distance);
            serial.ComFlushInput();
            if (!LongDistanceWait(run, modem)) {
                con.report("stopped: ESC pressed during the long-distance wait");
                return;
            }
        }

        // Dialing.
        call.status = "{Dial Attempt" + written_out(call.attempts) + " of" +
                      written_out(settings.dial_attempts) + ": //" + settings.access_number;
        BlankPane(run, 9, 20, 40);
        BlankPane(run, 7, 20, 40);
        BlankPane(run, 5, 20, 50);
        ShowAt(run, 5, 20, call.status);
        call.status.clear();
        serial.ComFlushInput();
        send_line(modem, settings.dial_prefix + settings.access_number);
        BlankPane(run, 7, 20, 40);
        show_in_green(run, 7, settings.dial_prefix + settings.access_number);
        serial.ComFlushInput();
        ReadModemResponse(run, modem, call);

        if (modem.response == "{BUSY") {
            call.status = "{Line Busy";
            modem.response = "BUSY";
            call.busy = 1;
        } else if (modem.response == "^NO CARRIER") {
            call.status = "^Unable to Make Connection";
            modem.response = "NO CARRIER";
        }
        if (modem.response == "^RING") {
            // A call is coming in; it counts as an attempt.
            ShowAt(run, 5, 20, "}" + std::string(50, ' '));
            ShowAt(run, 5, 20, "^Incoming Call Detected");
            ShowAt(run, 9, 20, "}" + std::string(50, ' '));
            ShowAt(run, 9, 20, modem.response);
            Delay(con, 2);
            continue;
        }
        if (modem.response.find("CONNECT") != std::string::npos) {
            WritePane(run, 5, 20, 40, "{ONLINE: }Stratovell");
            show_in_green(run, 9, modem.response);
            return;
        }
        BlankPane(run, 9, 20, 40);
        show_in_green(run, 9, modem.response);
        WritePane(run, 5, 20, 40, call.status);
        ShowAt(run, 11, 20, std::string(22, ' '));
        Delay(con, 3);
        if (call.busy == 1) {
            Delay(con, 3);
            call.busy = 0;
        }
    }
}

// ---- hang-up and the short abort path -----------------------------------------------

void done(Run& run, Modem& modem) {
    Console& con = run.con;
    Serial& serial = modem.serial;
    run.routine_name = "done";
    run.carrier.enabled = false;   // our own hang-up must not fire it
    // The hang-up's own sends are bounded by the serial component, not by
    // the fail-safe, which would end in this hang-up again. (When done runs
    // from the fail-safe inside a stalled send, this releases the check that
    // is running; nothing of it is used after this point.)
    serial.on_stall = nullptr;
    serial.ComClose();
    serial.ComOpen(modem.port_argument, modem.irq, 8, 0, 1, run.settings.line_rate, 0, modem.fossil);
    serial.ComSetCarrierWatch(0);
    serial.ComFlushInput();
    serial.ComSetDtr(0);
    Delay(con, 1);
    serial.ComSetDtr(1);
    if (run.settings.leave_line_busy != "NO") {
        // Off-hook, so that callers of the board hear busy.
        Delay(con, 1);
        send_line(modem, "ATH1");
        Delay(con, 1);
        serial.keep_dtr_on_close();   // DTR low now would put the modem on-hook again
    }
    serial.ComClose();
}

void TerminateRun(Run& run, Modem& modem) {
    Console& con = run.con;
    done(run, modem);
    ClearScreen(con);
    NewLines(con, 12);
    ShowText(con, std::string_view{"||\\\\ Program Terminated! "}, 1);
    Delay(con, 3);
    modem.serial.ComClose();
    Leave(run, 0);
}

}   // namespace nimbrel
