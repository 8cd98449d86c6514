/*
 * Gives the playlist tests a temporary working folder, whole-file reads and writes, and a text
 * notation for trees. A test states a tree as lines, build appends the nodes in that order, and
 * dump walks the tree back into the same notation for comparison. The current directory belongs to
 * the whole process, so relative paths resolve inside the scratch folder while a ScratchDir lives.
 */
#include "playlist_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sollumo::playlist::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path())
{
    std::string pattern = (fs::temp_directory_path() / "sollumo-playlist-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // string and is read only afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    // Steps out of the folder before deleting it; the error code keeps a failed removal from
    // throwing out of the destructor.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string dump(const PlaylistTree& tree)
{
    std::string out;
    tree.forEachPreOrder([&](NodeId node, int level) {
        out += std::to_string(level) + ":" + std::string(tree.text(node).stored()) + "\n";
    });
    return out;
}

void build(PlaylistTree& tree, std::string_view lines)
{
    std::vector<NodeId> path; // last node at each level
    while (!lines.empty()) {
        const auto nl = lines.find('\n');
        const std::string_view line = lines.substr(0, nl);
        lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
        const auto colon = line.find(':');
        const auto level = static_cast<std::size_t>(std::stoi(std::string(line.substr(0, colon))));
        // Forgets nodes at this level and deeper, which leaves the parent at path[level - 1]. In
        // "0:A\n0:B\n1:C\n", C finds only B in the path. A line may go at most one level deeper
        // than the line before it.
        path.resize(level);
        const NodeId node = tree.append(level ? path[level - 1] : kNoNode, text::ProgramTextView::adopt(line.substr(colon + 1)));
        path.push_back(node);
    }
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeBytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string escaped(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char buf[8];
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += char(c);
    }
    return out;
}

} // namespace sollumo::playlist::testing
