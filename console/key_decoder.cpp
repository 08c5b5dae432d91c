#include "console/key_decoder.h"

#include <array>
#include <utility>

#include "console/ascii.h"
#include "console/cp437.h"
#include "console/platform.h"

namespace nimbrel {

namespace {

constexpr unsigned char kEscByte = 0x1B;
constexpr std::size_t kMaxSequence = 32;   // longer CSI sequences are skipped to their end

// Keys that come in plain, Shift, Ctrl and Alt forms, with their PC scan codes.
// clang-format off
enum class Named { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
                   Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };
// clang-format on

struct Scans {
    std::uint8_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr std::array<Scans, 22> kScans = {{
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    // The grey cursor keys: Shift gives the plain code, as on the PC.
    {71, 71, 119, 151},  {72, 72, 141, 152},  {73, 73, 132, 153},  {75, 75, 115, 155},
    {77, 77, 116, 157},  {79, 79, 117, 159},  {80, 80, 145, 160},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},
}};
// clang-format on

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
int code_of(Named key, int modifier) {
    const Scans& s = kScans[static_cast<std::size_t>(key)];
    int bits = modifier > 1 ? modifier - 1 : 0;
    int scan = (bits & (2 | 8)) ? s.alt : (bits & 4) ? s.ctrl : (bits & 1) ? s.shift : s.plain;
    return 256 + scan;
}

constexpr int kShiftModifier = 2, kCtrlModifier = 5, kCtrlShiftModifier = 6;

// CSI n ~ (VT220, xterm, rxvt, Linux console): the key of n, or -1.
int tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return static_cast<int>(Named::Home);   // 7 and 8: rxvt
    case 2: return static_cast<int>(Named::Ins);
    case 3: return static_cast<int>(Named::Del);
    case 4:
    case 8: return static_cast<int>(Named::End);
    case 5: return static_cast<int>(Named::PgUp);
    case 6: return static_cast<int>(Named::PgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<int>(Named::F1) + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<int>(Named::F6) + (n - 17);
    case 23: return static_cast<int>(Named::F11);
    case 24: return static_cast<int>(Named::F12);
    default: return -1;   // 25-34 mean Shift+F keys in one terminal and F13-F20 in another
    }
}

// The final letter of an SS3 or CSI cursor/function key form, or -1.
int letter_key(unsigned char final) {
    switch (final) {
    case 'A': return static_cast<int>(Named::Up);
    case 'B': return static_cast<int>(Named::Down);
    case 'C': return static_cast<int>(Named::Right);
    case 'D': return static_cast<int>(Named::Left);
    case 'H': return static_cast<int>(Named::Home);
    case 'F': return static_cast<int>(Named::End);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<int>(Named::F1) + (final - 'P');
    default: return -1;
    }
}

// rxvt's lower-case arrow finals: a b c d for Up Down Right Left.
int rxvt_arrow(unsigned char final) {
    switch (final) {
    case 'a': return static_cast<int>(Named::Up);
    case 'b': return static_cast<int>(Named::Down);
    case 'c': return static_cast<int>(Named::Right);
    case 'd': return static_cast<int>(Named::Left);
    default: return -1;
    }
}

// The numeric parameters of a sequence body ("1;5"), up to four; false on a
// private marker or anything that is not a digit or ';'.
bool parse_params(std::string_view body, std::array<int, 4>& p, std::size_t& count) {
    p = {0, 0, 0, 0};
    count = 0;
    if (body.empty()) return true;
    count = 1;
    for (unsigned char c : body) {
        if (c == ';') {
            if (count == p.size()) return false;
            ++count;
        } else if (c >= '0' && c <= '9') {
            int& v = p[count - 1];
            v = v > 9999 ? v : v * 10 + (c - '0');
        } else {
            return false;
        }
    }
    return true;
}

int decode_ss3(std::string_view body, unsigned char final) {
    std::array<int, 4> p;
    std::size_t count = 0;
    if (!parse_params(body, p, count)) return 0;
    int modifier = count ? p[count - 1] : 1;   // ESC O 5 P and ESC O 1;5 P
    if (int k = letter_key(final); k >= 0) return code_of(static_cast<Named>(k), modifier);
    if (int k = rxvt_arrow(final); k >= 0) return code_of(static_cast<Named>(k), kCtrlModifier);
    if (count != 0) return 0;
    // The numeric keypad in application mode.
    if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
    switch (final) {
    case 'M': return key::kEnter;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
    }
}

int decode_csi(std::string_view body, unsigned char final) {
    std::array<int, 4> p;
    std::size_t count = 0;
    if (!parse_params(body, p, count)) return 0;
    switch (final) {
    case '~':
    case '$':
    case '^':
    case '@': {
        int k = tilde_key(p[0]);
        if (k < 0 || count == 0) return 0;
        int modifier = final == '$'   ? kShiftModifier
                       : final == '^' ? kCtrlModifier
                       : final == '@' ? kCtrlShiftModifier
                       : count > 1    ? p[1]
                                      : 1;
        return code_of(static_cast<Named>(k), modifier);
    }
    case 'Z': return 256 + 15;   // Shift+Tab
    default: break;
    }
    if (int k = letter_key(final); k >= 0) {
        int modifier = count > 1 ? p[1] : 1;   // ESC [ 1 ; 5 A
        return code_of(static_cast<Named>(k), modifier);
    }
    if (int k = rxvt_arrow(final); k >= 0 && count == 0)
        return code_of(static_cast<Named>(k), kShiftModifier);
    return 0;
}

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_param_or_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

}   // namespace

int alt_key_code(unsigned char c) {
    static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr int kFirstScan[] = {16, 30, 44};
    const char letter = static_cast<char>(ascii::to_upper(int{c}));
    for (std::size_t r = 0; r < 3; ++r)
        if (auto i = kRows[r].find(letter); i != std::string_view::npos)
            return 256 + kFirstScan[r] + static_cast<int>(i);
    if (c >= '1' && c <= '9') return 256 + 120 + (c - '1');
    if (c == '0') return 256 + 129;
    if (c == '-') return 256 + 130;
    if (c == '=') return 256 + 131;
    return 0;
}

int decode_escape_sequence(std::string_view s) {
    if (s.size() < 2 || static_cast<unsigned char>(s[0]) != kEscByte) return 0;
    const auto final = static_cast<unsigned char>(s.back());
    if (s.size() == 2) return alt_key_code(final);
    if (s[1] == 'O') return decode_ss3(s.substr(2, s.size() - 3), final);
    if (s[1] != '[') return 0;
    if (s.size() == 4 && s[2] == '[')   // Linux console F1-F5: ESC [ [ A..E
        return final >= 'A' && final <= 'E' ? code_of(static_cast<Named>(final - 'A'), 1) : 0;
    return decode_csi(s.substr(2, s.size() - 3), final);
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal_keys) {
    // Only escape sequences are looked up: the single bytes (kbs is ^H or DEL)
    // have fixed meanings.
    for (KeySequence& k : terminal_keys)
        if (k.bytes.size() >= 2 && static_cast<unsigned char>(k.bytes[0]) == kEscByte &&
            k.bytes.size() <= kMaxSequence && k.code != 0)
            terminal_keys_.push_back(std::move(k));
}

void KeyDecoder::feed(std::string_view bytes, std::vector<int>& keys) {
    for (unsigned char b : bytes) feed_byte(b, keys);
}

void KeyDecoder::flush(std::vector<int>& keys) {
    if (pending_.size() == 1 && static_cast<unsigned char>(pending_[0]) == kEscByte)
        keys.push_back(key::kEsc);
    else if (pending_ == "\x1bO")
        keys.push_back(alt_key_code('O'));
    pending_.clear();
    discarding_ = false;
}

void KeyDecoder::emit_char(unsigned char b, std::vector<int>& keys) {
    switch (b) {
    case 0: return;   // Ctrl+Space: no PC character
    case 0x7F:
    case 0x08: keys.push_back(key::kBackspace); return;
    case '\r':
    case '\n': keys.push_back(key::kEnter); return;
    default: keys.push_back(b); return;
    }
}

void KeyDecoder::finish_sequence(std::vector<int>& keys) {
    int code = 0;
    for (const KeySequence& k : terminal_keys_)
        if (k.bytes == pending_) {
            code = k.code;
            break;
        }
    if (code == 0) code = decode_escape_sequence(pending_);
    if (code != 0) keys.push_back(code);
    pending_.clear();
}

void KeyDecoder::feed_byte(unsigned char b, std::vector<int>& keys) {
    if (discarding_) {
        if (is_param_or_intermediate(b)) return;
        discarding_ = false;
        if (is_final(b)) return;   // the end of the skipped sequence
    }
    if (pending_.empty()) {
        if (b == kEscByte) {
            pending_.push_back(static_cast<char>(b));
        } else if (cp437::utf8_length(b) > 1) {
            pending_.push_back(static_cast<char>(b));
            utf8_length_ = cp437::utf8_length(b);
        } else if (b < 0x80) {
            emit_char(b, keys);
        }   // a stray continuation byte: dropped
        return;
    }

    if (static_cast<unsigned char>(pending_[0]) != kEscByte) {   // inside a UTF-8 character
        if ((b & 0xC0) != 0x80) {
            pending_.clear();
            feed_byte(b, keys);
            return;
        }
        pending_.push_back(static_cast<char>(b));
        if (pending_.size() < utf8_length_) return;
        char32_t c = 0;
        const bool whole = cp437::decode_utf8(std::string_view{pending_}, 0, c) == utf8_length_;
        pending_.clear();
        int code = whole && c >= 0x80 ? cp437::from_unicode(c) : -1;
        if (code > 0) keys.push_back(code);
        return;
    }

    const std::size_t n = pending_.size();
    if (n == 1) {
        if (b == '[' || b == 'O') {
            pending_.push_back(static_cast<char>(b));
        } else if (b == kEscByte) {
            keys.push_back(key::kEsc);   // the first ESC was the Esc key
        } else if (b >= 0x20 && b < 0x7F) {
            pending_.push_back(static_cast<char>(b));
            finish_sequence(keys);   // Alt+key, or dropped
        } else {
            keys.push_back(key::kEsc);   // Esc, then a control key
            pending_.clear();
            feed_byte(b, keys);
        }
        return;
    }

    const bool csi = pending_[1] == '[';
    if (csi && n == 2 && b == '[') {   // ESC [ [: the Linux console's F1-F5
        pending_.push_back(static_cast<char>(b));
        return;
    }
    const bool console_f = csi && n == 3 && pending_[2] == '[';
    if (is_final(b)) {
        pending_.push_back(static_cast<char>(b));
        finish_sequence(keys);
        return;
    }
    if (!console_f && is_param_or_intermediate(b)) {
        // rxvt ends Shift+key forms with '$', which is otherwise an intermediate byte.
        const bool rxvt_final =
            csi && b == '$' && n > 2 && pending_.find_first_not_of("0123456789;", 2) == std::string::npos;
        pending_.push_back(static_cast<char>(b));
        if (rxvt_final) {
            finish_sequence(keys);
        } else if (pending_.size() > kMaxSequence || (!csi && pending_.size() > 8)) {
            pending_.clear();
            discarding_ = true;
        }
        return;
    }
    // A control byte or DEL inside a sequence: the sequence is dropped, the
    // byte counts on its own.
    pending_.clear();
    feed_byte(b, keys);
}

}   // namespace nimbrel
