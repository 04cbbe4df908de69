#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Simple case folding one UTF-16 unit at a time: what case-insensitive filters and indexes
// compare. It keeps the length, so a folded text lines up with its original.
inline char16_t FoldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

inline QString FoldText(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = FoldUnit(text[i].unicode());
    return folded;
}
