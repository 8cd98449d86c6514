#include "playlist_identity.h"

#include <QCryptographicHash>

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace sollumo::desktop {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The path with every link, "." and ".." resolved, or "" when it does not
// exist or cannot be searched.
std::string resolved(const std::string& path)
{
    const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

void splitLast(const std::string& path, std::string& folder, std::string& name)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

std::string playlistIdentity(std::string_view path)
{
    if (path.empty())
        return {};
    std::string folder, name;
    // An existing file may itself be a link: follow it to the file it names.
    if (const std::string file = resolved(std::string(path)); !file.empty())
        splitLast(file, folder, name);
    else
        splitLast(std::string(path), folder, name);
    if (name.empty() || name == "." || name == "..")
        return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + name;
}

std::string guardKey(const std::string& identity)
{
    if (identity.empty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256).toHex().left(32);
    return digest.toStdString();
}

} // namespace sollumo::desktop
