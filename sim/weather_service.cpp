#include "sim/weather_service.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "sim/trace.h"

namespace nimbrel::sim {
namespace {

// How long the service thinks before it answers, in program seconds.
constexpr double kBannerDelay = 1.0;
constexpr double kPromptDelay = 0.3;
constexpr double kAnswerDelay = 0.5;
constexpr double kHangUpDelay = 0.5;
constexpr std::size_t kMaxTyped = 255;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string crlf_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\r\n";
    return out;
}

std::string clock_text(double seconds) {
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600 % 100, s / 60 % 60, s % 60);
    return buf;
}

}   // namespace

std::optional<std::string> forecast_file(const std::string& dir, std::string_view code) {
    if (code.empty()) return std::nullopt;
    for (char c : code) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        if (!ok) return std::nullopt;
    }
    const std::string with_ext = std::string{code} + ".txt";
    std::error_code ec;
    std::optional<std::string> bare;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (same_name(name, with_ext)) return entry.path().string();
        if (same_name(name, code)) bare = entry.path().string();
    }
    return bare;
}

std::vector<std::string> forecast_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        auto lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

std::vector<std::string> chatter_lines(std::string_view code, bool found, std::size_t bytes, int products,
                                       double elapsed) {
    // Each line would also be dropped by the bulletin writer's filters if it
    // ever got past the cut: the name "(tm)", an empty line, a leading ">",
    // and "Session:".
    std::string first =
        found ? "Stratovell (tm) product " + std::string{code} + ": " + std::to_string(bytes) + " bytes."
              : "Stratovell (tm) has no product " + std::string{code} + ".";
    return {
        first,
        "",
        ">> Type another product code, or BYE to log off.",
        "Session: " + clock_text(elapsed) + "  Products: " + std::to_string(products),
    };
}

std::string garbage_bytes(Rng& rng, std::size_t long_line) {
    std::string out(16, '\0');
    for (int i = 0; i < 256; ++i) {
        char c;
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
    if (options_.garbage == 0) line.send(t, garbage_bytes(rng_, options_.garbage_size));
    if (cut_short(line, t, 0, banner)) return;
    line.send(t, crlf_lines(banner, banner.size()) + std::string{kFirstPrompt});
    if (options_.drop == 0 && options_.drop_point == DropPoint::AfterPrompt) hang_up(line);
}

void WeatherService::hang_up(Line& line) {
    state_ = State::Gone;
    hangup_at_ = line.free_at() + 0.1;
}

bool WeatherService::cut_short(Line& line, double at, int entry, const std::vector<std::string>& lines) {
    const bool drop_here = entry == options_.drop && options_.drop_point == DropPoint::Halfway;
    if (entry != options_.silent && !drop_here) return false;
    line.send(at, crlf_lines(lines, lines.size() / 2));
    if (entry == options_.silent) {
        state_ = State::Silent;
        if (trace_) trace_->add("silent");
    } else {
        hang_up(line);
    }
    return true;
}

void WeatherService::receive(Line& line, double at, std::string_view bytes) {
    for (char c : bytes) {
        if (state_ == State::Silent || state_ == State::Gone) return;
        if (c == '\r') {
            line.send(at, "\r\n");
            on_line(line, at);
        } else if (c == '\b' || c == 127) {
            if (!typed_.empty()) {
                typed_.pop_back();
                line.send(at, "\b \b");
            }
        } else if (static_cast<unsigned char>(c) >= 32 && typed_.size() < kMaxTyped) {
            typed_ += c;
            line.send(at, std::string_view{&c, 1});
        }
    }
}

void WeatherService::on_line(Line& line, double at) {
    std::string typed = std::exchange(typed_, {});
    if (state_ == State::Banner) {
        state_ = State::Main;
        line.send(at + kPromptDelay,
                  "\r\n>> Type a product code, or BYE to log off.\r\n\r\n" + std::string{kMainPrompt});
        return;
    }
    std::string_view text = typed;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) {
        line.send(at + kPromptDelay, kMainPrompt);
        return;
    }
    if (same_name(text, "BYE")) {
        if (trace_) trace_->add("bye");
        if (options_.drop_at_bye) {
            hang_up(line);
            return;
        }
        line.send(at + kPromptDelay, "\r\nThank you for calling Stratovell (tm). Goodbye!\r\n");
        state_ = State::Gone;
        hangup_at_ = line.free_at() + kHangUpDelay;
        return;
    }
    if (trace_) trace_->add("command " + std::string{text});
    // The code is the last word: "WXGET NOWDMX" asks for NOWDMX.
    auto blank = text.rfind(' ');
    answer(line, at + kAnswerDelay, blank == std::string_view::npos ? text : text.substr(blank + 1));
}

void WeatherService::answer(Line& line, double at, std::string_view code) {
    const int entry = ++entries_;
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    bool found = false;
    if (auto path = forecast_file(options_.dir, code)) {
        std::ifstream in(*path, std::ios::binary);
        std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.good() || in.eof()) {
            lines = forecast_lines(content);
            bytes = content.size();
            found = true;
        }
    }
    if (!found) {
        lines = {"NO FORECAST IS AVAILABLE FOR " + std::string{code} + ".",
                 "PLEASE CHECK THE PRODUCT CODE AND TRY AGAIN."};
    }
    if (entry == options_.garbage) line.send(at, garbage_bytes(rng_, options_.garbage_size));
    if (cut_short(line, at, entry, lines)) return;
    const std::string text = crlf_lines(lines, lines.size());
    line.send(at, text);
    const auto chatter = chatter_lines(code, found, bytes, entries_, line.free_at() - connected_at_);
    if (entry == options_.drop && options_.drop_point == DropPoint::AfterChatter) {
        line.send(at, crlf_lines(chatter, chatter.size()));
        hang_up(line);
        return;
    }
    line.send(at, crlf_lines(chatter, chatter.size()) + std::string{kMainPrompt});
}

}   // namespace nimbrel::sim
