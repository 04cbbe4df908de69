#include "windows/ReportDlg.h"

TReportDlg::TReportDlg(QWidget *AOwner)
    : QDialog(AOwner)
{
}
bool TReportDlg::Execute(QDate &, QDate &) { return false; }
bool TReportDlg::Period(QDate &, QDate &) const { return false; }
void TReportDlg::UpdateButtons() {}
bool TReportDlg::eventFilter(QObject *watched, QEvent *event) { return QDialog::eventFilter(watched, event); }
bool TReportDlg::CanFetch() const { return false; }
int TReportDlg::Days() const { return 0; }
