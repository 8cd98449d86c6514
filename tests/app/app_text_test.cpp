#include "app_text.h"

#include <gtest/gtest.h>

namespace sollumo::app {
namespace {

TEST(AppText, ErrorBoxFullStopOnlyAfterCharactersAboveFullStop)
{
    const struct {
        const char* text;
        const char* shown;
    } rows[] = {
        {"", ""},
        {"Stream read error", "Stream read error."},
        {"Error 42", "Error 42."},
        {"Cause:", "Cause:."},
        {"Why?", "Why?."},
        {"Done.", "Done."},
        {"a,", "a,"},
        {"a-", "a-"},
        {"Stop!", "Stop!"},
        {"(x)", "(x)"},
        {"trailing ", "trailing "},
        {"/", "/."}, // U+002F, just above the full stop
        {"Нет файла", "Нет файла."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(withErrorBoxFullStop(QString::fromUtf8(r.text)), QString::fromUtf8(r.shown)) << r.text;
}

TEST(AppText, FatalStartupTextLayout)
{
    const QString width(int(sizeof(void*) * 2), u'0');
    EXPECT_EQ(fatalStartupText(QStringLiteral("ECustomStyleException"), QStringLiteral("sollumo"),
                               0x1a2b, QStringLiteral("Unable to load style 'AMETHYSTKAMRI'")),
              QStringLiteral("Exception ECustomStyleException in module sollumo at %1.\r\n"
                             "Unable to load style 'AMETHYSTKAMRI'.\r\n")
                  .arg(QStringLiteral("1A2B").rightJustified(width.size(), u'0')));
    // A message that already ends in a full stop gets none; others do, even
    // those the error box would leave alone; and %-like text stays as it is.
    const struct {
        const char* message;
        const char* tail;
    } rows[] = {{"Done.", "Done.\r\n"}, {"Stop!", "Stop!.\r\n"}, {"100%1", "100%1.\r\n"}};
    for (const auto& r : rows)
        EXPECT_TRUE(fatalStartupText(QStringLiteral("E"), QStringLiteral("m"), 0, QString::fromUtf8(r.message))
                        .endsWith(QString::fromUtf8(r.tail)))
            << r.message;
}

} // namespace
} // namespace sollumo::app
