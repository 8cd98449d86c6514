#pragma once
// An open folder listing (opendir), closed when the owner goes.

#include <dirent.h>

#include <memory>

namespace sollumo::sys {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

} // namespace sollumo::sys
