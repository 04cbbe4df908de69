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
// weekday, each day cell listing its date and that day's shifts. Only the fetch runs on a
// worker; the grid is filled on the user-interface thread.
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
    // The day a data cell stands for.
    QDate CellDay(int ARow, int ACol) const;
    // How a data cell is drawn: greyed outside the period, bold for today.
    bool CellGreyed(int ARow, int ACol) const;
    bool CellBold(int ARow, int ACol) const;

    QSize sizeHint() const override;

private:
    void SetStartDate(const QDate &ADate);
    void PickerClosed();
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
};
