#include "connection/dialer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "connection/session_screen.h"
#include "console/cp437.h"
#include "console/ending.h"
#include "console/errors.h"

namespace nimbrel {

// ---- the tables -----------------------------------------------------------------

std::string_view ShownText(ModemAnswer answer) {
    for (const ModemResult& r : kModemResults)
        if (r.answer == answer) return r.shown;
    return {};
}

std::string_view AnswerWord(ModemAnswer answer) {
    if (answer == ModemAnswer::Connect) return "CONNECT";
    for (const ModemResult& r : kModemResults)
        if (r.answer == answer) return r.word;
    return "nothing";
}

ModemAnswer MatchModemResult(std::string_view text) {
    for (const ModemResult& r : kModemResults)
        if (text.find(r.contains) != std::string_view::npos) return r.answer;
    return ModemAnswer::None;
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

ModemAnswer ModemText::result() const {
    for (std::size_t i = 0; i < kResultCount; ++i)
        if (seen_ & (1u << i)) return kModemResults[i].answer;
    return ModemAnswer::None;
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
// The widths the panes are blanked at.
constexpr int kPaneWidth = 40;
constexpr int kWidePane = 50;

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

void show_in_green(Line& line, ScreenAt at, std::string_view text) {
    PutCursor(line, at);
    AnsiOut(line.con, kBrightGreen);
    ShowText(line.con, text, 0);
}

}   // namespace

void QuietWait(const Modem& modem, int limit) {
    Console& con = modem.line.con;
    const double now = con.clock.now();
    const double end = static_cast<double>(modem.failsafe_start) + limit;
    double until = std::floor(now) + 1.0;
    if (until > end && now <= end) until = end + kPastLimit;
    con.wait(until);
}

void FailsafeTimeout(Modem& modem, int limit) {
    Line& line = modem.line;
    Console& con = line.con;
    const Cursor keep = con.screen.cursor();
    con.screen.set_print_area(kPanelTop, kPanelBottom);
    const double elapsed = con.clock.now() - static_cast<double>(modem.failsafe_start);
    if (elapsed > limit) {
        if (modem.dialing) {
            const DialSettings& s = modem.settings;
            const std::string port =
                s.port_name.empty() ? "COM port " + std::to_string(s.port_number) : s.port_name;
            con.report("stopped: no answer from the modem on " + port + " within " + std::to_string(limit) +
                       " seconds (fail-safe): is it switched on, and does it take \"weather modem init=" +
                       cp437::to_utf8_text(s.modem_init) + "\"?");
        } else {
            con.report("stopped: no answer from the weather service within " + std::to_string(limit) +
                       " seconds (fail-safe)");
        }
        throw Ending{EndingKind::Failsafe};
    }
    ShowAt(line, kMessagePane,
           "//Failsafe Timeout :}" + written_out(static_cast<long long>(std::floor(limit - elapsed))) + " ");
    if (TakeKey(con) == key::kEsc) {
        con.report(modem.dialing
                       ? "stopped: ESC pressed while waiting for the modem's answer"
                       : "stopped: ESC pressed during the online session; this run wrote no bulletins");
        ShowAt(line, kMessagePane, "^ESC Pressed!} Program Shutting Down...");
        modem.settings.leave_line_busy = false;   // the hang-up leaves the line free
        modem.serial.ComSetDtr(0);
        throw Ending{EndingKind::Escape};
    }
    if (!modem.dialing) {
        con.screen.set_print_area(kCaptureTop, kCaptureBottom);
        con.screen.set_cursor(std::clamp(keep.row, kCaptureTop, kCaptureBottom), keep.col);
    }
}

void ReadModemResponse(Modem& modem, DialCall& call) {
    Line& line = modem.line;
    Serial& serial = modem.serial;
    modem.failsafe_start = whole_seconds(line.con.clock.now());
    modem.answer = ModemAnswer::None;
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
            if (const ModemAnswer a = text.result(); a != ModemAnswer::None) {
                modem.answer = a;
                modem.response = std::string{ShownText(a)};
                return;
            }
            if (int s = text.speed()) call.speed = s;
            if (text.has_connect() && call.speed > 100) {
                modem.answer = ModemAnswer::Connect;
                modem.response = "}CONNECT" + written_out(call.speed);
                return;
            }
            if (text.has_ringing()) {
                BlankPane(line, kModemPane, kWidePane);
                ShowAt(line, kModemPane, "}RINGING");
                ShowText(line.con, "//" + std::string(static_cast<std::size_t>(call.rings), '.'), 0);
                ++call.rings;
                text.clear();
            }
        }
        FailsafeTimeout(modem, kModemLimit);
        if (serial.ComCharsWaiting() == 0) QuietWait(modem, kModemLimit);
    }
}

bool LongDistanceWait(Modem& modem) {
    Line& line = modem.line;
    Console& con = line.con;
    modem.failsafe_start = whole_seconds(con.clock.now());
    for (;;) {
        const double elapsed = con.clock.now() - static_cast<double>(modem.failsafe_start);
        if (!(kLongDistanceTimeout >= elapsed)) break;
        ShowAt(line, kMessagePane,
               "//Long Distance Timeout :}" +
                   written_out(static_cast<long long>(std::floor(kLongDistanceTimeout - elapsed))) + " ");
        if (TakeKey(con) == key::kEsc) {
            modem.serial.ComClose();
            return false;
        }
        QuietWait(modem, kLongDistanceTimeout);
    }
    modem.answer = ModemAnswer::None;
    modem.response.clear();
    return true;
}

// ---- dial, step by step -------------------------------------------------------------

namespace {

/// Opens the port for the configured COM port, drops DTR and shows the
/// session screen.
void open_line(Modem& modem) {
    Line& line = modem.line;
    Serial& serial = modem.serial;
    const DialSettings& settings = modem.settings;
    line.routine_name = "dial";
    // A port number outside 1 to 4 has no IRQ setting; the port opener
    // refuses it when ComOpen asks for the port.
    const int n = settings.port_number;
    modem.irq = n >= 1 && n <= 4 ? setting_number(settings.port_irq, 10) : 0;
    modem.port = ComSettings{settings.line_rate, settings.fossil};
    serial.ComClose();
    const int driver = serial.ComOpen(modem.port);
    if (modem.port.fossil) modem.irq = driver;
    // A line that takes no output is waited for under the fail-safe too.
    serial.on_stall = [&modem] { FailsafeTimeout(modem, kModemLimit); };
    Delay(line.con, 1);
    serial.ComSetDtr(0);
    serial.ComSetCarrierWatch(false);
    drawscreen(line);
}

/// The attempts ran out: says so and hangs up.
void give_up(Modem& modem) {
    Line& line = modem.line;
    WritePane(line, kStatusPane, kPaneWidth, "^Maximum Dial Out Tries Exceeded ");
    BlankPane(line, kCommandPane, kPaneWidth);
    BlankPane(line, kModemPane, kPaneWidth);
    Delay(line.con, 3);
    ClearScreen(line.con);
    done(modem);   // program control says why, naming the setting
}

/// Puts the modem on-hook with ATH0, drops DTR for a second and takes it
/// off-hook with ATH1.
void reset_modem(Modem& modem) {
    Line& line = modem.line;
    Serial& serial = modem.serial;
    BlankPane(line, kStatusPane, kPaneWidth);
    BlankPane(line, kCommandPane, kPaneWidth);
    BlankPane(line, kModemPane, kPaneWidth);
    ShowAt(line, kStatusPane, "{Modem Reset");
    ShowAt(line, kCancelBar, "\x1b[44m\x1b[37m" + std::string(33, ' '));   // clears the cancel bar
    send_line(modem, "ATH0");
    Delay(line.con, 1);
    serial.ComSetDtr(0);
    Delay(line.con, 1);
    serial.ComSetDtr(1);
    serial.ComFlushInput();
    ShowAt(line, kMessagePane, "}" + std::string(50, ' '));
    ShowAt(line, kMessagePane, "//Modem }OFF-HOOK" + std::string(23, ' '));
    send_line(modem, "ATH1");
}

/// The countdown before a second or later attempt; SPACE cuts it short.
/// False when the sysop pressed ESC (the port stays open, the modem off-hook).
bool countdown(Modem& modem) {
    Console& con = modem.line.con;
    for (int left = modem.settings.delay; left >= 1;) {
        ShowAt(modem.line, kRedialCountdown, "*}(Waiting" + written_out(left) + " Seconds / SPACE=Dial)  ");
        Delay(con, 1);
        const int k = TakeKey(con);
        if (k == kSpace) break;
        if (k == key::kEsc) {
            con.report("stopped: ESC pressed during the dial countdown");
            return false;
        }
        --left;
    }
    return true;
}

/// Puts the modem on-hook and sends the init string; the answer is shown.
void init_modem(Modem& modem, DialCall& call) {
    Line& line = modem.line;
    Console& con = line.con;
    const DialSettings& settings = modem.settings;
    ShowAt(line, kMessagePane, "//Modem }ON-HOOK" + std::string(37, ' '));
    send_line(modem, "ATH0");
    Delay(con, 2);

    BlankPane(line, kMessagePane, kPaneWidth);
    BlankPane(line, kStatusPane, kPaneWidth);
    ShowAt(line, kStatusPane, "{Initializing Modem at" + written_out(settings.line_rate) + " baud.");
    if (modem.irq == kFossilPresent) ShowText(con, std::string_view{"  `Fossil Detected"}, 0);
    BlankPane(line, kCommandPane, kPaneWidth);
    BlankPane(line, kModemPane, kPaneWidth);
    BlankPane(line, kCommandPane, kPaneWidth);
    BlankPane(line, kMessagePane, kPaneWidth);
    Delay(con, 1);
    show_in_green(line, kCommandPane, settings.modem_init);
    modem.serial.ComFlushInput();
    send_line(modem, settings.modem_init);
    ShowAt(line, kCancelBar, "\x1b[44m\x1b[37mHit \x1b[33mESC \x1b[37mto Cancel Call\x1b[0m");
    ReadModemResponse(modem, call);
    BlankPane(line, kModemPane, kPaneWidth);
    ShowAt(line, kModemPane, modem.response);
    Delay(con, 2);
}

/// Sends the long-distance dial string ("NONE" exactly means there is none)
/// and gives it its time. False when the sysop pressed ESC (port closed).
bool long_distance(Modem& modem) {
    Line& line = modem.line;
    const DialSettings& settings = modem.settings;
    if (settings.long_distance == "NONE") return true;
    WritePane(line, kStatusPane, kPaneWidth, "{Sending Long Distance Dial String");
    BlankPane(line, kModemPane, kPaneWidth);
    BlankPane(line, kCommandPane, kPaneWidth);
    show_in_green(line, kCommandPane, settings.long_distance);
    send_line(modem, settings.long_distance);
    modem.serial.ComFlushInput();
    if (LongDistanceWait(modem)) return true;
    line.con.report("stopped: ESC pressed during the long-distance wait");
    return false;
}

/// Dials the number and waits for the modem's answer.
void attempt(Modem& modem, DialCall& call) {
    Line& line = modem.line;
    const DialSettings& settings = modem.settings;
    call.status = "{Dial Attempt" + written_out(call.attempts) + " of" + written_out(settings.attempts) +
                  ": //" + settings.access_number;
    BlankPane(line, kModemPane, kPaneWidth);
    BlankPane(line, kCommandPane, kPaneWidth);
    BlankPane(line, kStatusPane, kWidePane);
    ShowAt(line, kStatusPane, call.status);
    call.status.clear();
    modem.serial.ComFlushInput();
    send_line(modem, settings.dial_prefix + settings.access_number);
    BlankPane(line, kCommandPane, kPaneWidth);
    show_in_green(line, kCommandPane, settings.dial_prefix + settings.access_number);
    modem.serial.ComFlushInput();
    ReadModemResponse(modem, call);
}

/// A call coming in while we dialed: it counts as an attempt.
void show_incoming_call(Modem& modem) {
    Line& line = modem.line;
    ShowAt(line, kStatusPane, "}" + std::string(50, ' '));
    ShowAt(line, kStatusPane, "^Incoming Call Detected");
    ShowAt(line, kModemPane, "}" + std::string(50, ' '));
    ShowAt(line, kModemPane, modem.response);
    Delay(line.con, 2);
}

/// An attempt that failed: the answer and what it means, then a pause
/// (longer after a busy line).
void show_failed_attempt(Modem& modem, DialCall& call) {
    Line& line = modem.line;
    if (modem.answer == ModemAnswer::Busy) {
        call.status = "{Line Busy";
        modem.response = "BUSY";
        call.busy = 1;
    } else if (modem.answer == ModemAnswer::NoCarrier) {
        call.status = "^Unable to Make Connection";
        modem.response = "NO CARRIER";
    }
    BlankPane(line, kModemPane, kPaneWidth);
    show_in_green(line, kModemPane, modem.response);
    WritePane(line, kStatusPane, kPaneWidth, call.status);
    ShowAt(line, kMessagePane, std::string(22, ' '));
    Delay(line.con, 3);
    if (call.busy == 1) {
        Delay(line.con, 3);
        call.busy = 0;
    }
}

DialOutcome dial_steps(Modem& modem) {
    DialCall call;
    open_line(modem);
    for (;;) {
        call.rings = 0;
        ++call.attempts;
        if (call.attempts > modem.settings.attempts) {
            give_up(modem);
            return DialOutcome::GaveUp;
        }
        reset_modem(modem);
        if (call.attempts >= 2) {
            if (!countdown(modem)) return DialOutcome::Aborted;
        } else {
            Delay(modem.line.con, 2);
        }
        init_modem(modem, call);
        if (!long_distance(modem)) return DialOutcome::Aborted;
        attempt(modem, call);

        switch (modem.answer) {
        case ModemAnswer::Ring: show_incoming_call(modem); break;
        case ModemAnswer::Connect:
            WritePane(modem.line, kStatusPane, kPaneWidth, "{ONLINE: }Stratovell");
            show_in_green(modem.line, kModemPane, modem.response);
            return DialOutcome::Connected;
        default: show_failed_attempt(modem, call); break;
        }
    }
}

}   // namespace

DialOutcome dial(Modem& modem) {
    // Dialing only while dial runs, however it ends (the fail-safe throws).
    struct Dialing {
        bool& on;
        explicit Dialing(bool& flag) : on{flag} { on = true; }
        ~Dialing() { on = false; }
        Dialing(const Dialing&) = delete;
        Dialing& operator=(const Dialing&) = delete;
    } dialing{modem.dialing};
    return dial_steps(modem);
}

// ---- hang-up ----------------------------------------------------------------------

void done(Modem& modem) {
    Line& line = modem.line;
    Serial& serial = modem.serial;
    line.routine_name = "done";
    serial.ComSetCarrierWatch(false);   // our own hang-up must not end the session
    // The hang-up's own sends are bounded by the serial component, not by
    // the fail-safe, which would end in this hang-up again.
    serial.on_stall = nullptr;
    serial.ComClose();
    serial.ComOpen(modem.port);
    serial.ComSetCarrierWatch(false);
    serial.ComFlushInput();
    serial.ComSetDtr(0);
    Delay(line.con, 1);
    serial.ComSetDtr(1);
    if (modem.settings.leave_line_busy) {
        // Off-hook, so that callers of the board hear busy.
        Delay(line.con, 1);
        send_line(modem, "ATH1");
        Delay(line.con, 1);
        serial.keep_dtr_on_close();   // DTR low now would put the modem on-hook again
    }
    serial.ComClose();
}

}   // namespace nimbrel
