#include "console/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/ascii.h"
#include "console/cp437.h"
#include "console/errors.h"
#include "console/scan.h"

namespace nimbrel {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string{name};
    if (dir.back() == '/') return dir + std::string{name};
    return dir + "/" + std::string{name};
}

bool entry_exists(FileSystem& files, const std::string& path) {
    struct stat st {};
    return files.lstat(path, &st) == 0;
}

/// True when the directory that would hold path does not exist, so that a
/// missing file there is "Path not found" rather than "File not found".
bool directory_missing(FileSystem& files, const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;   // the current directory
    std::string dir = slash == 0 ? std::string{"/"} : path.substr(0, slash);
    struct stat st {};
    return files.stat(dir, &st) != 0 || !S_ISDIR(st.st_mode);
}

/// What a file that is not a regular one is, for the sysop's line.
std::string_view kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

/// The text a failure names: the DOS name, and the Linux path it stands for.
std::string describe(std::string_view dos_name, const std::string& linux_path) {
    std::string out{dos_name};
    std::string linux_cp437 = cp437::from_utf8(linux_path);
    if (linux_cp437 != dos_name) out += " (" + linux_cp437 + ")";
    return out;
}

[[noreturn]] void fail(FileSystem& files, int err, std::string_view what, std::string_view dos_name,
                       const std::string& path) {
    throw_errno(err, std::string{what} + " " + describe(dos_name, path), directory_missing(files, path));
}

/// A file to write that is not a regular file: refused, nothing written.
[[noreturn]] void not_regular(std::string_view dos_name, const std::string& path, std::string_view kind) {
    throw RunError{ErrorCode::PathFileAccessError,
                   "cannot write " + describe(dos_name, path) + ": " + std::string{kind} + ", not a file"};
}

/// The Linux path of a DOS name, for the routines that raise: a NUL inside a
/// name cannot reach Linux and makes it a bad file name.
std::string checked_path(const DosPaths& paths, std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        throw RunError{ErrorCode::BadFileName,
                       "bad file name " + std::string{name.substr(0, name.find('\0'))}};
    return paths.resolve(name);
}

/// The file a path stands for once its symbolic links are followed (up to
/// 40 of them, as the kernel does); the path itself when it is no link. A
/// link to a missing file gives the missing file's path. (Links are read
/// with the system's call: reading one is no fault a test needs to make.)
std::string FinalTarget(FileSystem& files, std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (files.lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const std::size_t slash = path.find_last_of('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return path;
}

}   // namespace

// ---- paths -------------------------------------------------------------------

DosPaths::DosPaths() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string var = std::string{"NIMBREL_DRIVE_"} + letter;
        if (const char* dir = std::getenv(var.c_str()); dir && *dir) drives_[letter] = dir;
    }
}

DosPaths::DosPaths(std::map<char, std::string> drives) : drives_{std::move(drives)} {}

DosPaths::DosPaths(std::map<char, std::string> drives, std::string current_dir, FileSystem& files)
    : drives_{std::move(drives)}, current_dir_{std::move(current_dir)}, files_{&files} {}

std::string DosPaths::absolute(std::string_view dos_path) const {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(resolve(dos_path), ec);
    if (ec) return resolve(dos_path);
    return p.lexically_normal().string();
}

std::string DosPaths::current_folder() const {
    std::error_code ec;
    std::filesystem::path p = current_dir_.empty() ? std::filesystem::current_path(ec)
                                                   : std::filesystem::absolute(current_dir_, ec);
    if (ec) return current_dir_.empty() ? std::string{"."} : current_dir_;
    return p.lexically_normal().string();
}

std::string DosPaths::resolve(std::string_view dos_path) const {
    // Names are CP437; Linux names are UTF-8. Separators and letters are ASCII
    // in both, so the conversion can come first.
    const std::string path = cp437::to_utf8_text(dos_path);
    std::string_view rest = path;

    // Where the path starts: a drive's directory, the root, or the current
    // directory (empty for the process's own, so relative paths stay relative).
    std::string out = current_dir_;
    if (rest.size() >= 2 && rest[1] == ':' && ascii::is_letter(rest[0])) {
        auto drive = drives_.find(ascii::to_upper(rest[0]));
        out = drive == drives_.end() ? std::string{"/"} : drive->second;
        rest.remove_prefix(2);   // "C:X" and "C:\X" both start at the drive's directory
    } else if (!rest.empty() && is_separator(rest[0])) {
        out = "/";
    } else if (rest.empty()) {
        out.clear();
    }
    const bool trailing_separator = !rest.empty() && is_separator(rest.back());

    bool matching = true;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view component = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (component.empty()) continue;

        if (matching) {
            std::string exact = join(out, component);
            if (entry_exists(*files_, exact)) {
                out = std::move(exact);
                continue;
            }
            // Of several others, the first in byte order, so the choice does
            // not depend on the order the directory lists them in.
            if (std::string other = listings_->find_ignoring_case(out, component); !other.empty()) {
                out = join(out, other);
                continue;
            }
            matching = false;   // nothing below a missing component can exist
        }
        out = join(out, component);
    }
    if (trailing_separator && !out.empty() && out.back() != '/') out += '/';
    return out;
}

// ---- existence -----------------------------------------------------------------

int FileExists(const DosPaths& paths, std::string_view name) {
    try {
        if (name.empty()) return 0;
        name = name.substr(0, 79);
        name = name.substr(0, name.find('\0'));
        if (name.empty()) return 0;
        const std::string path = paths.resolve(name);
        FileSystem& files = paths.files();
        // Only a regular file counts. Checking before opening keeps the test
        // free of side effects (a FIFO would block, a serial device would
        // raise its modem lines).
        struct stat st {};
        if (files.stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        const int fd = files.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
        if (fd < 0) return 0;
        files.close(fd);
        return -1;
    } catch (...) {
        return 0;   // the test never reports anything
    }
}

int FileMissing(const DosPaths& paths, std::string_view name) { return FileExists(paths, name) == 0 ? 1 : 0; }

bool EntryExists(const DosPaths& paths, std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    try {
        return entry_exists(paths.files(), paths.resolve(name));
    } catch (...) {
        return false;
    }
}

namespace {
/// stat() of a DOS name: 0 and st, or the errno (ENOENT for a name that
/// cannot reach Linux).
int stat_of(const DosPaths& paths, std::string_view name, struct stat& st) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return ENOENT;
    try {
        return paths.files().stat(paths.resolve(name), &st) == 0 ? 0 : errno;
    } catch (...) {
        return ENOENT;
    }
}
}   // namespace

std::string OtherThanAFile(const DosPaths& paths, std::string_view name) {
    struct stat st {};
    if (stat_of(paths, name, st) != 0 || S_ISREG(st.st_mode)) return {};
    return std::string{kind_of(st.st_mode)};
}

bool OptionalFileThere(const DosPaths& paths, Reporter& reporter, std::string_view name,
                       std::string_view instead) {
    struct stat st {};
    if (const int err = stat_of(paths, name, st); err != 0) return err != ENOENT && err != ENOTDIR;
    if (S_ISREG(st.st_mode)) return true;
    reporter.report(paths.absolute(name) + " is " + std::string{kind_of(st.st_mode)} +
                    ", not a file: " + std::string{instead});
    return false;
}

// ---- reading -------------------------------------------------------------------

TextReader::TextReader(const DosPaths& paths, std::string_view name) : files_{&paths.files()}, name_{name} {
    const std::string path = checked_path(paths, name);
    int fd;
    do fd = files_->open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(*files_, errno, "cannot open", name, path);
    struct stat st {};
    if (files_->fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        files_->close(fd);
        fail(*files_, EISDIR, "cannot read", name, path);
    }
    fd_ = fd;
}

TextReader::~TextReader() {
    if (fd_ >= 0) files_->close(fd_);
}

std::size_t TextReader::fill() {
    if (eof_) return 0;
    // What is still wanted moves to the front, so the buffer holds at most
    // that and one chunk; nothing is zero-filled before the read.
    std::size_t keep = std::min(pos_, hold_);
    if (keep_ >= base_) keep = static_cast<std::size_t>(std::min<std::uint64_t>(keep, keep_ - base_));
    const std::size_t left = end_ - keep;
    if (keep != 0 && left != 0) std::memmove(buffer_.get(), buffer_.get() + keep, left);
    base_ += keep;
    pos_ -= keep;
    hold_ -= std::min(hold_, keep);
    end_ = left;
    if (capacity_ < end_ + kChunk) {
        auto bigger = std::make_unique_for_overwrite<char[]>(end_ + kChunk);
        if (end_ != 0) std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = end_ + kChunk;
    }
    ssize_t n;
    do n = files_->read(fd_, buffer_.get() + end_, kChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        throw_errno(err, "cannot read " + name_);
    }
    end_ += static_cast<std::size_t>(n);
    if (n == 0) eof_ = true;
    return static_cast<std::size_t>(n);
}

bool TextReader::next_span(Span& line) {
    // The line is [hold_, scanned) of the buffer; fill() keeps it and moves
    // it, so both are taken as offsets from the line's start.
    hold_ = pos_;
    std::size_t scanned = 0;
    for (;;) {
        // At most a piece's worth: the rest of a longer line is the next line.
        const char* from = buffer_.get() + hold_;
        const std::size_t limit = std::min(end_ - hold_, kMaxLine);
        scanned = static_cast<std::size_t>(scan::first_of<'\r', '\n'>(from + scanned, from + limit) - from);
        if (scanned < limit || scanned == kMaxLine) break;   // a line end, or a full piece
        const std::size_t before = end_ - hold_;
        if (fill() == 0) {
            if (before == 0) return false;   // nothing left
            break;                           // a final piece without a line end is a line too
        }
    }
    pos_ = hold_ + scanned;
    // A full piece ends here unless a line end follows at once, which then
    // ends it as it would a shorter line.
    if (pos_ == end_) fill();
    if (pos_ < end_ && (buffer_[pos_] == '\r' || buffer_[pos_] == '\n')) {
        const char ending = buffer_[pos_++];
        if (ending == '\r') {
            // CR LF is one line end; a lone CR is one as well.
            if (pos_ == end_) fill();
            if (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
        }
    }
    line = {base_ + hold_, scanned};
    hold_ = pos_;
    return true;
}

bool TextReader::read_line(std::string& line) {
    Span span;
    if (!next_span(span)) {
        line.clear();
        return false;
    }
    line.assign(text_of(span));
    return true;
}

std::string TextReader::line() {
    std::string out;
    if (!read_line(out)) throw RunError{ErrorCode::InputPastEndOfFile, "input past end of " + name_};
    return out;
}

bool TextReader::at_end() { return pos_ >= end_ && fill() == 0; }

// ---- writing -------------------------------------------------------------------

TextWriter::TextWriter(const DosPaths& paths, std::string_view name, Mode mode)
    : files_{&paths.files()}, listings_{paths.listings()}, path_{PathForNewFile(paths, name)} {
    if (name.find('\0') != std::string_view::npos) checked_path(paths, name);   // raises
    open(mode);
}

TextWriter::TextWriter(std::string linux_path, Mode mode, FileSystem& files)
    : files_{&files}, path_{std::move(linux_path)} {
    open(mode);
}

void TextWriter::open(Mode mode) {
    if (mode == Mode::Replace) {
        open_temporary();
        return;
    }
    // Never blocks and never writes through anything but a regular file. What
    // is not one is refused before it is opened (a FIFO would wait for a
    // reader, a serial line would raise its modem lines); the open itself
    // does not wait, and the check after it catches one put there meanwhile,
    // before anything is emptied or written.
    const std::string dos_name = cp437::from_utf8(path_);
    struct stat st {};
    if (mode != Mode::CreateNew && files_->stat(path_, &st) == 0 && !S_ISREG(st.st_mode))
        not_regular(dos_name, path_, kind_of(st.st_mode));

    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (mode == Mode::Append) flags |= O_APPEND;
    if (mode == Mode::CreateNew) flags |= O_EXCL | O_NOFOLLOW;
    auto open_as = [this](int how) {
        int fd;
        do fd = files_->open(path_, how, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = -1;
    if (listings_) listings_->before_change(path_);
    // Append reads too where it may, so that tail() can see how the file ends.
    if (mode == Mode::Append) fd = open_as((flags & ~O_WRONLY) | O_RDWR);
    if (mode != Mode::Append || (fd < 0 && errno == EACCES)) fd = open_as(flags);
    if (fd < 0 && errno == ENXIO)
        not_regular(dos_name, path_, "a FIFO or a device");   // no reader, no driver
    if (fd < 0) fail(*files_, errno, "cannot create", dos_name, path_);

    if (files_->fstat(fd, &st) != 0) {
        const int err = errno;
        files_->close(fd);
        fail(*files_, err, "cannot create", dos_name, path_);
    }
    if (!S_ISREG(st.st_mode)) {
        files_->close(fd);
        not_regular(dos_name, path_, kind_of(st.st_mode));
    }
    if (mode == Mode::Create && st.st_size != 0 && files_->ftruncate(fd, 0) != 0) {
        const int err = errno;
        files_->close(fd);
        fail(*files_, err, "cannot create", dos_name, path_);
    }
    fd_ = fd;
    if (listings_) listings_->changed(path_, true);
}

void TextWriter::open_temporary() {
    path_ = FinalTarget(*files_, path_);
    const std::string dos_name = cp437::from_utf8(path_);
    struct stat st {};
    const bool replacing = files_->stat(path_, &st) == 0;
    if (replacing && !S_ISREG(st.st_mode)) not_regular(dos_name, path_, kind_of(st.st_mode));

    const std::size_t slash = path_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string{} : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    static unsigned serial = 0;
    if (listings_) listings_->before_change(path_);   // the temporary file's folder
    for (int attempt = 0;; ++attempt) {
        temp_ = dir + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".tmp";
        const int fd = files_->open(
            temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (fd >= 0) {
            fd_ = fd;
            if (listings_) listings_->changed(temp_, true);
            break;
        }
        const int err = errno;
        if ((err == EEXIST || err == EINTR) && attempt < 100) continue;   // a leftover of another run
        temp_.clear();
        fail(*files_, err, "cannot create", dos_name, path_);
    }
    // The new file takes the old one's place with its permissions and owner.
    if (replacing) take_mode_and_owner_of(path_);
}

void TextWriter::discard_temporary() {
    if (temp_.empty()) return;
    if (listings_) listings_->before_change(temp_);
    if (files_->unlink(temp_) == 0 && listings_) listings_->changed(temp_, false);
    temp_.clear();
}

TextWriter::~TextWriter() {
    if (fd_ >= 0 && temp_.empty()) {
        try {
            flush();
        } catch (...) {
            // close() is the way to learn of a failed write.
        }
    }
    if (fd_ >= 0) files_->close(fd_);
    discard_temporary();   // a replacement that was not completed leaves the old file
}

void TextWriter::flush() {
    std::size_t done = 0;
    while (done < used_) {
        ssize_t n = files_->write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            std::memmove(buffer_.data(), buffer_.data() + done, used_ - done);
            used_ -= done;
            fail(*files_, err, "cannot write", cp437::from_utf8(path_), path_);
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

void TextWriter::append_slowly(std::string_view bytes) {
    if (fd_ < 0)
        throw RunError{ErrorCode::BadFileNameOrNumber, "write to a closed file " + cp437::from_utf8(path_)};
    if (buffer_.size() < used_ + bytes.size()) buffer_.resize(std::max(used_ + bytes.size(), kFlushAt));
    if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    if (used_ >= kFlushAt) flush();
}

void TextWriter::write_line_slowly(std::string_view bytes) {
    append_slowly(bytes);
    append_slowly("\r\n");
}

void TextWriter::sync() {
    if (fd_ < 0) return;
    flush();
    if (files_->fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)   // some file systems cannot sync
        fail(*files_, errno, "cannot write", cp437::from_utf8(path_), path_);
}

void TextWriter::take_mode_and_owner_of(const std::string& linux_path) {
    struct stat st {};
    if (fd_ < 0 || files_->stat(linux_path, &st) != 0) return;
    // The owner first: a change of owner clears the set-id bits that the mode may hold.
    struct stat mine {};
    if (files_->fstat(fd_, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
        (void)files_->fchown(fd_, st.st_uid, st.st_gid);   // refused unless root, or a group of ours
    (void)files_->fchmod(fd_, st.st_mode & 07777);
}

std::string TextWriter::tail(std::size_t count) {
    std::string out;
    struct stat st {};
    if (fd_ < 0 || files_->fstat(fd_, &st) != 0) return out;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t take = std::min(count, size);
    out.resize(take);
    const ssize_t n = files_->pread(fd_, out.data(), take, static_cast<off_t>(size - take));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

void TextWriter::close() {
    finish();
    put_in_place();
}

void TextWriter::finish() {
    if (fd_ < 0) return;
    try {
        flush();
        if (!temp_.empty()) sync();
    } catch (...) {
        files_->close(fd_);
        fd_ = -1;
        used_ = 0;
        discard_temporary();
        throw;
    }
    const int fd = std::exchange(fd_, -1);
    if (files_->close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        discard_temporary();
        fail(*files_, err, "cannot write", cp437::from_utf8(path_), path_);
    }
}

void TextWriter::put_in_place() {
    if (temp_.empty() || fd_ >= 0) return;
    if (listings_) listings_->before_change(path_);
    if (files_->rename(temp_, path_) != 0) {
        const int err = errno;
        discard_temporary();
        fail(*files_, err, "cannot replace", cp437::from_utf8(path_), path_);
    }
    if (listings_) {
        listings_->changed(temp_, false);
        listings_->changed(path_, true);
    }
    temp_.clear();
}

// ---- other file services -----------------------------------------------------

void DeleteFile(const DosPaths& paths, std::string_view name) {
    const std::string path = checked_path(paths, name);
    FileSystem& files = paths.files();
    paths.listings()->before_change(path);
    if (files.unlink(path) != 0) fail(files, errno, "cannot delete", name, path);
    paths.listings()->changed(path, false);
}

void MakeDirectory(const DosPaths& paths, std::string_view name) {
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.remove_suffix(1);
    const std::string path = checked_path(paths, name);
    FileSystem& files = paths.files();
    paths.listings()->before_change(path);
    if (files.mkdir(path, 0755) == 0) {
        paths.listings()->changed(path, true);
        return;
    }
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && files.stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        throw RunError{ErrorCode::PathFileAccessError,
                       "cannot create folder " + describe(name, path) + ": a file of that name is there"};
    }
    fail(files, err, "cannot create folder", name, path);
}

void RenameFile(const DosPaths& paths, std::string_view from, std::string_view to) {
    const std::string source = checked_path(paths, from);
    if (to.find('\0') != std::string_view::npos) checked_path(paths, to);   // raises
    const std::string target = PathForNewFile(paths, to);
    FileSystem& files = paths.files();
    FolderListings& listings = *paths.listings();
    listings.before_change(source);
    listings.before_change(target);
    if (files.rename(source, target) == 0) {
        listings.changed(source, false);
        listings.changed(target, true);
        return;
    }
    const int err = errno;
    if (err == EXDEV)
        throw RunError{ErrorCode::RenameAcrossDisks, "cannot rename " + describe(from, source) + " to " +
                                                         describe(to, target) + ": on another file system"};
    // A missing source names the source; anything else the target.
    if (err == ENOENT && !entry_exists(files, source)) fail(files, err, "cannot rename", from, source);
    fail(files, err, "cannot rename to", to, target);
}

std::string PathForNewFile(const DosPaths& paths, std::string_view name) {
    // resolve() keeps a case-insensitive match of the last component, so a
    // file created under another case of an existing name reuses that file.
    return paths.resolve(name);
}

}   // namespace nimbrel
