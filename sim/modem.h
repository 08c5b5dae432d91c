#pragma once
/// The simulated Hayes modem: a state machine driven by program time, so the
/// same core serves the in-process port (on any Clock, a virtual one in
/// tests), a pty and a TCP socket.
///
/// Command mode: echo on (every byte typed is sent back, the CR included),
/// verbose results framed by CR LF ("\r\nOK\r\n"). A command line is "AT"
/// (any case) up to CR; bytes before the "AT" are echoed and ignored.
///   ATZ            reset: on-hook, "OK" after 0.5 s
///   ATH, ATH0      on-hook, "OK";   ATH1  off-hook (callers hear busy), "OK"
///   ATD...         dial: the rest of the line is the number; the outcome
///                  is the options' attempt for this dial (see options.h)
///   anything else  (init strings such as AT&F&C1&D2 S0=0) "OK" after 0.05 s;
///                  a control byte in the line gives "ERROR"
/// Dialing: "RINGING" 2 s after the dial and every 3 s, n times, the result
/// 3 s after the last ring (2 s with no rings); "BUSY" after 3 s, "NO
/// DIALTONE" after 2 s, "RING" (an incoming call) after 1 s, "ERROR" at once.
/// Any byte received while dialing abandons the call with "NO CARRIER".
/// Commands are taken whatever DTR is, but a dial while DTR is low gets
/// "NO CARRIER" at once.
/// Online: every byte goes to the weather service and its answer comes back
/// at the connect speed. DTR low hangs up at once (what has not arrived yet
/// is lost, "NO CARRIER" follows when a call was up or being made); the
/// service hanging up drops the carrier with "NO CARRIER".
#include <memory>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/trace.h"
#include "sim/weather_service.h"

namespace nimbrel::sim {

class Modem {
public:
    enum class State { Command, Dialing, Online };

    /// dte_baud: the program's line rate (0: 9600), which also caps the
    /// online rate. trace, when given, records the traffic.
    explicit Modem(Options options, long dte_baud = 0, Trace* trace = nullptr);
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    /// Bytes the program sent at program time now.
    void receive(double now, std::string_view bytes);
    void set_dtr(double now, bool high);
    /// Runs what was due by now (results of a dial, the service hanging up).
    void advance(double now);
    /// Every byte readable by now.
    std::string take(double now);
    /// When something next happens: a chunk becomes readable or the state
    /// changes; kNever when nothing will happen by itself.
    double next_event() const;
    /// A descriptor that becomes readable when something happens that no
    /// clock can tell (a fetched product is ready); -1 when there is none.
    int wait_fd() const;
    /// DCD: true while a call is up.
    bool carrier(double now) {
        advance(now);
        return state_ == State::Online;
    }

    State state() const { return state_; }
    bool off_hook() const { return off_hook_; }
    int dials() const { return dials_; }
    const Options& options() const { return options_; }
    const WeatherService* service() const { return service_.get(); }

private:
    void command_byte(double now, char c);
    void command(double now, const std::string& line);
    void dial(double now, std::string_view number);
    void finish_dial();
    void result(double at, std::string_view text);
    void end_call(double at, std::string_view event);
    void note(std::string event) {
        if (trace_) trace_->add(std::move(event));
    }

    Options options_;
    Trace* trace_;
    Line line_;
    double dte_cps_;
    State state_ = State::Command;
    bool dtr_ = true;
    bool off_hook_ = false;
    bool in_command_ = false;   // "AT" seen, collecting up to CR
    char last_ = 0;
    std::string command_;
    int dials_ = 0;
    double dial_done_at_ = kNever;
    Outcome dial_outcome_ = Outcome::Connect;
    std::string connect_text_;
    std::unique_ptr<WeatherService> service_;
};

}   // namespace nimbrel::sim
