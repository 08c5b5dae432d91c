/*
 * Finds a folder's entry whatever the case of its name, from listings kept in memory. Folders are
 * keyed by device and inode, so different paths to one folder share a listing. A lookup compares
 * the folder's present time with the stored one and reads the folder again unless the listing can
 * still be relied on. The program's own changes go in through before_change and then changed, and
 * one mutex guards all three entry points.
 */
#include "console/folder_listings.h"

#include <sys/stat.h>

#include <algorithm>

#include "console/ascii.h"

namespace nimbrel {

namespace {

constexpr long long kNsPerSecond = 1'000'000'000;

bool same_time(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// Whether now is less than a tick after a folder's time.
bool within_tick(const std::timespec& now, const std::timespec& mtime) {
    // A time of 10.20 s has a 50 ms tick: 10.24 is within it, 10.26 is not. A time of exactly 10 s
    // gets two seconds.
    const long long tick = mtime.tv_nsec == 0 ? 2 * kNsPerSecond : FolderListings::kTickNs;
    // The nanosecond part may be negative: from 10.99 s to 11.01 s is 1,000,000,000 - 980,000,000
    // = 20,000,000 ns. A clock behind the folder's time gives a negative result, which counts as
    // within the tick.
    const long long since =
        (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * kNsPerSecond + (now.tv_nsec - mtime.tv_nsec);
    return since < tick;
}

/// The folder of a path and the entry's name in it ("" is the current folder).
std::pair<std::string, std::string> split(const std::string& path) {
    // "/A.TXT" gives "/" and "A.TXT"; "d/A.TXT" gives "d" and "A.TXT".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {{}, path};
    return {slash == 0 ? std::string{"/"} : path.substr(0, slash), path.substr(slash + 1)};
}

}   // namespace

bool FolderListings::look(const std::string& dir, struct stat& st) {
    return files_.stat(dir.empty() ? std::string{"."} : dir, &st) == 0;
}

// Call with the mutex held. st and now must date from before the reading, so that a change stamped
// later during it shows as a new time at the next lookup.
FolderListings::Folder* FolderListings::list(const Key& key, const struct stat& st, const std::string& dir,
                                             const std::timespec& now) {
    std::vector<std::string> names;
    if (!files_.list(dir, names)) {
        folders_.erase(key);
        return nullptr;
    }
    Folder& folder = folders_[key];
    folder = Folder{};
    folder.mtime = st.st_mtim;
    folder.settled = !within_tick(now, st.st_mtim);
    for (std::string& name : names) folder.names[ascii::lower(name)].push_back(std::move(name));
    return &folder;
}

std::string FolderListings::find_ignoring_case(const std::string& dir, std::string_view name) {
    const std::lock_guard lock{mutex_};
    const std::timespec now = files_.now();
    struct stat st {};
    if (!look(dir, st)) return {};
    const Key key{st.st_dev, st.st_ino};
    Folder* folder = nullptr;
    if (auto it = folders_.find(key);
        it != folders_.end() && same_time(it->second.mtime, st.st_mtim) &&
        (it->second.settled || (it->second.ours && within_tick(now, st.st_mtim))))
        folder = &it->second;
    else
        folder = list(key, st, dir, now);
    if (folder == nullptr) return {};
    const auto found = folder->names.find(ascii::lower(name));
    if (found == folder->names.end()) return {};
    // Upper case sorts first in byte order, so README wins over Readme.
    return *std::min_element(found->second.begin(), found->second.end());
}

// Without this check, changed would store the new folder time and so hide an earlier change by
// another program.
void FolderListings::before_change(const std::string& path) {
    const std::lock_guard lock{mutex_};
    struct stat st {};
    if (!look(split(path).first, st)) return;
    // Changed by something else since it was listed: listed again when next needed.
    if (auto it = folders_.find({st.st_dev, st.st_ino});
        it != folders_.end() && !same_time(it->second.mtime, st.st_mtim))
        folders_.erase(it);
}

void FolderListings::changed(const std::string& path, bool there) {
    const std::lock_guard lock{mutex_};
    const auto [dir, name] = split(path);
    struct stat st {};
    if (!look(dir, st)) return;
    const auto it = folders_.find({st.st_dev, st.st_ino});
    if (it == folders_.end()) return;
    Folder& folder = it->second;
    const std::string lower = ascii::lower(name);
    std::vector<std::string>& same_case = folder.names[lower];
    const auto at = std::find(same_case.begin(), same_case.end(), name);
    if (there && at == same_case.end()) same_case.push_back(name);
    if (!there && at != same_case.end()) same_case.erase(at);
    // The [] above creates an empty entry for an unknown name; it must not stay, as
    // find_ignoring_case takes the first of a non-empty list.
    if (same_case.empty()) folder.names.erase(lower);
    // Adopting the new time saves a new listing: a lookup 20 ms later uses the names, one 60 ms
    // later lists again.
    if (!same_time(folder.mtime, st.st_mtim)) {
        folder.mtime = st.st_mtim;
        folder.settled = false;
        folder.ours = true;
    }
}

}   // namespace nimbrel
