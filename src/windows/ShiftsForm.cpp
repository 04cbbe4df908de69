#include "windows/ShiftsForm.h"

#include "toolkit/MessageUtils.h"
#include "toolkit/Translations.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "wire/WireValue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

// What the worker needs, kept alive by the task even when the window goes first.
struct TShiftSource
{
    TDSProviderConnection Connection{QStringLiteral("TLeimausServerMethods")};
    TClientDataSet Loader{QStringLiteral("Loader")};
};

namespace {

constexpr int kPeriodDays = 42;
constexpr int kColumnWidth = 150;
constexpr int kWeekColumnWidth = 50;

// Draws the day cells in the window's colour with the days outside the period greyed and
// today in bold. Each cell leaves a frame of the grid's line colour around it, which makes the
// lines between cells 2 pixels wide. The weekday names and the week numbers are the grid's
// headers, which stay in view when the grid scrolls.
class TShiftCellDelegate : public QStyledItemDelegate
{
public:
    explicit TShiftCellDelegate(TShiftsForm *form)
        : QStyledItemDelegate(form)
        , m_form(form)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        const QPalette &palette = option.palette;
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        painter->fillRect(cell, palette.color(QPalette::Base));
        const bool grey = m_form->CellGreyed(index.row(), index.column());
        painter->setPen(grey ? palette.color(QPalette::Disabled, QPalette::Text) : palette.color(QPalette::Text));
        QFont font = option.font;
        font.setBold(m_form->CellBold(index.row(), index.column()));
        painter->setFont(font);
        // No mnemonic processing: an ampersand is shown as it is.
        painter->drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        painter->restore();
    }

private:
    TShiftsForm *m_form;
};

// The grid's corner, above the week numbers, drawn as a header section with its button's text
// ("Viikko"): Qt's corner button draws no text of its own.
class TCornerTitle : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || event->type() != QEvent::Paint)
            return false;
        QStylePainter painter(button);
        QStyleOptionHeader option;
        option.initFrom(button);
        option.rect = button->rect();
        option.text = button->text();
        option.textAlignment = Qt::AlignCenter;
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.orientation = Qt::Horizontal;
        painter.drawControl(QStyle::CE_Header, option);
        return true;
    }
};

} // namespace

TShiftsForm::TShiftsForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("ShiftsForm"));
    setWindowTitle(tr("Työvuorolista"));
    // Day names in the language of every other text.
    setLocale(TTranslations::Locale());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *label = new QLabel(tr("Alkaa:"), panel);
    label->setObjectName(QStringLiteral("Label1"));
    FDateTimePicker1 = new QDateEdit(panel);
    FDateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    FDateTimePicker1->setLocale(TTranslations::Locale());
    FDateTimePicker1->setCalendarPopup(true);
    FDateTimePicker1->setDisplayFormat(TTranslations::DateFormat());
    label->setBuddy(FDateTimePicker1);
    auto *top = new QHBoxLayout(panel);
    top->setContentsMargins(8, 8, 8, 4);
    top->addWidget(label);
    top->addWidget(FDateTimePicker1);
    top->addStretch(1);

    FStringGrid1 = new QTableWidget(this);
    FStringGrid1->setAccessibleName(tr("Työvuorot"));
    FStringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    FStringGrid1->setColumnCount(7);
    FStringGrid1->setRowCount(1);
    FStringGrid1->horizontalHeader()->setMinimumSectionSize(1);
    FStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FStringGrid1->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    FStringGrid1->verticalHeader()->setMinimumSectionSize(1);
    FStringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FStringGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    if (auto *corner = FStringGrid1->findChild<QAbstractButton *>()) {
        corner->setText(tr("Viikko"));
        corner->installEventFilter(new TCornerTitle(corner));
        // The week column is as wide as the drawing wants, or as its title needs.
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, FStringGrid1) + 4;
        FStringGrid1->verticalHeader()->setMinimumWidth(
            qMax(kWeekColumnWidth, FStringGrid1->fontMetrics().horizontalAdvance(corner->text()) + margin));
    }
    FStringGrid1->setShowGrid(false);
    FStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FStringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    FStringGrid1->setWordWrap(true);
    FStringGrid1->setItemDelegate(new TShiftCellDelegate(this));
    // The gaps between the cells are the grid lines.
    FStringGrid1->viewport()->setBackgroundRole(QPalette::Mid);
    FStringGrid1->viewport()->setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addWidget(FStringGrid1, 1);

    auto source = std::make_shared<TShiftSource>();
    FSource = source;
    source->Loader.SetReadOnly(true);
    source->Loader.SetProviderConnection(&source->Connection);
    source->Loader.SetProviderName(QStringLiteral("DSPTyovuorolista"));
    FVuorot = std::make_unique<TClientDataSet>(QStringLiteral("Vuorot"));
    FVuorot->SetProviderName(QStringLiteral("DSPTyovuorolista"));

    // Picking a day in the calendar closes it; Return in the edit does the same for a typed day.
    connect(FDateTimePicker1->calendarWidget(), &QCalendarWidget::clicked, this, [this] { PickerClosed(true); },
            Qt::QueuedConnection);
    connect(FDateTimePicker1->calendarWidget(), &QCalendarWidget::activated, this, [this] { PickerClosed(true); },
            Qt::QueuedConnection);
    connect(FDateTimePicker1, &QDateEdit::editingFinished, this, [this] { PickerClosed(); });
    // Return in the picker is a pick: it loads even the date already shown.
    FDateTimePicker1->installEventFilter(this);

    const QDate today = TClock::today();
    FDateTimePicker1->setMinimumDate(today);
    SetStartDate(today);
    resize(sizeHint());
    LoadData();
}

TShiftsForm::~TShiftsForm() = default;

void TShiftsForm::Execute()
{
    auto *form = new TShiftsForm();
    form->exec();
}

void TShiftsForm::SetStartDate(const QDate &ADate)
{
    FDateFrom = ADate.startOfDay();
    FDateTo = ADate.addDays(kPeriodDays).startOfDay();
    {
        const QSignalBlocker block(FDateTimePicker1);
        FDateTimePicker1->setDate(ADate);
    }
    FDrawFrom = ADate.addDays(1 - ADate.dayOfWeek()).startOfDay();
    const QDate last = FDateTo.date();
    FDrawTo = QDateTime(last.addDays(7 - last.dayOfWeek()), QTime(23, 59, 59, 999));
}

bool TShiftsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FDateTimePicker1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            PickerClosed(true);
    }
    return TBaseForm::eventFilter(watched, event);
}

void TShiftsForm::PickerClosed(bool Always)
{
    // A pick in the calendar or with Return always loads; leaving the field loads only a
    // changed date.
    const QDate picked = FDateTimePicker1->date();
    if (Running() || !picked.isValid() || (!Always && picked == FDateFrom.date()))
        return;
    SetStartDate(picked);
    LoadData();
}

void TShiftsForm::LoadData()
{
    // The period the grid shows until this load has succeeded.
    const QDate shown = FShownFrom;
    FVuorot->Close();
    TDBModule *module = DBModule();
    const int hnro = module ? module->Hnro() : 0;
    std::shared_ptr<TShiftSource> source = FSource;
    source->Connection.SetSqlConnection(module ? module->DBConnection() : nullptr);
    source->Loader.SetRequestOwnerData(
        QJsonArray{hnro, TWireValue::FromDateTime(FDateFrom), TWireValue::FromDateTime(FDateTo)});
    RunInThread(
        [source, hnro] {
            if (source->Loader.Active())
                source->Loader.Close();
            if (hnro > 0)
                source->Loader.Open();
        },
        [this] {
            // One load at a time: the loader is the worker's until it ends.
            FDateTimePicker1->setEnabled(false);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        },
        [this] {
            ClearShiftGrid();
            if (FSource->Loader.Active())
                FVuorot->CloneCursor(FSource->Loader, false, true);
            FillShiftGrid();
            FShownFrom = FDateFrom.date();
            // The first filling decides the window's size: the weeks as filled, on the screen.
            if (!FSized) {
                FSized = true;
                resize(sizeHint());
            }
        },
        [this, shown](std::exception_ptr E) {
            // The grid keeps what it showed, and so do the period and the picker, so that the
            // cells stand for their days and the same date can be picked again.
            if (shown.isValid())
                SetStartDate(shown);
            TMessageUtils::ShowException(E);
        },
        [this] {
            QApplication::restoreOverrideCursor();
            FDateTimePicker1->setEnabled(true);
        });
}

void TShiftsForm::ClearShiftGrid()
{
    FStringGrid1->clearContents();
    FStringGrid1->setRowCount(1);
    FStringGrid1->setVerticalHeaderItem(0, new QTableWidgetItem(QString()));
    FStringGrid1->viewport()->update();
}

void TShiftsForm::FillShiftGrid()
{
    ClearShiftGrid();
    const QLocale locale = TTranslations::Locale();
    const QString dateFormat = TTranslations::DateFormat();
    const auto setText = [this](int row, int col, const QString &text) {
        QTableWidgetItem *item = FStringGrid1->item(row, col);
        if (!item) {
            item = new QTableWidgetItem;
            FStringGrid1->setItem(row, col, item);
        }
        item->setText(text);
    };
    const auto text = [this](int row, int col) {
        const QTableWidgetItem *item = FStringGrid1->item(row, col);
        return item ? item->text() : QString();
    };

    for (int col = 0; col < 7; ++col)
        FStringGrid1->setHorizontalHeaderItem(
            col, new QTableWidgetItem(locale.dayName(FDrawFrom.date().addDays(col).dayOfWeek(), QLocale::ShortFormat)));

    const QDate first = FDrawFrom.date();
    const qint64 days = first.daysTo(FDrawTo.date()) + 1;
    int row = 0;
    int col = 0;
    int previousWeek = -1;
    for (qint64 n = 0; n < days; ++n) {
        const QDate day = first.addDays(n);
        const int week = day.weekNumber();
        if (week != previousWeek) {
            FStringGrid1->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(week)));
            col = 0;
            previousWeek = week;
        }
        setText(row, col, locale.toString(day, dateFormat));
        ++col;
        if ((n + 1) % 7 == 0) {
            // As the drawing does: a row after each whole week, so one empty row stays below.
            FStringGrid1->setRowCount(FStringGrid1->rowCount() + 1);
            ++row;
            FStringGrid1->setVerticalHeaderItem(row, new QTableWidgetItem(QString()));
        }
    }

    if (FVuorot->Active()) {
        const TField &nimi = FVuorot->FieldByName(QStringLiteral("Nimi"));
        const TField &alkaa = FVuorot->FieldByName(QStringLiteral("Alkaa"));
        const TField &paattyy = FVuorot->FieldByName(QStringLiteral("Paattyy"));
        const TField &info = FVuorot->FieldByName(QStringLiteral("Info"));
        const TField &tarve = FVuorot->FieldByName(QStringLiteral("Tarve"));
        for (FVuorot->First(); !FVuorot->Eof(); FVuorot->Next()) {
            const QDateTime start = alkaa.AsDateTime();
            // The period holds 42 whole days: a shift of the day after it is not shown, as
            // that day is drawn greyed like the other days outside the period.
            if (!start.isValid() || start < FDateFrom || start >= FDateTo)
                continue;
            const qint64 index = first.daysTo(start.date());
            const int r = int(index / 7);
            const int c = int(index % 7);
            QString cell = text(r, c) + QLatin1Char('\n') + nimi.AsString() + QLatin1Char('\n');
            if (tarve.AsInteger() > 0)
                cell += start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ")
                        + paattyy.AsDateTime().toString(QStringLiteral("HH:mm"));
            cell += QLatin1Char('\n') + info.AsString();
            setText(r, c, cell.trimmed());
        }
    }

    const int rowHeight = DefaultRowHeight();
    FStringGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < FStringGrid1->rowCount(); ++r)
        FStringGrid1->setRowHeight(r, rowHeight);
    for (int c = 0; c < FStringGrid1->columnCount(); ++c)
        FStringGrid1->setColumnWidth(c, kColumnWidth);
    // A day with more shifts than the default height holds makes its week taller, so that
    // nothing of its text is cut off.
    QFont boldFont = FStringGrid1->font();
    boldFont.setBold(true);
    const QFontMetrics metrics = FStringGrid1->fontMetrics();
    const QFontMetrics boldMetrics(boldFont, FStringGrid1);
    for (int r = 0; r < FStringGrid1->rowCount(); ++r) {
        int lines = 0;
        for (int c = 0; c < FStringGrid1->columnCount(); ++c) {
            const QRect needed = (CellBold(r, c) ? boldMetrics : metrics)
                                     .boundingRect(QRect(0, 0, kColumnWidth - 2 - 4, 100000), Qt::TextWordWrap, text(r, c));
            lines = qMax(lines, needed.height() + 2 + 4);
        }
        if (lines > rowHeight)
            FStringGrid1->setRowHeight(r, lines);
    }
    FStringGrid1->viewport()->update();
}

int TShiftsForm::DefaultRowHeight() const
{
    return int(FStringGrid1->fontMetrics().height() * 5 * 1.1);
}

QSize TShiftsForm::sizeHint() const
{
    // The weeks as filled (before the first load: seven of default height and the row below
    // them), without scrolling sideways, on the screen.
    const int frame = 2 * FStringGrid1->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int rows = 0;
    if (FSized) {
        for (int r = 0; r < FStringGrid1->rowCount(); ++r)
            rows += FStringGrid1->rowHeight(r);
    } else {
        rows = 8 * DefaultRowHeight();
    }
    const int headerWidth =
        qMax(FStringGrid1->verticalHeader()->sizeHint().width(), FStringGrid1->verticalHeader()->minimumWidth());
    const int headerHeight = FStringGrid1->horizontalHeader()->sizeHint().height();
    QSize size(headerWidth + 7 * kColumnWidth + frame + scrollBar,
               layout()->itemAt(0)->sizeHint().height() + headerHeight + rows + frame);
    if (const QScreen *screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        // Narrower than the week: the grid scrolls sideways, and its scroll bar takes height.
        if (size.width() > room.width())
            size.rheight() += scrollBar;
        size = size.boundedTo(room);
    }
    return size;
}

QDate TShiftsForm::CellDay(int ARow, int ACol) const
{
    return FDrawFrom.date().addDays(qint64(ARow) * 7 + ACol);
}

bool TShiftsForm::CellGreyed(int ARow, int ACol) const
{
    const QDate day = CellDay(ARow, ACol);
    return day < FDateFrom.date() || day >= FDateTo.date();
}

bool TShiftsForm::CellBold(int ARow, int ACol) const
{
    return CellDay(ARow, ACol) == TClock::today();
}
