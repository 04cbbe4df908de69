#pragma once

#include <QDateEdit>

class TMonthYearPopup;

// A date picker whose drop-down opens in day, month or year view, so that the user picks a
// month or a year instead of a day. In month and year view the drop-down is a grid of
// months or years; picking one closes it with a date inside the picked month or year.
class TDateTimePickerEx : public QDateEdit
{
    Q_OBJECT
public:
    enum TDateTimeView { dtvDay, dtvMonth, dtvYear };
    Q_ENUM(TDateTimeView)

    explicit TDateTimePickerEx(QWidget *AOwner = nullptr);
    ~TDateTimePickerEx() override;

    TDateTimeView DateTimeView() const { return FDateTimeView; }
    // Also sets the display format: the default one for days, "MMMM yyyy" or "MMM yyyy"
    // for months (LongFormat), "yyyy" for years.
    void SetDateTimeView(TDateTimeView value);
    bool LongFormat() const { return FLongFormat; }
    void SetLongFormat(bool value);
    // Whether the drop-down marks today (TClock) and shows the line with today's date.
    bool ShowToday() const { return FShowToday; }
    void SetShowToday(bool value);

    // Opens the drop-down in the configured view.
    void DropDown();
    // The drop-down while it is open, else nullptr.
    QWidget *Popup() const;

Q_SIGNALS:
    // A month, year or day was picked in the drop-down.
    void Select();
    // The drop-down's selection moved.
    void SelChange();
    // The drop-down changed its view (0 days, 1 months, 2 years).
    void ViewChange(unsigned aNewView);
    // The user pressed on the control (the report dialog selects its choice by it).
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PopupPicked(const QDate &date);

    TDateTimeView FDateTimeView = dtvDay;
    bool FShowToday = true;
    bool FLongFormat = false;
    TMonthYearPopup *FPopup = nullptr;
};
