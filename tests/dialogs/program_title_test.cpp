/*
 * Checks that titleFromExecutable drops the folders, cuts the file name at its first dot and
 * lower-cases what follows the first character, so "/opt/games/Demo.Build.exe" gives "Demo" and
 * ".hidden" gives an empty title.
 */
#include "program_title.h"

#include <gtest/gtest.h>

namespace sollumo {
namespace {

TEST(ProgramTitle, FromExecutableName)
{
    const struct {
        const char* path;
        const char* title;
    } rows[] = {
        {"DEMO.EXE", "Demo"},
        {"/opt/games/Demo.Build.exe", "Demo"},
        {"/usr/bin/sollumo", "sollumo"}, // the first character keeps its case
        {"./SOLLUMO", "Sollumo"},
        {"/home/ann/my.dir/xPLAYER", "xplayer"},
        {"a", "a"},
        {".hidden", ""},
        {"/tmp/ÄBC.Ü", "Äbc"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(titleFromExecutable(QString::fromUtf8(r.path)), QString::fromUtf8(r.title)) << r.path;
}

} // namespace
} // namespace sollumo
