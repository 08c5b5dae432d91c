/*
 * Keeps the last good copy of each product as a text file with a ".META" file of key=value lines
 * beside it, and reads the pair back. last_good_name() turns a code into the file name that the
 * other functions take. A write removes the old metadata, replaces the text, then writes the new
 * metadata, so a stop part-way leaves a text without metadata, not one with another text's.
 * Writers return an error text, empty on success; the reader notes files it cannot use in
 * `ignored` and goes on without them.
 */
#include "sim/last_good.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "console/ascii.h"

namespace nimbrel::sim {
namespace {

// Larger files there are no copies of ours: a product is at most 16 MB.
constexpr std::size_t kLargestText = std::size_t{32} << 20;
constexpr std::size_t kLargestMeta = std::size_t{64} << 10;

std::string failure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

/// The process's umask, read where reading it changes nothing
/// (/proc/self/status), since umask() itself would race with other threads.
mode_t process_umask() {
    static mode_t mask = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Umask:"))
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        return static_cast<mode_t>(022);
    }();
    return mask;
}

// Asked only once a regular file has been ruled out.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

/// The whole of a regular file at path, read without following a link and
/// without blocking; nothing when there is none (ENOENT) or when it is
/// something else, which ignored then names.
std::optional<std::string> read_regular(const std::string& path, std::size_t largest, long long* modified,
                                        std::vector<std::string>& ignored) {
    // O_NOFOLLOW makes a link in the last part of the path fail with ELOOP. O_NONBLOCK lets the
    // open of a FIFO without a writer return, so that the type check below can turn it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP)
            ignored.push_back(path + " is a symbolic link: ignored");
        else if (errno != ENOENT && errno != ENOTDIR)
            ignored.push_back(failure(path, errno) + ": ignored");
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> text;
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        ignored.push_back(failure(path, errno) + ": ignored");
    } else if (!S_ISREG(st.st_mode)) {
        ignored.push_back(path + " is " + kind_of(st.st_mode) + ", not a copy: ignored");
    } else if (static_cast<std::size_t>(st.st_size) > largest) {
        ignored.push_back(path + " is larger than any copy: ignored");
    } else {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        for (;;) {
            // Room is added whenever the buffer is full, because only a read of 0 bytes shows the
            // end. A 100-byte file fills 100, grows to 4196, reads 0 and is cut back to 100. An
            // empty file gives an empty text, not nothing.
            if (got == bytes.size()) bytes.resize(got + 4096);   // grown since the fstat
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ignored.push_back(failure(path, errno) + ": ignored");
                break;
            }
            if (n == 0) {
                bytes.resize(got);
                text = std::move(bytes);
                break;
            }
            got += static_cast<std::size_t>(n);
            // The size check above saw only the size at the fstat; this holds a file that is still
            // growing to the limit.
            if (got > largest) {
                ignored.push_back(path + " is larger than any copy: ignored");
                break;
            }
        }
        // Also set for a file that was ignored, so it means something only when a text is
        // returned.
        if (modified) *modified = static_cast<long long>(st.st_mtim.tv_sec);
    }
    ::close(fd);
    return text;
}

/// Writes bytes to path whole, through a temporary file beside it.
std::string write_whole(const std::string& path, std::string_view bytes) {
    // Beside the target, so the rename stays within one file system and swaps the file in one
    // step: a reader sees the old bytes or the new ones, not a mixture.
    std::string temp = path + ".XXXXXX";
    // mkostemp opens with O_CREAT | O_EXCL: never an existing file or a link.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failure(path, errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int err = 0;
    while (left > 0 && err == 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, hence the loop. One that takes none counts as
        // an I/O error, or the loop would not end.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkostemp creates the file with mode 0600. This gives it the mode of an ordinary new file:
    // 0644 with a umask of 022.
    if (err == 0 && ::fchmod(fd, 0666 & ~process_umask()) != 0) err = errno;
    // The bytes are forced to disk before the rename, so that a crash cannot leave the final name
    // on a file whose content was not yet stored.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // Closed whatever happened before, but the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    // The file at path is still the earlier one here; only the temporary file has to go.
    if (err != 0) {
        ::unlink(temp.c_str());
        return failure(path, err);
    }
    return {};
}

std::string made_folder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec ? dir + ": " + ec.message() : std::string{};
}

/// A header's text as the metadata may hold it: one line of printable ASCII.
std::string one_line(std::string_view text) {
    // One unfit character empties the whole text. A line feed let through would start a metadata
    // line of its own. Bytes above 127 fail one of the two tests whether char is signed or not.
    for (char c : text)
        if (c < ' ' || c > '~') return {};
    return std::string{text};
}

template <typename T>
bool number(std::string_view text, T& value) {
    // The whole text must be the number: "12x", " 12", an empty text and a value too large for T
    // are all refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}   // namespace

// Empty texts and zero numbers are left out, except fetched, which is always written. Blocks keep
// their order, one line each: until 1700000000 with 12 lines becomes "alert=1700000000 12".
std::string meta_text(const CopyMeta& m) {
    std::string out;
    if (!m.id.empty()) out += "id=" + one_line(m.id) + "\n";
    if (!m.issued.empty()) out += "issued=" + one_line(m.issued) + "\n";
    if (!m.last_modified.empty()) out += "last-modified=" + one_line(m.last_modified) + "\n";
    out += "fetched=" + std::to_string(m.fetched) + "\n";
    if (m.fresh_until != 0) out += "fresh-until=" + std::to_string(m.fresh_until) + "\n";
    if (m.head_lines != 0) out += "head=" + std::to_string(m.head_lines) + "\n";
    for (const auto& b : m.blocks)
        out += "alert=" + std::to_string(b.until) + " " + std::to_string(b.lines) + "\n";
    return out;
}

// A line without '=' (a blank one too) or with a bad number makes the whole text invalid, while an
// unknown key is passed over. A repeated key takes its last value, but each alert line adds a
// block.
std::optional<CopyMeta> read_meta_text(std::string_view text) {
    CopyMeta m;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // Split at the first '=', so a value may hold more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        bool ok = true;
        if (key == "id")
            m.id = value;
        else if (key == "issued")
            m.issued = value;
        else if (key == "last-modified")
            m.last_modified = value;
        else if (key == "fetched")
            ok = number(value, m.fetched);
        else if (key == "fresh-until")
            ok = number(value, m.fresh_until);
        else if (key == "head")
            ok = number(value, m.head_lines);
        else if (key == "alert") {
            // The block is added even when its numbers are bad; the check after the chain then
            // discards all of m.
            const auto blank = value.find(' ');
            nws::AlertsText::Block b{};
            ok = blank != std::string_view::npos && number(value.substr(0, blank), b.until) &&
                 number(value.substr(blank + 1), b.lines);
            m.blocks.push_back(b);
        }
        if (!ok) return std::nullopt;
    }
    return m;
}

// Areas IL and WI give "ALERTS-IL-WI"; a product gives its type and location joined. A code that
// cannot be split gives an empty name, for which last_good_path() returns no path.
std::string last_good_name(std::string_view code) {
    if (nws::is_alerts_code(code)) {
        auto alerts = nws::split_alerts_code(code);
        if (!alerts) return {};
        std::string name = "ALERTS";
        for (const std::string& a : alerts->areas) name += "-" + a;
        return name;
    }
    auto product = nws::split_code(code);
    return product ? product->type + product->location : std::string{};
}

std::string last_good_path(const std::string& dir, std::string_view name, std::string_view ext) {
    if (dir.empty() || name.empty()) return {};
    return dir + "/" + std::string{name} + std::string{ext};
}

// The text decides: without it the metadata is not looked at, and with missing or unreadable
// metadata the text is still returned, with meta empty. stored_at is the text file's modification
// time.
StoredCopy read_last_good(const std::string& dir, std::string_view name) {
    StoredCopy copy;
    const std::string path = last_good_path(dir, name);
    if (path.empty()) return copy;
    copy.text = read_regular(path, kLargestText, &copy.stored_at, copy.ignored);
    if (!copy.text) return copy;
    const std::string meta_path = last_good_path(dir, name, ".META");
    if (auto meta = read_regular(meta_path, kLargestMeta, nullptr, copy.ignored)) {
        copy.meta = read_meta_text(*meta);
        if (!copy.meta) copy.ignored.push_back(meta_path + " is not the metadata of a copy: ignored");
    }
    return copy;
}

std::string write_last_good(const std::string& dir, std::string_view name, std::string_view text,
                            const CopyMeta& meta) {
    // If writing the text fails after the unlink, the earlier text stays but has lost its
    // metadata.
    const std::string path = last_good_path(dir, name);
    if (path.empty()) return "no folder for the last good copies";
    if (std::string error = made_folder(dir); !error.empty()) return error;
    const std::string meta_path = last_good_path(dir, name, ".META");
    // Something other than a file there (a folder) is no metadata anyway.
    if (::unlink(meta_path.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
        return failure(meta_path, errno);
    if (std::string error = write_whole(path, text); !error.empty()) return error;
    return write_whole(meta_path, meta_text(meta));
}

// Leaves the text file alone, so the stored_at read back later still tells when the text itself
// was written.
std::string write_meta(const std::string& dir, std::string_view name, const CopyMeta& meta) {
    const std::string meta_path = last_good_path(dir, name, ".META");
    if (meta_path.empty()) return "no folder for the last good copies";
    return write_whole(meta_path, meta_text(meta));
}

}   // namespace nimbrel::sim
