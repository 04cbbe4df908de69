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

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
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

constexpr int kFixedRows = 1;
constexpr int kFixedCols = 1;
constexpr int kPeriodDays = 42;

// Draws the cells: the fixed ones like headers, the day cells in the window's colour with the
// days outside the period greyed and today in bold. Each cell leaves a frame of the grid's
// line colour around it, which makes the lines between cells 2 pixels wide.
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
        if (index.row() < kFixedRows || index.column() < kFixedCols) {
            painter->fillRect(cell, palette.color(QPalette::Button));
            painter->setPen(palette.color(QPalette::ButtonText));
            painter->drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
        } else {
            painter->fillRect(cell, palette.color(QPalette::Base));
            const bool grey = m_form->CellGreyed(index.row(), index.column());
            painter->setPen(grey ? palette.color(QPalette::Disabled, QPalette::Text) : palette.color(QPalette::Text));
            QFont font = option.font;
            font.setBold(m_form->CellBold(index.row(), index.column()));
            painter->setFont(font);
            // No mnemonic processing: an ampersand is shown as it is.
            painter->drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
        painter->restore();
    }

private:
    TShiftsForm *m_form;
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
    FStringGrid1->setColumnCount(kFixedCols + 7);
    FStringGrid1->setRowCount(kFixedRows + 1);
    FStringGrid1->horizontalHeader()->hide();
    FStringGrid1->verticalHeader()->hide();
    FStringGrid1->horizontalHeader()->setMinimumSectionSize(1);
    FStringGrid1->verticalHeader()->setMinimumSectionSize(1);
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
    connect(FDateTimePicker1->calendarWidget(), &QCalendarWidget::clicked, this, &TShiftsForm::PickerClosed,
            Qt::QueuedConnection);
    connect(FDateTimePicker1->calendarWidget(), &QCalendarWidget::activated, this, &TShiftsForm::PickerClosed,
            Qt::QueuedConnection);
    connect(FDateTimePicker1, &QDateEdit::editingFinished, this, &TShiftsForm::PickerClosed);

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

void TShiftsForm::PickerClosed()
{
    const QDate picked = FDateTimePicker1->date();
    if (Running() || !picked.isValid() || picked == FDateFrom.date())
        return;
    SetStartDate(picked);
    LoadData();
}

void TShiftsForm::LoadData()
{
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
        },
        [](std::exception_ptr E) { TMessageUtils::ShowException(E); },
        [this] {
            QApplication::restoreOverrideCursor();
            FDateTimePicker1->setEnabled(true);
        });
}

void TShiftsForm::ClearShiftGrid()
{
    FStringGrid1->clearContents();
    FStringGrid1->setRowCount(kFixedRows + 1);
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

    setText(0, 0, QString());
    for (int col = kFixedCols; col < kFixedCols + 7; ++col)
        setText(kFixedRows - 1, col,
                locale.dayName(FDrawFrom.date().addDays(col - kFixedCols).dayOfWeek(), QLocale::ShortFormat));

    const QDate first = FDrawFrom.date();
    const qint64 days = first.daysTo(FDrawTo.date()) + 1;
    int row = kFixedRows;
    int col = kFixedCols;
    int previousWeek = -1;
    for (qint64 n = 0; n < days; ++n) {
        const QDate day = first.addDays(n);
        const int week = day.weekNumber();
        if (week != previousWeek) {
            setText(row, 0, QString::number(week));
            col = kFixedCols;
            previousWeek = week;
        }
        setText(row, col, locale.toString(day, dateFormat));
        ++col;
        if ((n + 1) % 7 == 0) {
            FStringGrid1->setRowCount(FStringGrid1->rowCount() + 1);
            ++row;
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
            const int r = int(index / 7) + kFixedRows;
            const int c = int(index % 7) + kFixedCols;
            QString cell = text(r, c) + QLatin1Char('\n') + nimi.AsString() + QLatin1Char('\n');
            if (tarve.AsInteger() > 0)
                cell += start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ")
                        + paattyy.AsDateTime().toString(QStringLiteral("HH:mm"));
            cell += QLatin1Char('\n') + info.AsString();
            setText(r, c, cell.trimmed());
        }
    }

    setText(0, 0, tr("Viikko"));

    const int rowHeight = int(FStringGrid1->fontMetrics().height() * 5 * 1.1);
    FStringGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    FStringGrid1->horizontalHeader()->setDefaultSectionSize(150);
    for (int r = 0; r < FStringGrid1->rowCount(); ++r)
        FStringGrid1->setRowHeight(r, rowHeight);
    for (int c = 0; c < FStringGrid1->columnCount(); ++c)
        FStringGrid1->setColumnWidth(c, 150);
    FStringGrid1->setColumnWidth(0, 50);
    FStringGrid1->setRowHeight(0, 25);
    // A day with more shifts than the default height holds makes its week taller, so that
    // nothing of its text is cut off.
    QFont boldFont = FStringGrid1->font();
    boldFont.setBold(true);
    const QFontMetrics metrics = FStringGrid1->fontMetrics();
    const QFontMetrics boldMetrics(boldFont, FStringGrid1);
    for (int r = kFixedRows; r < FStringGrid1->rowCount(); ++r) {
        int lines = 0;
        for (int c = kFixedCols; c < FStringGrid1->columnCount(); ++c) {
            const QRect needed = (CellBold(r, c) ? boldMetrics : metrics)
                                     .boundingRect(QRect(0, 0, 150 - 2 - 4, 100000), Qt::TextWordWrap, text(r, c));
            lines = qMax(lines, needed.height() + 2 + 4);
        }
        if (lines > rowHeight)
            FStringGrid1->setRowHeight(r, lines);
    }
    FStringGrid1->viewport()->update();
}

QSize TShiftsForm::sizeHint() const
{
    // Seven weeks of default height and the row below them, without scrolling sideways.
    const int frame = 2 * FStringGrid1->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int rowHeight = int(FStringGrid1->fontMetrics().height() * 5 * 1.1);
    QSize size(50 + 7 * 150 + frame + scrollBar, layout()->itemAt(0)->sizeHint().height() + 25 + 8 * rowHeight + frame);
    if (const QScreen *screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    return size;
}

QDate TShiftsForm::CellDay(int ARow, int ACol) const
{
    return FDrawFrom.date().addDays(qint64(ARow - kFixedRows) * 7 + (ACol - kFixedCols));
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
