// The stamp editing window's data: its datasets, loading a day (or a range of days), the
// editing limits, the rules of every posted row, the figures of the day, and saving.

#include "windows/editform/EditForm.h"

#include "toolkit/MessageUtils.h"
#include "toolkit/WaitCursor.h"
#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "data/Field.h"
#include "data/FrozenControls.h"
#include "data/ReconcileError.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/StartupOptions.h"
#include "session/DBModule.h"
#include "session/DataSnapConnection.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/editform/EventTexts.h"
#include "windows/ReconcileErrorForm.h"
#include "wire/WireDelta.h"
#include "wire/WireTable.h"
#include "wire/WireValue.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Builds the stamp window's datasets, loads one day or a span of days of stamp rows through a
// provider connection, guards and fills in edited rows, reads the day's figures and saves. A load
// runs ShowDay, then CloseLeimaukset, whose BeforeClose may ask to save, then OpenWithAttempts;
// its Open fires LeimauksetBeforeGetRecords, which sends person and days, and
// LeimauksetAfterGetRecords, which keeps the edit limits. WalkRows then derives FTimechart and
// FAbsenceEnabled. Edits pass LeimauksetBeforeEditOrInsert, which runs CheckLimits, then
// LeimauksetNewRecord and LeimauksetBeforePost. SaveChanges sends the change log under a request
// id that FUnansweredDelta and FUnansweredId keep until an answer comes. CreateDataSets must run
// first, since the other methods use its datasets unchecked.
QString NoConnection()
{
    return QCoreApplication::translate("TEditForm", "Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.");
}

// The longest range of days the provider gives at once.
constexpr int MaxRangeDays = 31;
// From this interface version on salary kinds come from the server; from the next one on they
// tell amounts from durations.
constexpr int SalaryKindsVersion = 9;
constexpr int SalaryKindTypeVersion = 16;

// A day of the owner data (a day count); none for 0 or anything that is no number.
QDate DayOf(const QJsonValue &value)
{
    bool ok = false;
    const double days = TWireValue::ToDouble(value, &ok);
    // A zero day count means no limit: the date stays invalid and LimitReason skips that check.
    if (!ok || days == 0)
        return QDate();
    return TWireValue::DaysToDateTime(days).date();
}

QString ShortDate(const QDate &day)
{
    // Formats with the current locale and the platform's short-date format; used in the edit-limit
    // messages.
    return QLocale().toString(day, TFormatSettings::ShortDateFormat());
}

// Turns a missing module into the no-connection exception, so callers can work with a reference.
TDBModule &Module()
{
    TDBModule *module = DBModule();
    if (!module)
        throw TException(NoConnection());
    return *module;
}

} // namespace

// The lookup lists are built before FLeimaukset because its lookup fields point at them. The
// server version is read once here and shapes the fields for the window's whole life.
void TEditForm::CreateDataSets()
{
    FDSProviderConnection1 = std::make_unique<TDSProviderConnection>(QStringLiteral("TLeimausServerMethods"));
    // Without a module the version is 0, so every older-server branch below applies: no provider
    // for FPalkkalajit and no PLMAARA or MaaraPlaji fields.
    const int version = DBModule() ? DBModule()->ServerVersion() : 0;

    FSyykoodit = std::make_unique<TClientDataSet>(QStringLiteral("Syykoodit"));
    FSyykoodit->AddField(QStringLiteral("KOODI"), TFieldType::Integer);
    FSyykoodit->AddField(QStringLiteral("NIMI"), TFieldType::Text, 50);
    FSyykoodit->AddField(QStringLiteral("LTAPA"), TFieldType::Integer);
    FSyykoodit->AddField(QStringLiteral("PALUU"), TFieldType::Boolean);
    FSyykoodit->SetReadOnly(true);
    FSyykoodit->SetProviderConnection(FDSProviderConnection1.get());
    FSyykoodit->SetProviderName(QStringLiteral("DSPSyykoodit"));
    // Every code, of both directions.
    FSyykoodit->SetRequestOwnerData(0);

    // Owner data for the lookup list requests is a one-element array with the session's person
    // number, or 0 without a module.
    const auto personOwnerData = [](TClientDataSet &, QJsonValue &ownerData) {
        ownerData = QJsonArray{DBModule() ? DBModule()->Hnro() : 0};
    };
    FTunnisteet = std::make_unique<TClientDataSet>(QStringLiteral("Tunnisteet"));
    FTunnisteet->AddField(QStringLiteral("ID"), TFieldType::AutoInc).SetReadOnly(true);
    FTunnisteet->AddField(QStringLiteral("Viivakoodi"), TFieldType::Text, 50);
    FTunnisteet->AddField(QStringLiteral("Projektikoodi"), TFieldType::Text, 300).SetReadOnly(true);
    FTunnisteet->AddField(QStringLiteral("Selite"), TFieldType::Text, 1535).SetReadOnly(true);
    FTunnisteet->AddField(QStringLiteral("Kaytossa"), TFieldType::Boolean);
    FTunnisteet->SetProviderConnection(FDSProviderConnection1.get());
    FTunnisteet->SetProviderName(QStringLiteral("DSPProjektitunnukset"));
    FTunnisteet->BeforeGetRecords = personOwnerData;

    FPalkkalajit = std::make_unique<TClientDataSet>(QStringLiteral("Palkkalajit"));
    FPalkkalajit->AddField(QStringLiteral("ID"), TFieldType::Integer);
    FPalkkalajit->AddField(QStringLiteral("Nro"), TFieldType::Integer);
    FPalkkalajit->AddField(QStringLiteral("Nimi"), TFieldType::Text, 255);
    FPalkkalajit->AddField(QStringLiteral("Muokkaus"), TFieldType::Boolean);
    FPalkkalajit->AddField(QStringLiteral("MaaraPlaji"), TFieldType::Boolean);
    // Carries the filter of the bookable kinds, but shows every kind: rows of kinds that may not
    // be booked still need their names.
    FPalkkalajit->SetFilter(QStringLiteral("[Muokkaus]"));
    // Below this version FPalkkalajit gets no provider name, so OpenLookupLists skips it. It is
    // instead created empty and local further down, and PLAJI lookups then find no names.
    if (version >= SalaryKindsVersion) {
        FPalkkalajit->SetProviderConnection(FDSProviderConnection1.get());
        FPalkkalajit->SetProviderName(QStringLiteral("DSPPalkkalajit"));
        FPalkkalajit->BeforeGetRecords = personOwnerData;
    }

    FLeimaukset = std::make_unique<TClientDataSet>(QStringLiteral("Leimaukset"));
    TClientDataSet &ds = *FLeimaukset;
    // RIVI is the only key field, both in the WHERE clause and as the key;
    // LeimauksetBeforeEditOrInsert refuses to edit an unchanged row whose RIVI is null.
    TField &rivi = ds.AddField(QStringLiteral("RIVI"), TFieldType::AutoInc);
    rivi.SetReadOnly(true);
    rivi.SetVisible(false);
    rivi.SetProviderFlags(TProviderFlag::InWhere | TProviderFlag::InKey);
    ds.AddField(QStringLiteral("HNRO"), TFieldType::Integer).SetVisible(false);
    ds.AddField(QStringLiteral("TYYPPI"), TFieldType::Integer);
    // The time is written but not used to find the row.
    ds.AddField(QStringLiteral("PAIVA"), TFieldType::DateTime).SetProviderFlags(TProviderFlag::InUpdate);
    ds.AddField(QStringLiteral("AUTO"), TFieldType::Boolean);
    ds.AddField(QStringLiteral("KOODI"), TFieldType::Integer);
    ds.AddField(QStringLiteral("AIKAKAAVIO"), TFieldType::Integer).SetVisible(false);
    ds.AddField(QStringLiteral("LAHDE"), TFieldType::Text, 50);
    ds.AddField(QStringLiteral("POISTETTU"), TFieldType::Boolean).SetVisible(false);
    ds.AddField(QStringLiteral("PRTUNNUS"), TFieldType::Integer).SetDisplayWidth(128);
    ds.AddField(QStringLiteral("KOMMENTTI"), TFieldType::Text, 255);
    ds.AddField(QStringLiteral("MAARA"), TFieldType::Float);
    ds.AddField(QStringLiteral("LAITE"), TFieldType::Integer).SetVisible(false);
    ds.AddField(QStringLiteral("PLAJI"), TFieldType::Integer);
    // Lookup fields resolve through the lists, so their texts stay empty until OpenLookupLists has
    // opened them.
    TField &koodi = ds.AddLookupField(QStringLiteral("SKSELITE"), TFieldType::Text, 50, QStringLiteral("KOODI"),
                                      FSyykoodit.get(), QStringLiteral("KOODI"), QStringLiteral("NIMI"));
    koodi.SetDisplayLabel(tr("Syykoodi"));
    koodi.SetVisible(false);
    ds.AddLookupField(QStringLiteral("PRSELITE"), TFieldType::Text, 128, QStringLiteral("PRTUNNUS"), FTunnisteet.get(),
                      QStringLiteral("ID"), QStringLiteral("Selite"))
        .SetVisible(false);
    ds.AddLookupField(QStringLiteral("PLSELITE"), TFieldType::Text, 50, QStringLiteral("PLAJI"), FPalkkalajit.get(),
                      QStringLiteral("Nro"), QStringLiteral("Nimi"));
    // PLMUOKKAUS decides, in the grid's read-only check, whether a salary row's MAARA may be
    // typed.
    ds.AddLookupField(QStringLiteral("PLMUOKKAUS"), TFieldType::Boolean, 0, QStringLiteral("PLAJI"), FPalkkalajit.get(),
                      QStringLiteral("Nro"), QStringLiteral("Muokkaus"));
    ds.AddLookupField(QStringLiteral("PLMAARA"), TFieldType::Boolean, 0, QStringLiteral("PLAJI"), FPalkkalajit.get(),
                      QStringLiteral("Nro"), QStringLiteral("MaaraPlaji"));
    // Both pointers are taken before a possible removal and set to null with it, which is why
    // IsTimeKind and the edit mask test them for null.
    FMPlaji = FPalkkalajit->FindField(QStringLiteral("MaaraPlaji"));
    FPLMAARA = ds.FindField(QStringLiteral("PLMAARA"));
    // Older servers know amount kinds only.
    if (version < SalaryKindTypeVersion) {
        ds.RemoveField(QStringLiteral("PLMAARA"));
        FPalkkalajit->RemoveField(QStringLiteral("MaaraPlaji"));
        FMPlaji = nullptr;
        FPLMAARA = nullptr;
    }
    // With no provider the list is created locally, so it is active but empty.
    if (version < SalaryKindsVersion)
        FPalkkalajit->CreateDataSet();

    // Labels for where fields are named to the user (a refused row).
    static constexpr std::pair<const char *, const char *> Labels[] = {
        {"TYYPPI", QT_TRANSLATE_NOOP("TEditForm", "Tapahtuma")},
        {"PAIVA", QT_TRANSLATE_NOOP("TEditForm", "Aika")},
        {"AUTO", QT_TRANSLATE_NOOP("TEditForm", "Automaattinen")},
        {"KOODI", QT_TRANSLATE_NOOP("TEditForm", "Syykoodi")},
        {"LAHDE", QT_TRANSLATE_NOOP("TEditForm", "Lähde")},
        {"PRTUNNUS", QT_TRANSLATE_NOOP("TEditForm", "Kohdennus")},
        {"KOMMENTTI", QT_TRANSLATE_NOOP("TEditForm", "Kommentti")},
        {"MAARA", QT_TRANSLATE_NOOP("TEditForm", "Määrä")},
        {"PLAJI", QT_TRANSLATE_NOOP("TEditForm", "Palkkalaji")},
    };
    // FieldByName is used, so every name in Labels must be a field added above.
    for (const auto &[name, label] : Labels)
        ds.FieldByName(QString::fromLatin1(name)).SetDisplayLabel(tr(label));
    ds.SetProviderConnection(FDSProviderConnection1.get());
    ds.SetProviderName(QStringLiteral("DSPLeimaukset"));
    ds.BeforeGetRecords = [this](TClientDataSet &, QJsonValue &ownerData) { LeimauksetBeforeGetRecords(ownerData); };
    ds.AfterGetRecords = [this](TClientDataSet &, const QJsonValue &ownerData) {
        LeimauksetAfterGetRecords(ownerData);
    };
    // FChangesSent is set by SaveChanges just before the send. Example: 3 changes sent and 1
    // refused leaves 1 in the log; 1 < 3, so FSaved is set.
    ds.AfterApplyUpdates = [this](TClientDataSet &, const QJsonValue &ownerData) {
        // An answer came: a batch sent from now on is a new one. The rows it stored have left
        // the change log by now.
        FUnansweredDelta = QJsonObject();
        FUnansweredId.clear();
        if (FLeimaukset->ChangeCount() < FChangesSent)
            FSaved = true;
        // An apply's answer carries the same owner data as a read, so the limits are refreshed
        // from it too.
        LeimauksetAfterGetRecords(ownerData);
    };
    ds.BeforeEdit = [this](TClientDataSet &) { LeimauksetBeforeEditOrInsert(true); };
    ds.BeforeInsert = [this](TClientDataSet &) { LeimauksetBeforeEditOrInsert(false); };
    // EAbort stops the delete without a message; a range of days is read-only.
    ds.BeforeDelete = [this](TClientDataSet &) {
        if (RangeShown())
            throw EAbort();
    };
    ds.OnNewRecord = [this](TClientDataSet &) { LeimauksetNewRecord(); };
    ds.BeforePost = [this](TClientDataSet &) { LeimauksetBeforePost(); };
    ds.BeforeClose = [this](TClientDataSet &) { LeimauksetBeforeClose(); };
    ds.OnReconcileError = [this](TReconcileError &E) { return LeimauksetReconcileError(E); };

    // Allocations may be edited when there are project codes, or when their number is unknown.
    FPallowed = !DBModule() || DBModule()->GetCodeCount() != 0;
    ds.FieldByName(QStringLiteral("PRTUNNUS")).SetReadOnly(!FPallowed);

    // These two have no provider; ShowFigures fills them with LoadFromTable.
    FClientDataSet1 = std::make_unique<TClientDataSet>(QStringLiteral("ClientDataSet1"));
    FClientDataSet2 = std::make_unique<TClientDataSet>(QStringLiteral("ClientDataSet2"));
}

// Does nothing without a module; it is called again after each connect, because a connect rebuilds
// the connection.
void TEditForm::BindConnections()
{
    if (TDBModule *module = DBModule())
        FDSProviderConnection1->SetSqlConnection(module->DBConnection());
}

// ---- Loading ---------------------------------------------------------------------------------

void TEditForm::SetHnro(int Value)
{
    // Choosing the same person again neither reloads nor resets anything.
    if (Value == FHnro)
        return;
    // Resetting FFrom makes ShowDay see a change and load anew.
    FFrom = QDate();
    FDays = 1;
    // A failed close, such as a save that left rows unstored, disconnects the module and the
    // switch goes on; errors of the disconnect are swallowed.
    try {
        CloseLeimaukset();
    } catch (...) {
        try {
            Module().Disconnect();
        } catch (...) {
        }
    }
    FHnro = Value;
    const QDate today = TClock::today();
    {
        // The blocker keeps this selection from reaching CalendarPicked and starting a second
        // load.
        const QSignalBlocker quiet(FCalendar);
        FCalendar->setSelectedDate(today);
    }
    ShowDay(today, 1);
}

// Each attempt binds, connects when needed, rebinds, opens or refreshes FLeimaukset and then the
// lists. A failed attempt disconnects, so the next one starts with a fresh connect. With Attempts
// 2, as ShowDay uses, one reconnect is tried before the no-connection error; with 0 or fewer
// nothing runs and nothing is thrown.
void TEditForm::OpenWithAttempts(int Attempts)
{
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        try {
            BindConnections();
            TDBModule &module = Module();
            if (!module.Connected())
                module.Connect();
            BindConnections(); // a connect rebuilds the connection
            // Refresh reads again with new owner data from LeimauksetBeforeGetRecords, so a
            // changed day still takes effect.
            if (FLeimaukset->Active())
                FLeimaukset->Refresh();
            else
                FLeimaukset->Open();
            // FPrevDt and FPrevious restart from the start of the loaded day for the new rows.
            FPrevDt = FDate.startOfDay();
            FPrevious = 0;
            // The lists open only after the main dataset, so a failure there also counts as a
            // failed attempt.
            OpenLookupLists();
            return;
        } catch (...) {
            try {
                if (TDBModule *module = DBModule())
                    module->Disconnect();
            } catch (...) {
            }
            if (attempt >= Attempts)
                throw TException(NoConnection());
        }
    }
}

void TEditForm::OpenLookupLists()
{
    for (TClientDataSet *list : {FSyykoodit.get(), FTunnisteet.get(), FPalkkalajit.get()}) {
        if (list->ProviderName().isEmpty())
            continue;
        if (list->Active())
            list->Refresh();
        else
            list->Open();
    }
}

// Example: FFrom at day count d and FDays 3 give [person, d, d + 3], where d + 3 is the day after
// the last shown. An invalid FFrom sends 0 and FDays.
void TEditForm::LeimauksetBeforeGetRecords(QJsonValue &OwnerData)
{
    // [the session's person number, the first day as a date-time, the day after the last as a
    // plain number].
    const double from = FFrom.isValid() ? TWireValue::DateTimeToDays(FFrom.startOfDay()) : 0;
    // The person number is the module's; FHnro serves only when there is no module.
    OwnerData = QJsonArray{DBModule() ? DBModule()->Hnro() : FHnro, TWireValue::FromDouble(from), from + FDays};
}

void TEditForm::LeimauksetAfterGetRecords(const QJsonValue &OwnerData)
{
    // Both limits are cleared first, so an answer that is no array, or that is too short, leaves
    // editing unlimited by them.
    FApprovedFrom = QDate();
    FValidFrom = QDate();
    if (!OwnerData.isArray())
        return;
    const QJsonArray limits = OwnerData.toArray();
    FApprovedFrom = DayOf(limits.at(0));
    FValidFrom = DayOf(limits.at(1));
}

void TEditForm::SelectDay(const QDate &Day)
{
    ShowDay(Day, 1);
}

void TEditForm::CalendarPicked(const QDate &Day)
{
    if (!Day.isValid())
        return;
    // Shift with a day already shown selects the span between the two days, earlier first. A plain
    // click loads only a different day, or returns from a range to a single day.
    if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && FDate.isValid() && Day != FDate)
        Run([this, Day] { SelectRange(std::min(Day, FDate), std::max(Day, FDate)); });
    else if (Day != FDate || RangeShown())
        Run([this, Day] { SelectDay(Day); });
    // Runs after the load that Run may have thrown from.
    UpdateActions();
}

// The end is clamped to today and the span to MaxRangeDays days. Example: From 40 days ago and To
// 2 days ahead give last = today and first = 30 days ago, so Days = 31.
void TEditForm::SelectRange(const QDate &From, const QDate &To)
{
    const QDate today = TClock::today();
    const QDate last = std::min(std::max(From, To), today);
    const QDate first = std::max(std::min(std::min(From, To), last), last.addDays(1 - MaxRangeDays));
    ShowDay(first, int(first.daysTo(last)) + 1);
}

// Loads only when the day, the span or the open state changed; otherwise it only rebuilds the
// derived state. The guard keeps the calendar and actions in step even when the load throws. The
// timer is stopped first, but it is restarted only after a load that did not throw.
void TEditForm::ShowDay(const QDate &Day, int Days)
{
    FTimer1->stop();
    const auto sync = qScopeGuard([this] {
        // The calendar shows what is loaded, also after a day that could not be; a range has
        // its days marked.
        if (FDate.isValid()) {
            const QSignalBlocker quiet(FCalendar);
            FCalendar->setSelectedDate(FDate);
        }
        // A null date clears every date format of the calendar, so earlier range marks go before
        // new ones are set.
        FCalendar->setDateTextFormat(QDate(), QTextCharFormat());
        if (RangeShown() && FLeimaukset->Active()) {
            QTextCharFormat marked;
            marked.setBackground(FCalendar->palette().brush(QPalette::Highlight));
            marked.setForeground(FCalendar->palette().brush(QPalette::HighlightedText));
            for (int day = 0; day < FDays; ++day)
                FCalendar->setDateTextFormat(FFrom.addDays(day), marked);
        }
        UpdateRowStates();
        UpdateActions();
    });
    TWaitCursor wait;
    ClearFigures();
    const QDate today = TClock::today();
    // Days after today are never loaded; such a pick shows today.
    const QDate D = std::min(Day, today);
    if (D != FFrom || Days != FDays || !FLeimaukset->Active()) {
        TFrozen frozen(*FLeimaukset);
        if (FLeimaukset->Active())
            FLeimaukset->CheckBrowseMode();
        CloseLeimaukset();
        FFrom = D;
        FDays = Days;
        // FFrom and FDays must be set before opening, because the owner data is built from them
        // and OpenWithAttempts reads FDate.
        FDate = D;
        // A range is loaded read-only.
        FLeimaukset->SetReadOnly(Days > 1);
        OpenWithAttempts(2);
    }
    FDate = D;
    WalkRows();
    FGrid->FollowCurrentRow();
    FTimer1->start();
}

// A cloned cursor walks the rows, so the user's current row does not move.
void TEditForm::WalkRows()
{
    FTimechart = 0;
    int automatic = 0;
    int rows = 0;
    if (FLeimaukset->Active()) {
        TClientDataSet walk;
        walk.CloneCursor(*FLeimaukset);
        const TField &autoField = walk.FieldByName(QStringLiteral("AUTO"));
        const TField &type = walk.FieldByName(QStringLiteral("TYYPPI"));
        const TField &chart = walk.FieldByName(QStringLiteral("AIKAKAAVIO"));
        for (walk.First(); !walk.Eof(); walk.Next()) {
            ++rows;
            if (autoField.AsBoolean())
                ++automatic;
            // FTimechart ends as the AIKAKAAVIO of the last row of type 0 or 1, and stays 0 when
            // there is none.
            if (!type.IsNull() && (type.AsInteger() == 0 || type.AsInteger() == 1))
                FTimechart = chart.AsInteger();
        }
    }
    // Example: two rows that are both AUTO on an open day give true; no rows or any manual row
    // give false.
    FAbsenceEnabled = rows > 0 && automatic == rows && DayOpen();
}

void TEditForm::CloseLeimaukset()
{
    if (FLeimaukset->Active())
        FLeimaukset->Close();
}

// Asks only when there are unsaved changes and the window is not closing.
void TEditForm::LeimauksetBeforeClose()
{
    if (FClosing || FLeimaukset->ChangeCount() == 0)
        return;
    const int answer = TMessageUtils::ShowMessage(this, tr("Tallennetaanko muutokset?"), QString(),
                                                  TMessageUtils::MB_YESNO | TMessageUtils::MB_ICONQUESTION);
    if (answer == TMessageUtils::IDYES) {
        SaveChanges();
        // What could not be stored stays, and so does the day.
        if (FLeimaukset->ChangeCount() > 0)
            throw EAbort();
    } else {
        // Declining discards every unsaved change.
        FLeimaukset->CancelUpdates();
    }
}

// ---- Editing limits and the rules of rows -------------------------------------------------------

QDateTime TEditForm::DayAt(const QTime &Time) const
{
    return QDateTime(FDate, Time);
}

// True only for a single, valid day that is not after today.
bool TEditForm::DayOpen() const
{
    return FDate.isValid() && FDate <= TClock::today() && !RangeShown();
}

// The checks run in a fixed order: the approval limit, then the balance lock, then the window of
// days that may still be edited. <= makes the limit day itself locked.
QString TEditForm::LimitReason() const
{
    const QDate D = FDate;
    if (FApprovedFrom.isValid() && D <= FApprovedFrom)
        return tr("Tapahtumien muokkaus estetty. Tapahtumat hyväksytty %1 saakka.").arg(ShortDate(FApprovedFrom));
    if (FValidFrom.isValid() && D <= FValidFrom)
        return tr("Tapahtumien muokkaus estetty. Saldot lukittu %1 saakka.").arg(ShortDate(FValidFrom));
    // The window defaults to 7 days without a module.
    const int limit = DBModule() ? DBModule()->EditEventLimit() : 7;
    const QDate today = TClock::today();
    // Example: with a window of 7, a day 8 days ago gives 8 > 7 and is refused, and the message
    // names today minus 7 as the first day that may be edited. A day 7 days ago is allowed.
    if (D.daysTo(today) > limit)
        return tr("Tapahtumien muokkaus estetty. Voit korjata omia leimauksiasi %1 alkaen.")
            .arg(ShortDate(today.addDays(-limit)));
    return QString();
}

bool TEditForm::CheckLimits()
{
    // A range refuses without a message.
    if (RangeShown())
        return false;
    const QString reason = LimitReason();
    if (!reason.isEmpty()) {
        TMessageUtils::ShowMessage(reason);
        return false;
    }
    return true;
}

void TEditForm::LeimauksetBeforeEditOrInsert(bool Editing)
{
    const TField &type = FLeimaukset->FieldByName(QStringLiteral("TYYPPI"));
    // The current row's type is kept before any refusal, so LeimauksetNewRecord can alternate
    // types; an empty day gives 0.
    FPrevious = FLeimaukset->IsEmpty() ? 0 : type.AsInteger();
    if (!CheckLimits())
        throw EAbort();
    // A row stored by a save that also had refused rows has no key until the day is read again;
    // a change to it could not find it on the server.
    if (Editing && FLeimaukset->UpdateStatus() == TUpdateStatus::Unmodified
        && FLeimaukset->FieldByName(QStringLiteral("RIVI")).IsNull()) {
        TMessageUtils::ShowMessage(tr("Rivi on tallennettu. Tallenna tai peruuta muut muutokset ennen kuin "
                                      "muokkaat sitä uudelleen."));
        throw EAbort();
    }
}

// Defaults are filled only when TYYPPI is still null. A row whose type is already 2 only gets
// MAARA 0.
void TEditForm::LeimauksetNewRecord()
{
    TClientDataSet &ds = *FLeimaukset;
    TField &type = ds.FieldByName(QStringLiteral("TYYPPI"));
    if (type.IsNull()) {
        // After an empty day or a row of type 0 the new row is type 1; after any other type it is
        // type 0.
        type.SetAsInteger(FPrevious == 0 ? 1 : 0);
        ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(DayAt(QTime(0, 0)));
        // HNRO takes the module's Pid here, while LeimauksetBeforePost fills a null HNRO from
        // Hnro.
        ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(DBModule() ? DBModule()->Pid() : 0);
        ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("N"));
        ds.FieldByName(QStringLiteral("AIKAKAAVIO")).SetAsInteger(FTimechart);
    } else if (type.AsInteger() == 2) {
        ds.FieldByName(QStringLiteral("MAARA")).SetAsFloat(0);
    }
}

// The order sets the source: first anything but N becomes C, then AUTO overrides to A. Example: an
// N row with AUTO gives A; a loaded manual row gives C.
void TEditForm::LeimauksetBeforePost()
{
    TClientDataSet &ds = *FLeimaukset;
    TField &hnro = ds.FieldByName(QStringLiteral("HNRO"));
    if (hnro.IsNull())
        hnro.SetAsInteger(DBModule() ? DBModule()->Hnro() : FHnro);
    TField &autoField = ds.FieldByName(QStringLiteral("AUTO"));
    if (autoField.IsNull())
        autoField.SetAsBoolean(false);
    TField &source = ds.FieldByName(QStringLiteral("LAHDE"));
    // A row added in this window stays "added"; any other one is now "corrected".
    if (source.AsString() != QLatin1String("N"))
        source.SetAsString(QStringLiteral("C"));
    if (autoField.AsBoolean())
        source.SetAsString(QStringLiteral("A"));
}

// Adds an automatic row at 23:59:59 of the day, which the time text shows as 24:00. Any failure,
// such as a refusal in LeimauksetBeforeInsert, cancels the insert and is swallowed, so a save goes
// on without it.
void TEditForm::AddAutomaticRow(int Type)
{
    TClientDataSet &ds = *FLeimaukset;
    try {
        ds.CheckBrowseMode();
        ds.Append();
        // Append can return without an insert state; nothing is filled or posted then.
        if (ds.State() == TDataSetState::Insert) {
            ds.FieldByName(QStringLiteral("HNRO")).SetAsInteger(DBModule() ? DBModule()->Pid() : 0);
            ds.FieldByName(QStringLiteral("TYYPPI")).SetAsInteger(Type);
            ds.FieldByName(QStringLiteral("PAIVA")).SetAsDateTime(DayAt(QTime(23, 59, 59)));
            ds.FieldByName(QStringLiteral("LAHDE")).SetAsString(QStringLiteral("A"));
            ds.FieldByName(QStringLiteral("KOODI")).SetAsInteger(0);
            ds.FieldByName(QStringLiteral("AUTO")).SetAsBoolean(true);
            ds.Post();
        }
    } catch (...) {
        try {
            ds.Cancel();
        } catch (...) {
        }
    }
}

// An empty day deletes nothing. Edit runs LeimauksetBeforeEditOrInsert, so the edit limits apply
// before anything changes.
void TEditForm::DeleteRow()
{
    TClientDataSet &ds = *FLeimaukset;
    ds.CheckBrowseMode();
    if (ds.IsEmpty())
        return;
    // The row is first posted with POISTETTU and a corrected source, then deleted. If that post
    // fails the edit is cancelled and the error passed on, so nothing is deleted.
    ds.Edit();
    try {
        ds.FieldByName(QStringLiteral("POISTETTU")).SetAsBoolean(true);
        TField &source = ds.FieldByName(QStringLiteral("LAHDE"));
        if (source.AsString() != QLatin1String("N"))
            source.SetAsString(QStringLiteral("C"));
        ds.Post();
    } catch (...) {
        ds.Cancel();
        throw;
    }
    ds.Delete();
}

// ---- Figures ---------------------------------------------------------------------------------

void TEditForm::ClearFigures()
{
    FSalaryList->clear();
    for (QLabel *label : {FTarveLabel, FTunnitLabel, FErotusLabel, FSaldoLabel})
        label->clear();
}

// Reads the figures of FDate over FDays days from the server. The guard emits FiguresShown on
// every way out, the early return included. The timer is stopped here and not restarted.
void TEditForm::ShowFigures()
{
    FTimer1->stop();
    const auto done = qScopeGuard([this] { Q_EMIT FiguresShown(); });
    FClientDataSet1->Close();
    FClientDataSet2->Close();
    TDBModule *module = DBModule();
    // Without a connection, a day, or while closing, the labels stay as ClearFigures left them.
    if (!module || !module->Connected() || !FDate.isValid() || FClosing)
        return;
    try {
        TServerMethods1Client proxy(module->DBConnection());
        int opening = 0;
        int closing = 0;
        const QDate last = FDate.addDays(FDays - 1);
        FClientDataSet1->LoadFromTable(
            proxy.CalculateWorkTimes(module->Hnro(), FDate.startOfDay(), last.startOfDay(), opening, closing));
        // An empty answer leaves the four labels empty.
        if (!FClientDataSet1->IsEmpty()) {
            // One row per day: a range shows its sums.
            int required = 0;
            int worked = 0;
            int difference = 0;
            const TField &tarve = FClientDataSet1->FieldByName(QStringLiteral("Tarve"));
            const TField &tunnit = FClientDataSet1->FieldByName(QStringLiteral("Tunnit"));
            const TField &erotus = FClientDataSet1->FieldByName(QStringLiteral("Erotus"));
            for (FClientDataSet1->First(); !FClientDataSet1->Eof(); FClientDataSet1->Next()) {
                required += tarve.AsInteger();
                worked += tunnit.AsInteger();
                difference += erotus.AsInteger();
                // A single day takes the first row only.
                if (FDays == 1)
                    break;
            }
            FTarveLabel->setText(TEventTexts::MinutesText(required, false));
            FTunnitLabel->setText(TEventTexts::MinutesText(worked, false));
            FErotusLabel->setText(TEventTexts::MinutesText(difference, true));
            // The balance label shows the closing value from the call, not a sum of the rows.
            FSaldoLabel->setText(TEventTexts::MinutesText(closing, true));
        }
        FClientDataSet2->LoadFromTable(proxy.GetSalaryEvents());
        const TField *kuvaus = FClientDataSet2->FindField(QStringLiteral("Kuvaus"));
        const TField *saldo = FClientDataSet2->FindField(QStringLiteral("Saldo"));
        const TField *amountKind = FClientDataSet2->FindField(QStringLiteral("MaaraPlaji"));
        const TField *minutes = FClientDataSet2->FindField(QStringLiteral("Minuutit"));
        // The salary list needs Kuvaus and Saldo; Minuutit and MaaraPlaji are passed as null
        // values when the answer lacks them.
        if (kuvaus && saldo) {
            for (FClientDataSet2->First(); !FClientDataSet2->Eof(); FClientDataSet2->Next()) {
                auto *item = new QTreeWidgetItem(FSalaryList);
                item->setText(0, kuvaus->AsString());
                item->setText(1, TEventTexts::SalaryBalanceText(saldo->Value(), minutes ? minutes->Value() : QVariant(),
                                                                amountKind ? amountKind->Value() : QVariant()));
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        FClientDataSet2->Close();
    } catch (...) {
        // Figures that cannot be read leave the labels empty.
    }
}

// ---- Saving ----------------------------------------------------------------------------------

void TEditForm::SaveChanges()
{
    FTimer1->stop();
    BindConnections();
    TWaitCursor wait;
    const auto after = qScopeGuard([this] {
        UpdateRowStates();
        UpdateActions();
        FTimer1->start();
    });
    TDBModule &module = Module();
    // A failed connect becomes the no-connection error; after a connect the provider is bound
    // again.
    if (!module.Connected()) {
        try {
            module.Connect();
        } catch (...) {
            throw TException(NoConnection());
        }
        BindConnections();
    }
    TClientDataSet &ds = *FLeimaukset;
    // An inactive dataset saves nothing, though the guard still runs.
    if (!ds.Active())
        return;
    ds.CheckBrowseMode();
    TFrozen frozen(ds);
    // A past single day with no rows gets two automatic rows, type 1 then type 0, before sending.
    if (FDate < TClock::today() && ds.IsEmpty() && !RangeShown()) {
        AddAutomaticRow(1);
        AddAutomaticRow(0);
    }
    if (ds.ChangeCount() > 0) {
        // The batch that went unanswered last time goes again with its id, so that the server
        // answers it from its record if it stored it.
        const QJsonObject delta = ds.Delta(-1);
        // If ApplyUpdates threw last time, the lines that clear both fields below were skipped. A
        // resend of the same delta then reuses the same id; a changed delta gets a new one.
        if (delta != FUnansweredDelta || FUnansweredId.isEmpty()) {
            FUnansweredDelta = delta;
            FUnansweredId = TRequestScope::NewId();
        }
        // LeimauksetAfterApplyUpdates compares the count after the answer with this.
        FChangesSent = ds.ChangeCount();
        {
            TRequestScope scope(FUnansweredId);
            // Rows the server refuses come back one by one; the others are stored.
            ds.ApplyUpdates(-1);
        }
        // Answered: a later batch that happens to look the same is a new one.
        FUnansweredDelta = QJsonObject();
        FUnansweredId.clear();
        // The data is read again only when every row was stored; refused rows stay in the change
        // log.
        if (ds.ChangeCount() == 0)
            ds.Refresh();
    }
    WalkRows();
}

// A connection failure reported for a row disconnects and throws, which ends the whole apply.
// Other errors go to the dialog, whose values are shown through ValueText.
TReconcileAction TEditForm::LeimauksetReconcileError(TReconcileError &E)
{
    // Some servers report a lost database connection per row.
    if (E.Message().startsWith(QLatin1String("Connection failure")) || E.Message().startsWith(QLatin1String("[DBNETLIB]"))) {
        try {
            Module().Disconnect();
        } catch (...) {
        }
        throw TException(NoConnection());
    }
    return TReconcileErrorForm::HandleReconcileError(this, E, [this](const TField &field, const QVariant &value) {
        return ValueText(field, value);
    });
}
