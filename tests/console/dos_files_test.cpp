/*
 * Runs DOS-style file access against real files in a temporary directory that stands in for drive
 * C:. A DOS name first goes through DosPaths, which turns it into a Linux path by drive,
 * separators and letter case; the readers, writers and helper functions then work on that path.
 * Failures arrive as RunError codes, which the fixture turns into plain numbers so that they can
 * be compared. Errors that a real disk will not produce on demand are injected through a
 * FailingFiles object handed to DosPaths.
 */
#include "console/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::read_file;
using testing::write_file;

/// Drive C: is a fresh temporary directory holding a few mixed-case names.
class DosFiles : public ::testing::Test {
protected:
    // Each test gets its own tree, so it may delete or overwrite these files freely. The names are
    // in mixed case on purpose: an upper-case DOS name reaches them only through the case-blind
    // lookup.
    void SetUp() override {
        root = make_temp_dir("dos");
        fs::create_directories(root + "/Bbs/Sub");
        write_file(root + "/Bbs/Sub/x.ini", "ini");
        write_file(root + "/Bbs/Weather.Cmd", "cmd");
        write_file(root + "/caf\xc3\xa9.txt", "utf8");   // café.txt
        paths = DosPaths{{{'C', root}}};
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns the code of the RunError that the action throws, or 0 if it throws nothing. An
    // exception of another type is not caught here and fails the test.
    int code_of(auto&& action) {
        try {
            action();
        } catch (const RunError& e) {
            return e.code();
        }
        return 0;
    }

    std::string root;
    // The empty map is spelled out because a default-constructed DosPaths takes its drives from
    // the environment. SetUp replaces it once root is known.
    DosPaths paths{std::map<char, std::string>{}};
};

TEST_F(DosFiles, ResolvesDrivesSeparatorsAndCase) {
    // linux_path is what follows root in the result. "C:" alone therefore gives root without a
    // slash, while a trailing separator is kept, and ".." stays in the path instead of being
    // folded away.
    struct Case {
        std::string dos, linux_path;
    };
    const Case cases[] = {
        {"C:\\BBS\\SUB\\X.INI", "/Bbs/Sub/x.ini"},
        {"c:/bbs/sub/x.ini", "/Bbs/Sub/x.ini"},
        {"C:\\Bbs\\Sub\\x.ini", "/Bbs/Sub/x.ini"},
        {"C:\\BBS\\\\SUB/X.INI", "/Bbs/Sub/x.ini"},        // doubled and mixed separators
        {"C:BBS\\WEATHER.CMD", "/Bbs/Weather.Cmd"},         // no root: still the drive's directory
        {"C:\\BBS\\NEW.TXT", "/Bbs/NEW.TXT"},               // a missing name stays as written
        {"C:\\NOPE\\SUB\\X.INI", "/NOPE/SUB/X.INI"},        // and so does all below it
        {"C:\\BBS\\", "/Bbs/"},
        {"C:", ""},
        {"C:\\CAF\x82.TXT", "/caf\xc3\xa9.txt"},           // CP437 é is UTF-8 on Linux
        {"C:\\caf\x82.txt", "/caf\xc3\xa9.txt"},
        {"C:\\BBS\\SUB\\..\\WEATHER.CMD", "/Bbs/Sub/../Weather.Cmd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(paths.resolve(c.dos), root + c.linux_path);
    }
}

// Needs a file system that tells case apart, since the three names differ in nothing else. In byte
// order DATA.TXT comes first, because 'A' (0x41) is below 'a' (0x61).
TEST_F(DosFiles, ExactNameBeforeOtherCases) {
    write_file(root + "/Data.txt", "mixed");
    write_file(root + "/DATA.TXT", "upper");
    write_file(root + "/data.txt", "lower");
    EXPECT_EQ(paths.resolve("C:\\Data.txt"), root + "/Data.txt");
    EXPECT_EQ(paths.resolve("C:\\data.txt"), root + "/data.txt");
    // No exact match: the first of the others in byte order, whatever the directory's order.
    EXPECT_EQ(paths.resolve("C:\\DaTa.TxT"), root + "/DATA.TXT");
}

TEST_F(DosFiles, DriveFromTheEnvironmentOrTheRoot) {
    ::setenv("NIMBREL_DRIVE_C", root.c_str(), 1);
    // The variable is read during construction: it is unset again before resolve is called, and
    // the drive still works.
    DosPaths from_env;
    ::unsetenv("NIMBREL_DRIVE_C");
    EXPECT_EQ(from_env.resolve("C:\\BBS\\SUB\\X.INI"), root + "/Bbs/Sub/x.ini");

    // An unset drive is the root directory.
    std::string upper = root;
    // Upper-casing the whole temporary path means that every directory from / downwards has to be
    // matched without regard to case, not just the names below root.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string dos = "D:" + upper + "\\BBS\\WEATHER.CMD";
    for (char& ch : dos) if (ch == '/') ch = '\\';
    const DosPaths no_drives{std::map<char, std::string>{}};
    EXPECT_EQ(no_drives.resolve(dos), root + "/Bbs/Weather.Cmd");
    EXPECT_EQ(paths.resolve(root + "/Bbs/Weather.Cmd"), root + "/Bbs/Weather.Cmd");   // a Linux path
}

TEST_F(DosFiles, RelativePathsFromTheCurrentDirectory) {
    // The second argument is the directory that relative names start from. It has no effect on a
    // name that carries a drive.
    const DosPaths here{{{'C', root}}, root + "/Bbs"};
    EXPECT_EQ(here.resolve("SUB\\X.INI"), root + "/Bbs/Sub/x.ini");
    EXPECT_EQ(here.resolve("NEW.TXT"), root + "/Bbs/NEW.TXT");
    EXPECT_EQ(here.resolve("C:\\BBS\\WEATHER.CMD"), root + "/Bbs/Weather.Cmd");   // a drive is not relative
    EXPECT_EQ(FileExists(here, "weather.cmd"), -1);
    EXPECT_EQ(FileExists(paths, "weather.cmd"), 0);   // the process's own current directory
    // Without a directory of its own a relative name stays relative.
    EXPECT_EQ(paths.resolve("SUB\\X.INI"), "SUB/X.INI");
}

TEST_F(DosFiles, FileExistsNeverFails) {
    // The name that is one piece longer still finds this file, because it is cut back to 79
    // characters. So does the one with 77 n's: it makes 80 characters and loses its last.
    const std::string name76 = std::string(76, 'n');   // "C:\" and 76 characters: 79
    write_file(root + "/" + name76, "x");
    ::mkfifo((root + "/fifo").c_str(), 0600);
    struct Case {
        std::string name;
        int result;
    };
    // The names with a NUL are given a length, since a string built from a plain literal would
    // stop at the NUL. The first is 16 characters of path, the NUL and 3 more, 20 in all. The
    // second begins with the NUL, which leaves an empty name.
    const Case cases[] = {
        {"C:\\BBS\\SUB\\X.INI", -1},
        {"c:\\bbs\\weather.cmd", -1},
        {"C:\\BBS\\SUB\\Y.INI", 0},
        {"C:\\NOPE\\X.INI", 0},
        {"", 0},
        {"C:\\BBS", 0},                                        // a directory is not a file
        {"C:\\BBS\\SUB\\X.INI\\", 0},
        {"C:\\FIFO", 0},                                       // and neither is a FIFO (no hang)
        {"C:\\" + name76, -1},
        {"C:\\" + name76 + "more than 79 characters", -1},     // only the first 79 count
        {"C:\\" + std::string(77, 'n'), -1},
        {std::string{"C:\\BBS\\SUB\\X.INI\0junk", 20}, -1},   // up to a NUL
        {std::string{"\0C:\\BBS\\SUB\\X.INI", 17}, 0},
        {"Q:\\X.INI", 0},
        {std::string(5000, '/') + "x", 0},
    };
    for (const Case& c : cases) {
        // The names can hold NULs or run to thousands of characters, so the trace prints an
        // escaped form of the first 100.
        SCOPED_TRACE(::testing::PrintToString(c.name.substr(0, 100)));
        EXPECT_EQ(FileExists(paths, c.name), c.result);
        // The two functions use different values for true: FileExists gives -1 and FileMissing
        // gives 1.
        EXPECT_EQ(FileMissing(paths, c.name), c.result == 0 ? 1 : 0);
    }
    const DosPaths missing_drive{{{'C', root + "/no/such/dir"}}};
    EXPECT_EQ(FileExists(missing_drive, "C:\\BBS\\SUB\\X.INI"), 0);
}

TEST_F(DosFiles, UnreadableFileDoesNotExist) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ::chmod((root + "/Bbs/Sub/x.ini").c_str(), 0);
    EXPECT_EQ(FileExists(paths, "C:\\BBS\\SUB\\X.INI"), 0);
    // The same file that FileExists quietly reports as absent makes the reader throw.
    EXPECT_EQ(code_of([&] { TextReader r{paths, "C:\\BBS\\SUB\\X.INI"}; }), 70);
}

// Collects lines until read_line returns false, then asks once more to check that the end stays
// the end. The same string is passed each time, so read_line has to replace its contents and not
// add to them.
std::vector<std::string> lines_of(const DosPaths& paths, const std::string& name) {
    TextReader reader{paths, name};
    std::vector<std::string> lines;
    std::string line;
    while (reader.read_line(line)) lines.push_back(line);
    EXPECT_FALSE(reader.read_line(line));
    EXPECT_TRUE(reader.at_end());
    return lines;
}

TEST_F(DosFiles, LineEnds) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // Lines come in pieces of at most 32 KiB: a longer line goes on as the
    // next line, and a line end right behind a full piece ends that piece.
    constexpr std::size_t kPiece = TextReader::kMaxLine;
    static_assert(kPiece == 32768);
    const std::string piece(kPiece, 'w');
    const std::string long_line(1 << 20, 'w');
    // 1048576 / 32768 = 32 full pieces with nothing left over, so the line end behind them must
    // not add an empty line.
    const Lines long_pieces((1 << 20) / kPiece, piece);
    // One byte short of 64 KiB: the CR that follows is byte 65536 and the LF is byte 65537. The
    // reader must remember the CR across two reads, or it would report an extra empty line.
    const std::string chunk_less_one(65535, 'c');
    // 65535 = 32768 + 32767, one full piece and one that is a byte short.
    const Lines chunk_pieces = {std::string(kPiece, 'c'), std::string(kPiece - 1, 'c')};
    // Takes the lines by value, so the constant lists stay as they are and can be used in several
    // cases.
    auto with = [](Lines lines, std::string last) {
        lines.push_back(std::move(last));
        return lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},                                  // a final piece is a line
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},                              // LF CR is two line ends
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {"no line end", {"no line end"}},
        {std::string{"z\x1a\0y\r\n\x1a", 7}, {std::string{"z\x1a\0y", 4}, "\x1a"}},   // Ctrl-Z, NUL: data
        {long_line + "\r\nnext", with(long_pieces, "next")},
        {chunk_less_one + "\r\nafter", with(chunk_pieces, "after")},   // CR last of a read, LF first of the next
        {chunk_less_one + "\rafter", with(chunk_pieces, "after")},
        {chunk_less_one + "\r", chunk_pieces},
        {piece + "\r\nnext", {piece, "next"}},                 // exactly one piece: one line
        {piece + "\nnext", {piece, "next"}},
        {piece, {piece}},
        {piece + "x\r\n", {piece, "x"}},
        {piece + piece + "\r\n\r\n", {piece, piece, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 20)) + " size " + std::to_string(c.bytes.size()));
        write_file(root + "/lines.txt", c.bytes);
        EXPECT_EQ(lines_of(paths, "C:\\LINES.TXT"), c.lines);
    }
}

// A missing name in an existing directory gives 53, but a path whose directory part is missing or
// is not a directory gives 76.
TEST_F(DosFiles, ReadingFailures) {
    EXPECT_EQ(code_of([&] { TextReader r{paths, "C:\\BBS\\MISSING.TXT"}; }), 53);
    EXPECT_EQ(code_of([&] { TextReader r{paths, "C:\\NOPE\\X.INI"}; }), 76);
    EXPECT_EQ(code_of([&] { TextReader r{paths, "C:\\BBS\\WEATHER.CMD\\X"}; }), 76);   // a file as a directory
    EXPECT_EQ(code_of([&] { TextReader r{paths, "C:\\BBS"}; }), 75);
    // A NUL inside the name is refused here, whereas FileExists just ends the name there. The
    // length 6 keeps the NUL and the Y in the string.
    EXPECT_EQ(code_of([&] { TextReader r{paths, std::string{"C:\\X\0Y", 6}}; }), 64);
    const DosPaths missing_drive{{{'C', root + "/no/such/dir"}}};
    EXPECT_EQ(code_of([&] { TextReader r{missing_drive, "C:\\X.INI"}; }), 76);

    TextReader reader{paths, "C:\\BBS\\WEATHER.CMD"};
    EXPECT_FALSE(reader.at_end());
    EXPECT_EQ(reader.line(), "cmd");
    EXPECT_TRUE(reader.at_end());
    // Past the end line() throws, unlike read_line, which returns false. Callers of line() have to
    // ask at_end() first.
    EXPECT_EQ(code_of([&] { reader.line(); }), 62);
}

TEST_F(DosFiles, WriterCreatesAndAppends) {
    {
        TextWriter out{paths, "C:\\BBS\\OUT.TXT"};
        // write_line adds CR LF and write adds nothing, so the file ends right after "two".
        out.write_line("one");
        out.write("two");
        out.close();
    }
    EXPECT_EQ(read_file(root + "/Bbs/OUT.TXT"), "one\r\ntwo");

    {
        // The lower-case name must resolve to the existing OUT.TXT. If it did not, a second file
        // would appear and the upper-case one would keep its old contents.
        TextWriter out{paths, "c:\\bbs\\out.txt", TextWriter::Mode::Create};   // starts it anew
        out.write_line("new");
        out.close();
    }
    EXPECT_EQ(read_file(root + "/Bbs/OUT.TXT"), "new\r\n");

    {
        TextWriter out{paths, "C:\\BBS\\OUT.TXT", TextWriter::Mode::Append};
        out.write_line("appended");
        out.close();
    }
    EXPECT_EQ(read_file(root + "/Bbs/OUT.TXT"), "new\r\nappended\r\n");
    EXPECT_FALSE(fs::exists(root + "/Bbs/out.txt"));   // one file, whatever the case
}

TEST_F(DosFiles, AppendWritesAtTheEndEvenAfterOthersWrote) {
    write_file(root + "/LOG.TXT", "old\r\n");
    // Opened while the file is 5 bytes long. The other writer then adds 7, so "mine" has to land
    // at offset 12; a position remembered from the open would overwrite "other".
    TextWriter log{paths, "C:\\LOG.TXT", TextWriter::Mode::Append};
    {
        TextWriter other{paths, "C:\\LOG.TXT", TextWriter::Mode::Append};
        other.write_line("other");
        other.close();
    }
    log.write_line("mine");
    log.close();
    EXPECT_EQ(read_file(root + "/LOG.TXT"), "old\r\nother\r\nmine\r\n");
}

TEST_F(DosFiles, WriterFlushesOnDestructionAndBuffersLargeOutput) {
    {
        TextWriter out{paths, "C:\\BIG.TXT"};
        // Each line is 10 characters plus CR LF, so 100,000 of them make 1,200,000 bytes. close()
        // is not called, which leaves the last buffered part to the destructor.
        for (int i = 0; i < 100'000; ++i) out.write_line("0123456789");
    }
    EXPECT_EQ(read_file(root + "/BIG.TXT").size(), 1'200'000u);
}

TEST_F(DosFiles, WriterKeepsPiecesOfEveryLength) {
    // Short pieces are copied by size class: every length up to past the
    // longest class, as pieces and as lines, in order and whole.
    std::string expected;
    {
        TextWriter out{paths, "C:\\PIECES.TXT"};
        for (std::size_t n = 0; n <= 40; ++n) {
            std::string piece;
            // The starting letter moves with the length: 2 gives "cd" and 3 gives "def". A piece
            // that is shifted, cut or taken from its neighbour therefore shows up in the
            // comparison.
            for (std::size_t i = 0; i < n; ++i) piece += static_cast<char>('a' + (n + i) % 26);
            out.write(piece);
            out.write_line(piece);
            expected += piece + piece + "\r\n";
        }
        out.close();
    }
    EXPECT_EQ(read_file(root + "/PIECES.TXT"), expected);
}

TEST_F(DosFiles, WriterFailures) {
    EXPECT_EQ(code_of([&] { TextWriter w{paths, "C:\\NOPE\\X.TXT"}; }), 76);
    EXPECT_EQ(code_of([&] { TextWriter w{paths, "C:\\BBS"}; }), 75);

    // Each rule names an operation, a file and the errno it fails with. The object is declared
    // ahead of the DosPaths that uses it, so it is destroyed after it.
    testing::FailingFiles files;
    files.add({testing::FailingFiles::Op::Write, "FULL.TXT", ENOSPC});
    files.add({testing::FailingFiles::Op::Create, "DENIED.TXT", EACCES});
    const DosPaths failing{{{'C', root}}, "", files};
    // A single short line can sit in the buffer, so the error may come as late as close(), which
    // is why close() belongs to the action. The writer is destroyed while that error is in flight,
    // and its destructor must not throw a second one.
    EXPECT_EQ(code_of([&] {
                  TextWriter full{failing, "C:\\FULL.TXT"};
                  full.write_line("lost");
                  full.close();
              }),
              61);
    EXPECT_EQ(code_of([&] {   // a large write fails at once, before close
                  TextWriter full{failing, "C:\\FULL.TXT", TextWriter::Mode::Append};
                  full.write(std::string(200'000, 'x'));
              }),
              61);
    EXPECT_EQ(code_of([&] { TextWriter w{failing, "C:\\DENIED.TXT"}; }), 70);
    EXPECT_FALSE(fs::exists(root + "/DENIED.TXT"));
}

TEST_F(DosFiles, ReadFailureIsADeviceError) {
    testing::FailingFiles files;
    // The rule uses the name as it is on disk, which is what the path holds after resolving, and
    // not the upper-case name the reader is given.
    files.add({testing::FailingFiles::Op::Read, "Weather.Cmd", EIO});
    // Built outside code_of because the open itself has to succeed; the failure comes only with
    // the first read.
    TextReader reader{DosPaths{{{'C', root}}, "", files}, "C:\\BBS\\WEATHER.CMD"};
    EXPECT_EQ(code_of([&] { reader.line(); }), 57);
}

// What is not a regular file is never written to, and a FIFO never blocks the
// open, whether or not something reads it.
TEST_F(DosFiles, WriterRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((root + "/fifo.ans").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root + "/read.ans").c_str(), 0600), 0);
    // O_NONBLOCK lets this open return although nothing has the FIFO open for writing. One FIFO
    // now has a reader and the other has none, the two cases in which an open for writing behaves
    // differently.
    const int reader = ::open((root + "/read.ans").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (auto mode : {TextWriter::Mode::Create, TextWriter::Mode::Append}) {
        for (const char* name : {"C:\\FIFO.ANS", "C:\\READ.ANS"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(code_of([&] { TextWriter w{paths, name, mode}; }), 75);
        }
        // This constructor takes a Linux path directly, with no DosPaths and no drive.
        EXPECT_EQ(code_of([&] { TextWriter w{std::string{"/dev/null"}, mode}; }), 75);
    }
    char byte;
    // A read of 0 means that the FIFO is empty and no writer has it open. A writer still holding
    // it would make this -1, so a leaked descriptor would show here as well.
    EXPECT_EQ(::read(reader, &byte, 1), 0);   // nothing came through
    ::close(reader);

    // A symlink to a regular file is written through (a bulletin kept elsewhere).
    write_file(root + "/target.txt", "old contents");
    fs::create_symlink(root + "/target.txt", root + "/link.txt");
    TextWriter out{paths, "C:\\LINK.TXT"};
    out.write("new");
    out.close();
    EXPECT_EQ(read_file(root + "/target.txt"), "new");
}

// CreateNew fails with 58 on whatever already bears the name in any case: a symlink, a regular
// file or a FIFO. The link is not followed, so the file it points to keeps its contents.
TEST_F(DosFiles, CreateNewNeverFollowsOrReplaces) {
    write_file(root + "/victim.txt", "keep");
    fs::create_symlink(root + "/victim.txt", root + "/new.lnk");
    write_file(root + "/old.new", "stale");
    ASSERT_EQ(::mkfifo((root + "/fifo.new").c_str(), 0600), 0);
    for (const char* name : {"C:\\NEW.LNK", "C:\\OLD.NEW", "C:\\FIFO.NEW"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(code_of([&] { TextWriter w{paths, name, TextWriter::Mode::CreateNew}; }), 58);
    }
    EXPECT_EQ(read_file(root + "/victim.txt"), "keep");
    EXPECT_EQ(read_file(root + "/old.new"), "stale");
    TextWriter fresh{paths, "C:\\FRESH.NEW", TextWriter::Mode::CreateNew};
    fresh.write("made");
    fresh.close();
    EXPECT_EQ(read_file(root + "/FRESH.NEW"), "made");
}

TEST_F(DosFiles, EntryExistsSeesEveryKindOfEntry) {
    // The target does not exist, so this entry is seen only if the link itself is examined and not
    // what it points to.
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    EXPECT_TRUE(EntryExists(paths, "C:\\DANGLING"));
    // FileExists gives 0 for a FIFO and for a directory; EntryExists counts both, since it asks
    // only whether the name is taken.
    EXPECT_TRUE(EntryExists(paths, "C:\\FIFO"));
    EXPECT_TRUE(EntryExists(paths, "C:\\BBS"));
    EXPECT_TRUE(EntryExists(paths, "C:\\BBS\\WEATHER.CMD"));
    EXPECT_FALSE(EntryExists(paths, "C:\\NOWHERE"));
    EXPECT_FALSE(EntryExists(paths, ""));
}

TEST_F(DosFiles, AppendSeesHowTheFileEnds) {
    struct Case {
        std::string before, tail;
    };
    // tail(2) gives at most the last two bytes, and fewer when the file is shorter: "x" gives "x"
    // and an empty file gives an empty string.
    const Case cases[] = {{"", ""}, {"x", "x"}, {"entry\r\n", "\r\n"}, {"cut sho", "ho"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        write_file(root + "/LOG.TXT", c.before);
        TextWriter log{paths, "C:\\LOG.TXT", TextWriter::Mode::Append};
        EXPECT_EQ(log.tail(2), c.tail);
        log.close();
    }
}

TEST_F(DosFiles, NewFileTakesModeOfTheOldOne) {
    write_file(root + "/old.dat", "old");
    ::chmod((root + "/old.dat").c_str(), 0604);
    TextWriter out{paths, "C:\\NEW.DAT", TextWriter::Mode::CreateNew};
    // Takes a Linux path, unlike the name given to the constructor, and is called while the new
    // file is still open.
    out.take_mode_and_owner_of(root + "/old.dat");
    out.close();
    struct stat st {};
    ASSERT_EQ(::stat((root + "/NEW.DAT").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(DosFiles, DeleteRenameAndNewNames) {
    // An existing entry gives its spelling on disk; only a name that is not there yet is kept as
    // written.
    EXPECT_EQ(PathForNewFile(paths, "C:\\BBS\\WEATHER.CMD"), root + "/Bbs/Weather.Cmd");
    EXPECT_EQ(PathForNewFile(paths, "C:\\BBS\\NEW.TMP"), root + "/Bbs/NEW.TMP");

    write_file(root + "/Bbs/old.tmp", "work");
    // The target keeps its own spelling, Weather.Cmd, although the call names it in upper case.
    RenameFile(paths, "C:\\BBS\\OLD.TMP", "C:\\BBS\\WEATHER.CMD");   // replaces the target
    EXPECT_EQ(read_file(root + "/Bbs/Weather.Cmd"), "work");
    EXPECT_FALSE(fs::exists(root + "/Bbs/old.tmp"));
    // The source went away with the rename above, so this fails on the missing file and not on the
    // target.
    EXPECT_EQ(code_of([&] { RenameFile(paths, "C:\\BBS\\OLD.TMP", "C:\\BBS\\X.TMP"); }), 53);
    // Here the source exists and the target's directory does not. The file must survive the failed
    // rename, because the delete below needs it.
    EXPECT_EQ(code_of([&] { RenameFile(paths, "C:\\BBS\\WEATHER.CMD", "C:\\NOPE\\X.TMP"); }), 76);

    DeleteFile(paths, "c:\\bbs\\weather.cmd");
    EXPECT_FALSE(fs::exists(root + "/Bbs/Weather.Cmd"));
    // The second delete of the same name fails with 53: a missing file is an error here and is not
    // passed over in silence.
    EXPECT_EQ(code_of([&] { DeleteFile(paths, "C:\\BBS\\WEATHER.CMD"); }), 53);
    EXPECT_EQ(code_of([&] { DeleteFile(paths, "C:\\NOPE\\WEATHER.CMD"); }), 76);
}

}  // namespace
}  // namespace nimbrel
