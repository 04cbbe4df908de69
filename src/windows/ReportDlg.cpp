/*
 * Lets the user pick a report period in one of three ways: the last N days, one calendar month, or
 * a from–to date range, each a radio button with its own inputs. Every input change and every
 * radio toggle calls UpdateButtons, which enables "Hae" by asking CanFetch. Once the dialog is
 * accepted, Period turns the checked choice into two dates, and Execute ties the two steps
 * together. The event filter has two jobs: it keeps the day-count edit over the blank start of the
 * first radio button's caption, and it checks the matching radio button when the user clicks or
 * types in one of the inputs.
 */
#include "windows/ReportDlg.h"

#include "toolkit/BaseForm.h"
#include "toolkit/Translations.h"
#include "platform/Clock.h"
#include "windows/DateTimePickerEx.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

// The caption's twelve leading blanks are where the day count sits (in every language).
const char *const kDaysCaption = QT_TRANSLATE_NOOP("TReportDlg", "            edellistä päivää");
// Must match the number of leading blanks in kDaysCaption; the constructor sizes the day edit from
// this many space widths.
constexpr int kDaysCaptionBlanks = 12;

// Builds a date edit with a calendar popup and the application's date format. Its minimum width is
// the text width of a sample date, plus the scroll-bar extent for the drop arrow, plus 24 pixels.
QDateEdit *NewDatePicker(const QString &name, QWidget *parent)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(TTranslations::DateFormat());
    // Room for the widest date, not only for the ones the range starts and ends with.
    const int arrow = picker->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, picker);
    picker->setMinimumWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("28.12.2088")) + arrow + 24);
    return picker;
}

} // namespace

TReportDlg::TReportDlg(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ReportDlg"));
    setWindowTitle(tr("Raportointi"));
    // Month names in the language of every other text.
    setLocale(TTranslations::Locale());

    auto *group = new QGroupBox(tr("Raportointiväli"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));

    FRadioButton1 = new QRadioButton(tr(kDaysCaption), group);
    FRadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    // The day edit is a child of the radio button rather than an item in the layout, so it is
    // drawn inside the button's caption; eventFilter moves it into place on every resize and show.
    FDaysEdt = new QLineEdit(QStringLiteral("7"), FRadioButton1);
    FDaysEdt->setObjectName(QStringLiteral("DaysEdt"));
    // Accepts at most five digits, 0 to 99999. An empty text is still possible while typing; Days
    // reads it as 0, which disables "Hae".
    FDaysEdt->setValidator(new QIntValidator(0, 99999, FDaysEdt));
    FDaysEdt->setMaxLength(5);
    FDaysEdt->setAlignment(Qt::AlignRight);
    FDaysEdt->setAccessibleName(tr("Päiviä"));

    FRadioButton2 = new QRadioButton(tr("Kuukausi"), group);
    FRadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    FDateTimePickerEx1 = new TDateTimePickerEx(group);
    FDateTimePickerEx1->setObjectName(QStringLiteral("DateTimePickerEx1"));
    FDateTimePickerEx1->SetDateTimeView(TDateTimePickerEx::dtvMonth);
    FDateTimePickerEx1->SetShowToday(true);

    FRadioButton3 = new QRadioButton(tr("Päivämääräväli"), group);
    FRadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    FDateTimePicker1 = NewDatePicker(QStringLiteral("DateTimePicker1"), group);
    auto *dash = new QLabel(QStringLiteral("-"), group);
    dash->setObjectName(QStringLiteral("Label1"));
    FDateTimePicker2 = NewDatePicker(QStringLiteral("DateTimePicker2"), group);

    auto *range = new QHBoxLayout;
    range->setSpacing(6);
    range->addWidget(FDateTimePicker1, 1);
    range->addWidget(dash);
    range->addWidget(FDateTimePicker2, 1);

    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(FRadioButton1, 0, 0, 1, 2);
    grid->addWidget(FRadioButton2, 1, 0);
    grid->addWidget(FDateTimePickerEx1, 1, 1);
    grid->addWidget(FRadioButton3, 2, 0);
    grid->addLayout(range, 2, 1);
    grid->setColumnStretch(1, 1);

    FButton1 = new QPushButton(tr("Hae"), this);
    FButton1->setObjectName(QStringLiteral("Button1"));
    FButton1->setDefault(true);
    FButton2 = new QPushButton(tr("Sulje"), this);
    FButton2->setObjectName(QStringLiteral("Button2"));
    FButton2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FButton1);
    buttons->addWidget(FButton2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // The day count sits over the caption's blanks; the button is as high as the edit.
    const QFontMetrics metrics(FRadioButton1->font());
    // The edit is as wide as twelve spaces in the button's font, less 4 pixels. The button is made
    // at least as tall as the edit so the vertically centred edit is not clipped.
    FDaysEdt->setFixedWidth(metrics.horizontalAdvance(QString(kDaysCaptionBlanks, QLatin1Char(' '))) - 4);
    FRadioButton1->setMinimumHeight(FDaysEdt->sizeHint().height());
    // This filter on the button itself is what positions the edit, on its Resize and Show events.
    FRadioButton1->installEventFilter(this);

    // Initial values: today's month, and a 14-day range that ends yesterday.
    const QDate today = TClock::today();
    const QDate yesterday = today.addDays(-1);
    FDateTimePickerEx1->setDate(today);
    // A maximum of yesterday keeps both edits from choosing today or later. The start is 13 days
    // before the end, so the range spans 14 days: if yesterday is the 20th, the range is the 7th
    // to the 20th.
    FDateTimePicker2->setMaximumDate(yesterday);
    FDateTimePicker2->setDate(yesterday);
    FDateTimePicker1->setMaximumDate(yesterday);
    FDateTimePicker1->setDate(FDateTimePicker2->date().addDays(-13));
    // Last N days is the initial choice. The toggled signals are connected only below, so
    // UpdateButtons is called explicitly at the end.
    FRadioButton1->setChecked(true);

    // Touching a choice's input selects the choice.
    for (QWidget *input : {static_cast<QWidget *>(FDaysEdt), static_cast<QWidget *>(FDateTimePickerEx1),
                           static_cast<QWidget *>(FDateTimePicker1), static_cast<QWidget *>(FDateTimePicker2)}) {
        input->installEventFilter(this);
        // A date edit receives keys and clicks through its inner line edit, so the filter goes on
        // those children too; eventFilter recognises them by their parent.
        for (QLineEdit *inner : input->findChildren<QLineEdit *>())
            inner->installEventFilter(this);
    }
    // The month picker reports clicks through its own signal, which checks the month choice just
    // as touching an input does.
    connect(FDateTimePickerEx1, &TDateTimePickerEx::Clicked, this, [this] {
        FRadioButton2->setChecked(true);
        UpdateButtons();
    });
    for (QRadioButton *radio : {FRadioButton1, FRadioButton2, FRadioButton3})
        connect(radio, &QRadioButton::toggled, this, &TReportDlg::UpdateButtons);
    connect(FDaysEdt, &QLineEdit::textChanged, this, &TReportDlg::UpdateButtons);
    connect(FDateTimePickerEx1, &QDateEdit::dateChanged, this, &TReportDlg::UpdateButtons);
    connect(FDateTimePicker1, &QDateEdit::dateChanged, this, &TReportDlg::UpdateButtons);
    connect(FDateTimePicker2, &QDateEdit::dateChanged, this, &TReportDlg::UpdateButtons);
    // "Hae" accepts and "Sulje" rejects; Execute reads the period only after acceptance.
    connect(FButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(FButton2, &QPushButton::clicked, this, &QDialog::reject);

    UpdateButtons();
    // The size is fixed at what the layout asks for, after all texts and widths are set.
    setFixedSize(sizeHint());
}

// The dialog lives on the stack with the main form as owner. DateFrom and DateTo are written only
// when the dialog is accepted and Period finds a checked choice.
bool TReportDlg::Execute(QDate &DateFrom, QDate &DateTo)
{
    TReportDlg dialog(ApplicationMainForm());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return dialog.Period(DateFrom, DateTo);
}

bool TReportDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FRadioButton1 && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Over the blanks of the caption, vertically centred.
        QStyleOptionButton option;
        option.initFrom(FRadioButton1);
        const QRect contents = FRadioButton1->style()->subElementRect(QStyle::SE_RadioButtonContents, &option,
                                                                      FRadioButton1);
        // SE_RadioButtonContents is the text area beside the indicator. The edit goes one pixel in
        // from its left edge in left-to-right layouts, and none in right-to-left.
        const int x = contents.left() + (FRadioButton1->layoutDirection() == Qt::RightToLeft ? 0 : 1);
        FDaysEdt->move(x, (FRadioButton1->height() - FDaysEdt->sizeHint().height()) / 2);
        FDaysEdt->setFixedHeight(FDaysEdt->sizeHint().height());
    }
    // A touch is a mouse press or any key except Tab and Shift+Tab, so moving focus through the
    // inputs with the keyboard does not change the choice.
    const bool touched = event->type() == QEvent::MouseButtonPress
                         || (event->type() == QEvent::KeyPress
                             && static_cast<QKeyEvent *>(event)->key() != Qt::Key_Tab
                             && static_cast<QKeyEvent *>(event)->key() != Qt::Key_Backtab);
    // Events on the first radio button itself are left to the button's own handling.
    if (touched && watched != FRadioButton1) {
        // Matches the input itself or a direct child of it, which is how the inner line edits of
        // the date pickers are found.
        auto inside = [watched](QWidget *input) {
            return watched == input || (watched->parent() == input);
        };
        QRadioButton *choice = nullptr;
        if (inside(FDaysEdt))
            choice = FRadioButton1;
        else if (inside(FDateTimePickerEx1))
            choice = FRadioButton2;
        else if (inside(FDateTimePicker1) || inside(FDateTimePicker2))
            choice = FRadioButton3;
        // Only a change of choice is acted on; touching the input of the choice already checked
        // does nothing here.
        if (choice && !choice->isChecked()) {
            choice->setChecked(true);
            UpdateButtons();
        }
    }
    // The event is never consumed here; it always goes on to its target.
    return QDialog::eventFilter(watched, event);
}

int TReportDlg::Days() const
{
    // Empty or unparsable text counts as 0 days.
    bool ok = false;
    const int days = FDaysEdt->text().toInt(&ok);
    return ok ? days : 0;
}

bool TReportDlg::CanFetch() const
{
    // Today is read at each call, so the answer follows the clock if the dialog stays open over
    // midnight.
    const QDate today = TClock::today();
    if (FRadioButton1->isChecked())
        return Days() > 0;
    if (FRadioButton2->isChecked()) {
        const QDate picked = FDateTimePickerEx1->date();
        // Allows any month up to and including the current one; a later month gives no period.
        return picked.year() < today.year() || (picked.year() == today.year() && picked.month() <= today.month());
    }
    if (FRadioButton3->isChecked()) {
        const QDate from = FDateTimePicker1->date();
        const QDate to = FDateTimePicker2->date();
        // The range must not be reversed and must end no later than today; to < today + 1 is the
        // same test as to <= today.
        return to >= from && to < today.addDays(1);
    }
    // Reached only when no radio button is checked.
    return false;
}

void TReportDlg::UpdateButtons()
{
    FButton1->setEnabled(CanFetch());
}

bool TReportDlg::Period(QDate &DateFrom, QDate &DateTo) const
{
    const QDate today = TClock::today();
    const QDate yesterday = today.addDays(-1);
    if (FRadioButton1->isChecked()) {
        DateTo = yesterday;
        // N days ending yesterday, inclusive: with N = 7 and yesterday the 20th, DateFrom is the
        // 20th minus 6, which is the 14th.
        DateFrom = DateTo.addDays(-(qint64(Days()) - 1));
    } else if (FRadioButton2->isChecked()) {
        const QDate picked = FDateTimePickerEx1->date();
        // The current month runs only up to yesterday. On the first day of a month, yesterday
        // falls in the previous month, so that whole month is given; on 1 March it is 1 to 28 or
        // 29 February.
        if (picked.year() == today.year() && picked.month() == today.month()) {
            DateTo = yesterday;
            DateFrom = QDate(DateTo.year(), DateTo.month(), 1);
        } else {
            DateFrom = QDate(picked.year(), picked.month(), 1);
            // A past month is given in full: the 1st plus daysInMonth − 1 days, so April gives the
            // 1st to the 30th.
            DateTo = DateFrom.addDays(DateFrom.daysInMonth() - 1);
        }
    } else if (FRadioButton3->isChecked()) {
        DateFrom = FDateTimePicker1->date();
        DateTo = FDateTimePicker2->date();
    } else {
        return false;
    }
    // Keeps DateFrom no later than DateTo, whatever the choice.
    if (DateFrom > DateTo)
        std::swap(DateFrom, DateTo);
    return true;
}
