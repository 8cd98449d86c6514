#include "playlist_file.h"

#include "exceptions.h"
#include "file_replace.h"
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

QString message(const char* pattern, text::ProgramTextView path, int error)
{
    return QString::fromLatin1(pattern).arg(fullPathForMessage(path), systemErrorText(error));
}

[[noreturn]] void throwCreateError(text::ProgramTextView path, int error)
{
    throw EFCreateError(message("Cannot create file \"%1\". %2", path, error));
}

text::ProgramText backupPathOf(text::ProgramTextView path)
{
    text::ProgramText backup(path);
    backup.append(".bak");
    return backup;
}

} // namespace

QString fullPathForMessage(text::ProgramTextView path)
{
    return text::displayText(text::programTextFromFileSystem(sys::absolutePath(text::fileSystemPath(path))));
}

void PlaylistFile::load(PlaylistTree& tree)
{
    const text::ProgramTextView path = path_;
    const std::string fsPath = fileSystemPath(path);
    tree.clear();

    // Two passes over the file: the first counts the lines and bytes so the
    // tree is sized once, the second reads the nodes.
    text::LocaleCodec codec;
    PlaylistParser parser(tree, codec);
    std::size_t lines = 1;
    std::size_t bytes = 0;
    bool sized = false;
    fs::ReadStatus status;
    try {
        status = fs::readInPieces(fsPath, 2, [&](int pass, std::string_view piece) {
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
        fs::resolveLinks(fsPath, target);
        pendingBackup_ = fs::canonicalPath(target);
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
    const text::ProgramTextView path = path_;
    const std::string fsPath = fileSystemPath(path);
    std::string target;
    if (const int e = fs::resolveLinks(fsPath, target))
        throwCreateError(path, e);

    text::LocaleCodec codec;
    auto produce = [&](const fs::Sink& sink) { writePlaylist(tree, codec, sink); };

    // After a partial read the file still holds lines the tree lacks: keep
    // it once as <name>.bak before the first rewrite takes them away.
    std::function<void()> keepOriginal;
    const bool backupOwed = !pendingBackup_.empty() && pendingBackup_ == fs::canonicalPath(target);
    if (backupOwed) {
        keepOriginal = [&] {
            const text::ProgramText backupPath = backupPathOf(path);
            struct stat st {};
            if (::stat(target.c_str(), &st) != 0) {
                if (errno == ENOENT)
                    return;
                throwCreateError(backupPath, errno);
            }
            struct ReadFailed {
                int error;
            };
            int e = 0;
            try {
                e = fs::replaceFile(
                    fileSystemPath(backupPath),
                    [&](const fs::Sink& sink) {
                        const fs::ReadStatus read =
                            fs::readInPieces(target, 1, [&](int, std::string_view bytes) { sink(bytes); });
                        if (read.error)
                            throw ReadFailed{read.error};
                    },
                    st.st_mode & 07777);
            } catch (const ReadFailed& failed) {
                if (failed.error == ENOENT)
                    return;
                e = failed.error;
            }
            if (e)
                throwCreateError(backupPath, e);
        };
    }

    // A backup cut short by a kill leaves its own leftovers; no later backup
    // may come to clear them.
    if (!backupOwed)
        fs::removeLeftovers(fileSystemPath(backupPathOf(path)));
    if (const int e = fs::replaceFile(target, produce, std::nullopt, keepOriginal))
        throwCreateError(path, e);
    if (backupOwed)
        pendingBackup_.clear();
}

} // namespace sollumo::playlist
