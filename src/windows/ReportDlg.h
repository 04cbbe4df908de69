#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDateTimePickerEx;

// The report dialog "Raportointi": the period of a work-time report, as the last N days, a
// month, or a date range. It talks to no server; "Hae" is enabled only while the chosen
// way can give a period. Today comes from TClock.
class TReportDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TReportDlg(QWidget *AOwner = nullptr);

    // Shows the dialog over the main window; true with the period when "Hae" was pressed.
    static bool Execute(QDate &DateFrom, QDate &DateTo);

    // The period the current choice gives; false when none is chosen.
    bool Period(QDate &DateFrom, QDate &DateTo) const;
    // Re-evaluates whether "Hae" is enabled.
    void UpdateButtons();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool CanFetch() const;
    int Days() const;

    QRadioButton *FRadioButton1 = nullptr;
    QRadioButton *FRadioButton2 = nullptr;
    QRadioButton *FRadioButton3 = nullptr;
    QLineEdit *FDaysEdt = nullptr;
    TDateTimePickerEx *FDateTimePickerEx1 = nullptr;
    QDateEdit *FDateTimePicker1 = nullptr;
    QDateEdit *FDateTimePicker2 = nullptr;
    QPushButton *FButton1 = nullptr;
    QPushButton *FButton2 = nullptr;
};
