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
/// or CODE, compared without regard to case (forecast_file()), or, with a URL
/// source, today's product from the web API (sim/fetcher.h): fetched side by
/// side with the others on a worker thread since the port opened, or, when
/// the host gave no codes, from the moment it is asked for; the line stays
/// quiet until it is there. Its lines are sent with CR LF whatever line ends
/// it has; its bytes are sent as they are. It is streamed onto the line a
/// block at a time, never held whole. A code with no file gets a two-line
/// "no forecast" text; so does a failed fetch without a last good copy, and
/// its chatter says why. A last good copy sent for a failed fetch carries
/// the fetch's banner line where the bulletin writer keeps it
/// (place_banner()).
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "sim/fetcher.h"
#include "sim/forecast_stream.h"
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
/// note, when given, tells more in the first line: "..., the stored copy
/// (HTTP 500)." after a product, "...: HTTP 404." after no product.
std::vector<std::string> chatter_lines(std::string_view code, bool found, std::size_t bytes, int products,
                                       double elapsed_seconds, std::string_view note = {});

/// A cause as the chatter may show it: printable ASCII, no ">" (which could
/// pass for a prompt) and no "Session" (which the clean-up cuts at).
std::string chatter_safe(std::string_view text);

/// text with banner as a line of its own where the bulletin writer keeps it:
/// the writer's head skip drops the capture's first line of 13 or more
/// characters, so the banner goes right after the first such line of the
/// text when the echoed command line (echo bytes) is shorter, else before
/// the text. Lines end in LF.
std::string place_banner(std::string_view text, std::string_view banner, std::size_t echo);

/// The garbage of the "garbage=" option: NULs, binary bytes and a long line,
/// each run ended by CR LF; never a ">", so it cannot pass for a prompt.
std::string garbage_bytes(Rng& rng, std::size_t long_line);

class WeatherService {
public:
    WeatherService(const Options& options, double connected_at, Trace* trace);
    ~WeatherService();
    WeatherService(const WeatherService&) = delete;
    WeatherService& operator=(const WeatherService&) = delete;

    /// Sends the banner and the first prompt, starting at program time at.
    void start(Line& line, double at);
    /// Bytes typed by the program at program time at.
    void receive(Line& line, double at, std::string_view bytes);
    /// Runs what is due by now: takes a fetched product, keeps the line fed
    /// with the forecast being sent, answers lines typed meanwhile.
    void advance(Line& line, double now);
    /// Readable when a fetched product is ready to be taken; -1: nothing to
    /// wait for.
    int wait_fd() const;
    /// When the program's half of the fail-safe for fetching runs out while
    /// a product is awaited; kNever otherwise.
    double next_event() const { return fetching_ && !expired_ ? budget_at_ : kNever; }
    /// When the service hangs up (after BYE, or "drop="); kNever until then.
    double hangup_at() const { return hangup_at_; }
    /// Command lines answered so far.
    int entries() const { return entries_; }

private:
    enum class State { Banner, Main, Silent, Gone };
    /// A line typed while an answer was still being fetched or sent.
    struct Typed {
        double at;
        std::string text;
        int entry;          // for a command: its entry number
        std::size_t echo;   // the bytes echoed of the line, before its CR
    };
    void on_line(Line& line, double at);
    void act(Line& line, double now, const Typed& typed);
    void answer(Line& line, double at, int entry, std::string_view code, std::size_t echo);
    /// Starts sending text (the forecast or the apology) at program time at.
    void send_answer(Line& line, double at, int entry, std::string_view code, bool found,
                     std::unique_ptr<ForecastStream> text, std::string note);
    void take_fetched(Line& line, double now);
    void feed(Line& line, double now);
    void finish_answer(Line& line);
    bool busy() const { return fetching_ || stream_ != nullptr; }
    /// Goes silent or hangs up when entry is the one the options name (after
    /// the first half of the lines has been sent); true when it does.
    bool cut_short(int entry) const {
        return entry == options_.silent ||
               (entry == options_.drop && options_.drop_point == DropPoint::Halfway);
    }
    void go_quiet(Line& line, int entry);
    /// The service hangs up once what it has sent is out.
    void hang_up(Line& line);
    void report(const std::string& line) const {
        if (options_.report) options_.report(line);
    }

    const Options& options_;
    double connected_at_;
    Trace* trace_;
    Rng rng_;
    State state_ = State::Banner;
    std::string typed_;
    int entries_ = 0;
    double hangup_at_ = kNever;
    std::deque<Typed> waiting_;   // lines typed while busy, in order

    // The answer being sent.
    std::unique_ptr<ForecastStream> stream_;
    double stream_at_ = 0;
    int stream_entry_ = 0;
    std::string stream_code_;
    bool stream_found_ = false;
    std::string stream_note_;

    // The product awaited (URL source).
    std::shared_ptr<Fetcher> fetcher_;
    double budget_at_ = kNever;   // program time: half the online fail-safe from the fetches' start
    bool expired_ = false;        // the fetches were told the time is up
    bool fetching_ = false;
    double fetch_at_ = 0;
    int fetch_entry_ = 0;
    std::string fetch_code_;
    std::size_t fetch_echo_ = 0;
    std::set<const FetchAnswer*> reported_;   // the answers whose diagnostics went out
};

}   // namespace nimbrel::sim
