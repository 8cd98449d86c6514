#include "exceptions.h"

#include <cstring>

namespace sollumo {

// noinline so that __builtin_return_address(1) names the code that raised.
[[gnu::noinline]] Exception::Exception(QString message)
    : message_(std::move(message)),
      raiseAddress_(__builtin_extract_return_addr(__builtin_return_address(0))),
      what_(message_.toStdString())
{
}

[[gnu::noinline]] Exception::Exception(QString message, std::shared_ptr<const Exception> inner)
    : message_(std::move(message)),
      // Keeps the failure this one wraps; nothing here is to be thrown.
      inner_(std::move(inner)), // NOLINT(bugprone-throw-keyword-missing)
      raiseAddress_(__builtin_extract_return_addr(__builtin_return_address(0))),
      what_(message_.toStdString())
{
}

QString Exception::displayMessage() const
{
    const Exception* innermost = this;
    while (innermost->inner_)
        innermost = innermost->inner_.get();
    if (innermost != this && !innermost->message_.isEmpty())
        return innermost->message_;
    return message_;
}

QString trimSystemText(QString text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'.')
            --end;
        else
            break;
    }
    text.truncate(end);
    return text;
}

QString systemErrorText(int errnoValue)
{
    // strerror is localised through LC_MESSAGES; take it as locale text.
    return trimSystemText(QString::fromLocal8Bit(std::strerror(errnoValue)));
}

} // namespace sollumo
