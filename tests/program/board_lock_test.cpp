// The board folder's lock: flock on the folder itself, and who holds it.
#include "control/program/board_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

TEST(BoardLock, FlockHolderReadsProcLocks) {
    const dev_t dev = makedev(0xfe, 0x01);
    const std::string text =
        "1: POSIX  ADVISORY  WRITE 100 fe:01:4242 0 EOF\n"        // a record lock on it: not ours to name
        "2: FLOCK  ADVISORY  WRITE 200 fe:01:4243 0 EOF\n"        // another file
        "3: FLOCK  ADVISORY  WRITE 300 fe:10:4242 0 EOF\n"        // another device
        "4: -> FLOCK  ADVISORY  WRITE 400 fe:01:4242 0 EOF\n"     // a waiter
        "5: FLOCK  ADVISORY  WRITE 500 fe:01:4242 0 EOF\n"
        "6: FLOCK  ADVISORY  WRITE 600 fe:01:4242 0 EOF";
    EXPECT_EQ(flock_holder(text, dev, 4242), 500);
    EXPECT_EQ(flock_holder(text, dev, 4244), 0);
    EXPECT_EQ(flock_holder("", dev, 4242), 0);
    EXPECT_EQ(flock_holder("garbage\n\n7: FLOCK\n", dev, 4242), 0);
}

TEST(BoardLock, ASecondLockOnTheFolderIsRefusedWithTheHoldersPid) {
    const std::string dir = testing::make_temp_dir("board");
    {
        BoardLock first;
        EXPECT_FALSE(first.take(dir));
        EXPECT_TRUE(first.held());
        BoardLock second;
        // This process holds it through another descriptor: its own pid.
        EXPECT_EQ(second.take(dir), std::optional<pid_t>{::getpid()});
        EXPECT_FALSE(second.held());
    }
    BoardLock again;   // the first went with its descriptor
    EXPECT_FALSE(again.take(dir));
    EXPECT_EQ(std::distance(fs::directory_iterator{dir}, fs::directory_iterator{}), 0);   // nothing added
    // A folder that cannot be opened has nothing to lock.
    BoardLock nowhere;
    EXPECT_FALSE(nowhere.take(dir + "/missing"));
    EXPECT_FALSE(nowhere.held());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nimbrel
