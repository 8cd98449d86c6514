#pragma once
// Helpers for the playlist tests: locale switching, a scratch folder, and a
// tree written out as "level:text" lines so that tables can state trees.

#include "playlist_tree.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sollumo::playlist::testing {

// Locales compiled by make_locales.sh into $LOCPATH.
inline constexpr const char* kUtf8Locale = "en_US.UTF-8";
inline constexpr const char* kCp1251Locale = "ru_RU.CP1251";
inline constexpr const char* kKoi8Locale = "ru_RU.KOI8-R";

// Sets LC_CTYPE for the scope. Messages stay in English.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr))
    {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
        EXPECT_TRUE(ok_) << "locale " << name << " missing (LOCPATH set by CTest?)";
    }
    ~LocaleScope() { std::setlocale(LC_CTYPE, old_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_;
};

// A fresh folder, made the current directory for the scope, removed after.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// "0:A\n0:B\n1:C\n" for the tree A, B(C).
std::string dump(const PlaylistTree& tree);
// Builds a tree from the same notation.
void build(PlaylistTree& tree, std::string_view lines);

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);
// Printable form of bytes for failure messages: \xNN for non-ASCII, \r \n \t.
std::string escaped(std::string_view bytes);

} // namespace sollumo::playlist::testing
