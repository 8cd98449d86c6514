/*
 * Checks the conversions between file system bytes, program text and display text under several
 * locales. Bytes that do not decode are kept in program text as escapes, so a path returns to the
 * system unchanged, while the display shows a replacement character for them. Both sides of the
 * byte comparisons go through escaped().
 */
#include "playlist_test_support.h"
#include "text_codec.h"

#include <gtest/gtest.h>

namespace sollumo::text {
namespace {
namespace testing = playlist::testing;
using testing::escaped;
using testing::LocaleScope;

TEST(TextCodec, SystemBytesComeBackUnchangedThroughProgramText)
{
    // A byte b that does not decode becomes the code point U+DC00 + b, written in three bytes: FF
    // becomes U+DCFF, which is ED B3 BF. Each row is checked in both directions.
    const struct {
        const char* locale;
        std::string_view bytes;
        std::string_view programText;
    } rows[] = {
        {testing::kUtf8Locale, "/m/\xD0\x96.mp3", "/m/\xD0\x96.mp3"},
        {testing::kUtf8Locale, "\xFF", "\xED\xB3\xBF"},
        {testing::kUtf8Locale, "\xC3(", "\xED\xB3\x83("},                            // cut short
        {testing::kUtf8Locale, "\xC0\xAF", "\xED\xB3\x80\xED\xB2\xAF"},                // overlong
        {testing::kUtf8Locale, "\xED\xA0\x80", "\xED\xB3\xAD\xED\xB2\xA0\xED\xB2\x80"}, // surrogate
        {testing::kUtf8Locale, "\xED\xB2\x80", "\xED\xB3\xAD\xED\xB2\xB2\xED\xB2\x80"}, // an escape's own bytes
        {testing::kUtf8Locale, "\xF4\x90\x80\x80", "\xED\xB3\xB4\xED\xB2\x90\xED\xB2\x80\xED\xB2\x80"},
        {testing::kCp1251Locale, "/m/\xCF\xF0\xE8.mp3", "/m/\xD0\x9F\xD1\x80\xD0\xB8.mp3"},
        {testing::kCp1251Locale, "\x98", "\xED\xB2\x98"}, // undefined in CP1251
        {testing::kKoi8Locale, "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"C", "\xD0\x96\xFF", "\xD0\x96\xED\xB3\xBF"},
    };
    for (const auto& row : rows) {
        LocaleScope locale(row.locale);
        EXPECT_EQ(escaped(programTextFromFileSystem(row.bytes).stored()), escaped(row.programText)) << row.locale;
        EXPECT_EQ(escaped(fileSystemPath(ProgramTextView::adopt(row.programText))), escaped(row.bytes)) << row.locale;
    }
}

TEST(TextCodec, CharacterOutsideTheLocaleGoesToTheSystemAsUtf8)
{
    LocaleScope locale(testing::kCp1251Locale);
    // Three cases in one string: a letter CP1251 has becomes its byte CF, a character it lacks
    // keeps its three UTF-8 bytes, and the escape U+DC98 becomes the byte 98 again.
    EXPECT_EQ(escaped(fileSystemPath("\xD0\x9F\xE6\x97\xA5\xED\xB2\x98")), escaped("\xCF\xE6\x97\xA5\x98"));
}

TEST(TextCodec, DisplayShowsKeptBytesAsReplacementCharacters)
{
    // The literals are split before b, which is a hex digit and would otherwise join the escape in
    // front of it.
    EXPECT_EQ(displayText("a\xD0\x96\xF0\x9F\x98\x80\xED\xB3\xBF" "b"),
              QString::fromUtf8("a\xD0\x96\xF0\x9F\x98\x80\xEF\xBF\xBD" "b"));
    // The explicit length 3 carries the zero byte through.
    EXPECT_EQ(displayText(ProgramTextView::adopt(std::string_view("a\0b", 3))), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));

    // Text from the window never turns into kept bytes.
    const QString typed = QStringLiteral("x") + QChar(0xDCFF) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The lone surrogate typed here has the value of an escape for FF, yet it must become U+FFFD.
    EXPECT_EQ(escaped(programTextFromDisplay(typed).stored()), escaped("x\xEF\xBF\xBD\xF0\x9F\x98\x80"));
    EXPECT_EQ(displayText(programTextFromDisplay(QString::fromUtf8("/m/\xD0\x96"))), QString::fromUtf8("/m/\xD0\x96"));
}

} // namespace
} // namespace sollumo::text
