#pragma once
/// A run on the scripted platform with a fake serial line: what the dialer
/// and online tests share. The display records every text each screen row
/// showed when the program waited, so a test can see what a pane held for a
/// moment (a ringing dot, a countdown) even after it was overwritten.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/dialer.h"
#include "connection/line.h"
#include "connection/serial.h"
#include "console/cp437.h"
#include "console/ending.h"
#include "console/errors.h"
#include "tests/connection/fake_line.h"
#include "tests/support/scripted.h"

namespace nimbrel::testing {

/// The glyph bytes of row r, columns c to c + n - 1.
inline std::string screen_text(const Screen& s, int row, int col, int count) {
    std::string out;
    for (int c = col; c < col + count && c <= kCols; ++c) out += static_cast<char>(s.cell(row, c).ch);
    return out;
}

/// Text without trailing blanks.
inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

/// Keys that arrive at given program times.
using ArrivalKeyboard = ScriptedKeyboard;

class RecordingDisplay final : public Display {
public:
    void present(Screen& screen) override {
        screen.take_line_output();
        bells += screen.take_bells();
        for (int r = 1; r <= kRows; ++r) {
            std::string text = trimmed(screen_text(screen, r, 1, kCols));
            auto& seen = rows[static_cast<std::size_t>(r)];
            if (seen.empty() || seen.back() != text) seen.push_back(text);
        }
        if (on_present) on_present(screen);
    }
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }

    /// True when row r showed a text holding part at some wait.
    bool saw(int row, std::string_view part) const {
        for (const std::string& t : rows[static_cast<std::size_t>(row)])
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    /// The pane texts (columns 20 to 71, without trailing blanks) row r showed.
    std::vector<std::string> pane_texts(int row) const {
        std::vector<std::string> out;
        for (const std::string& t : rows[static_cast<std::size_t>(row)])
            if (t.size() > 19) out.push_back(trimmed(t.substr(19, 52)));
        return out;
    }
    /// How many successive texts of row r held part.
    int count(int row, std::string_view part) const {
        int n = 0;
        for (const std::string& t : rows[static_cast<std::size_t>(row)])
            if (t.find(part) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> rows[kRows + 1];
    int bells = 0;
    /// Called at every wait, after recording (a test may press a key here).
    std::function<void(const Screen&)> on_present;
};

struct LineFixture {
    VirtualClock clock;
    ArrivalKeyboard keys{clock};
    RecordingDisplay display;
    Console con{clock, keys, display};
    FakeLine line{clock};
    Serial serial{con, line.opener()};
    DosPaths paths;
    std::string routine_name;
    Line session{con, serial, paths, routine_name};
    Modem modem{session, DialSettings{}};

    LineFixture() {
        DialSettings& s = modem.settings;
        s.port_irq = "4";
        s.port_number = 1;
        s.line_rate = 9600;
        s.modem_init = "ATZ";
        s.dial_prefix = "ATDT";
        s.access_number = "5550199";
        s.attempts = 3;
        s.delay = 5;
        s.long_distance = "NONE";
        s.leave_line_busy = false;
    }

    /// Runs f; true when it ended the program (a ProgramEnd, a failure).
    template <class F>
    bool ends_program(F&& f) {
        try {
            f();
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.outcome, Outcome::Failed);
            return true;
        }
        return false;
    }

    /// Runs f; the ending it threw, or nullopt when it returned.
    template <class F>
    std::optional<EndingKind> ending_of(F&& f) {
        try {
            f();
        } catch (const Ending& end) {
            return end.kind;
        }
        return std::nullopt;
    }

    /// The times at which the program sent line.
    std::vector<double> times_sent(std::string_view text) const {
        std::vector<double> out;
        for (const auto& l : line.lines)
            if (l.second == text) out.push_back(l.first);
        return out;
    }
};

}  // namespace nimbrel::testing
