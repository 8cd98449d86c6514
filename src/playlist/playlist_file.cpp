#include "playlist_file.h"

#include "exceptions.h"
#include "file_replace.h"
#include "locale_codec.h"
#include "playlist_format.h"
#include "text_codec.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace sollumo::playlist {
namespace {

std::string currentDirectory()
{
    std::string dir(PATH_MAX, '\0');
    while (::getcwd(dir.data(), dir.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    return dir;
}

QString message(const char* pattern, std::string_view path, int error)
{
    return QString::fromLatin1(pattern).arg(fullPathForMessage(path), systemErrorText(error));
}

[[noreturn]] void throwCreateError(std::string_view path, int error)
{
    throw EFCreateError(message("Cannot create file \"%1\". %2", path, error));
}

} // namespace

QString fullPathForMessage(std::string_view path)
{
    if (path.starts_with('/'))
        return displayText(path);
    std::string full = programTextFromFileSystem(currentDirectory());
    if (full.empty() || full.back() != '/')
        full.push_back('/');
    full.append(path);
    return displayText(full);
}

void loadFromFile(PlaylistTree& tree, std::string_view path)
{
    const std::string fsPath = fileSystemPath(path);
    fs::ReadResult file = fs::readWholeFile(fsPath);
    tree.clear();
    if (file.error && !file.opened)
        throw EFOpenError(message("Cannot open file \"%1\". %2", path, file.error));
    if (file.error)
        throw EReadError(QStringLiteral("Stream read error"));

    LocaleCodec codec;
    try {
        parsePlaylist(tree, file.view(), codec);
    } catch (const ETreeViewError&) {
        std::string target;
        fs::resolveLinks(fsPath, target);
        tree.setPendingBackup(fs::canonicalPath(target));
        throw;
    }
}

void saveToFile(const PlaylistTree& tree, std::string_view path)
{
    const std::string fsPath = fileSystemPath(path);
    std::string target;
    if (const int e = fs::resolveLinks(fsPath, target))
        throwCreateError(path, e);

    LocaleCodec codec;
    const std::string bytes = encodePlaylist(tree, codec);

    // After a partial read the file still holds lines the tree lacks: keep
    // it once as <name>.bak before the first rewrite takes them away.
    std::function<void()> keepOriginal;
    const bool backupOwed = !tree.pendingBackup().empty() && tree.pendingBackup() == fs::canonicalPath(target);
    if (backupOwed) {
        keepOriginal = [&] {
            const fs::ReadResult original = fs::readWholeFile(target);
            if (original.error == ENOENT)
                return;
            const std::string backupPath = std::string(path) + ".bak";
            struct stat st {};
            const int e = original.error ? original.error
                : ::stat(target.c_str(), &st) != 0
                ? errno
                : fs::replaceFile(fileSystemPath(backupPath) , original.view(), st.st_mode & 07777);
            if (e)
                throwCreateError(backupPath, e);
        };
    }

    if (const int e = fs::replaceFile(target, bytes, std::nullopt, keepOriginal))
        throwCreateError(path, e);
    if (backupOwed)
        tree.setPendingBackup({});
}

} // namespace sollumo::playlist
