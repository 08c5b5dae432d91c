/*
 * Plays the far end of a dialled line: it echoes typing, prompts, and answers product codes with a
 * forecast and chatter, while options can add garbage, silence or a hang-up. Typed bytes pass from
 * receive() to on_line(), which acts at once or queues the line while an answer is under way. An
 * answer's text, from a local file or a Fetcher, becomes stream_; feed() sends it in pieces and
 * finish_answer() adds the chatter and prompt. start() comes first, and advance() must then be
 * called again and again, since fetched products, forecast text and queued lines move on only
 * there.
 */
#include "sim/weather_service.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "connection/dialer.h"
#include "console/ascii.h"
#include "sim/trace.h"

namespace nimbrel::sim {
namespace {

// How long the service thinks before it answers, in program seconds.
constexpr double kBannerDelay = 1.0;
constexpr double kPromptDelay = 0.3;
constexpr double kAnswerDelay = 0.5;
constexpr double kHangUpDelay = 0.5;
// Characters past this are neither stored nor echoed, so the echo stays equal to the stored text.
constexpr std::size_t kMaxTyped = 255;
// The program's time for fetching: half its online fail-safe, so what comes
// from stored copies after it still has the other half of the line.
constexpr double kFetchTime = kOnlineLimit / 2.0;
// The first line of a composed text (alerts) goes where the writer's head
// skip would drop it when the echo is too short to be dropped instead; this
// line is dropped in its place.
constexpr std::string_view kComposedHead = "ACTIVE WEATHER ALERTS FROM THE NATIONAL WEATHER SERVICE";

// A count above the number of lines gives them all; start() passes a lower one to break off its
// banner.
std::string crlf_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\r\n";
    return out;
}

// Fractions are cut off, and hours wrap at 100 to stay two digits wide: 3725.9 gives 01:02:05,
// 360000 gives 00:00:00.
std::string clock_text(double seconds) {
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600 % 100, s / 60 % 60, s % 60);
    return buf;
}

}   // namespace

// Scans the folder because the match ignores case. A name with the extension wins at once; one
// without is only remembered, and returned when no CODE.txt turned up. A folder that cannot be
// opened gives an empty loop, and so nothing.
std::optional<std::string> forecast_file(const std::string& dir, std::string_view code) {
    if (code.empty()) return std::nullopt;
    for (char c : code) {
        bool ok = ascii::is_alnum(c) || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    const std::string with_ext = std::string{code} + ".txt";
    std::error_code ec;
    std::optional<std::string> bare;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (ascii::equal_ignoring_case(name, with_ext)) return entry.path().string();
        if (ascii::equal_ignoring_case(name, code)) bare = entry.path().string();
    }
    return bare;
}

std::vector<std::string> forecast_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        auto lf = bytes.find('\n');
        // With no LF left, lf is npos and substr() takes the whole rest: "A\r\n\nB" gives "A", ""
        // and "B".
        std::string_view line = bytes.substr(0, lf);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

std::vector<std::string> chatter_lines(std::string_view code, bool found, std::size_t bytes, int products,
                                       double elapsed, std::string_view note) {
    // Each line would also be dropped by the bulletin writer's filters if it
    // ever got past the cut: the name "(tm)", an empty line, a leading ">",
    // and "Session:".
    std::string first;
    if (found) {
        first = "Stratovell (tm) product " + std::string{code} + ": " + std::to_string(bytes) + " bytes";
        first += note.empty() ? "." : ", " + std::string{note} + ".";
    } else {
        first = "Stratovell (tm) has no product " + std::string{code};
        first += note.empty() ? "." : ": " + std::string{note} + ".";
    }
    return {
        first,
        "",
        ">> Type another product code, or BYE to log off.",
        "Session: " + clock_text(elapsed) + "  Products: " + std::to_string(products),
    };
}

std::string chatter_safe(std::string_view text) {
    constexpr std::size_t kLongest = 160;
    std::string out;
    for (char c : text.substr(0, kLongest)) {
        const bool printable = c >= ' ' && c <= '~';
        out += !printable ? '?' : c == '>' ? ')' : c;
    }
    // Lower case is enough, since the clean-up looks for a capital S.
    for (auto p = out.find("Session"); p != std::string::npos; p = out.find("Session", p + 1)) out[p] = 's';
    return out;
}

std::string place_banner(std::string_view text, std::string_view banner, std::size_t echo) {
    const std::string line = std::string{banner} + "\n";
    // An echo this long is itself the line the head skip drops, so the banner can come first.
    if (echo >= nws::kHeadLine) return line + std::string{text};
    for (std::size_t at = 0; at < text.size();) {
        const auto lf = text.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        // Otherwise the first long line of the text is the one dropped, and the banner follows it:
        // "UPDATE\nA LONG HEADING\nRAIN\n" becomes "UPDATE\nA LONG HEADING\n", the banner, then
        // "RAIN\n".
        if (nws::has_head_line(text.substr(at, end - at))) {
            std::string out{text.substr(0, end)};
            out += "\n" + line;
            if (end < text.size()) out += text.substr(end + 1);
            return out;
        }
        at = end + 1;
    }
    // No line was long enough: the banner goes last, after an LF if the text lacks one.
    return std::string{text} + (text.empty() || text.back() == '\n' ? "" : "\n") + line;
}

std::string garbage_bytes(Rng& rng, std::size_t long_line) {
    std::string out(16, '\0');
    for (int i = 0; i < 256; ++i) {
        char c;
        // Drawing again until the byte fits keeps the run at exactly 256 bytes; a CR or LF would
        // split it into several lines.
        do c = static_cast<char>(rng.between(0, 255));
        while (c == '>' || c == '\r' || c == '\n');
        out += c;
    }
    out += "\r\n";
    for (std::size_t i = 0; i < long_line; ++i) {
        char c;
        do c = static_cast<char>(rng.between(33, 126));
        while (c == '>');
        out += c;
    }
    out += "\r\n";
    return out;
}

// options is kept by reference and must outlive the service. Without a URL fetcher_ stays null,
// which makes answer() read files, and budget_at_ stays kNever.
WeatherService::WeatherService(const Options& options, double connected_at, Trace* trace)
    : options_{options}, connected_at_{connected_at}, trace_{trace}, rng_{options.seed} {
    if (options_.url.empty()) return;
    if (options_.fetcher) {
        fetcher_ = options_.fetcher;
        // A fetcher handed in has a start time of its own, so its budget runs from there and not
        // from the connection.
        budget_at_ = options_.fetch_from + kFetchTime;
    } else {
        fetcher_ = std::make_shared<Fetcher>(url_source(options_), options_.cache);
        budget_at_ = connected_at + kFetchTime;
    }
}

WeatherService::~WeatherService() = default;

void WeatherService::start(Line& line, double at) {
    // No ">" before the prompt's own (the program takes the first ">" for
    // it), and, like the chatter, no line the bulletin writer would keep.
    const std::vector<std::string> banner = {
        "",
        "Stratovell (tm) Weather Information Service",
        "Stratovell (tm) forecasts and warnings of the National Weather Service",
        "",
    };
    double t = at + kBannerDelay;
    // Entry 0 stands for the opening; commands count from 1.
    if (options_.garbage == 0) line.send(t, garbage_bytes(rng_, options_.garbage_size));
    if (cut_short(0)) {
        // Half of four lines: the empty one and the first line of text, without a prompt.
        line.send(t, crlf_lines(banner, banner.size() / 2));
        go_quiet(line, 0);
        return;
    }
    line.send(t, crlf_lines(banner, banner.size()) + std::string{kFirstPrompt});
    if (options_.drop == 0 && options_.drop_point == DropPoint::AfterPrompt) hang_up(line);
}

void WeatherService::hang_up(Line& line) {
    // From here receive() ignores typing and advance() takes no more lines from the queue.
    state_ = State::Gone;
    hangup_at_ = line.free_at() + 0.1;
    waiting_.clear();
}

void WeatherService::go_quiet(Line& line, int entry) {
    // Silence wins when both options name the same entry; hangup_at_ then stays kNever, so the
    // line stays open.
    if (entry == options_.silent) {
        state_ = State::Silent;
        if (trace_) trace_->add("silent");
        waiting_.clear();
    } else {
        hang_up(line);
    }
}

void WeatherService::receive(Line& line, double at, std::string_view bytes) {
    for (char c : bytes) {
        // Checked for each byte, because on_line() can end the session partway: when idle, the X
        // of "BYE\rX" gets no echo.
        if (state_ == State::Silent || state_ == State::Gone) return;
        if (c == '\r') {
            line.send(at, "\r\n");
            on_line(line, at);
        } else if (c == '\b' || c == 127) {
            // With nothing typed there is no echo either, so backspaces cannot rub out the prompt.
            if (!typed_.empty()) {
                typed_.pop_back();
                line.send(at, "\b \b");
            }
        } else if (static_cast<unsigned char>(c) >= 32 && typed_.size() < kMaxTyped) {
            // Control characters, LF among them, are dropped before this, so a typed CR LF ends
            // one line, not two. The cast in the test lets bytes from 128 up pass where char is
            // signed.
            typed_ += c;
            line.send(at, std::string_view{&c, 1});
        }
    }
}

void WeatherService::on_line(Line& line, double at) {
    std::string typed = std::exchange(typed_, {});
    // The first CR only leaves the banner: whatever was typed before it is discarded and gets no
    // entry number.
    if (state_ == State::Banner) {
        state_ = State::Main;
        line.send(at + kPromptDelay,
                  "\r\n>> Type a product code, or BYE to log off.\r\n\r\n" + std::string{kMainPrompt});
        return;
    }
    std::string_view text = typed;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const bool command = !text.empty() && !ascii::equal_ignoring_case(text, "BYE");
    // Commands are numbered when typed, not when answered; a blank line and BYE get 0. The echo
    // length is taken untrimmed, since blanks were echoed too: " WX" has the text "WX" and an echo
    // of 3.
    Typed t{at, std::string{text}, command ? ++entries_ : 0, typed.size()};
    if (command && trace_) trace_->add("command " + t.text);
    // An answer still under way goes first: what is typed meanwhile waits.
    if (busy() || !waiting_.empty()) {
        // Blank lines and BYE queue as well, which keeps prompts and the goodbye in the order of
        // typing.
        waiting_.push_back(std::move(t));
        return;
    }
    act(line, at, t);
}

void WeatherService::act(Line& line, double now, const Typed& typed) {
    // A queued line was typed in the past, so its answer is timed from now.
    const double at = std::max(typed.at, now);
    if (typed.text.empty()) {
        line.send(at + kPromptDelay, kMainPrompt);
        return;
    }
    if (typed.entry == 0) {   // BYE
        if (trace_) trace_->add("bye");
        if (options_.drop_at_bye) {
            hang_up(line);
            return;
        }
        line.send(at + kPromptDelay, "\r\nThank you for calling Stratovell (tm). Goodbye!\r\n");
        state_ = State::Gone;
        hangup_at_ = line.free_at() + kHangUpDelay;
        waiting_.clear();
        return;
    }
    // The code is the last word: "WXGET NOWDMX" asks for NOWDMX.
    std::string_view text = typed.text;
    auto blank = text.rfind(' ');
    // A file is looked up while the service thinks; a product from the web
    // API comes as soon as it is there, its fetch having been the wait.
    const double think = options_.url.empty() ? kAnswerDelay : 0;
    answer(line, at + think, typed.entry, blank == std::string_view::npos ? text : text.substr(blank + 1),
           typed.echo);
}

void WeatherService::answer(Line& line, double at, int entry, std::string_view code, std::size_t echo) {
    // Here the request is only noted. fetching_ makes busy() true, so later lines queue, until
    // take_fetched() builds the answer.
    if (fetcher_) {
        fetcher_->add(code);   // nothing new when the script's codes were asked for at the opening
        fetching_ = true;
        fetch_at_ = at;
        fetch_entry_ = entry;
        fetch_code_ = std::string{code};
        fetch_echo_ = echo;
        return;
    }
    std::unique_ptr<ForecastStream> text;
    if (auto path = forecast_file(options_.dir, code)) text = ForecastStream::open_file(*path);
    const bool found = text != nullptr;
    send_answer(line, at, entry, code, found, std::move(text), {});
}

// Apart from garbage nothing is sent here: setting stream_ makes the service busy and leaves the
// text to feed().
void WeatherService::send_answer(Line& line, double at, int entry, std::string_view code, bool found,
                                 std::unique_ptr<ForecastStream> text, std::string note) {
    if (!found) {
        text = ForecastStream::of_text("NO FORECAST IS AVAILABLE FOR " + std::string{code} +
                                       ".\nPLEASE CHECK THE PRODUCT CODE AND TRY AGAIN.\n");
    }
    if (entry == options_.garbage) line.send(at, garbage_bytes(rng_, options_.garbage_size));
    // The half is rounded down: 7 lines leave 3, the two-line apology leaves 1.
    if (cut_short(entry)) text->limit_lines(text->count_lines() / 2);
    stream_ = std::move(text);
    stream_at_ = at;
    stream_entry_ = entry;
    stream_code_ = std::string{code};
    stream_found_ = found;
    stream_note_ = std::move(note);
}

void WeatherService::feed(Line& line, double now) {
    // The line holds about a second ahead of now (at most a few blocks at a
    // high rate), a block at a time, so a forecast of any size costs only a
    // few blocks of memory. Whatever stops the feeding leaves a chunk due,
    // whose taking feeds the line again.
    constexpr double kAhead = 1.0;
    constexpr std::size_t kBlock = 16 * 1024;
    constexpr std::size_t kMostQueued = 8 * kBlock;
    while (stream_ && line.free_at() <= now + kAhead && line.queued() < kMostQueued) {
        std::string piece = stream_->next(kBlock);
        // done() is asked after next(), so the last piece goes out with false. finish_answer()
        // then empties stream_, which ends the loop.
        line.send(stream_at_, piece, !stream_->done());
        if (stream_->done()) finish_answer(line);
    }
}

void WeatherService::finish_answer(Line& line) {
    // Moved out first, so busy() no longer counts this answer, while done keeps the source size at
    // hand for the chatter.
    std::unique_ptr<ForecastStream> done = std::move(stream_);
    if (cut_short(stream_entry_)) {
        go_quiet(line, stream_entry_);
        return;
    }
    // The product count is the entry number, so codes that were not found count too.
    const auto chatter = chatter_lines(stream_code_, stream_found_, done->source_size(), stream_entry_,
                                       line.free_at() - connected_at_, stream_note_);
    if (stream_entry_ == options_.drop && options_.drop_point == DropPoint::AfterChatter) {
        line.send(stream_at_, crlf_lines(chatter, chatter.size()));
        hang_up(line);
        return;
    }
    line.send(stream_at_, crlf_lines(chatter, chatter.size()) + std::string{kMainPrompt});
}

void WeatherService::take_fetched(Line& line, double now) {
    // Cleared before looking: an answer that arrives after the look then leaves its signal
    // standing, where clearing afterwards could wipe it and leave the caller waiting.
    fetcher_->clear();
    auto a = fetcher_->answer(fetch_code_);
    if (!a) {
        // The fetcher is told once. fetching_ stays true, so later calls keep asking, while
        // next_event() turns to kNever instead of naming a moment already past.
        if (now >= budget_at_ && !expired_) {
            expired_ = true;
            fetcher_->expire();
        }
        return;
    }
    fetching_ = false;
    const double at = std::max(fetch_at_, now);
    if (reported_.insert(a.get()).second)   // a code the script names twice is said once
        for (const std::string& n : a->notes) report(n);
    using Kind = FetchAnswer::Kind;
    if (a->kind == Kind::None) {
        send_answer(line, at, fetch_entry_, fetch_code_, false, nullptr, chatter_safe(a->cause));
        return;
    }
    std::string text = a->text;
    // This has to come before the banner is placed: with a short echo place_banner() then finds
    // the added head line first and puts the banner right below it.
    if (a->composed && fetch_echo_ < nws::kHeadLine) text = std::string{kComposedHead} + "\n" + text;
    if (!a->banner.empty()) text = place_banner(text, a->banner, fetch_echo_);
    std::string note;
    if (a->kind == Kind::Stored) note = "the stored copy (" + chatter_safe(a->cause) + ")";
    if (a->kind == Kind::Current) note = "the stored copy, still current";
    send_answer(line, at, fetch_entry_, fetch_code_, true, ForecastStream::of_text(std::move(text)),
                std::move(note));
}

void WeatherService::advance(Line& line, double now) {
    for (;;) {
        // Taking comes before feeding, so a product that has just arrived starts out in the same
        // call. After act() the loop runs again to feed what it began; each round removes one
        // queued line, so it ends.
        if (fetching_) take_fetched(line, now);
        feed(line, now);
        if (busy() || waiting_.empty() || state_ != State::Main) return;
        Typed next = std::move(waiting_.front());
        waiting_.pop_front();
        act(line, now, next);
    }
}

int WeatherService::wait_fd() const { return fetching_ && fetcher_ ? fetcher_->fd() : -1; }

}   // namespace nimbrel::sim
