#include "sim/last_good.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/ascii.h"

namespace nimbrel::sim {
namespace {

std::string failure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}   // namespace

std::string last_good_path(const std::string& dir, std::string_view code) {
    if (dir.empty() || code.empty()) return {};
    std::string name;
    for (char c : code) {
        if (!ascii::is_alnum(c)) return {};
        name += ascii::to_upper(c);
    }
    return dir + "/" + name + ".TXT";
}

std::optional<std::string> read_last_good(const std::string& dir, std::string_view code) {
    const std::string path = last_good_path(dir, code);
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

std::string write_last_good(const std::string& dir, std::string_view code, std::string_view text) {
    const std::string path = last_good_path(dir, code);
    if (path.empty()) return "no folder for the last good copies";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return dir + ": " + ec.message();
    const std::string temp = path + ".new" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failure(temp, errno);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return failure(temp, err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        const int err = synced != 0 ? synced : closed;
        ::unlink(temp.c_str());
        return failure(temp, err);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure(path, err);
    }
    return {};
}

}   // namespace nimbrel::sim
