#pragma once
/// DOS file services on Linux: path resolution, text files and the file
/// existence test.
///
/// Paths: "\" and "/" both separate components; a drive letter "X:" maps to
/// the directory in the environment variable NIMBREL_DRIVE_X, or to "/" when
/// it is unset; each component is matched exactly first and otherwise without
/// regard to case, so "C:\BBS\X.INI" finds /srv/bbs/x.ini with
/// NIMBREL_DRIVE_C=/srv. A file created where a case-insensitive match exists
/// reuses that file. Names are CP437 and are given to Linux as UTF-8.
/// "C:NAME" starts at the drive's directory as "C:\NAME" does; a path that
/// starts with a separator starts at "/", one without a drive or separator at
/// the current directory. Of several case-insensitive matches the first in
/// byte order is taken. A drive whose directory does not exist resolves as
/// written: its files do not exist, and opening one is "Path not found" (76).
///
/// Text lines end at CR LF, a lone LF or a lone CR; no other byte is special
/// (Ctrl-Z and NUL are data), and a final piece without a line end is a line.
/// A line is read in pieces of at most TextReader::kMaxLine (32 KiB) bytes: a
/// longer one continues as the next line, so no file holds a reader's memory
/// hostage (a line of exactly 32 KiB is still one line).
/// Lines the program writes end in CR LF. Failures raise RunError with the
/// code that names them.
///
/// Every file the program writes is opened without blocking and must be a
/// regular file: a FIFO, a device or a directory at its name is refused
/// ("Path/File access error", 75) before anything is written, so a FIFO left
/// at a bulletin's name cannot hang an unattended run.
///
/// Every call reaches the operating system through the FileSystem that the
/// DosPaths carries (the real one unless a test gives another).
///
/// The folders looked through for a name of another case are listed once
/// and kept (console/folder_listings.h), and the program's own creates,
/// renames and deletes through these services are written into the
/// listings; a folder another program changes is listed again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "console/file_system.h"
#include "console/folder_listings.h"
#include "console/reporter.h"
#include "console/short_copy.h"

namespace nimbrel {

class DosPaths {
public:
    /// Drive letters from the environment (NIMBREL_DRIVE_A to NIMBREL_DRIVE_Z);
    /// relative names from the process's current directory; the real files.
    DosPaths();
    /// Drive letters given (upper-case letter -> directory), for tests.
    explicit DosPaths(std::map<char, std::string> drives);
    /// Drive letters, the directory that relative names start at ("" is the
    /// process's current directory) and the file system to use, for tests.
    DosPaths(std::map<char, std::string> drives, std::string current_dir, FileSystem& files = RealFiles());

    /// The Linux path of an existing file or directory; when some component
    /// has no match, the path as far as it matched with the rest as written.
    std::string resolve(std::string_view dos_path) const;
    /// The file system every file service of these paths goes through.
    FileSystem& files() const { return *files_; }
    /// The folders' listings, shared by the copies of these paths.
    const std::shared_ptr<FolderListings>& listings() const { return listings_; }
    /// resolve() made absolute against the current directory and without
    /// "." and ".." parts: the path to show the sysop.
    std::string absolute(std::string_view dos_path) const;
    /// The directory relative names start at, as an absolute path.
    std::string current_folder() const;

private:
    std::map<char, std::string> drives_;
    std::string current_dir_;
    FileSystem* files_ = &RealFiles();
    std::shared_ptr<FolderListings> listings_ = std::make_shared<FolderListings>(*files_);
};

/// -1 when name (its first 79 characters, up to a NUL) is a regular file that
/// can be opened for reading, 0 on any failure; never prompts, never raises.
/// Directories, FIFOs and devices give 0 without being opened.
int FileExists(const DosPaths& paths, std::string_view name);
/// 1 when FileExists gives 0, else 0.
int FileMissing(const DosPaths& paths, std::string_view name);
/// True when anything is at the name: a file, a directory, a FIFO, a
/// symbolic link (dangling or not). Never raises.
bool EntryExists(const DosPaths& paths, std::string_view name);
/// What stands at the name when it is not a regular file: "a directory",
/// "a FIFO", "a device", "a socket"; empty when a regular file or nothing is
/// there, or when the name cannot be looked at. Never raises.
std::string OtherThanAFile(const DosPaths& paths, std::string_view name);
/// The existence test of a file the program reads only when it is there
/// (COLORS.DAT, KEYWORDS.TXT). True when a regular file is at the name,
/// readable or not, so that opening it raises why it cannot be read; also
/// when the name cannot be looked at for another reason than its absence (a
/// folder on the way that may not be searched), for the same reason. Anything
/// else at the name (a directory, a FIFO, a device) is no file: false, with a
/// line for the sysop naming it and what the run does instead. Never raises.
bool OptionalFileThere(const DosPaths& paths, Reporter& reporter, std::string_view name,
                       std::string_view instead);

/// Reads a text file line by line.
class TextReader {
public:
    /// The longest line read_line gives; the rest of a longer one comes next.
    static constexpr std::size_t kMaxLine = 32 * 1024;

    /// Opens for reading (shared: others may have the file open).
    TextReader(const DosPaths& paths, std::string_view name);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    /// The next line without its line end; false at the end of the file.
    bool read_line(std::string& line);
    /// The next line; past the end raises "Input past end of file" (62).
    std::string line();
    bool at_end();

    /// A line's place in the file: its first byte's offset and its length.
    struct Span {
        std::uint64_t at = 0;
        std::size_t size = 0;
    };
    /// The next line as read_line gives it, by its place, without a copy;
    /// false at the end of the file.
    bool next_span(Span& line);
    /// The bytes of a line that next_span gave, still in the buffer: the
    /// current line and those from the keep_from() mark on.
    std::string_view text_of(const Span& line) const {
        return {buffer_.get() + (line.at - base_), line.size};
    }
    /// The bytes from offset `at` on stay in the buffer (for text_of) until
    /// the mark moves on; the reader's memory then holds them besides a
    /// line and a chunk. Without a mark only the current line stays.
    void keep_from(std::uint64_t at) { keep_ = at; }

private:
    /// Reads the next chunk behind what is buffered; the bytes read (0 at
    /// the end). Keeps the bytes from the current line's start (hold_) and
    /// the keep_from() mark on, moved to the front of the buffer.
    std::size_t fill();
    FileSystem* files_;
    int fd_ = -1;
    std::string name_;
    std::unique_ptr<char[]> buffer_;   // read ahead: [pos_, end_) not yet taken
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t hold_ = 0;                     // the start of the line being read, kept by fill()
    std::uint64_t base_ = 0;                   // the file offset of buffer_[0]
    std::uint64_t keep_ = ~std::uint64_t{0};   // keep_from(); none: past every offset
    bool eof_ = false;
};

/// Writes a regular file (created anew, appended to, or created where no
/// entry of its name may exist).
///
/// Replace writes under a temporary name in the folder of the file it
/// replaces (".NAME.<pid>.<n>.tmp", created exclusively, with the old file's
/// permissions and owner as far as this user may) and renames it over the old
/// file once everything is written and on the disk: a reader sees the old
/// file or the new one, never a part. When the name is a symbolic link, the
/// file it points to is replaced and the link stays. A writer dropped without
/// put_in_place() removes its temporary file and leaves the old file as it was.
class TextWriter {
public:
    enum class Mode {
        Create,      // an existing file is emptied
        Append,      // writes go to the end, whoever else appends
        CreateNew,   // fails when anything is at the name (a file, a symlink, a FIFO)
        Replace,     // written beside the old file, renamed over it by close()
    };
    TextWriter(const DosPaths& paths, std::string_view name, Mode mode = Mode::Create);
    /// Opens an exact Linux path (no DOS resolution).
    TextWriter(std::string linux_path, Mode mode, FileSystem& files = RealFiles());
    ~TextWriter();   // closes, ignoring errors: call close() to see them
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void write(std::string_view bytes) {
        // The common case, a short piece that leaves the buffer below its
        // flush mark, is a copy and nothing else.
        if (used_ + bytes.size() < kFlushAt && used_ + bytes.size() <= buffer_.size() && fd_ >= 0) {
            CopyShort(buffer_.data() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
            return;
        }
        append_slowly(bytes);
    }
    /// bytes and CR LF.
    void write_line(std::string_view bytes) {
        if (used_ + bytes.size() + 2 < kFlushAt && used_ + bytes.size() + 2 <= buffer_.size() && fd_ >= 0) {
            char* at = buffer_.data() + used_;
            CopyShort(at, bytes.data(), bytes.size());
            at[bytes.size()] = '\r';
            at[bytes.size() + 1] = '\n';
            used_ += bytes.size() + 2;
            return;
        }
        write_line_slowly(bytes);
    }
    /// Flushes and closes (and, for Replace, puts the file in place); raises
    /// on a failed write (a full disk is 61).
    void close();
    /// close() in two steps, so that several files can be written out before
    /// any of them replaces its old one: finish() writes everything out (for
    /// Replace, to the disk) and closes; put_in_place() then renames a Replace
    /// file over the old one (nothing for the other modes).
    void finish();
    void put_in_place();
    /// Flushes to the disk (fsync) before close, for a replace-by-rename.
    void sync();
    /// Gives the file the permission bits and the owner of the file at
    /// linux_path, as far as the system lets this user; nothing when that
    /// file is missing. For a file that will be renamed over that one.
    void take_mode_and_owner_of(const std::string& linux_path);
    /// The last `count` bytes written to the file before it was opened (fewer
    /// when it is shorter), for an append that must know how the file ends.
    std::string tail(std::size_t count);
    /// The file written (for Replace, the file that is replaced).
    const std::string& path() const { return path_; }

private:
    void open(Mode mode);
    void open_temporary();
    void discard_temporary();
    /// The buffer is written out once it holds this much.
    static constexpr std::size_t kFlushAt = 64 * 1024;
    void flush();
    void append_slowly(std::string_view bytes);
    void write_line_slowly(std::string_view bytes);
    FileSystem* files_;
    std::shared_ptr<FolderListings> listings_;   // none for an exact Linux path
    int fd_ = -1;
    std::string path_;
    std::string temp_;     // Replace: the file being written until put_in_place()
    std::string buffer_;   // bytes [0, used_) not yet written; grown on first use
    std::size_t used_ = 0;
};

/// Deletes a file; raises when it cannot.
void DeleteFile(const DosPaths& paths, std::string_view name);
/// Creates the folder name (mode 0755 less the umask) unless a folder is
/// there already; its parent must exist. Raises when it cannot, and when
/// something other than a folder is at the name (75).
void MakeDirectory(const DosPaths& paths, std::string_view name);
/// Renames a file; raises when it cannot (an existing target is replaced).
void RenameFile(const DosPaths& paths, std::string_view from, std::string_view to);
/// The Linux path a new file of this DOS name would get (existing
/// case-insensitive match reused).
std::string PathForNewFile(const DosPaths& paths, std::string_view name);

}   // namespace nimbrel
