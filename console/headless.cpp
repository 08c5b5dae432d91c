#include "console/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/cp437.h"
#include "console/screen.h"

namespace nimbrel {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, 1000);
            if (r == 0 || (r < 0 && errno != EINTR)) return false;   // stuck: give up
        } else {
            return false;
        }
    }
    return true;
}

std::string line_text_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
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
