/*
 * Checks how error text is cleaned and chosen for display, and how a guard hands an escaping
 * exception to the installed sink instead of letting it travel on to the caller.
 */
#include "exceptions.h"
#include "guard.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sollumo {
namespace {

TEST(SystemText, TrailingBlanksControlsAndFullStopsGo)
{
    // Trimming works from the end only: "Done. . \t" loses tab, blank, stop, blank and stop in
    // turn, while the stop inside "Mid.dle" stays. Text of nothing but stops becomes empty.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"No such file or directory", "No such file or directory"},
        {"Access is denied.\r\n", "Access is denied"},
        {"Done. . \t", "Done"},
        {"Mid.dle kept", "Mid.dle kept"},
        {"...", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(trimSystemText(QString::fromUtf8(r.in)).toStdString(), r.out) << r.in;
    // Only non-emptiness is checked, because the wording depends on the platform and locale.
    EXPECT_FALSE(systemErrorText(ENOENT).isEmpty());
}

TEST(Exception, InnermostNonEmptyMessageIsShown)
{
    auto innermost = std::make_shared<EReadError>(QStringLiteral("Stream read error"));
    auto middle = std::make_shared<Exception>(QStringLiteral("middle"), innermost);
    // Causes nest two deep here, so stopping at the first cause would show "middle".
    const Exception outer(QStringLiteral("outer"), middle);
    EXPECT_EQ(outer.displayMessage(), QStringLiteral("Stream read error"));

    // A cause without text must not blank the message; the outer text is shown instead.
    auto silent = std::make_shared<Exception>(QString());
    EXPECT_EQ(Exception(QStringLiteral("outer"), silent).displayMessage(), QStringLiteral("outer"));
    EXPECT_STREQ(EMCIDeviceError(QString()).className(), "EMCIDeviceError");
}

TEST(Guard, EscapingFailuresReachTheSinkAndStopThere)
{
    std::exception_ptr seen;
    const ExceptionSink previous = setExceptionSink([&](std::exception_ptr e) { seen = e; });
    runGuarded([] { throw EFOpenError(QStringLiteral("Cannot open file")); });
    ASSERT_TRUE(seen);
    EXPECT_THROW(std::rethrow_exception(seen), EFOpenError);

    // A sink that throws itself is contained.
    setExceptionSink([](std::exception_ptr) { throw std::runtime_error("sink failed"); });
    EXPECT_NO_THROW(runGuarded([] { throw EAbort(QString()); }));
    // The sink outlasts the test body, so the earlier one is put back for later tests.
    setExceptionSink(previous);
}

} // namespace
} // namespace sollumo
