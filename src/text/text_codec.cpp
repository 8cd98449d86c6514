/*
 * Converts text through QString for the window and through the current LocaleCodec for the file
 * system. The QString way loses undecodable bytes, so programTextFromEdit compares with
 * displayText before it converts anything, and file paths bypass QString altogether.
 */
#include "text_codec.h"

#include "locale_codec.h"
#include "program_text.h"

namespace sollumo::text {

QString displayText(ProgramTextView programText)
{
    QString shown;
    shown.reserve(static_cast<qsizetype>(programText.size()));
    std::size_t i = 0;
    while (i < programText.size()) {
        const Unit u = nextUnit(programText, i);
        i += u.length;
        // A code point from 0x10000 up needs two UTF-16 units: U+1F3B5 goes in as D83C DFB5.
        if (u.isByte)
            shown.append(QChar(QChar::ReplacementCharacter));
        else if (u.codePoint < 0x10000)
            shown.append(QChar(static_cast<char16_t>(u.codePoint)));
        else
            shown.append(QString::fromUcs4(&u.codePoint, 1));
    }
    return shown;
}

ProgramText programTextFromDisplay(const QString& shown)
{
    // An unpaired surrogate typed or pasted in would otherwise turn into an
    // escape, that is, a raw byte in the file.
    ProgramText out;
    out.reserve(static_cast<std::size_t>(shown.size()));
    const qsizetype n = shown.size();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t u = shown.at(k).unicode();
        // The bound is tested before at(k + 1) is read; a high surrogate in last place falls to
        // the else branch and becomes U+FFFD.
        if (QChar::isHighSurrogate(u) && k + 1 < n && QChar::isLowSurrogate(shown.at(k + 1).unicode())) {
            appendCodePoint(out, QChar::surrogateToUcs4(u, shown.at(k + 1).unicode()));
            ++k;
        } else {
            appendCodePoint(out, QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u));
        }
    }
    return out;
}

ProgramText programTextFromEdit(ProgramTextView before, const QString& edited)
{
    if (edited == displayText(before))
        return ProgramText(before);
    // After a real change, each U+FFFD left in the text is stored as that character; the byte it
    // stood for is lost.
    return programTextFromDisplay(edited);
}

std::string fileSystemPath(ProgramTextView programText)
{
    std::string bytes;
    LocaleCodec::current().encodeLenient(bytes, programText);
    return bytes;
}

ProgramText programTextFromFileSystem(std::string_view bytes)
{
    ProgramText out;
    LocaleCodec::current().decode(out, bytes);
    return out;
}

} // namespace sollumo::text
