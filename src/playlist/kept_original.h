#pragma once
// After a read that stopped at a bad line the playlist file still holds lines
// the tree lacks; before its first rewrite the file as it was is kept. Its
// place is "<name>.bak" beside it; where that cannot be made (a folder that
// takes no new file, a folder or a FIFO of that name), a dated copy goes to
// the user's state folder instead, so that the save can go on. Paths are the
// file system's bytes.

#include <string>

namespace sollumo::playlist {

struct KeptOriginal {
    // 0, or the errno value that stopped the copy beside the file: neither
    // place took it (or the file could not be read), and the save must not go on.
    int error = 0;
    // Where the copy went when not beside the file; empty otherwise.
    std::string elsewhere;
};

// Copies target (link-resolved, regular) to beside, or else to the state
// folder. Nothing is owed, and nothing done, when target is gone.
KeptOriginal keepOriginal(const std::string& target, const std::string& beside);

// $XDG_STATE_HOME/sollumo, or $HOME/.local/state/sollumo when that is not
// set to an absolute path; empty when neither is known.
std::string stateFolder();

} // namespace sollumo::playlist
