/*
 * Sends the screen's line output to a descriptor as UTF-8 text.
 */
#include "console/headless.h"

#include <unistd.h>

#include "console/cp437.h"
#include "console/fd_io.h"
#include "console/screen.h"

namespace nimbrel {

std::string line_text_to_utf8(std::string_view text) {
    std::string out;
    // A first guess of half as much again, 120 bytes for 80; longer output just makes the string
    // grow.
    out.reserve(text.size() + text.size() / 2);
    // Unsigned, so bytes from 128 up do not turn negative.
    for (unsigned char b : text) {
        if (b == '\r' || b == '\n' || b == '\a')
            out += static_cast<char>(b);
        else
            cp437::append_glyph(out, b);
    }
    return out;
}

void HeadlessDisplay::present(Screen& screen) {
    std::string text = screen.take_line_output();
    screen.take_bells();
    if (!text.empty()) write_all(out_fd_, line_text_to_utf8(text));
}

}   // namespace nimbrel
