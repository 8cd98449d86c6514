/*
 * Copies a playlist file to a backup place before its rewrite. The copy beside the file is tried
 * first; only a failure to write there leads on to a dated name in the state folder, while a
 * failure to read the file ends the attempt. Both tries go through one copy helper that tells the
 * two kinds of failure apart.
 */
#include "kept_original.h"

#include "file_reading.h"
#include "file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace sollumo::playlist {
namespace {

struct Copied {
    int error = 0;
    bool reading = false; // the error came from reading the original
};

Copied copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    int readError = 0;
    const int e = files::replaceFile(
        to,
        [&](const files::Sink& sink) {
            int writeError = 0;
            const files::ReadStatus read =
                files::readInPieces(from, 1, [&](int, std::string_view bytes) { return writeError = sink(bytes); });
            // A sink failure stops the reading too, so only an error without one counts as the
            // original's.
            if (read.error && !writeError)
                readError = read.error;
            return read.error;
        },
        mode);
    return {e, e != 0 && e == readError};
}

// Creates path and the folders above it that are missing, private to the user.
int makeFolders(const std::string& path)
{
    // The search starts at 1 to pass over the leading slash; "/a/b" makes "/a", then "/a/b".
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

// "<base>.<date>_<time>.bak" in folder, with "-2", "-3"... when that is taken.
std::string datedName(const std::string& folder, const std::string& base)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    const std::string stem = folder + "/" + base + "." + stamp;
    std::string name = stem + ".bak";
    struct stat st {};
    // lstat also counts a dangling link as a taken name.
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = stem + "-" + std::to_string(n) + ".bak";
    return name;
}

} // namespace

std::string stateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/sollumo";
    const char* home = std::getenv("HOME");
    // A HOME of "/" gives "/.local/state/sollumo", without a doubled slash.
    if (home && home[0] == '/')
        return std::string(home) + (home[1] ? "/" : "") + ".local/state/sollumo";
    return {};
}

KeptOriginal keepOriginal(const std::string& target, const std::string& beside)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return {errno == ENOENT ? 0 : errno, {}};
    const mode_t mode = st.st_mode & 07777;
    const Copied nearby = copyFile(target, beside, mode);
    // ENOENT while reading means that target vanished after the stat, so nothing is owed.
    if (!nearby.error || nearby.reading)
        return {nearby.error == ENOENT && nearby.reading ? 0 : nearby.error, {}};

    const std::string folder = stateFolder();
    // Failures from here on report the first error, because the caller's message names the path
    // beside the file.
    if (folder.empty() || makeFolders(folder) != 0)
        return {nearby.error, {}};
    const std::string base = target.substr(target.rfind('/') + 1);
    const std::string elsewhere = datedName(folder, base);
    // Group and others lose access and the owner can read and write: 0644 and 0444 both become
    // 0600.
    const Copied away = copyFile(target, elsewhere, (mode & 0700) | 0600);
    if (away.error)
        return {away.reading && away.error == ENOENT ? 0 : nearby.error, {}};
    return {0, elsewhere};
}

} // namespace sollumo::playlist
