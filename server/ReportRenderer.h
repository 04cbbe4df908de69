#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>

class TServerDatabase;

// The work-time report of one person for a range of days as a PDF document: every day with
// stamps or a requirement, its in/out pairs with their reason codes and minutes, the day's
// total against its requirement, and the totals and balances of the range.
namespace TReportRenderer {

// Longest range a report covers, in days.
inline constexpr int MaxDays = 366;

// `now` is the server's local time: an interval still open counts up to it.
QByteArray WorkTimeReport(TServerDatabase &db, int personId, const QDate &from, const QDate &to,
                          const QDateTime &now);

// Minutes as hours and minutes: 455 -> "7:35", -5 -> "-0:05".
QString Duration(int minutes);

} // namespace TReportRenderer
