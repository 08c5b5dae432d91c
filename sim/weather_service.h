#pragma once
/// The simulated weather service, as the program meets it once the modem has
/// connected:
///
///   banner, then "Press RETURN to continue >"        (the first prompt)
///   CR  -> a help line and "Stratovell (tm) >"         (the main prompt, on a line of its own)
///   "WORD CODE" CR -> the echo, the forecast for CODE, four lines of chatter
///                     (the last one holds "Session"), the main prompt again
///   "BYE" CR -> a goodbye, then the service hangs up
///
/// Everything typed is echoed (CR as CR LF). Every line the service sends
/// ends in CR LF, and nothing follows a prompt's ">", so that a capture which
/// ends at the prompt and is cut four lines before its first "Session" line
/// keeps the echo and the forecast whole and none of the chatter.
///
/// The forecast for CODE is the file in the folder whose name is CODE + ".txt"
/// or CODE, compared without regard to case (forecast_file()). Its lines are
/// sent with CR LF whatever line ends the file has; its bytes are sent as
/// they are. A code with no file gets a two-line "no forecast" text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "sim/line.h"
#include "sim/options.h"

namespace nimbrel::sim {

struct Trace;

/// The prompts and texts of the service, for tests and the README.
inline constexpr std::string_view kFirstPrompt = "Press RETURN to continue >";
inline constexpr std::string_view kMainPrompt = "Stratovell (tm) >";

/// The file that holds code's forecast in dir, or nothing. Only codes made of
/// letters, digits, "-" and "_" are looked up, so no code reaches outside dir.
std::optional<std::string> forecast_file(const std::string& dir, std::string_view code);

/// The forecast's lines as the service sends them: split at LF, CRs before
/// the LF removed, a last line without LF kept, no empty line after a final LF.
std::vector<std::string> forecast_lines(std::string_view file_bytes);

/// The four lines of chatter after an answer; the last one holds "Session".
std::vector<std::string> chatter_lines(std::string_view code, bool found, std::size_t bytes, int products,
                                       double elapsed_seconds);

/// The garbage of the "garbage=" option: NULs, binary bytes and a long line,
/// each run ended by CR LF; never a ">", so it cannot pass for a prompt.
std::string garbage_bytes(Rng& rng, std::size_t long_line);

class WeatherService {
public:
    WeatherService(const Options& options, double connected_at, Trace* trace)
        : options_{options}, connected_at_{connected_at}, trace_{trace}, rng_{options.seed} {}

    /// Sends the banner and the first prompt, starting at program time at.
    void start(Line& line, double at);
    /// Bytes typed by the program at program time at.
    void receive(Line& line, double at, std::string_view bytes);
    /// When the service hangs up (after BYE, or "drop="); kNever until then.
    double hangup_at() const { return hangup_at_; }
    /// Command lines answered so far.
    int entries() const { return entries_; }

private:
    enum class State { Banner, Main, Silent, Gone };
    void on_line(Line& line, double at);
    void answer(Line& line, double at, std::string_view code);
    /// Sends the first half of lines, then goes silent or hangs up when
    /// entry is the one the options name; true when it did.
    bool cut_short(Line& line, double at, int entry, const std::vector<std::string>& lines);
    /// The service hangs up once what it has sent is out.
    void hang_up(Line& line);

    const Options& options_;
    double connected_at_;
    Trace* trace_;
    Rng rng_;
    State state_ = State::Banner;
    std::string typed_;
    int entries_ = 0;
    double hangup_at_ = kNever;
};

}   // namespace nimbrel::sim
