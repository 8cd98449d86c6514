/*
 * Asks the system for the executable's path and the current directory, and makes relative paths
 * absolute by joining text: "..", "." and symbolic links in them are left unresolved.
 */
#include "process_paths.h"

#include "path_parts.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace sollumo::sys {

QString executablePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return QString::fromStdString(path.string());
    return QCoreApplication::applicationFilePath();
}

std::string currentDirectory()
{
    // getcwd says ERANGE when the buffer is short: grow it and ask again.
    std::string dir(PATH_MAX, '\0');
    while (::getcwd(dir.data(), dir.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        dir.resize(dir.size() * 2);
    }
    // getcwd ends its answer with a NUL inside the larger buffer; cutting there keeps the padding
    // bytes out of the paths joined to it.
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    return dir;
}

std::string absolutePath(std::string_view path)
{
    if (path.starts_with('/'))
        return std::string(path);
    const std::string cwd = currentDirectory();
    return cwd.empty() ? std::string(path) : joinPath(cwd, path);
}

} // namespace sollumo::sys
