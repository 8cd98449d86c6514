#pragma once
// Which playlist file a player works on, as a name that is the same for every
// way of reaching that file: through a symbolic link to its folder or to the
// file itself, a bind mount, "." or "..". Two players on one playlist would
// each rewrite it from their own tree and lose the other's changes; this name
// is what keeps them apart (instance_lock.h).
//
// The file itself is no good anchor: every save replaces it by a rename, so
// its inode changes, and before the first save it may not exist at all. Its
// folder stays: the identity is the device and inode of the folder that holds
// the file (after following links) and the file's own name there.

#include <string>
#include <string_view>

namespace sollumo::desktop {

// The identity of the playlist at `path` (relative to the current directory
// or absolute), or "" when its folder cannot be found: then the player can
// neither read nor write it, and there is nothing to keep apart.
std::string playlistIdentity(std::string_view path);

// The name of the guard a player on `identity` holds (instance_lock.h): 32
// hexadecimal digits, short enough for any socket name and a plain file name.
// "" for an empty identity.
std::string guardKey(const std::string& identity);

} // namespace sollumo::desktop
