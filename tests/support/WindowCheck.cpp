/*
 * Inspects a shown window for two faults a test can assert on: texts that do not fit the room
 * their widget gives them, and enabled, focusable inputs that a screen reader cannot name.
 * ClippedTexts walks every descendant that is visible within the window and has a nonzero size. It
 * passes each to the checker for its kind: label, button, group box, tab bar or horizontal header.
 * Each checker compares the width the text needs with the room the style gives its content,
 * allowing one pixel of slack. It appends a "window: widget …" line to the shared list, so an
 * empty list means nothing was found.
 */
#include "WindowCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace WindowCheck {
namespace {

QString Describe(QWidget *window, QWidget *widget)
{
    // The object name is used when set, otherwise the class name, for both the window and the
    // widget; e.g. an unnamed button in an unnamed dialog reads "QDialog: QPushButton".
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    return QStringLiteral("%1: %2").arg(window->objectName().isEmpty()
                                            ? QString::fromLatin1(window->metaObject()->className())
                                            : window->objectName(),
                                        name);
}

bool ElidesOnPurpose(const QWidget *widget)
{
    // A widget opts out of the width checks by being a TElidedLabel or by carrying a true dynamic
    // property "elides".
    return widget->inherits("TElidedLabel") || widget->property("elides").toBool();
}

// The text as drawn: without the mnemonic's ampersand.
QString Shown(QString text)
{
    // "Save && &Quit" becomes "Save & Quit": doubled ampersands are parked as \x01, single ones
    // removed, then \x01 turned back into one &.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

int TextWidth(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    // Multi-line text needs only the width of its widest line.
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

void CheckLabel(QWidget *window, QLabel *label, QStringList &found)
{
    const QString text = label->text();
    if (text.isEmpty() || ElidesOnPurpose(label))
        return;
    // The margin is taken off each side of the contents rect; e.g. a 100 px wide contents rect
    // with margin 4 leaves 92 px.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    // AutoText counts as rich when Qt::mightBeRichText guesses that it is.
    const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (label->wordWrap()) {
        // A wrapping label is checked by height instead: the height it needs at its current width
        // against the height it has, with one pixel of slack.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + 1)
            found << QStringLiteral("%1 '%2' needs %3 px high, has %4")
                         .arg(Describe(window, label), text.left(60))
                         .arg(needed)
                         .arg(label->height());
        return;
    }
    int needed = 0;
    // Rich text is measured by laying it out in a QTextDocument with the label's font and no
    // document margin, rounding the ideal width up.
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        needed = qCeil(document.idealWidth());
    } else {
        // Plain text is measured as drawn, without the mnemonic ampersand.
        needed = TextWidth(label->fontMetrics(), Shown(text));
    }
    if (needed > room.width() + 1)
        found << QStringLiteral("%1 '%2' needs %3 px, has %4")
                     .arg(Describe(window, label), text.left(60))
                     .arg(needed)
                     .arg(room.width());
}

void CheckButton(QWidget *window, QAbstractButton *button, QStringList &found)
{
    const QString text = Shown(button->text());
    if (text.isEmpty() || ElidesOnPurpose(button))
        return;
    const QFontMetrics metrics = button->fontMetrics();
    int needed = TextWidth(metrics, text);
    int room = 0;
    if (auto *tool = qobject_cast<QToolButton *>(button)) {
        // Icon-only tool buttons draw no text, so there is nothing to measure.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        const int margin = tool->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool);
        // The room is the width minus the button margin on both sides, then minus the icon plus 4
        // px beside it, and minus the indicator of a split menu button; e.g. 120 − 2×6 − (16 + 4)
        // = 88.
        room = tool->width() - 2 * margin;
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            room -= tool->iconSize().width() + 4;
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            room -= tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
    } else if (auto *push = qobject_cast<QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        // The style's contents rect is the room, less the icon's width plus 4 px when the button
        // has an icon.
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        if (!push->icon().isNull())
            room -= push->iconSize().width() + 4;
    } else if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool check = qobject_cast<QCheckBox *>(button);
        // For check boxes and radio buttons the style's contents rect is the text area beside the
        // indicator.
        room = button->style()
                   ->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button)
                   .width();
    } else {
        // Other kinds of button are not measured.
        return;
    }
    if (needed > room + 1)
        found << QStringLiteral("%1 '%2' needs %3 px, has %4").arg(Describe(window, button), text).arg(needed).arg(room);
}

void CheckGroup(QWidget *window, QGroupBox *group, QStringList &found)
{
    const QString title = Shown(group->title());
    if (title.isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    // The frame and, for a checkable box, the check box are included because they shift where the
    // style puts the label.
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (group->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    const int needed = TextWidth(group->fontMetrics(), title);
    // The room ends at the label rect's right edge or at the box's width, whichever is smaller, so
    // a label rect that reaches past the box counts only the part inside it.
    const int room = qMin(label.right(), group->width()) - label.left();
    if (needed > room + 1)
        found << QStringLiteral("%1 title '%2' needs %3 px, has %4").arg(Describe(window, group), title).arg(needed).arg(room);
}

void CheckTabs(QWidget *window, QTabBar *tabs, QStringList &found)
{
    // A tab bar that elides its texts is skipped whole.
    if (tabs->elideMode() != Qt::ElideNone || ElidesOnPurpose(tabs))
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = Shown(tabs->tabText(i));
        const int needed = TextWidth(tabs->fontMetrics(), text);
        // 2 × metric / 2 equals the metric itself; e.g. an 80 px tab with a tab space of 24 leaves
        // 56 px for the text.
        const int room = tabs->tabRect(i).width() - 2 * tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs) / 2;
        if (needed > room + 1)
            found << QStringLiteral("%1 tab '%2' needs %3 px, has %4").arg(Describe(window, tabs), text).arg(needed).arg(room);
    }
}

void CheckHeader(QWidget *window, QHeaderView *header, QStringList &found)
{
    // Only visible horizontal headers are measured, and the opt-out may sit on the header or on
    // the view that holds it.
    if (!header->isVisible() || header->orientation() != Qt::Horizontal || ElidesOnPurpose(header)
        || ElidesOnPurpose(header->parentWidget()))
        return;
    QAbstractItemModel *model = header->model();
    if (!model)
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        // Hidden or zero-width columns are skipped.
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
            continue;
        const QString text = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QFont font = header->font();
        const QVariant fontData = model->headerData(section, Qt::Horizontal, Qt::FontRole);
        // The model's FontRole, when it gives one, replaces the header's font for that column.
        if (fontData.isValid())
            font = fontData.value<QFont>();
        // The header margin is added on both sides of the text.
        const int needed = TextWidth(QFontMetrics(font), text) + 2 * margin;
        // A column whose right part lies beyond the view's edge is scrolled to, not cut.
        const int room = header->sectionSize(section);
        if (needed > room + 1)
            found << QStringLiteral("%1 column '%2' needs %3 px, has %4").arg(Describe(window, header), text).arg(needed).arg(room);
    }
}

bool Shows(QWidget *widget, QWidget *window)
{
    // isVisibleTo asks whether the widget would show once the window shows, independent of the
    // window's own state; zero-sized widgets are left out.
    return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

} // namespace

QStringList ClippedTexts(QWidget *window)
{
    QStringList found;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!Shows(widget, window))
            continue;
        // The casts are tried in this order, so each widget goes to one checker at most.
        if (auto *label = qobject_cast<QLabel *>(widget))
            CheckLabel(window, label, found);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            CheckButton(window, button, found);
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            CheckGroup(window, group, found);
        else if (auto *tabs = qobject_cast<QTabBar *>(widget))
            CheckTabs(window, tabs, found);
        else if (auto *header = qobject_cast<QHeaderView *>(widget))
            CheckHeader(window, header, found);
    }
    return found;
}

QStringList UnnamedInputs(QWidget *window)
{
    QStringList found;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Disabled and unfocusable widgets are skipped, since keyboard and screen-reader users
        // cannot reach them.
        if (!Shows(widget, window) || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
            continue;
        // Check boxes count as inputs here; radio buttons, push buttons and tool buttons do not.
        const bool input = qobject_cast<QLineEdit *>(widget) || qobject_cast<QComboBox *>(widget)
                           || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
                           || qobject_cast<QTextEdit *>(widget) || qobject_cast<QCheckBox *>(widget)
                           || qobject_cast<QAbstractItemView *>(widget);
        if (!input)
            continue;
        // The line edit inside a spin box or date field is the field itself to a screen reader.
        if (qobject_cast<QLineEdit *>(widget) && qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // A widget without an accessible interface, or one whose name is blank after trimming, is
        // reported as unnamed.
        const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            found << QStringLiteral("%1 (%2)").arg(Describe(window, widget), QString::fromLatin1(widget->metaObject()->className()));
    }
    return found;
}

} // namespace WindowCheck
