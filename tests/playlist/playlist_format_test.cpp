/*
 * Pins down the playlist's byte format in both directions: which tree given bytes parse into, and
 * which bytes a tree is encoded to. Trees are compared as text, one "level:text" line per node,
 * and a byte that is no valid character in the input shows up there as a lone surrogate, so 0xFF
 * appears as U+DCFF. The character set comes from the current locale when no preamble names one,
 * so the tests set a LocaleScope before they make a codec. The later tests chain the two
 * directions, reading back what was written to show that nothing is lost.
 */
#include "exceptions.h"
#include "locale_codec.h"
#include "playlist_format.h"
#include "playlist_parser.h"
#include "playlist_test_support.h"

#include <gtest/gtest.h>

namespace sollumo::playlist {
namespace {
using testing::dump;
using testing::escaped;
using testing::LocaleScope;

struct ReadCase {
    const char* name;
    // A view built from a literal alone ends at its first NUL, so rows that contain NULs pass
    // their length explicitly.
    std::string_view bytes;
    std::string_view tree;
};

// Parses with a new tree and codec on each call, so nothing carries over between rows. The result
// depends on the locale in force at the call, and a level error passes through to the caller,
// which HeldText relies on.
std::string parsed(std::string_view bytes)
{
    PlaylistTree tree;
    text::LocaleCodec codec;
    parsePlaylist(tree, bytes, codec);
    return dump(tree);
}

// Rows that read the same in every locale: line breaks, levels, placement.
const ReadCase kLayoutCases[] = {
    {"empty file", "", ""},
    {"format example", "A\r\nB\r\n\tC\r\n", "0:A\n0:B\n1:C\n"},
    {"LF breaks", "A\nB\n\tC\n", "0:A\n0:B\n1:C\n"},
    {"CR breaks", "A\rB\r\tC\r", "0:A\n0:B\n1:C\n"},
    {"LF CR is two breaks", "A\n\rB", "0:A\n0:\n0:B\n"},
    {"CR CR LF", "A\r\r\nB", "0:A\n0:\n0:B\n"},
    {"last line without break", "A\r\nB", "0:A\n0:B\n"},
    {"one final break adds no node", "A\r\n", "0:A\n"},
    {"two final breaks add one empty node", "A\r\n\r\n", "0:A\n0:\n"},
    {"empty line in the middle is top-level", "A\r\n\tB\r\n\r\n\tC\r\n", "0:A\n1:B\n0:\n1:C\n"},
    {"spaces and TABs mix, one level each", "A\r\n B\r\n\t C\r\n \t\tD\r\n", "0:A\n1:B\n2:C\n3:D\n"},
    {"first line indented stands at the top", "\t\tA\r\n\tB\r\n\t\tC\r\n", "0:A\n1:B\n2:C\n"},
    {"trailing blanks stay in the text", "A \t\r\n", "0:A \t\n"},
    {"indent-only line is an empty node", "A\r\n\t\r\n", "0:A\n1:\n"},
    {"going up several levels", "A\n\tB\n\t\tC\n\t\t\tD\n\tE\nF\n", "0:A\n1:B\n2:C\n3:D\n1:E\n0:F\n"},
    {"preamble only", "\xEF\xBB\xBF", ""},
    {"UTF-8 preamble", "\xEF\xBB\xBF/m/\xD0\x96.mp3\r\n\t\xE2\x82\xAC\r\n", "0:/m/\xD0\x96.mp3\n1:\xE2\x82\xAC\n"},
    {"UTF-16LE preamble", std::string_view("\xFF\xFE" "A\0\r\0\n\0\t\0\x16\x04\r\0\n\0", 16), "0:A\n1:\xD0\x96\n"},
    {"UTF-16BE preamble", std::string_view("\xFE\xFF" "\0A\0\n\0\t\xD8\x3D\xDE\x00", 12), "0:A\n1:\xF0\x9F\x98\x80\n"},
    {"UTF-16 lone surrogate and odd byte", std::string_view("\xFF\xFE\x00\xD8" "A\0" "B", 7), "0:\xEF\xBF\xBD" "A\xEF\xBF\xBD\n"},
    {"NUL keeps the rest", std::string_view("A\0B\r\nC\r\n", 8), std::string_view("0:A\0B\n0:C\n", 10)},
    {"invalid UTF-8 after the preamble keeps the rest",
     "\xEF\xBB\xBF" "ok\r\nbad\xFF\xC3(\r\nfine\r\n", "0:ok\n0:bad\xED\xB3\xBF\xED\xB3\x83(\n0:fine\n"},
};

// The parameter is the locale's name; each test sets it up itself through LocaleScope.
class ReadInLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadInLocale, LayoutTable)
{
    LocaleScope locale(GetParam());
    for (const auto& row : kLayoutCases) {
        // Fed a byte at a time, as when a break falls on the edge of a piece.
        PlaylistTree bytewise;
        text::LocaleCodec codec;
        // One byte per feed puts a piece boundary inside every CR LF pair, preamble and multi-byte
        // character, so the parser has to carry its state from one feed to the next. The view
        // points at the loop's own copy of the byte and must not be kept after feed returns.
        PlaylistParser parser(bytewise, codec);
        for (char c : row.bytes)
            parser.feed(std::string_view(&c, 1));
        // Ends the input. In "A\r\nB" no break follows B, so only this call can tell the parser
        // that the line is complete.
        parser.finish();
        EXPECT_EQ(dump(bytewise), row.tree) << row.name << " (byte by byte)";

        EXPECT_EQ(parsed(row.bytes), row.tree) << row.name << ": " << escaped(row.bytes);
    }
}

// A line may stand at most one level below the line before it. After B at level 1, level 2 would
// be accepted, but "\t\t\tC D " asks for 3 and throws. The message drops the text's trailing
// blank, and E is not read.
TEST_P(ReadInLocale, LevelErrorNamesLevelAndTextAndKeepsEarlierNodes)
{
    LocaleScope locale(GetParam());
    const struct {
        std::string_view bytes;
        const char* message;
        const char* kept;
    } rows[] = {
        {"A\r\n\tB\r\n\t\t\tC D \r\nE\r\n", "Invalid level (3) for item \"C D \"", "0:A\n1:B\n"},
        {"A\r\n  \tB\r\n", "Invalid level (3) for item \"B\"", "0:A\n"},
        {"A\r\n\t\t\r\n", "Invalid level (2) for item \"\"", "0:A\n"},
        {"\xEF\xBB\xBF" "A\n\t\tx\xFFy\n", "Invalid level (2) for item \"x\xEF\xBF\xBDy\"", "0:A\n"},
    };
    for (const auto& row : rows) {
        PlaylistTree tree;
        text::LocaleCodec codec;
        try {
            parsePlaylist(tree, row.bytes, codec);
            ADD_FAILURE() << "no error for " << escaped(row.bytes);
        } catch (const ETreeViewError& e) {
            EXPECT_EQ(e.message().toStdString(), row.message);
        }
        // The tree is checked after the throw: nodes added before the bad line must survive, since
        // a partial read keeps them.
        EXPECT_EQ(dump(tree), row.kept);
    }
}

// GoogleTest allows only letters, digits and underscores in these name suffixes, so the locale
// name cannot serve as it is.
INSTANTIATE_TEST_SUITE_P(Locales, ReadInLocale,
                         ::testing::Values(testing::kUtf8Locale, testing::kCp1251Locale),
                         [](const auto& p) { return std::string(p.param).substr(0, 2) == "en" ? "Utf8" : "Cp1251"; });

TEST(ReadWithoutPreamble, TakesTheLocaleCharacterSet)
{
    const std::string_view bytes = "/m/\xCF\xF0\xE8\x98.mp3\r\n"; // "При", then a byte CP1251 leaves undefined
    {
        LocaleScope locale(testing::kCp1251Locale);
        // CP1251 turns CF F0 E8 into three Cyrillic letters, while the undefined 98 is kept as
        // U+DC98 (ED B2 98).
        EXPECT_EQ(parsed(bytes), "0:/m/\xD0\x9F\xD1\x80\xD0\xB8\xED\xB2\x98.mp3\n");
    }
    {
        LocaleScope locale(testing::kKoi8Locale);
        EXPECT_EQ(parsed("\xF0\xD2\xC9\r\n"), "0:\xD0\x9F\xD1\x80\xD0\xB8\n");
    }
    {
        LocaleScope locale(testing::kUtf8Locale);
        // The same bytes are not valid UTF-8: CF lacks its continuation byte and E8 98 is cut
        // short by the dot, so all four are kept singly.
        EXPECT_EQ(parsed(bytes), "0:/m/\xED\xB3\x8F\xED\xB3\xB0\xED\xB3\xA8\xED\xB2\x98.mp3\n");
        EXPECT_EQ(parsed("/m/\xD0\x96\r\n"), "0:/m/\xD0\x96\n");
    }
    {
        LocaleScope locale("C"); // no character set of its own: UTF-8
        EXPECT_EQ(parsed("/m/\xD0\x96\r\n"), "0:/m/\xD0\x96\n");
    }
}

struct WriteCase {
    const char* name;
    const char* tree;
    std::string_view utf8Locale;
    std::string_view cp1251Locale;
};

// In a CP1251 locale the file has no preamble as long as the plain bytes would read back as the
// same tree; otherwise the whole file becomes UTF-8 with one. Two rows show why: U+044F U+044E
// would be written as FF FE, the UTF-16LE preamble, and a kept FF would come back as the letter
// U+044F. A kept 98 is undefined in CP1251, so it can stay.
const WriteCase kWriteCases[] = {
    {"empty tree: zero bytes", "", "", ""},
    {"format example", "0:A\n0:B\n1:C\n", "\xEF\xBB\xBF" "A\r\nB\r\n\tC\r\n", "A\r\nB\r\n\tC\r\n"},
    {"levels as TABs, empty texts kept", "0:\n1:\n2:x y \n0:z\n", "\xEF\xBB\xBF\r\n\t\r\n\t\tx y \r\nz\r\n",
     "\r\n\t\r\n\t\tx y \r\nz\r\n"},
    {"Cyrillic", "0:/m/\xD0\x9F\xD1\x80\xD0\xB8.mp3\n", "\xEF\xBB\xBF/m/\xD0\x9F\xD1\x80\xD0\xB8.mp3\r\n",
     "/m/\xCF\xF0\xE8.mp3\r\n"},
    {"a character CP1251 cannot hold: the whole file in UTF-8",
     "0:\xD0\x9F\n0:/m/\xE6\x97\xA5.mp3\n", "\xEF\xBB\xBF\xD0\x9F\r\n/m/\xE6\x97\xA5.mp3\r\n",
     "\xEF\xBB\xBF\xD0\x9F\r\n/m/\xE6\x97\xA5.mp3\r\n"},
    {"kept bytes go back as they came", "0:a\xED\xB2\x98z\n", "\xEF\xBB\xBF" "a\x98z\r\n", "a\x98z\r\n"},
    {"a first text CP1251 would write as a preamble: UTF-8", "0:\xD1\x8F\xD1\x8E\n0:x\n",
     "\xEF\xBB\xBF\xD1\x8F\xD1\x8E\r\nx\r\n", "\xEF\xBB\xBF\xD1\x8F\xD1\x8E\r\nx\r\n"},
    {"kept bytes CP1251 would read as letters: UTF-8", "0:\xD0\x9F\n0:a\xED\xB3\xBFz\n",
     "\xEF\xBB\xBF\xD0\x9F\r\na\xFFz\r\n", "\xEF\xBB\xBF\xD0\x9F\r\na\xFFz\r\n"},
};

TEST(Write, ByteExactInEachLocale)
{
    for (const char* name : {testing::kUtf8Locale, testing::kCp1251Locale}) {
        LocaleScope locale(name);
        // Compares pointers, not characters; this works because the loop takes its names from
        // these same constants.
        const bool utf8 = name == testing::kUtf8Locale;
        for (const auto& row : kWriteCases) {
            PlaylistTree tree;
            testing::build(tree, row.tree);
            text::LocaleCodec codec;
            const std::string bytes = encodePlaylist(tree, codec);
            EXPECT_EQ(escaped(bytes), escaped(utf8 ? row.utf8Locale : row.cp1251Locale)) << name << ": " << row.name;
            // And back: the same tree.
            EXPECT_EQ(parsed(bytes), row.tree) << name << ": " << row.name;
        }
    }
}

TEST(RoundTrip, ForeignFilesSettleAfterOneWrite)
{
    // Whatever was read is written back so that it reads as the same tree,
    // and a second write gives the same bytes.
    const std::string_view files[] = {
        " \tA\r\n B\n\r\n\tC",
        std::string_view("\xFF\xFE" "A\0\n\0\t\0\x16\x04", 10),
        "\xEF\xBB\xBF" "a\xC0\xAF\xED\xA0\x80\xED\xB2\x80z\r\n\tok\r\n",
        "\xCF\xF0\xE8\x98\r\n\t\xFF\r\n",
    };
    for (const char* name : {testing::kUtf8Locale, testing::kCp1251Locale}) {
        LocaleScope locale(name);
        for (const auto file : files) {
            PlaylistTree first;
            text::LocaleCodec codec;
            parsePlaylist(first, file, codec);
            const std::string written = encodePlaylist(first, codec);
            PlaylistTree second;
            parsePlaylist(second, written, codec);
            // The comparison is with the first written bytes, not the foreign file, whose layout
            // may change: " \tA\r\n B" is written as "A\r\n\tB\r\n".
            EXPECT_EQ(encodePlaylist(second, codec), written) << name << ": " << escaped(file);
            EXPECT_EQ(dump(second), dump(first)) << name << ": " << escaped(file);
        }
    }
}

TEST(HeldText, ExactlyTheTextsThatComeBackFromTheFile)
{
    // The rule and the format agree: a text is held when, and only when, a
    // tree with it as a child between two other nodes reads back the same.
    const struct {
        std::string_view text;
        bool held;
    } rows[] = {
        {"/m/a.wav", true},
        {"", true},
        {"/m/trailing blanks \t", true},
        {"/m/inner\ttab and space.wav", true},
        {"/m/\xD0\x96 \xED\xB3\xBF.wav", true}, // a kept byte
        {"/m/new\nline.wav", false},
        {"/m/carriage\rreturn.wav", false},
        {"/m/crlf\r\n.wav", false},
        {"\n", false},
        {"/m/end\r", false},
        {" /m/leading space.wav", false},
        {"\t/m/leading tab.wav", false},
        {"\t", false},
    };
    for (const char* name : {testing::kUtf8Locale, testing::kCp1251Locale}) {
        LocaleScope locale(name);
        for (const auto& row : rows) {
            EXPECT_EQ(canHoldText(text::ProgramTextView::adopt(row.text)), row.held) << escaped(row.text);
            // The text sits at level 1 with a node after it, so damage shows up in the structure.
            // "/m/new\nline.wav" splits into a child and a top-level node, and "/m/end\r" gains an
            // empty node because CR CR LF is two breaks.
            PlaylistTree tree;
            const NodeId a = tree.append(kNoNode, "A");
            tree.append(a, text::ProgramTextView::adopt(row.text));
            tree.append(kNoNode, "B");
            text::LocaleCodec codec;
            // Stays false if parsing throws. A text of "\t" is written after its own level TAB,
            // reads as level 2 below A, and is refused.
            bool same = false;
            try {
                same = parsed(encodePlaylist(tree, codec)) == dump(tree);
            } catch (const ETreeViewError&) { // "Invalid level": not the same either
            }
            EXPECT_EQ(same, row.held) << name << ": " << escaped(row.text);
        }
    }
}

} // namespace
} // namespace sollumo::playlist
