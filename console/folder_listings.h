#pragma once
/// The names in the folders that DOS path resolution looks through for a
/// name of another case. Each folder is listed once, and again only when its
/// modification time shows that something else changed it; the program's
/// own creates, renames and deletes are written into the listing as they
/// are made, so a run that writes many files in one folder lists it once
/// instead of once for every file.
///
/// A file system stamps a change with its clock as it stood at the last
/// tick, so a change made within the same tick as the last one can leave
/// the folder's time as it was. A listing taken within a tick of the
/// folder's time is therefore not trusted: the folder is listed again at
/// every look until a tick has passed. The program's own changes are
/// trusted for a tick after the folder's time, and the folder is listed
/// again at the first look after that, so a change another program made
/// within that tick is seen then. A tick is taken as kTickNs, or as two
/// seconds on a file system whose times hold whole seconds only (FAT).
#include <sys/types.h>

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/file_system.h"

namespace nimbrel {

class FolderListings {
public:
    /// The longest a file system's clock is taken to lag behind a change.
    static constexpr long kTickNs = 50'000'000;

    explicit FolderListings(FileSystem& files) : files_{files} {}

    /// The entry of folder dir ("" is the current directory) whose name is
    /// name but for the case of its ASCII letters; of several, the first in
    /// byte order. Empty when there is none or dir cannot be listed.
    std::string find_ignoring_case(const std::string& dir, std::string_view name);

    /// Around a change the program makes itself to the entry at path (a
    /// Linux path): before_change() just ahead of the call that makes it,
    /// changed() once it has succeeded, telling whether the entry is there
    /// now. A change left unreported (a failed call) only costs a listing.
    void before_change(const std::string& path);
    void changed(const std::string& path, bool there);

private:
    struct Folder {
        std::timespec mtime{};   // the folder's when the names were last known right
        bool settled = false;    // listed a tick or more after mtime
        bool ours = false;       // the program's own changes written in since
        // The names by their ASCII lower-case form.
        std::unordered_map<std::string, std::vector<std::string>> names;
    };
    using Key = std::pair<dev_t, ino_t>;

    /// stat of the folder (dir's own, "" being "."); false when it fails.
    bool look(const std::string& dir, struct stat& st);
    Folder* list(const Key& key, const struct stat& st, const std::string& dir, const std::timespec& now);

    FileSystem& files_;
    std::mutex mutex_;
    std::map<Key, Folder> folders_;
};

}   // namespace nimbrel
