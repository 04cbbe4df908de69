// Salary events.

#include "session/DBModule.h"

#include "data/ClientDataSet.h"
#include "session/ServerMethodsClient.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// A decimal integer as typed: an optional sign and digits, nothing else.
int IntegerText(const QString &text, bool *ok)
{
    // Anchored, so spaces, decimals and empty text fail; toInt can still refuse digits that
    // overflow an int, e.g. "99999999999".
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    *ok = false;
    if (!form.match(text).hasMatch())
        return 0;
    return text.toInt(ok);
}

} // namespace

// Books for the person Hnro() at the time the server reports, read inside the operation rather
// than from the workstation clock.
bool TDBModule::SalaryEvent(int Code, int Amount, const QString &Comment)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QDateTime time = proxy.GetTime();
        return proxy.SalaryEvent(Hnro(), Code, Amount, time, Comment);
    });
}

// The caller chooses the person and the time.
bool TDBModule::SalaryEvent(int Hnro, int Code, int Amount, const QDateTime &Time, const QString &Comment)
{
    return RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) { return proxy.SalaryEvent(Hnro, Code, Amount, Time, Comment); });
}

// As SalaryEvent but with a fractional amount, through the server's AddSalaryEvent.
bool TDBModule::AddSalaryEvent(int Code, double Amount)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QDateTime time = proxy.GetTime();
        return proxy.AddSalaryEvent(Hnro(), Code, Amount, time);
    });
}

bool TDBModule::AddSalaryEvent(int Hnro, int Code, double Amount, const QDateTime &Time)
{
    return RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) { return proxy.AddSalaryEvent(Hnro, Code, Amount, Time); });
}

namespace {

// The text in single quotes, inner quotes doubled, as the messages show what was typed.
QString Quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace

// Checks the typed text against the kind with ID SalaryID and gives Value in sixtieths for amount
// kinds or in minutes for time kinds. If the kinds could not be opened, it returns false with
// Error left empty.
bool TDBModule::VerifySalaryAmount(int SalaryID, const QString &S, int &Value, QString &Error)
{
    Error.clear();
    TClientDataSet &dataSet = CDSPalkkalajit();
    // Each check reads the kinds afresh: a kind may have been closed for booking meanwhile.
    try {
        BindProviderConnection();
        if (dataSet.Active())
            dataSet.Refresh();
        else
            dataSet.Open();
    } catch (...) {
    }
    if (!dataSet.Active())
        return false;

    // Locates on a cloned cursor rather than moving CDSPalkkalajit() itself.
    TClientDataSet clone;
    clone.CloneCursor(dataSet);
    if (!clone.Locate(QStringLiteral("ID"), SalaryID)) {
        Error = tr("Tuntematon palkkalaji.");
        return false;
    }
    const TField *plain = clone.FindField(QStringLiteral("MaaraPlaji"));
    // A dataset without the MaaraPlaji field treats every kind as an amount kind.
    const bool amountKind = !plain || plain->AsBoolean();
    const QString text = S.trimmed();

    if (amountKind) {
        // The locale's decimal separator only: a group separator would turn "1,500" into 1500
        // under one locale and into 1.5 under another.
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double number = locale.toDouble(text, &ok);
        if (!ok || !std::isfinite(number)) {
            Error = tr("%1 ei ole kelvollinen määrä.").arg(Quoted(text));
            return false;
        }
        // Truncated toward zero: "1,5" under a comma locale gives 90, "0,01" gives 0.
        const double sixtieths = std::trunc(number * 60.0);
        // Amounts travel as 32-bit sixtieths; a larger one would arrive as another number.
        if (sixtieths > double(std::numeric_limits<int>::max()) || sixtieths < double(std::numeric_limits<int>::min())) {
            Error = tr("%1 on liian suuri määrä.").arg(Quoted(text));
            return false;
        }
        Value = int(sixtieths);
        if (Value < 0) {
            Error = tr("Määrä ei voi olla negatiivinen.");
            return false;
        }
        return true;
    }

    if (text.startsWith(QLatin1Char('-'))) {
        Error = tr("Aikamäärä ei voi olla negatiivinen.");
        return false;
    }
    const QString invalid = tr("%1 ei ole kelvollinen aikamäärä.").arg(Quoted(text));
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Exactly two characters must follow the first colon: "7:05" passes, while "7:5" and "1:2:3"
    // fail.
    if (colon < 0 || text.size() - colon - 1 != 2) {
        Error = invalid;
        return false;
    }
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = IntegerText(text.left(colon), &hoursOk);
    const int minutes = IntegerText(text.mid(colon + 1), &minutesOk);
    if (!hoursOk || !minutesOk) {
        Error = invalid;
        return false;
    }
    // The range check runs before the total check, so "99:00" gets the hours message only if hours
    // exceed 99.
    if (hours < 0 || hours > 99) {
        Error = tr("Tuntien täytyy olla väliltä 0-99.");
        return false;
    }
    if (minutes < 0 || minutes > 59) {
        Error = tr("Minuuttien täytyy olla väliltä 0-59.");
        return false;
    }
    Value = hours * 60 + minutes;
    // Caps the time at under one day: "23:59" gives 1439, "24:00" gives 1440 and fails.
    if (Value >= 1440) {
        Error = tr("%1 on liian suuri aikamäärä.").arg(Quoted(text));
        return false;
    }
    return true;
}

// Unlike VerifySalaryAmount, it neither opens nor refreshes the kinds; -1 when they are closed or
// no row has this Nro.
int TDBModule::FindSalaryID(int Nro)
{
    TClientDataSet &dataSet = CDSPalkkalajit();
    if (!dataSet.Active())
        return -1;
    TClientDataSet clone;
    clone.CloneCursor(dataSet);
    if (!clone.Locate(QStringLiteral("Nro"), Nro))
        return -1;
    return clone.FieldByName(QStringLiteral("ID")).AsInteger();
}
