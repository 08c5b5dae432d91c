// nimbrel-view: shows an .ANS or .ASC bulletin in a UTF-8 terminal the way a
// caller's ANSI terminal shows it, or (--dump) renders it through GapPuts onto
// a fresh 80 x 25 screen and prints the screen dump.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace {

constexpr std::string_view kUsage =
    "usage: nimbrel-view FILE         show an .ANS or .ASC bulletin in this terminal\n"
    "       nimbrel-view --dump FILE  render FILE onto an 80 x 25 screen and print its dump\n";

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

void complain(const std::string& path, int error) {
    std::string line = "nimbrel-view: cannot read " + path + ": " + std::strerror(error) + "\n";
    write_all(STDERR_FILENO, line);
}

/// The whole file in one buffer (one read for a regular file); false with
/// errno set on failure.
bool read_whole(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    out.resize(want + 1);     // one spare byte shows the end without a second call
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2 + 65536);
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    ::close(fd);
    out.resize(have);
    return true;
}

int dump(const std::string& path) {
    std::string bytes;
    if (!read_whole(path, bytes)) {
        complain(path, errno);
        return 1;
    }
    nimbrel::Screen screen;
    nimbrel::AnsiRenderer renderer{screen};
    renderer.feed(bytes);
    return write_all(STDOUT_FILENO, screen.dump()) ? 0 : 1;
}

// The terminal's clear: erase everything, cursor home (a board's clear codes
// home the cursor, a terminal's ESC[2J alone does not).
constexpr std::string_view kClear = "\x1b[2J\x1b[H";

/// The bytes as a caller's ANSI terminal shows them: sequences and the line
/// controls pass, the board's clear codes and form feed clear, other bytes
/// become their CP437 glyphs in UTF-8. The file ends at a Ctrl-Z (26), as
/// board software ends a display file (a SAUCE record may follow it).
std::string for_terminal(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 2 + 16);
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        if (b == '@' && in.compare(i, 4, "@CLS") == 0) {
            out += kClear;
            i += in.compare(i, 5, "@CLS@") == 0 ? 5 : 4;
            continue;
        }
        if (b == 27 && in.compare(i, 4, "\x1b[2J") == 0) {
            out += kClear;
            i += 4;
            continue;
        }
        ++i;
        switch (b) {
        case 26: i = in.size(); break;                 // end of the displayed file
        case 12: out += kClear; break;                 // form feed
        case 7: break;                                 // no bell from a viewer
        case 8: case 9: case 10: case 13: case 27: out += static_cast<char>(b); break;
        default:
            if (b >= 32 && b < 127) out += static_cast<char>(b);
            else nimbrel::cp437::append_glyph(out, b);
            break;
        }
    }
    out += "\x1b[0m";                                   // leave the terminal's colours as found
    return out;
}

int view(const std::string& path) {
    std::string bytes;
    if (!read_whole(path, bytes)) {
        complain(path, errno);
        return 1;
    }
    return write_all(STDOUT_FILENO, for_terminal(bytes)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view{argv[1]} == "--help") {
        write_all(STDOUT_FILENO, kUsage);
        return 0;
    }
    if (argc == 3 && std::string_view{argv[1]} == "--dump") return dump(argv[2]);
    if (argc == 2 && argv[1][0] != '-') return view(argv[1]);
    write_all(STDERR_FILENO, kUsage);
    return 2;
}
