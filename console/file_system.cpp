/*
 * Passes each file operation straight to the POSIX call, leaving its result and errno as they are.
 * Nothing is retried here, so interrupted calls and short reads or writes are the caller's to
 * handle. Listing a folder and reading the clock are the two that do more than forward. The class
 * holds no state, so one shared object serves the whole process.
 */
#include "console/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace nimbrel {

namespace {

class RealFileSystem final : public FileSystem {
public:
    int open(const std::string& path, int flags, mode_t mode) override {
        // The mode counts only when the flags can create a file, and is ignored otherwise.
        return ::open(path.c_str(), flags, mode);
    }
    ssize_t read(int fd, void* buf, std::size_t size) override { return ::read(fd, buf, size); }
    ssize_t pread(int fd, void* buf, std::size_t size, off_t offset) override {
        return ::pread(fd, buf, size, offset);
    }
    ssize_t write(int fd, const void* buf, std::size_t size) override { return ::write(fd, buf, size); }
    int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
    int fsync(int fd) override { return ::fsync(fd); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    int fchown(int fd, uid_t uid, gid_t gid) override { return ::fchown(fd, uid, gid); }
    int close(int fd) override { return ::close(fd); }
    int stat(const std::string& path, struct stat* st) override { return ::stat(path.c_str(), st); }
    // Unlike stat, this describes a symbolic link itself, not its target.
    int lstat(const std::string& path, struct stat* st) override { return ::lstat(path.c_str(), st); }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str());
    }
    int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
    int mkdir(const std::string& path, mode_t mode) override { return ::mkdir(path.c_str(), mode); }
    bool list(const std::string& dir, std::vector<std::string>& names) override {
        // Cleared before opening, so a failed call leaves no names of an earlier folder. Names
        // come in the directory's own order, unsorted.
        names.clear();
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (!d) return false;
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        ::closedir(d);
        return true;
    }
    std::timespec now() override {
        std::timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }
};

}   // namespace

FileSystem& RealFiles() {
    // Built once, at the first call, so the reference can be kept by objects such as
    // FolderListings.
    static RealFileSystem files;
    return files;
}

}   // namespace nimbrel
