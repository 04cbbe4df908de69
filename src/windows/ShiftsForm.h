#pragma once

#include "toolkit/BaseForm.h"

#include <QDateTime>

#include <memory>

class QDateEdit;
class QTableWidget;
class TClientDataSet;
struct TShiftSource;

// "Työvuorolista": the logged-in person's shifts for six weeks from a start date the user
// picks (today at first), as a calendar of weeks: one row per ISO week, one column per
// weekday, each day cell listing its date and that day's shifts. The weekday names and the
// week numbers are the grid's headers, so they stay in view when it scrolls. Only the fetch
// runs on a worker; the grid is filled on the user-interface thread.
class TShiftsForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TShiftsForm(QWidget *AOwner = nullptr);
    ~TShiftsForm() override;

    // Opens the window without owner, modally; it frees itself when it closes.
    static void Execute();

    // The period asked for: [DateFrom, DateTo), 42 days; and the whole weeks drawn around it.
    QDateTime DateFrom() const { return FDateFrom; }
    QDateTime DateTo() const { return FDateTo; }
    QDateTime DrawFrom() const { return FDrawFrom; }
    QDateTime DrawTo() const { return FDrawTo; }
    // The day a cell stands for: row 0 is the first week drawn, column 0 its Monday.
    QDate CellDay(int ARow, int ACol) const;
    // How a data cell is drawn: greyed outside the period, bold for today.
    bool CellGreyed(int ARow, int ACol) const;
    bool CellBold(int ARow, int ACol) const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetStartDate(const QDate &ADate);
    // A start date was picked; `Always` loads it even when it is the one shown.
    void PickerClosed(bool Always = false);
    int DefaultRowHeight() const;
    void LoadData();
    void ClearShiftGrid();
    void FillShiftGrid();

    QDateEdit *FDateTimePicker1 = nullptr;
    QTableWidget *FStringGrid1 = nullptr;
    // The provider connection ("DSProviderConnection1") and "Loader", shared with the worker.
    std::shared_ptr<TShiftSource> FSource;
    std::unique_ptr<TClientDataSet> FVuorot;

    QDateTime FDateFrom;
    QDateTime FDateTo;
    QDateTime FDrawFrom;
    QDateTime FDrawTo;
    // The start date of the period the grid shows (invalid before the first load).
    QDate FShownFrom;
    // The first load has sized the window.
    bool FSized = false;
};
