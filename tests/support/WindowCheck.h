#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a person sees wrong in a window, found by walking its visible widgets.
namespace WindowCheck {

// Texts that do not fit their room: labels, buttons, tool buttons, check boxes, radio buttons,
// group titles, tab titles and column headers whose text is wider (or, wrapped, taller) than
// the room the widget gives it. Widgets that cut their text on purpose (`TElidedLabel`, or any
// widget with the property "elides" set) are passed over. One line each: "window: widget
// 'text' needs N px, has M".
QStringList ClippedTexts(QWidget *window);

// Inputs a screen reader cannot announce: every visible line edit, combo box, spin box, date
// or time field, text area, check box or grid without an accessible name (from its own name or
// the label it is the buddy of). One line each: "window: widget (class)".
QStringList UnnamedInputs(QWidget *window);

} // namespace WindowCheck
