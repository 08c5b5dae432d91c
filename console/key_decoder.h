#pragma once
/// Turns the bytes a terminal sends for key presses into PC key codes
/// (1-255 for characters, 256 + scan code for the other keys).
///
/// Principles of operation:
/// - Sequences the terminal's terminfo entry names (kf1..., khome, ...) are
///   looked up first; a built-in decoding of the common xterm, VT220, rxvt,
///   screen/tmux and Linux-console forms covers everything else: SS3 (ESC O x),
///   CSI (ESC [ ... final) with xterm modifiers (ESC [1;5A), CSI n ~ with
///   rxvt's $ ^ @ finals, and the console's ESC [ [ A..E.
/// - Backspace is 8 whether the terminal sends DEL (127) or ^H; Enter is 13
///   for CR and LF; ESC + a letter or digit is Alt+that key.
/// - A sequence is cut at its final byte and then decoded whole: one the
///   decoder does not know is dropped, never typed as text.
/// - UTF-8 characters become their code page 437 code; one CP437 lacks is
///   dropped.
/// - The decoder never waits: bytes that may still be the start of a sequence
///   (a lone ESC, half a UTF-8 character) stay pending until more bytes come
///   or the caller decides that nothing more is coming and calls flush(); a
///   pending lone ESC then is the Esc key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

/// A sequence a terminal sends for one key, with the key's PC code.
struct KeySequence {
    std::string bytes;
    int code = 0;
};

class KeyDecoder {
public:
    /// Decodes with the built-in forms only.
    KeyDecoder() = default;
    /// Decodes the given sequences (the terminal's terminfo entry) before the
    /// built-in forms; an earlier entry wins over a later one for the same bytes.
    explicit KeyDecoder(std::vector<KeySequence> terminal_keys);

    /// Takes bytes as they arrive (a sequence may be split anywhere) and
    /// appends the codes of the keys completed to keys.
    void feed(std::string_view bytes, std::vector<int>& keys);
    /// True when bytes wait that may still grow into a longer sequence.
    bool pending() const { return !pending_.empty(); }
    /// Nothing more is coming: a lone ESC becomes Esc (27), ESC O becomes
    /// Alt+O, any other unfinished sequence is dropped.
    void flush(std::vector<int>& keys);

private:
    void feed_byte(unsigned char b, std::vector<int>& keys);
    void finish_sequence(std::vector<int>& keys);
    void emit_char(unsigned char b, std::vector<int>& keys);

    std::vector<KeySequence> terminal_keys_;
    std::string pending_;       // an unfinished ESC sequence or UTF-8 character
    bool discarding_ = false;   // inside an over-long CSI sequence, up to its final byte
    std::size_t utf8_length_ = 0;
};

/// The PC code of one complete escape sequence (ESC included) in the built-in
/// forms, or 0 when it names no key the PC has.
int decode_escape_sequence(std::string_view sequence);

/// The Alt+key code of a letter or digit (Alt+A 286, Alt+1 376), or 0.
int alt_key_code(unsigned char c);

}   // namespace nimbrel
