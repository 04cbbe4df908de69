#include "toolkit/TextPrompt.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>

namespace {

// Room for an e-mail address or a short message without scrolling.
constexpr int kCharacters = 48;

} // namespace

std::optional<QString> TTextPrompt::Ask(QWidget *AParent, const QString &AObjectName, const QString &ATitle,
                                        const QString &ALabel, const QString &AValue)
{
    QInputDialog ask(AParent);
    ask.setObjectName(AObjectName);
    ask.setWindowTitle(ATitle);
    ask.setLabelText(ALabel);
    ask.setTextValue(AValue);
    ask.setOkButtonText(QCoreApplication::translate("TTextPrompt", "OK"));
    ask.setCancelButtonText(QCoreApplication::translate("TTextPrompt", "Peruuta"));
    // The dialog sizes itself to its layout, so the room is asked of the field.
    if (auto *field = ask.findChild<QLineEdit *>())
        field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kCharacters);
    if (ask.exec() != QDialog::Accepted)
        return std::nullopt;
    return ask.textValue();
}
