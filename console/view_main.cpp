// nimbrel-view: shows an .ANS or .ASC bulletin in a UTF-8 terminal the way a
// caller's ANSI terminal shows it, or (--dump) renders it through GapPuts onto
// a fresh 80 x 25 screen and prints the screen dump.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/fd_io.h"
#include "console/screen.h"
#include "console/terminal_view.h"

namespace {

using nimbrel::write_all;

constexpr std::string_view kUsage =
    "usage: nimbrel-view FILE         show an .ANS or .ASC bulletin in this terminal\n"
    "       nimbrel-view --dump FILE  render FILE onto an 80 x 25 screen and print its dump\n";

void complain(const std::string& path, int error) {
    std::string line = "nimbrel-view: cannot read " + path + ": " + std::strerror(error) + "\n";
    write_all(STDERR_FILENO, line);
}

/// A file's bytes: mapped whole when it is a regular file, else read in
/// one buffer (a pipe, a device). Throws nothing; ok() false with errno set.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            close_keeping_errno(fd);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return;
        }
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                             MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (m != MAP_FAILED) {
                map_ = m;
                size_ = static_cast<std::size_t>(st.st_size);
                ::close(fd);
                ok_ = true;
                return;
            }
        }
        for (;;) {   // not mappable: read it
            if (buffer_.size() == buffer_.capacity()) buffer_.reserve(buffer_.capacity() * 2 + 65536);
            const std::size_t have = buffer_.size();
            buffer_.resize(buffer_.capacity());
            const ssize_t n = ::read(fd, buffer_.data() + have, buffer_.size() - have);
            buffer_.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n > 0) continue;
            if (n == 0) break;
            if (errno == EINTR) continue;
            close_keeping_errno(fd);
            return;
        }
        ::close(fd);
        ok_ = true;
    }
    ~FileBytes() {
        if (map_) ::munmap(map_, size_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool ok() const { return ok_; }
    std::string_view bytes() const {
        return map_ ? std::string_view{static_cast<const char*>(map_), size_} : std::string_view{buffer_};
    }

private:
    static void close_keeping_errno(int fd) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::string buffer_;
    bool ok_ = false;
};

int dump(const std::string& path) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    nimbrel::Screen screen;
    screen.set_line_output(false);   // nobody reads it: only the cells are dumped
    nimbrel::AnsiRenderer renderer{screen};
    renderer.feed(file.bytes());
    return write_all(STDOUT_FILENO, screen.dump()) ? 0 : 1;
}

int view(const std::string& path) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    return write_all(STDOUT_FILENO, nimbrel::ForTerminal(file.bytes())) ? 0 : 1;
}

}   // namespace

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
