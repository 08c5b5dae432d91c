// GapPuts on arbitrary bytes, fed in pieces whose sizes come from the input:
// the screen stays valid after every piece, and the pieces give the same
// screen and state as one call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/screen.h"
#include "fuzz/fuzz_checks.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Two bytes set the scene: the start row (line mode kept when 0) and the
    // seed of the piece sizes.
    const int start_row = data[0] % 26;
    std::uint32_t seed = data[1] | 1u;
    const std::string_view text{reinterpret_cast<const char*>(data + 2), size - 2};

    Screen whole_screen, piece_screen;
    if (start_row != 0) {
        whole_screen.set_cursor(start_row, 1);
        piece_screen.set_cursor(start_row, 1);
    }
    AnsiRenderer whole{whole_screen}, pieces{piece_screen};
    whole.feed(text);
    fuzz::check_screen(whole_screen);
    fuzz::check_renderer(whole, whole_screen);

    for (std::size_t i = 0; i < text.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = 1 + (seed >> 16) % 50;
        pieces.feed(text.substr(i, n));
        i += n;
        fuzz::check_screen(piece_screen);
        fuzz::check_renderer(pieces, piece_screen);
    }
    fuzz::check(piece_screen.grid() == whole_screen.grid(), "pieces draw the same screen");
    fuzz::check(piece_screen.attr() == whole_screen.attr(), "pieces leave the same attribute");
    fuzz::check(pieces.foreground() == whole.foreground() && pieces.background() == whole.background(),
                "pieces leave the same colours");
    fuzz::check(pieces.in_sequence() == whole.in_sequence(), "pieces leave the same sequence state");
    fuzz::check(piece_screen.take_line_output() == whole_screen.take_line_output(), "pieces give the same line output");
    const std::string dump = whole_screen.dump();
    std::size_t lines = 0;
    for (char c : dump) lines += c == '\n';
    fuzz::check(lines == 52, "a dump has 52 lines");
    return 0;
}
