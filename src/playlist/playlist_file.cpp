#include "playlist_file.h"

#include "exceptions.h"
#include "file_replace.h"
#include "kept_original.h"
#include "locale_codec.h"
#include "playlist_format.h"
#include "playlist_parser.h"
#include "process_paths.h"
#include "text_codec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace sollumo::playlist {
namespace {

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
    std::string full = programTextFromFileSystem(sys::currentDirectory());
    if (full.empty() || full.back() != '/')
        full.push_back('/');
    full.append(path);
    return displayText(full);
}

void PlaylistFile::load(PlaylistTree& tree)
{
    const std::string_view path = path_;
    const std::string fsPath = fileSystemPath(path);
    tree.clear();

    // Two passes over the file: the first counts the lines and bytes so the
    // tree is sized once, the second reads the nodes.
    LocaleCodec codec;
    PlaylistParser parser(tree, codec);
    std::size_t lines = 1;
    std::size_t bytes = 0;
    bool sized = false;
    files::ReadStatus status;
    try {
        status = files::readInPieces(fsPath, 2, [&](int pass, std::string_view piece) {
            if (pass == 0) {
                lines += countLineFeeds(piece);
                bytes += piece.size();
                return;
            }
            if (!std::exchange(sized, true))
                tree.reserve(lines, bytes);
            parser.feed(piece);
        });
        if (!status.error) {
            parser.finish();
            pendingBackup_.clear(); // all of this file is in the tree now
        }
    } catch (const ETreeViewError&) {
        std::string target;
        files::resolveLinks(fsPath, target);
        pendingBackup_ = files::canonicalPath(target);
        throw;
    }
    if (status.error) {
        tree.clear();
        if (!status.opened)
            throw EFOpenError(message("Cannot open file \"%1\". %2", path, status.error));
        throw EReadError(QStringLiteral("Stream read error"));
    }
}

void PlaylistFile::save(const PlaylistTree& tree)
{
    const std::string_view path = path_;
    const std::string fsPath = fileSystemPath(path);
    std::string target;
    if (const int e = files::resolveLinks(fsPath, target))
        throwCreateError(path, e);

    LocaleCodec codec;
    auto produce = [&](const files::Sink& sink) { writePlaylist(tree, codec, sink); };

    // After a partial read the file still holds lines the tree lacks: keep
    // it once (kept_original.h) before the first rewrite takes them away.
    std::function<void()> keepOriginal;
    std::string keptElsewhere;
    const bool backupOwed = !pendingBackup_.empty() && pendingBackup_ == files::canonicalPath(target);
    if (backupOwed) {
        keepOriginal = [&] {
            const std::string backupPath = std::string(path) + ".bak";
            KeptOriginal kept = playlist::keepOriginal(target, fileSystemPath(backupPath));
            if (kept.error)
                throwCreateError(backupPath, kept.error);
            keptElsewhere = std::move(kept.elsewhere);
        };
    }

    // A backup cut short by a kill leaves its own leftovers; no later backup
    // may come to clear them.
    if (!backupOwed)
        files::removeLeftovers(fileSystemPath(std::string(path) + ".bak"));
    if (const int e = files::replaceFile(target, produce, std::nullopt, keepOriginal))
        throwCreateError(path, e);
    if (backupOwed)
        pendingBackup_.clear();
    if (!keptElsewhere.empty() && tell_)
        tell_(QStringLiteral("The playlist was not read to its end. The file as it was could not be kept beside "
                             "it and is kept as \"%1\".")
                  .arg(displayText(programTextFromFileSystem(keptElsewhere))));
}

} // namespace sollumo::playlist
