#include "console/terminal_view.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/screen.h"

namespace nimbrel {

namespace {

constexpr unsigned char kBel = 7, kBs = 8, kTab = 9, kLf = 10, kFf = 12, kCr = 13, kSub = 26, kEsc = 27;

// The terminal's clear: erase everything, cursor home (a board's clear codes
// home the cursor, a terminal's ESC[2J alone does not).
constexpr std::string_view kClear = "\x1b[2J\x1b[H";

constexpr bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool passes(unsigned char final_byte) {
    return std::string_view{"ABCDHfJKmsu"}.find(static_cast<char>(final_byte)) != std::string_view::npos;
}
/// ESC followed by one of these opens a control string (OSC, DCS, APC, PM, SOS).
constexpr bool opens_string(unsigned char b) {
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

class Filter {
public:
    explicit Filter(std::string_view in) : in_{in} { out_.reserve(in.size() * 2 + 16); }

    std::string run() {
        while (i_ < in_.size()) {
            const unsigned char b = at(i_);
            if (b == '@' && in_.compare(i_, 4, "@CLS") == 0) {
                clear();
                i_ += in_.compare(i_, 5, "@CLS@") == 0 ? 5 : 4;
            } else if (b == kEsc) {
                escape();
            } else if (b == kSub) {
                break;   // end of the displayed file
            } else {
                ++i_;
                byte(b);
            }
        }
        out_ += "\x1b[0m";   // leave the terminal's colours as found
        return std::move(out_);
    }

private:
    unsigned char at(std::size_t k) const { return static_cast<unsigned char>(in_[k]); }

    void clear() {
        out_ += kClear;
        col_ = 1;
    }

    void byte(unsigned char b) {
        switch (b) {
        case kFf: clear(); break;
        case kBel: break;   // no bell from a viewer
        case kBs:
            out_ += '\b';
            col_ = std::max(col_ - 1, 1);
            break;
        case kTab:
            out_ += '\t';
            col_ = std::min((col_ - 1) / 8 * 8 + 9, kCols);
            break;
        case kLf:   // a terminal's output newline returns too
            out_ += '\n';
            col_ = 1;
            break;
        case kCr:
            out_ += '\r';
            col_ = 1;
            break;
        default:
            if (b >= 32 && b < 127)
                out_ += static_cast<char>(b);
            else
                cp437::append_glyph(out_, b);   // control bytes and 127 show as their glyphs
            if (++col_ > kCols) {
                out_ += "\r\n";
                col_ = 1;
            }
            break;
        }
    }

    /// At an ESC: passes an allowed CSI sequence, swallows a control string,
    /// drops anything else.
    void escape() {
        const std::size_t start = i_++;
        if (i_ >= in_.size()) return;   // a lone ESC at the end
        const unsigned char next = at(i_);
        if (next == '[') {
            csi(start);
        } else if (opens_string(next)) {
            control_string();
        } else {
            // ESC, intermediates, a final byte (ESC c, ESC 7, ESC ( B, ESC # 8 ...).
            std::size_t k = i_;
            while (k < in_.size() && k - start < kMaxSequenceBytes && is_intermediate(at(k))) ++k;
            if (k < in_.size() && at(k) >= 0x30 && at(k) <= 0x7E) i_ = k + 1;
            // Otherwise only the ESC goes; what follows is shown as it is.
        }
    }

    void csi(std::size_t start) {
        std::size_t k = ++i_;   // behind ESC [
        bool plain = true;      // digits and ';' only
        while (k < in_.size() && k - start < kMaxSequenceBytes &&
               (is_parameter(at(k)) || is_intermediate(at(k)))) {
            const unsigned char b = at(k);
            plain = plain && ((b >= '0' && b <= '9') || b == ';');
            ++k;
        }
        if (k >= in_.size() || k - start >= kMaxSequenceBytes || !is_final(at(k))) {
            // Cut short (a control byte, a glyph, the end, too long): the
            // introducer and its parameters go, the rest is shown as it is.
            i_ = k;
            return;
        }
        const unsigned char final_byte = at(k);
        i_ = k + 1;
        if (!plain || !passes(final_byte)) return;
        const std::string_view params = in_.substr(start + 2, k - start - 2);
        if (final_byte == 'J' && params == "2") {
            clear();
            return;
        }
        follow_column(final_byte, params);
        out_.append(in_.substr(start, k + 1 - start));
    }

    /// Swallows a control string up to BEL or ST (ESC \), within the bound.
    void control_string() {
        const std::size_t body = ++i_;
        for (std::size_t k = body; k < in_.size() && k - body < kMaxStringBytes; ++k) {
            if (at(k) == kBel) {
                i_ = k + 1;
                return;
            }
            if (at(k) == kEsc) {
                // ST ends the string; any other ESC aborts it, as a terminal
                // does, and starts a sequence of its own.
                i_ = k + 1 < in_.size() && in_[k + 1] == '\\' ? k + 2 : k;
                return;
            }
        }
        // No terminator within the bound (or before the end): all of it goes,
        // up to the bound.
        i_ = std::min(in_.size(), body + kMaxStringBytes);
    }

    static int number(std::string_view digits) {
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') break;
            n = std::min(n * 10 + (c - '0'), 1000);
        }
        return n;
    }

    /// Keeps the column the terminal's cursor is on, for the wrap at 80.
    void follow_column(unsigned char final_byte, std::string_view params) {
        const int n = std::max(number(params), 1);
        switch (final_byte) {
        case 'C': col_ = std::min(col_ + n, kCols); break;
        case 'D': col_ = std::max(col_ - n, 1); break;
        case 'H':
        case 'f': {
            const std::size_t semi = params.find(';');
            col_ = semi == std::string_view::npos ? 1 : std::clamp(number(params.substr(semi + 1)), 1, kCols);
            break;
        }
        case 's': saved_col_ = col_; break;
        case 'u': col_ = saved_col_; break;
        default: break;
        }
    }

    std::string_view in_;
    std::string out_;
    std::size_t i_ = 0;
    int col_ = 1, saved_col_ = 1;
};

}   // namespace

std::string ForTerminal(std::string_view file) { return Filter{file}.run(); }

}   // namespace nimbrel
