#pragma once

#include <QString>

#include <optional>

class QWidget;

// A question answered with one line of text: as wide as an ordinary line needs, not only as
// wide as the text it starts with, and with the program's own button texts ("Peruuta", not
// Qt's). The window's object name lets tests and style sheets find it.
class TTextPrompt
{
public:
    // The text typed, or nothing when the question was cancelled.
    static std::optional<QString> Ask(QWidget *AParent, const QString &AObjectName, const QString &ATitle,
                                      const QString &ALabel, const QString &AValue);
};
