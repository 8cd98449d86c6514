#pragma once
// A path's folder and last name, as bytes, and the one way back from them.

#include <string>
#include <string_view>
#include <utility>

namespace sollumo::sys {

// The folder and the name after the last '/': "." for a bare name, "/" for
// a name in the root.
inline std::pair<std::string, std::string> splitPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// name inside folder (which ends in '/' only when it is the root).
inline std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path != "/")
        path.push_back('/');
    path.append(name);
    return path;
}

} // namespace sollumo::sys
