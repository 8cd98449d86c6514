/*
 * Turns the paths of one drop into playlist texts, keeping the order of the drop. Folders are
 * expanded depth first into their tracks, each folder sorted by name, and the resulting paths are
 * then converted one by one, counting those a playlist cannot hold. Folder contents are filtered
 * by extension and file type, while a path dropped directly that is not a folder is taken as it
 * is. The optional WalkControl is polled for cancelling and told of tracks as they are found; a
 * cancelled walk returns what it had collected.
 */
#include "dropped_files.h"

#include "ascii_case.h"
#include "natural_order.h"
#include "playlist_format.h"
#include "text_codec.h"
#include "unique_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <utility>

namespace sollumo::adding {
namespace {

// Follows links, so a dropped link to a folder is walked. A path that cannot be examined counts as
// no folder and is therefore kept as a file.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
    std::string path;
    bool folder;
};

// How an entry of a folder takes part in the walk.
enum class Kind { Folder, Track, Skipped };

// Links are accepted only when they lead to a regular file; a link to a folder is skipped even if
// its name ends like a track.
Kind kindOf(int folderFd, const dirent& entry)
{
    const std::string_view name = entry.d_name;
    unsigned char type = entry.d_type;
    struct stat st {};
    // Some file systems do not fill in d_type. The link itself is examined here, not its target,
    // to give the same answer d_type would.
    if (type == DT_UNKNOWN) {
        if (::fstatat(folderFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Skipped;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR)
        return Kind::Folder;
    if ((type != DT_REG && type != DT_LNK) || !hasAudioExtension(name))
        return Kind::Skipped;
    // Flags of 0 follow the link, so a dangling one fails here.
    if (type == DT_LNK && (::fstatat(folderFd, entry.d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
        return Kind::Skipped;
    return Kind::Track;
}

bool cancelled(const WalkControl* control) { return control && control->cancelled(); }

// The folders one walk has entered, by device and inode.
using Entered = std::set<std::pair<dev_t, ino_t>>;

// Opens a folder of the walk, or nothing when it cannot be read or was
// entered before. Only the dropped folder itself may be reached through a
// link.
sys::UniqueDir enter(const std::string& folder, bool dropped, Entered& entered)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dropped ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return nullptr;
    sys::UniqueDir dir(::fdopendir(fd)); // owns fd from here on
    // A failed fdopendir has not taken over the descriptor, so it must be closed by hand.
    if (!dir) {
        ::close(fd);
        return nullptr;
    }
    struct stat st {};
    // Identity is taken from the opened descriptor, not the path, so a folder reachable by two
    // paths, such as a bind mount, is read once and cannot cause an endless walk.
    if (::fstat(fd, &st) != 0 || !entered.emplace(st.st_dev, st.st_ino).second)
        return nullptr;
    return dir;
}

// The folder's tracks and subfolders, in natural order of their names.
std::vector<Entry> entriesOf(const std::string& folder, bool dropped, Entered& entered, WalkControl* control)
{
    std::vector<Entry> entries;
    const sys::UniqueDir dir = enter(folder, dropped, entered);
    if (!dir)
        return entries;
    // Both "/music" and "/music/" give "/music/a.mp3".
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    std::size_t tracks = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (cancelled(control))
            return {};
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const Kind kind = kindOf(::dirfd(dir.get()), *entry);
        if (kind != Kind::Skipped)
            entries.push_back({prefix + entry->d_name, kind == Kind::Folder});
        tracks += kind == Kind::Track ? 1 : 0;
    }
    // Reported once per folder, before its tracks reach the result list; a folder cancelled midway
    // adds nothing.
    if (control)
        control->addTracks(tracks);
    const auto nameOf = [&prefix](const Entry& e) { return std::string_view(e.path).substr(prefix.size()); };
    std::sort(entries.begin(), entries.end(),
              [&nameOf](const Entry& a, const Entry& b) { return naturalLess(nameOf(a), nameOf(b)); });
    return entries;
}

// Uses its own stack instead of recursion, so deep trees do not use up the call stack. Entries are
// pushed in reverse: for 1.mp3, folder 2 and 3.mp3, the track 1.mp3 comes off first, then
// everything inside 2, then 3.mp3.
void appendTracksBelow(const std::string& root, std::vector<std::string>& files, WalkControl* control)
{
    // Kept per dropped folder, so a folder dropped twice is listed twice.
    Entered entered;
    // Entries still to visit, the next one last.
    std::vector<Entry> pending{{root, true}};
    bool first = true;
    while (!pending.empty() && !cancelled(control)) {
        Entry entry = std::move(pending.back());
        pending.pop_back();
        if (!entry.folder) {
            files.push_back(std::move(entry.path));
            continue;
        }
        // Only the first folder taken, the root, passes true and may be a link.
        std::vector<Entry> inside = entriesOf(entry.path, std::exchange(first, false), entered, control);
        std::move(inside.rbegin(), inside.rend(), std::back_inserter(pending));
    }
}

} // namespace

bool hasAudioExtension(std::string_view name) noexcept
{
    // Only the name's side is lowered, so entries must be lower case. The size must equal the
    // number of entries: a spare slot would be an empty extension, which matches every name.
    static constexpr std::array<std::string_view, 11> kExtensions = {
        ".wav", ".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wma", ".mid", ".midi"};
    return std::any_of(kExtensions.begin(), kExtensions.end(), [name](std::string_view extension) {
        if (name.size() < extension.size())
            return false;
        const std::string_view tail = name.substr(name.size() - extension.size());
        return std::equal(tail.begin(), tail.end(), extension.begin(),
                          [](char a, char b) { return text::lowered(a) == b; });
    });
}

std::vector<std::string> filesOfDrop(const std::vector<std::string>& dropped, WalkControl* control)
{
    std::vector<std::string> files;
    for (const std::string& path : dropped) {
        if (cancelled(control))
            break;
        if (isFolder(path)) {
            appendTracksBelow(path, files, control);
        } else {
            files.push_back(path);
            if (control)
                control->addTracks(1);
        }
    }
    return files;
}

DropContents contentsOfDrop(const std::vector<std::string>& dropped, WalkControl* control)
{
    DropContents contents;
    std::vector<std::string> paths = filesOfDrop(dropped, control);
    contents.texts.reserve(paths.size());
    for (std::string& path : paths) {
        text::ProgramText text = text::programTextFromFileSystem(path);
        std::string().swap(path); // a large drop is not held twice
        // Every path ends up either in texts or in the passedOver count.
        if (playlist::canHoldText(text))
            contents.texts.push_back(std::move(text));
        else
            ++contents.passedOver;
    }
    return contents;
}

} // namespace sollumo::adding
