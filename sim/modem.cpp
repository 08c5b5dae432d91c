#include "sim/modem.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "console/ascii.h"

namespace nimbrel::sim {
namespace {

// Timings in program seconds.
constexpr double kResultDelay = 0.05;   // an ordinary command's "OK"
constexpr double kResetDelay = 0.5;     // ATZ
constexpr double kDialTime = 2.0;       // dial tone and dialing, to the first ring
constexpr double kRingEvery = 3.0;      // one ring cadence
constexpr double kBusyAfter = 3.0;
constexpr double kNoDialtoneAfter = 2.0;
constexpr double kIncomingRingAfter = 1.0;
constexpr std::size_t kMaxCommand = 255;

/// The bit rate a connect result names: its leading digits, 300 for a bare
/// "CONNECT" (which is what a Hayes modem says at 300 bit/s).
long connect_rate(std::string_view text) {
    auto blank = text.find(' ');
    if (blank == std::string_view::npos) return 300;
    long rate = 0;
    for (char c : text.substr(blank + 1)) {
        if (!ascii::is_digit(c)) break;
        rate = std::min(rate * 10 + (c - '0'), 10'000'000L);
    }
    return rate > 0 ? rate : 300;
}

}   // namespace

// The initialisers read options_ because the parameter has been moved from, so options_ must stay
// declared before line_. A character takes ten bits: 9600 bit/s is 960 per second.
Modem::Modem(Options options, long dte_baud, Trace* trace)
    : options_{std::move(options)},
      trace_{trace},
      line_{options_.seed},
      dte_cps_{static_cast<double>(dte_baud > 0 ? dte_baud : 9600) / 10.0} {
    line_.set_rate(dte_cps_);
    line_.set_split(options_.split);
}

void Modem::result(double at, std::string_view text) { line_.send(at, "\r\n" + std::string{text} + "\r\n"); }

void Modem::receive(double now, std::string_view bytes) {
    // A dial that completed before these bytes must go online first, or they would be taken as
    // keys that abandon the call.
    advance(now);
    if (trace_) trace_->from_program += bytes;
    // The state is looked up again for each byte, since one byte can change it: after the byte
    // that abandons a dial, the rest are command input.
    for (char c : bytes) {
        switch (state_) {
        case State::Online: service_->receive(line_, now, std::string_view{&c, 1}); break;
        case State::Dialing:   // a key abandons the call; the byte is not echoed
            end_call(now, "abandoned");
            break;
        case State::Command: command_byte(now, c); break;
        }
    }
    advance(now);   // an answer begun by these bytes starts feeding the line
}

void Modem::command_byte(double now, char c) {
    line_.send(now, std::string_view{&c, 1});   // echo
    if (!in_command_) {
        if (ascii::to_upper(last_) == 'A' && ascii::to_upper(c) == 'T') {
            in_command_ = true;
            command_.clear();
            c = 0;   // "ATAT" is one "AT" and a command "AT"
        }
        last_ = c;
        return;
    }
    if (c == '\r') {
        in_command_ = false;
        last_ = 0;
        command(now, command_);
    } else if (c == '\b' || c == 127) {
        if (!command_.empty()) command_.pop_back();
    } else if (c != '\n' && command_.size() < kMaxCommand) {
        command_ += c;
    }
}

void Modem::command(double now, const std::string& body) {
    note("AT" + body);
    std::string s;
    for (char c : body) {
        if (c == ' ') continue;
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            result(now + kResultDelay, "ERROR");
            return;
        }
        s += ascii::to_upper(c);
    }
    double delay = kResultDelay;
    std::size_t i = 0;
    auto skip_digits = [&] {
        while (i < s.size() && ascii::is_digit(s[i])) ++i;
    };
    while (i < s.size()) {
        const char c = s[i++];
        switch (c) {
        case 'D':   // D: the rest of the line is the number
            dial(now, std::string_view{s}.substr(i - 1));
            return;
        case '&':
        case '\\':
        case '%':
        case '+':   // extended: one letter and a value
            if (i < s.size()) ++i;
            skip_digits();
            break;
        case 'S':   // Sn=v, Sn?
            skip_digits();
            if (i < s.size() && s[i] == '=') {
                ++i;
                skip_digits();
            } else if (i < s.size() && s[i] == '?') {
                ++i;
            }
            break;
        case 'H':   // H0 on-hook, H1 off-hook
            off_hook_ = i < s.size() && s[i] == '1';
            skip_digits();
            break;
        case 'Z':   // reset
            off_hook_ = false;
            delay = kResetDelay;
            skip_digits();
            break;
        default:   // E1, V1, Q0, X4, M1 ...: accepted
            skip_digits();
            break;
        }
    }
    result(now + delay, "OK");
}

void Modem::dial(double now, std::string_view number) {
    note("dial " + std::string{number});
    if (!dtr_) {   // no call without DTR (&D2); the attempt is not used up
        result(now + kResultDelay, "NO CARRIER");
        return;
    }
    ++dials_;
    const Attempt& a = attempt_for(options_, dials_);
    dial_outcome_ = a.outcome;
    state_ = State::Dialing;
    off_hook_ = true;
    const bool rings_by_default =
        a.outcome == Outcome::Connect || a.outcome == Outcome::OkConnect || a.outcome == Outcome::NoAnswer;
    const int rings = a.rings >= 0 ? a.rings : (rings_by_default ? options_.rings : 0);
    auto ring_then = [&](std::string_view text) {
        // With 2 rings these fall at 2 s and 5 s and the result at 8 s; with none the result comes
        // at 2 s.
        for (int r = 0; r < rings; ++r) result(now + kDialTime + kRingEvery * r, "RINGING");
        dial_done_at_ = now + kDialTime + kRingEvery * rings;
        connect_text_ = std::string{text};
        result(dial_done_at_, text);
    };
    auto after = [&](double delay, std::string_view text) {
        dial_done_at_ = now + delay;
        connect_text_ = std::string{text};
        result(dial_done_at_, text);
    };
    switch (a.outcome) {
    case Outcome::OkConnect: result(now + kResultDelay, "OK"); [[fallthrough]];
    case Outcome::Connect: ring_then(a.connect.empty() ? options_.connect : a.connect); break;
    case Outcome::NoAnswer:
    case Outcome::NoCarrier: ring_then("NO CARRIER"); break;
    case Outcome::Busy: after(kBusyAfter, "BUSY"); break;
    case Outcome::NoDialtone: after(kNoDialtoneAfter, "NO DIALTONE"); break;
    case Outcome::Ring: after(kIncomingRingAfter, "RING"); break;
    case Outcome::Error: after(kResultDelay, "ERROR"); break;
    // No time is set, so only a byte from the program or a drop of DTR ends this dial.
    case Outcome::Silence: dial_done_at_ = kNever; break;
    }
}

void Modem::finish_dial() {
    // Clearing the time keeps advance() from finishing the same dial twice. t is when the result
    // was due, so a late poll does not shift the start of the service.
    const double t = std::exchange(dial_done_at_, kNever);
    note(connect_text_);
    if (dial_outcome_ == Outcome::Connect || dial_outcome_ == Outcome::OkConnect) {
        state_ = State::Online;
        double cps =
            static_cast<double>(options_.speed > 0 ? options_.speed : connect_rate(connect_text_)) / 10.0;
        // A rate read from the connect text is capped by the program's side: "CONNECT 115200" on a
        // 9600 bit/s port runs at 960 characters per second. An explicit speed is not capped.
        if (options_.speed <= 0) cps = std::min(cps, dte_cps_);
        line_.set_rate(cps);
        service_ = std::make_unique<WeatherService>(options_, t, trace_);
        service_->start(line_, t);
    } else {
        state_ = State::Command;
        off_hook_ = false;
    }
}

void Modem::end_call(double at, std::string_view event) {
    note(std::string{event});
    // This has to come before the new result is queued, so that the cancelling cannot reach the
    // "NO CARRIER" added below.
    line_.cancel_after(at);
    line_.set_rate(dte_cps_);
    service_.reset();
    dial_done_at_ = kNever;
    state_ = State::Command;
    off_hook_ = false;
    result(at, "NO CARRIER");
}

void Modem::advance(double now) {
    // One event is handled per pass because each can make another due: a dial finished late may
    // start a service that has already hung up by now.
    for (;;) {
        if (dial_done_at_ <= now) {
            finish_dial();
        } else if (service_ && service_->hangup_at() <= now) {
            end_call(service_->hangup_at(), "carrier lost");
        } else {
            if (service_) service_->advance(line_, now);
            if (service_ && service_->hangup_at() <= now) continue;
            return;
        }
    }
}

void Modem::set_dtr(double now, bool high) {
    advance(now);
    note(high ? "dtr 1" : "dtr 0");
    if (!high) {
        if (state_ != State::Command) end_call(now, "hang up");
        // Needed in command state too, where ATH1 may have left the line off-hook; a half-typed
        // command is dropped as well.
        off_hook_ = false;
        in_command_ = false;
        last_ = 0;
    }
    dtr_ = high;
}

std::string Modem::take(double now) {
    advance(now);
    std::string out = line_.take(now);
    if (trace_) trace_->to_program += out;
    advance(now);   // a forecast being streamed fills the room the taking made
    return out;
}

int Modem::wait_fd() const { return service_ ? service_->wait_fd() : -1; }

double Modem::next_event() const {
    double t = std::min(line_.next_time(), dial_done_at_);
    if (service_) t = std::min({t, service_->hangup_at(), service_->next_event()});
    return t;
}

}   // namespace nimbrel::sim
