/*
 * A date edit that also works in month and year views. In day view it uses Qt's calendar popup; in
 * the other views it opens its own TMonthYearPopup grid. DropDown creates the popup on demand, one
 * at a time, and wires its callbacks to re-emit as the picker's signals. The popup deletes itself
 * on close, and OnGone clears the picker's pointer to it. SelChange fires when the date changes in
 * day view or the popup's page moves. Select fires when a date is chosen, ViewChange when the
 * popup switches grids, and Clicked on each press on the control or its text.
 */
#include "windows/DateTimePickerEx.h"

#include "platform/Clock.h"
#include "platform/StartupOptions.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

// The drop-down of month and year view: a grid of the twelve months of a year, or of twelve
// years around a decade. Its views are numbered as the picker reports them: 1 months, 2 years.
class TMonthYearPopup : public QFrame
{
public:
    // Set by the picker. Each may be empty and is checked before it is called.
    std::function<void(const QDate &)> OnPicked;
    std::function<void(unsigned)> OnViewChange;
    std::function<void()> OnSelChange;
    // Told when the drop-down goes (it frees itself when it closes).
    std::function<void()> OnGone;

    ~TMonthYearPopup() override
    {
        if (OnGone)
            OnGone();
    }

    TMonthYearPopup(QWidget *AOwner, const QDate &ADate, int AFinestView, bool AShowToday)
        : QFrame(AOwner, Qt::Popup)
        , FDate(ADate.isValid() ? ADate : TClock::today())
        , FFinestView(AFinestView)
        , FShowToday(AShowToday)
        , FYear(FDate.year())
    {
        setObjectName(QStringLiteral("DropDown"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        // The owner's locale, so month names match the picker's own text.
        setLocale(AOwner->locale());
        // The picked cell highlighted, today's framed.
        setStyleSheet(QStringLiteral(
            "QPushButton[cell=\"true\"] { border: 1px solid transparent; border-radius: 3px; padding: 3px 6px; }"
            "QPushButton[cell=\"true\"]:hover { background: palette(midlight); }"
            "QPushButton[cell=\"true\"]:checked { background: palette(highlight); color: palette(highlighted-text); }"
            "QPushButton[today=\"true\"] { border: 1px solid palette(highlight); }"));

        FPrevious = NewArrow(QStringLiteral("PreviousBtn"), Qt::LeftArrow);
        FNext = NewArrow(QStringLiteral("NextBtn"), Qt::RightArrow);
        FTitle = new QPushButton(this);
        FTitle->setObjectName(QStringLiteral("TitleBtn"));
        FTitle->setFlat(true);
        QFont titleFont = FTitle->font();
        titleFont.setBold(true);
        FTitle->setFont(titleFont);
        auto *header = new QHBoxLayout;
        header->addWidget(FPrevious);
        header->addWidget(FTitle, 1);
        header->addWidget(FNext);

        auto *grid = new QGridLayout;
        grid->setSpacing(2);
        for (int i = 0; i < 12; ++i) {
            auto *cell = new QPushButton(this);
            cell->setObjectName(QStringLiteral("Cell%1").arg(i));
            cell->setProperty("cell", true);
            cell->setCheckable(true);
            cell->setAutoDefault(false);
            cell->setFlat(true);
            cell->setFocusPolicy(Qt::StrongFocus);
            connect(cell, &QPushButton::clicked, this, [this, i] { CellClicked(i); });
            // A 3×4 grid: cell i sits at row i/4, column i%4, e.g. cell 5 at row 1, column 1.
            grid->addWidget(cell, i / 4, i % 4);
            FCells[i] = cell;
        }

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(4);
        layout->addLayout(header);
        layout->addLayout(grid);
        FToday = new QLabel(this);
        FToday->setObjectName(QStringLiteral("TodayLbl"));
        FToday->setAlignment(Qt::AlignCenter);
        FToday->setText(QCoreApplication::translate("TDateTimePickerEx", "Tänään: %1")
                            .arg(locale().toString(TClock::today(), TFormatSettings::ShortDateFormat())));
        FToday->setVisible(FShowToday);
        layout->addWidget(FToday);

        // Wide enough for the longest month name, whatever the scale.
        int widest = 0;
        for (int month = 1; month <= 12; ++month)
            widest = qMax(widest, fontMetrics().horizontalAdvance(locale().monthName(month, QLocale::ShortFormat)));
        for (QPushButton *cell : FCells)
            cell->setMinimumWidth(widest + 16);

        connect(FPrevious, &QToolButton::clicked, this, [this] { Step(-1); });
        connect(FNext, &QToolButton::clicked, this, [this] { Step(1); });
        // The title only climbs from months to years. In year view it is disabled.
        connect(FTitle, &QPushButton::clicked, this, [this] {
            if (FView == 1)
                SetView(2);
        });
        // FShown is still false here, so the first view reports no ViewChange.
        SetView(AFinestView);
    }

    int View() const { return FView; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    QToolButton *NewArrow(const QString &name, Qt::ArrowType arrow)
    {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        return button;
    }

    // Rounds down even below zero: 1987 gives 1980; -3 gives ((-3) + 10) % 10 = 7, so -10.
    int DecadeStart() const { return FYear - ((FYear % 10) + 10) % 10; }

    void SetView(int view)
    {
        // Compared before assigning, so setting the same view again reports nothing.
        const bool changed = view != FView;
        FView = view;
        Fill();
        if (changed && OnViewChange && FShown)
            OnViewChange(unsigned(view));
        FShown = true;
    }

    void Fill()
    {
        const QDate today = TClock::today();
        if (FView == 1) {
            FTitle->setText(QString::number(FYear));
            FTitle->setEnabled(true);
            for (int i = 0; i < 12; ++i) {
                QPushButton *cell = FCells[i];
                cell->setText(locale().monthName(i + 1, QLocale::ShortFormat));
                cell->setChecked(FYear == FDate.year() && i + 1 == FDate.month());
                Mark(cell, FShowToday && FYear == today.year() && i + 1 == today.month());
                cell->setEnabled(true);
            }
        } else {
            // For example FYear 1987: first is 1979, the cells run 1979 to 1990, and the title
            // reads "1980–1989". Cells 0 and 11 are the neighbours.
            const int first = DecadeStart() - 1;
            FTitle->setText(QStringLiteral("%1–%2").arg(first + 1).arg(first + 10));
            FTitle->setEnabled(false);
            for (int i = 0; i < 12; ++i) {
                QPushButton *cell = FCells[i];
                const int year = first + i;
                cell->setText(QString::number(year));
                cell->setChecked(year == FDate.year());
                Mark(cell, FShowToday && year == today.year());
                // The years either side belong to the neighbouring decades.
                QFont font = cell->font();
                font.setItalic(i == 0 || i == 11);
                cell->setFont(font);
            }
        }
        // Focus goes to the checked cell. When the picked date is off the page, no cell is checked
        // and focus stays where it was.
        for (QPushButton *cell : FCells) {
            if (cell->isChecked())
                cell->setFocus();
        }
    }

    // The today marker: a frame around the month or year that holds today.
    static void Mark(QPushButton *cell, bool today)
    {
        cell->setProperty("today", today);
        // The property selects the style sheet's rule only after a new polish.
        cell->style()->unpolish(cell);
        // unpolish followed by polish re-evaluates the style sheet for this one cell.
        cell->style()->polish(cell);
    }

    void Step(int direction)
    {
        // A year per step in month view, a decade in year view. FDate is untouched, so the checked
        // cell still marks the picked date.
        FYear += FView == 1 ? direction : 10 * direction;
        Fill();
        if (OnSelChange)
            OnSelChange();
    }

    void CellClicked(int i)
    {
        if (FView == 1) {
            Pick(FYear, i + 1);
            return;
        }
        // The same numbering as Fill, so cell 0 is the year before the decade.
        const int year = DecadeStart() - 1 + i;
        // When year view is the finest view, a year click picks at once and keeps FDate's month.
        if (FFinestView == 2) {
            Pick(year, FDate.month());
            return;
        }
        // A year picked on the way to its months.
        FYear = year;
        SetView(1);
    }

    void Pick(int year, int month)
    {
        const QDate first(year, month, 1);
        // The day is clamped to the month's length, e.g. 31 March picked into February 2023 gives
        // 28 February.
        const QDate picked(year, month, qMin(FDate.day(), first.daysInMonth()));
        // The guard lets OnPicked's handlers delete the popup without close running on a freed
        // object.
        QPointer<TMonthYearPopup> self(this);
        if (OnPicked)
            OnPicked(picked);
        if (self)
            close();
    }

    QDate FDate;
    int FFinestView;
    bool FShowToday;
    int FYear;
    int FView = 0;
    bool FShown = false;
    QToolButton *FPrevious = nullptr;
    QToolButton *FNext = nullptr;
    QPushButton *FTitle = nullptr;
    QPushButton *FCells[12] = {};
    QLabel *FToday = nullptr;
};

TDateTimePickerEx::TDateTimePickerEx(QWidget *AOwner)
    : QDateEdit(AOwner)
{
    // Gives day view Qt's drop-down calendar.
    setCalendarPopup(true);
    setDate(TClock::today());
    // A press on the text goes to the edit inside: the picker hears of it too.
    if (QLineEdit *edit = lineEdit())
        edit->installEventFilter(this);
    // Only day view reports changes here. The other views report through the popup's OnSelChange
    // and PopupPicked.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (FDateTimeView == dtvDay)
            Q_EMIT SelChange();
    });
    // Clicking a day in Qt's calendar counts as a selection.
    connect(calendarWidget(), &QCalendarWidget::clicked, this, [this] { Q_EMIT Select(); });
    SetShowToday(true);
}

TDateTimePickerEx::~TDateTimePickerEx()
{
    // Freed here, while this is still a picker: its end must not reach a half-destroyed one.
    if (FPopup) {
        // Cleared first so the popup's destructor does not touch FPopup on a picker being
        // destroyed.
        FPopup->OnGone = nullptr;
        delete FPopup;
    }
}

void TDateTimePickerEx::SetDateTimeView(TDateTimeView value)
{
    FDateTimeView = value;
    switch (value) {
    case dtvDay:
        setDisplayFormat(TFormatSettings::ShortDateFormat());
        break;
    case dtvMonth:
        // Month view shows the full month name with the long format, the abbreviated one without.
        setDisplayFormat(FLongFormat ? QStringLiteral("MMMM yyyy") : QStringLiteral("MMM yyyy"));
        break;
    case dtvYear:
        setDisplayFormat(QStringLiteral("yyyy"));
        break;
    }
}

void TDateTimePickerEx::SetLongFormat(bool value)
{
    FLongFormat = value;
    // Reapplies the current view so the display format picks up the flag.
    SetDateTimeView(FDateTimeView);
}

void TDateTimePickerEx::SetShowToday(bool value)
{
    FShowToday = value;
    // Day view: today in bold and underlined, as the month and year views frame it.
    QCalendarWidget *calendar = calendarWidget();
    // A null date clears every date's format, so a previous day's marking goes before today's is
    // set.
    calendar->setDateTextFormat(QDate(), QTextCharFormat());
    if (value) {
        QTextCharFormat today;
        today.setFontWeight(QFont::Bold);
        today.setFontUnderline(true);
        calendar->setDateTextFormat(TClock::today(), today);
    }
}

void TDateTimePickerEx::DropDown()
{
    if (FDateTimeView == dtvDay) {
        // Qt's own calendar opens from a press on the control's arrow.
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.editable = true;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        // The arrow's rectangle is computed as for an editable, framed combo box. The synthetic
        // press goes straight to QDateEdit's handler, bypassing this class's mousePressEvent, so
        // no Clicked is emitted and DropDown is not re-entered.
        const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF at = arrow.center();
        QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QDateEdit::mousePressEvent(&press);
        return;
    }
    // While a popup is open, further requests are ignored.
    if (FPopup)
        return;
    // Month view opens the month grid (1), year view the year grid (2).
    FPopup = new TMonthYearPopup(this, date(), FDateTimeView == dtvMonth ? 1 : 2, FShowToday);
    FPopup->OnPicked = [this](const QDate &picked) { PopupPicked(picked); };
    FPopup->OnViewChange = [this](unsigned view) { Q_EMIT ViewChange(view); };
    FPopup->OnSelChange = [this] { Q_EMIT SelChange(); };
    // The popup deletes itself on close. Resetting the pointer lets the next DropDown build a
    // fresh one.
    FPopup->OnGone = [this] { FPopup = nullptr; };
    FPopup->adjustSize();
    // Below the control, kept on its screen.
    QPoint where = mapToGlobal(QPoint(0, height()));
    if (QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        const QSize size = FPopup->size();
        // If the popup would run past the screen's bottom, it opens above the control instead. The
        // x position is clamped so the right edge stays on screen, e.g. left 0, right 1919, width
        // 300, x 1800 gives 1619. qMax keeps the left edge when the popup is wider than the
        // screen.
        if (where.y() + size.height() > available.bottom())
            where.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        where.setX(qBound(available.left(), where.x(), qMax(available.left(), available.right() - size.width())));
    }
    FPopup->move(where);
    FPopup->show();
}

QWidget *TDateTimePickerEx::Popup() const
{
    // Null when no month or year popup is open.
    return FPopup;
}

void TDateTimePickerEx::PopupPicked(const QDate &date)
{
    // In month and year views dateChanged emits no SelChange, so both signals are sent here.
    setDate(date);
    Q_EMIT SelChange();
    Q_EMIT Select();
}

void TDateTimePickerEx::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT Clicked();
    // In month and year views a left press opens the grid instead of editing. Other buttons, and
    // every press in day view, go to QDateEdit.
    if (FDateTimeView != dtvDay && event->button() == Qt::LeftButton) {
        event->accept();
        DropDown();
        return;
    }
    QDateEdit::mousePressEvent(event);
}

void TDateTimePickerEx::keyPressEvent(QKeyEvent *event)
{
    // F4, Alt+Down or Alt+Up open the drop-down in any view.
    const bool opens = event->key() == Qt::Key_F4
                       || ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)
                           && (event->modifiers() & Qt::AltModifier));
    if (opens) {
        event->accept();
        DropDown();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

bool TDateTimePickerEx::eventFilter(QObject *watched, QEvent *event)
{
    // Presses on the inner line edit never reach mousePressEvent, so they get the same handling
    // here. Returning true keeps the edit from also acting on the press.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        Q_EMIT Clicked();
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (FDateTimeView != dtvDay && mouse->button() == Qt::LeftButton) {
            DropDown();
            return true;
        }
    }
    return QDateEdit::eventFilter(watched, event);
}
