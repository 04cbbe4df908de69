#include "windows/DateTimePickerEx.h"

class TMonthYearPopup
{
};

TDateTimePickerEx::TDateTimePickerEx(QWidget *AOwner)
    : QDateEdit(AOwner)
{
}
TDateTimePickerEx::~TDateTimePickerEx() = default;
void TDateTimePickerEx::SetDateTimeView(TDateTimeView value) { FDateTimeView = value; }
void TDateTimePickerEx::SetLongFormat(bool value) { FLongFormat = value; }
void TDateTimePickerEx::SetShowToday(bool value) { FShowToday = value; }
void TDateTimePickerEx::DropDown() {}
QWidget *TDateTimePickerEx::Popup() const { return nullptr; }
void TDateTimePickerEx::mousePressEvent(QMouseEvent *event) { QDateEdit::mousePressEvent(event); }
void TDateTimePickerEx::keyPressEvent(QKeyEvent *event) { QDateEdit::keyPressEvent(event); }
void TDateTimePickerEx::PopupPicked(const QDate &) {}
