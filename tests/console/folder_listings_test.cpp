// The folder listings behind DOS path resolution: a folder is listed once
// while nothing but the program changes it, again when another program
// does, and a listing that a change within the same tick of the file
// system's clock could have left behind is not kept.
#include "console/folder_listings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/dos_files.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using testing::FailingFiles;
using Op = FailingFiles::Op;

/// t moved on by ns (back when negative).
std::timespec plus(std::timespec t, long long ns) {
    const long long total = static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec + ns;
    return {static_cast<time_t>(total / 1'000'000'000), static_cast<long>(total % 1'000'000'000)};
}

/// A board folder with a few files, its paths going through a FailingFiles
/// whose clock stands at `now`.
class FolderListingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(dir + "/Weather.Cmd", "cmd");
        testing::write_file(dir + "/LOXCWF.ANS", "ans");
        files.set_now(now);
        paths = DosPaths{{}, dir, files};
    }
    void TearDown() override { fs::remove_all(dir); }

    std::timespec folder_time() const {
        struct stat st {};
        ::stat(dir.c_str(), &st);
        return st.st_mtim;
    }
    void set_folder_time(std::timespec t) const {
        const std::timespec times[2] = {{0, UTIME_OMIT}, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    }
    int listings() const { return files.count(Op::List, ""); }
    /// What a DosPaths of its own, which has listed nothing yet, makes of name.
    std::string fresh(const std::string& name) const { return DosPaths{{}, dir}.resolve(name); }

    std::string dir = testing::make_temp_dir("listings");
    FailingFiles files;
    std::timespec now = files.now();
    DosPaths paths{std::map<char, std::string>{}};
};

TEST_F(FolderListingsTest, TheProgramsOwnChangesKeepTheListing) {
    set_folder_time(plus(now, -3'600'000'000'000));   // changed an hour ago
    EXPECT_EQ(paths.resolve("weather.cmd"), dir + "/Weather.Cmd");
    EXPECT_EQ(paths.resolve("NEW.TXT"), dir + "/NEW.TXT");
    EXPECT_EQ(listings(), 1);

    // Creates, renames, deletes and replaces, each followed by the names
    // they touch in another case.
    TextWriter{paths, "One.Tmp"}.close();
    RenameFile(paths, "ONE.TMP", "Two.Tmp");
    TextWriter replaced{paths, "loxcwf.ans", TextWriter::Mode::Replace};
    replaced.write("new");
    replaced.close();
    TextWriter{paths, "Three.Tmp"}.close();
    DeleteFile(paths, "three.tmp");
    MakeDirectory(paths, "Nimbrl");
    for (const std::string name : {"ONE.TMP", "two.tmp", "TWO.TMP", "LoxCwf.Ans", "THREE.TMP", "NIMBRL"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(paths.resolve(name), fresh(name));
    }
    EXPECT_EQ(paths.resolve("two.tmp"), dir + "/Two.Tmp");
    EXPECT_EQ(testing::read_file(dir + "/LOXCWF.ANS"), "new");
    EXPECT_EQ(listings(), 1) << "the program's own changes need no listing";

    // Another program adds a file: the folder's time moves, it is listed again.
    testing::write_file(dir + "/Other.Txt", "x");
    EXPECT_EQ(paths.resolve("OTHER.TXT"), dir + "/Other.Txt");
    EXPECT_EQ(listings(), 2);
}

TEST_F(FolderListingsTest, AListingWithinATickOfTheFolderTimeIsNotKept) {
    // A change another program makes within the same tick as the listing
    // leaves the folder's time as it was (set back here by hand); the
    // listing taken in that tick is not kept, so the change is seen. On a
    // file system that keeps whole seconds the tick is two seconds.
    struct Case {
        const char* name;
        long long folder_ns;   // the folder's time after now's second
        long long now_ns;      // the clock, after the folder's time
        bool kept;             // the first listing serves the second look
    };
    const Case cases[] = {
        {"in the same tick", 300'000'000, 1'000'000, false},
        {"just within the tick", 300'000'000, FolderListings::kTickNs - 1, false},
        {"a tick later", 300'000'000, FolderListings::kTickNs, true},
        {"a second later", 300'000'000, 1'000'000'000, true},
        {"whole seconds, one and a half later", 0, 1'500'000'000, false},
        {"whole seconds, two later", 0, 2'000'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir + "/x.txt");
        const std::timespec folder = {now.tv_sec, static_cast<long>(c.folder_ns)};
        set_folder_time(folder);
        FailingFiles counted;
        counted.set_now(plus(folder, c.now_ns));
        const DosPaths these{{}, dir, counted};
        EXPECT_EQ(these.resolve("X.TXT"), dir + "/X.TXT");
        testing::write_file(dir + "/x.txt", "x");
        set_folder_time(folder);
        const std::string second = these.resolve("X.TXT");
        EXPECT_EQ(counted.count(Op::List, ""), c.kept ? 1 : 2);
        if (!c.kept) {
            EXPECT_EQ(second, dir + "/x.txt");
        }
    }
}

TEST_F(FolderListingsTest, AChangeWithinATickOfTheProgramsOwnIsSeenOnceTheTickIsOver) {
    set_folder_time(plus(now, -3'600'000'000'000));
    EXPECT_EQ(paths.resolve("OTHER.TXT"), dir + "/OTHER.TXT");
    TextWriter{paths, "OWN.TMP"}.close();
    const std::timespec own = folder_time();
    // Another program adds a file in the tick of the program's own change.
    testing::write_file(dir + "/other.txt", "x");
    set_folder_time(own);
    files.set_now(plus(own, FolderListings::kTickNs));
    EXPECT_EQ(paths.resolve("OTHER.TXT"), dir + "/other.txt");
    EXPECT_EQ(listings(), 2);
    // Listed a tick after the folder's time, the listing is kept.
    EXPECT_EQ(paths.resolve("own.tmp"), dir + "/OWN.TMP");
    EXPECT_EQ(listings(), 2);
}

TEST_F(FolderListingsTest, AnotherProgramsChangeIsNotHiddenByTheProgramsOwnNext) {
    set_folder_time(plus(now, -3'600'000'000'000));
    EXPECT_EQ(paths.resolve("OTHER.TXT"), dir + "/OTHER.TXT");
    testing::write_file(dir + "/other.txt", "x");
    // A file replaced under its exact name (no look at the folder first):
    // the folder's time is now that of the program's own change.
    TextWriter replaced{paths, "Weather.Cmd", TextWriter::Mode::Replace};
    replaced.close();
    EXPECT_EQ(paths.resolve("OTHER.TXT"), dir + "/other.txt");
}

TEST_F(FolderListingsTest, AFolderThatCannotBeListedHasNoOtherCases) {
    files.add({Op::List, "", EACCES});
    EXPECT_EQ(paths.resolve("WEATHER.CMD"), dir + "/WEATHER.CMD");
    EXPECT_EQ(paths.resolve("Weather.Cmd"), dir + "/Weather.Cmd");   // the exact name needs no listing
    EXPECT_EQ(paths.resolve("WEATHER.CMD"), dir + "/WEATHER.CMD");
    EXPECT_EQ(listings(), 2) << "a failed listing is not kept";
}

}  // namespace
}  // namespace nimbrel
