#include "playlist_file.h"

// How a failure travels in reading and writing: the file steps (sollumo_files)
// and the callbacks that feed them return errno values and throw nothing; a
// bad line stops the parser, which keeps its error. Only load and save below
// turn them into the program's exceptions, with the message's path chosen
// here.

#include "exceptions.h"
#include "file_reading.h"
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
    const files::ReadStatus status = files::readInPieces(fsPath, 2, [&](int pass, std::string_view piece) {
        if (pass == 0) {
            lines += countLineFeeds(piece);
            bytes += piece.size();
            return 0;
        }
        if (!std::exchange(sized, true))
            tree.reserve(lines, bytes);
        return parser.feed(piece) ? 0 : ECANCELED;
    });
    if (!status.error)
        parser.finish();
    if (const auto& badLine = parser.failure()) {
        std::string target;
        files::resolveLinks(fsPath, target);
        pendingBackup_ = files::canonicalPath(target);
        throw *badLine;
    }
    if (status.error) {
        tree.clear();
        if (!status.opened)
            throw EFOpenError(message("Cannot open file \"%1\". %2", path, status.error));
        throw EReadError(QStringLiteral("Stream read error"));
    }
    pendingBackup_.clear(); // all of this file is in the tree now
}

void PlaylistFile::save(const PlaylistTree& tree)
{
    const text::ProgramTextView path = path_;
    const std::string fsPath = fileSystemPath(path);
    std::string target;
    if (const int e = files::resolveLinks(fsPath, target))
        throwCreateError(path, e);

    text::LocaleCodec codec;
    auto produce = [&](const files::Sink& sink) { return writePlaylist(tree, codec, sink); };

    // After a partial read the file still holds lines the tree lacks: keep
    // it once (kept_original.h) before the first rewrite takes them away.
    const text::ProgramText backupPath = backupPathOf(path);
    std::function<int()> keepOriginal;
    KeptOriginal kept;
    const bool backupOwed = !pendingBackup_.empty() && pendingBackup_ == files::canonicalPath(target);
    if (backupOwed) {
        keepOriginal = [&] {
            kept = playlist::keepOriginal(target, fileSystemPath(backupPath));
            return kept.error;
        };
    }

    // A backup cut short by a kill leaves its own leftovers; no later backup
    // may come to clear them.
    if (!backupOwed)
        files::removeLeftovers(fileSystemPath(backupPath));
    if (const int e = files::replaceFile(target, produce, std::nullopt, keepOriginal))
        throwCreateError(kept.error ? text::ProgramTextView(backupPath) : path, e);
    if (backupOwed)
        pendingBackup_.clear();
    if (!kept.elsewhere.empty() && tell_)
        tell_(QStringLiteral("The playlist was not read to its end. The file as it was could not be kept beside "
                             "it and is kept as \"%1\".")
                  .arg(text::displayText(text::programTextFromFileSystem(kept.elsewhere))));
}

} // namespace sollumo::playlist
