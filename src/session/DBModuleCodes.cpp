// The code lists the session loads after every connect, the operations that turn them into
// lists for the windows, and the code configuration.

#include "session/DBModule.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "platform/Exception.h"
#include "platform/Trace.h"
#include "session/CodesCfg.h"
#include "session/DataSnapConnection.h"
#include "session/ServerMethodsClient.h"

#include <QJsonArray>

namespace {

// Server class handed to the one provider connection; every dataset made in CreateDataSets reaches
// its provider through that connection.
const QString kServerClass = QStringLiteral("TLeimausServerMethods");
// Translated where the list is filled: the language may change after start.
const char *const kNoCode = QT_TRANSLATE_NOOP("TDBModule", "Ei syykoodia");

// From this interface version on, project identifiers carry their validity (Alkaa, Paattyy).
constexpr int ValidityVersion = 20;
// Salary kinds tell amount from duration kinds (MaaraPlaji) from this version on; from 18 on
// the server's own fields are taken as they come.
constexpr int SalaryKindVersion = 16;
constexpr int OwnSalaryFieldsVersion = 18;

// Each tuple is name, type, size and read-only flag, added in list order; the calls here pass size
// 0 for the non-text types.
void AddFields(TClientDataSet &dataSet, const QList<std::tuple<const char *, TFieldType, int, bool>> &fields)
{
    for (const auto &[name, type, size, readOnly] : fields)
        dataSet.AddField(QString::fromLatin1(name), type, size).SetReadOnly(readOnly);
}

// The column set shared by the three reason-code datasets. Only those built with withDirection get
// SUUNTA, which the quick-code filter and GetSnapCodes read; the double-code list is built without
// it.
void AddReasonCodeFields(TClientDataSet &dataSet, bool withDirection)
{
    AddFields(dataSet, {{"KOODI", TFieldType::Integer, 0, true},
                        {"NIMI", TFieldType::Text, 50, true},
                        {"LTAPA", TFieldType::Integer, 0, true},
                        {"PALUU", TFieldType::Boolean, 0, true}});
    if (withDirection)
        AddFields(dataSet, {{"SUUNTA", TFieldType::Integer, 0, true}});
}

// Holds off a dataset's views while it reloads.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TClientDataSet &dataSet)
        : m_dataSet(dataSet)
    {
        m_dataSet.DisableControls();
    }
    // The views are enabled again in the destructor, so an Open that throws inside LoadDataSet
    // still leaves them enabled.
    ~TControlsDisabled() { m_dataSet.EnableControls(); }

private:
    TClientDataSet &m_dataSet;
};

// Rows of `dataSet` whose Boolean `field` is true, over an unfiltered cursor of its rows.
int CountTrue(TClientDataSet &dataSet, const QString &field)
{
    // A closed dataset or one without the field counts 0 instead of throwing.
    if (!dataSet.Active() || !dataSet.FindField(field))
        return 0;
    TClientDataSet clone;
    // Walking a clone leaves the source's current row where it was. Because the clone sees all
    // rows, for the salary kinds the count equals the rows that pass the [Muokkaus] filter,
    // whether or not filtering is switched on.
    clone.CloneCursor(dataSet, true);
    int count = 0;
    TField &flag = clone.FieldByName(field);
    for (clone.First(); !clone.Eof(); clone.Next()) {
        if (flag.AsBoolean())
            ++count;
    }
    return count;
}

} // namespace

// Linear search that skips null entries. It returns the first matching index, so with duplicate
// KOODI values the lowest index wins, and -1 when none matches.
int TSyykoodit::IndexByKOODI(int KOODI) const
{
    for (size_t i = 0; i < size(); ++i) {
        const auto &entry = at(i);
        if (entry && entry->KOODI == KOODI)
            return int(i);
    }
    return -1;
}

// Builds the seven client datasets with their columns, providers and events before any open. All
// of them share one provider connection. Every dataset but the shift list is made read-only.
void TDBModule::CreateDataSets()
{
    FCodesCfg = std::make_unique<TCodesCfg>();
    FDSProviderConnection1 = std::make_unique<TDSProviderConnection>(kServerClass);

    // The provider connection's SQL connection is set later by BindProviderConnection, because the
    // session connection object is replaced after each disconnect.
    auto make = [this](const QString &name) {
        auto dataSet = std::make_unique<TClientDataSet>(name);
        dataSet->SetProviderConnection(FDSProviderConnection1.get());
        return dataSet;
    };

    FCDSSyykoodit = make(QStringLiteral("CDSSyykoodit"));
    AddReasonCodeFields(*FCDSSyykoodit, true);
    FCDSSyykoodit->SetReadOnly(true);
    FCDSSyykoodit->SetProviderName(QStringLiteral("DSPSyykoodit"));
    // Each fetch sends the current FDirection as owner data. OpenReasonCodes closes this dataset
    // when the direction changes, so the next open fetches with the new value.
    FCDSSyykoodit->BeforeGetRecords = [this](TClientDataSet &, QJsonValue &ownerData) { ownerData = FDirection; };

    FCDSPikakoodit = make(QStringLiteral("CDSPikakoodit"));
    AddReasonCodeFields(*FCDSPikakoodit, true);
    FCDSPikakoodit->SetReadOnly(true);
    FCDSPikakoodit->SetProviderName(QStringLiteral("DSPSyykoodit"));
    // Direction 0 asks for every code with its direction.
    FCDSPikakoodit->BeforeGetRecords = [](TClientDataSet &, QJsonValue &ownerData) { ownerData = 0; };
    // Rows whose SUUNTA is null, zero or negative stay hidden. Of the rest, GetSnapCodes turns
    // only 1 and 2 into list entries.
    FCDSPikakoodit->SetOnFilterRecord([](const TClientDataSet &dataSet) {
        const TField &direction = dataSet.FieldByName(QStringLiteral("SUUNTA"));
        return !direction.IsNull() && direction.AsInteger() > 0;
    });
    FCDSPikakoodit->SetFiltered(true);

    FCDSKaksoiskoodit = make(QStringLiteral("CDSKaksoiskoodit"));
    AddReasonCodeFields(*FCDSKaksoiskoodit, false);
    FCDSKaksoiskoodit->SetReadOnly(true);
    // No BeforeGetRecords here, so this provider gets no owner data.
    FCDSKaksoiskoodit->SetProviderName(QStringLiteral("DSPJatkuvat"));

    // The person-bound lists send FHnro in a JSON array. FHnro is zeroed before each connect and
    // set by GetLoginInfo in LoadSessionInfo, which runs before LoadDataSets, so these lists load
    // for the logged-in person.
    const auto personOwnerData = [this](TClientDataSet &, QJsonValue &ownerData) { ownerData = QJsonArray{FHnro}; };

    FCDSProjektitunnukset = make(QStringLiteral("CDSProjektitunnukset"));
    AddFields(*FCDSProjektitunnukset, {{"ID", TFieldType::AutoInc, 0, true},
                                       {"Viivakoodi", TFieldType::Text, 50, false},
                                       {"Projektikoodi", TFieldType::Text, 300, true},
                                       {"Selite", TFieldType::Text, 1535, true},
                                       {"Kaytossa", TFieldType::Boolean, 0, false}});
    FCDSProjektitunnukset->SetReadOnly(true);
    FCDSProjektitunnukset->SetProviderName(QStringLiteral("DSPProjektitunnukset"));
    FCDSProjektitunnukset->BeforeGetRecords = personOwnerData;
    // Adds or removes Alkaa and Paattyy before every open, so the columns follow the version of
    // the server connected at that moment.
    FCDSProjektitunnukset->BeforeOpen = [this](TClientDataSet &) { AdjustProjectIdentifierFields(); };
    // With selector 1, LoadSessionInfo decides FProjects from the server's code count and it is
    // left alone here. Otherwise it is on only when work time is enabled and this person has rows:
    // for example 3 rows give true and 0 rows give false.
    const auto projectsEnabled = [this](TClientDataSet &dataSet) {
        if (FProjectSelector != 1)
            FProjects = FWorkTimeEnabled && dataSet.RecordCount() > 0;
    };
    FCDSProjektitunnukset->AfterOpen = projectsEnabled;
    FCDSProjektitunnukset->AfterRefresh = projectsEnabled;

    FCDSProjektit = make(QStringLiteral("CDSProjektit"));
    AddFields(*FCDSProjektit, {{"Id", TFieldType::Integer, 0, false},
                               {"Viivakoodi", TFieldType::Text, 50, true},
                               {"Alkoi", TFieldType::DateTime, 0, true},
                               {"Viimeksi", TFieldType::DateTime, 0, true},
                               {"Leimauksia", TFieldType::Integer, 0, true},
                               {"Projektikoodi", TFieldType::Text, 300, true},
                               {"Selite", TFieldType::Text, 1535, true}});
    FCDSProjektit->SetReadOnly(true);
    FCDSProjektit->SetProviderName(QStringLiteral("DSPProjektit"));
    FCDSProjektit->BeforeGetRecords = personOwnerData;

    FCDSPalkkalajit = make(QStringLiteral("CDSPalkkalajit"));
    AddFields(*FCDSPalkkalajit, {{"ID", TFieldType::Integer, 0, false},
                                 {"Nro", TFieldType::Integer, 0, false},
                                 {"Nimi", TFieldType::Text, 255, false},
                                 {"Muokkaus", TFieldType::Boolean, 0, false}});
    FCDSPalkkalajit->SetReadOnly(true);
    FCDSPalkkalajit->SetProviderName(QStringLiteral("DSPPalkkalajit"));
    FCDSPalkkalajit->BeforeGetRecords = personOwnerData;
    FCDSPalkkalajit->SetFilter(QStringLiteral("[Muokkaus]"));
    FCDSPalkkalajit->SetFiltered(true);
    // Recounted after open and refresh from the unfiltered clone, so the count does not change
    // when SetFilterSalaryCodes switches filtering.
    const auto editable = [this](TClientDataSet &dataSet) {
        FEditableSalaryCodeCount = CountTrue(dataSet, QStringLiteral("Muokkaus"));
    };
    FCDSPalkkalajit->AfterOpen = editable;
    // A refresh may bring other kinds; the count follows it.
    FCDSPalkkalajit->AfterRefresh = editable;

    FCDSTyovuorot = make(QStringLiteral("CDSTyovuorot"));
    FCDSTyovuorot->SetProviderName(QStringLiteral("DSPTyovuorot"));
}

// Entries that are still null are skipped and close errors are swallowed, so one failing close
// does not stop the rest from closing.
void TDBModule::CloseDataSets()
{
    for (TClientDataSet *dataSet : {FCDSSyykoodit.get(), FCDSPikakoodit.get(), FCDSKaksoiskoodit.get(),
                                    FCDSProjektitunnukset.get(), FCDSProjektit.get(), FCDSPalkkalajit.get(),
                                    FCDSTyovuorot.get()}) {
        if (!dataSet)
            continue;
        try {
            dataSet->Close();
        } catch (...) {
        }
    }
}

// Needed before every open or refresh: RecreateConnection swaps FDBConnection after each
// disconnect, and the shared provider connection would otherwise keep the retired object.
void TDBModule::BindProviderConnection()
{
    FDSProviderConnection1->SetSqlConnection(FDBConnection);
}

// Sets the provider connection and name again on each call. It then closes and opens, so a reload
// always fetches fresh rows even when the dataset is already active. It does not bind the SQL
// connection itself; LoadDataSets does that once first. Exceptions reach the caller.
void TDBModule::LoadDataSet(TClientDataSet &dataSet, const QString &provider)
{
    dataSet.SetProviderConnection(FDSProviderConnection1.get());
    dataSet.SetProviderName(provider);
    TControlsDisabled disabled(dataSet);
    if (dataSet.Active())
        dataSet.Close();
    dataSet.Open();
}

// An active dataset is refreshed in place, not reopened. OpenWithRetry connects when needed and
// returns false once the attempts are used up. A TDBXError ends the retries at once and is
// reported.
bool TDBModule::OpenDataSet(TClientDataSet &dataSet, int Attempts)
{
    return OpenWithRetry(
        [this, &dataSet] {
            BindProviderConnection();
            if (dataSet.Active())
                dataSet.Refresh();
            else
                dataSet.Open();
        },
        Attempts);
}

// Runs from BeforeOpen. For example, at server version 19 both columns are removed if present; at
// 20 or above each is added as DateTime when missing.
void TDBModule::AdjustProjectIdentifierFields()
{
    TClientDataSet &dataSet = *FCDSProjektitunnukset;
    for (const QString &name : {QStringLiteral("Alkaa"), QStringLiteral("Paattyy")}) {
        TField *field = dataSet.FindField(name);
        if (FServerVersion < ValidityVersion) {
            if (field)
                dataSet.RemoveField(name);
        } else if (!field) {
            dataSet.AddField(name, TFieldType::DateTime);
        }
    }
}

// Below 16, MaaraPlaji is removed; at 16 or 17 it is added hidden and read-only when missing; from
// 18 on the fields are not touched and an open dataset stays open. Otherwise the dataset is closed
// before its field list changes.
void TDBModule::AdjustSalaryKindFields()
{
    TClientDataSet &dataSet = *FCDSPalkkalajit;
    const QString name = QStringLiteral("MaaraPlaji");
    if (FServerVersion >= OwnSalaryFieldsVersion)
        return;
    if (dataSet.Active())
        dataSet.Close();
    TField *field = dataSet.FindField(name);
    if (FServerVersion < SalaryKindVersion) {
        if (field)
            dataSet.RemoveField(name);
    } else if (!field) {
        TField &added = dataSet.AddField(name, TFieldType::Boolean);
        added.SetReadOnly(true);
        added.SetVisible(false);
    }
}

void TDBModule::LoadDataSets()
{
    Trace(QStringLiteral("LoadDataSets"));
    // Bound once for all the steps, since LoadDataSet itself does not bind.
    BindProviderConnection();
    auto step = [](const std::function<void()> &body) {
        try {
            body();
        } catch (...) {
            // One list that does not load leaves the others loading; its next use tries again.
            Trace(QStringLiteral("LoadDataSets: ") + ExceptionMessage(std::current_exception()));
        }
    };
    step([this] {
        Trace(QStringLiteral("Ladataan syykoodit"));
        LoadDataSet(*FCDSSyykoodit, QStringLiteral("DSPSyykoodit"));
    });
    step([this] {
        Trace(QStringLiteral("Ladataan kaksoissyykoodit"));
        LoadDataSet(*FCDSKaksoiskoodit, QStringLiteral("DSPJatkuvat"));
    });
    step([this] {
        Trace(QStringLiteral("Ladataan projektitunnukset"));
        LoadDataSet(*FCDSProjektitunnukset, QStringLiteral("DSPProjektitunnukset"));
    });
    step([this] {
        Trace(QStringLiteral("Ladataan \"pikasyykoodit\""));
        LoadDataSet(*FCDSPikakoodit, QStringLiteral("DSPSyykoodit"));
    });
    // Runs just before the salary kinds load, so that load opens with the field list that fits the
    // server version.
    step([this] { AdjustSalaryKindFields(); });
    step([this] {
        Trace(QStringLiteral("Ladataan palkkalajit"));
        LoadDataSet(*FCDSPalkkalajit, QStringLiteral("DSPPalkkalajit"));
        Trace(QStringLiteral("%1 palkkalajia ladattu").arg(FCDSPalkkalajit->RecordCount()));
    });
    step([this] {
        Trace(QStringLiteral("Ladataan työvuorot"));
        LoadDataSet(*FCDSTyovuorot, QStringLiteral("DSPTyovuorot"));
    });
}

void TDBModule::ClearCodesCfg()
{
    FCodesCfg->Clear();
}

void TDBModule::LoadCodesCfgFromServer()
{
    FCodesCfg->LoadFromServer();
}

// ---- lists --------------------------------------------------------------------------------

TClientDataSet &TDBModule::Reopen(TClientDataSet &dataSet)
{
    // Always closes and opens, so callers get freshly fetched rows positioned on the first row.
    // Unlike OpenDataSet there is no retry, and failures propagate.
    if (dataSet.Active())
        dataSet.Close();
    BindProviderConnection();
    dataSet.Open();
    dataSet.First();
    return dataSet;
}

TClientDataSet &TDBModule::GetCodes()
{
    // Fetches with whatever FDirection the last OpenReasonCodes left.
    return Reopen(*FCDSSyykoodit);
}

TClientDataSet &TDBModule::GetDoubleCodes()
{
    return Reopen(*FCDSKaksoiskoodit);
}

namespace {

// A code the lists can carry beside their flag bits; any other is left out with a trace.
bool Listable(const TClientDataSet &dataSet, int code)
{
    // For example, 0 and MaxListedCode itself pass, while -1 and MaxListedCode + 1 are traced with
    // the dataset's name and dropped.
    if (code >= 0 && code <= TDBModule::MaxListedCode)
        return true;
    Trace(QStringLiteral("%1: koodi %2 ohitettu (sallittu 0-%3)")
              .arg(dataSet.Name())
              .arg(code)
              .arg(TDBModule::MaxListedCode));
    return false;
}

} // namespace

// Lists every visible listable row as caption and code, adding ReturnTimeFlag when PALUU is set.
// It then puts a translated entry with value 0 in front unless a listed value is already 0.
void TDBModule::FillCodes(TClientDataSet &dataSet, TCodeItems &Codes)
{
    Codes.clear();
    // The walk moves the shared cursor that Code() reads, so the caller's row is noted first and
    // restored only when its bookmark is still valid.
    const TBookmark place = dataSet.GetBookmark();
    const TField &code = dataSet.FieldByName(QStringLiteral("KOODI"));
    const TField &caption = dataSet.FieldByName(QStringLiteral("NIMI"));
    const TField &paluu = dataSet.FieldByName(QStringLiteral("PALUU"));
    bool zero = false;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        int value = code.AsInteger();
        if (!Listable(dataSet, value))
            continue;
        if (paluu.AsBoolean())
            value |= ReturnTimeFlag;
        // Tested after the flag is added. Rows 0 and 5 with PALUU on 5 give [0, 5|ReturnTimeFlag]
        // and no extra entry, while a lone code 0 with PALUU set gives value ReturnTimeFlag, so
        // the 0 entry is still prepended.
        zero = zero || value == 0;
        Codes.append({caption.AsString(), value});
    }
    if (dataSet.BookmarkValid(place))
        dataSet.GotoBookmark(place);
    if (!zero)
        Codes.prepend({tr(kNoCode), 0});
}

// A new direction closes the dataset so that the next open fetches with it. If that close throws,
// the session is dropped and OpenDataSet reconnects; FDirection is updated either way. With the
// same direction the open dataset is only refreshed.
bool TDBModule::OpenReasonCodes(int Direction)
{
    TClientDataSet &dataSet = *FCDSSyykoodit;
    if (Direction != FDirection) {
        try {
            dataSet.Close();
        } catch (...) {
            Disconnect();
        }
        FDirection = Direction;
    }
    return OpenDataSet(dataSet, 5);
}

bool TDBModule::GetCodes(TCodeItems &Codes, int Direction)
{
    if (!OpenReasonCodes(Direction))
        return false;
    FillCodes(*FCDSSyykoodit, Codes);
    return true;
}

// Captions are the keys, so two codes with the same caption collapse into one, keeping the later
// row's value.
bool TDBModule::GetCodes(QMap<QString, int> &Codes, int Direction)
{
    if (!OpenReasonCodes(Direction))
        return false;
    TCodeItems items;
    FillCodes(*FCDSSyykoodit, items);
    Codes.clear();
    for (const TCodeItem &item : items)
        Codes.insert(item.Caption, item.Value);
    return true;
}

bool TDBModule::GetDoubleCodes(TCodeItems &Codes)
{
    if (!OpenDataSet(*FCDSKaksoiskoodit, 5))
        return false;
    FillCodes(*FCDSKaksoiskoodit, Codes);
    return true;
}

// Unlike FillCodes this adds no 0 entry and ignores PALUU; the list is cleared only after the open
// succeeds.
bool TDBModule::GetSnapCodes(TCodeItems &Codes)
{
    TClientDataSet &dataSet = *FCDSPikakoodit;
    if (!OpenDataSet(dataSet, 5))
        return false;
    Codes.clear();
    const TField *direction = dataSet.FindField(QStringLiteral("SUUNTA"));
    // A dataset without SUUNTA gives an empty list, still reported as success.
    if (!direction)
        return true;
    const TField &code = dataSet.FieldByName(QStringLiteral("KOODI"));
    const TField &caption = dataSet.FieldByName(QStringLiteral("NIMI"));
    const TBookmark place = dataSet.GetBookmark();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        if (direction->IsNull() || !Listable(dataSet, code.AsInteger()))
            continue;
        switch (direction->AsInteger()) {
        case 1:
            Codes.append({caption.AsString(), code.AsInteger()});
            break;
        case 2:
            Codes.append({caption.AsString(), code.AsInteger() | QuickOutFlag});
            break;
        // Directions above 2 pass the dataset filter but are left out of the list.
        default:
            break;
        }
    }
    if (dataSet.BookmarkValid(place))
        dataSet.GotoBookmark(place);
    return true;
}

// Empty both when no row matches and when the open failed.
QString TDBModule::GetCodeCaption(int Code)
{
    QString caption;
    GetCodeCaption(Code, caption);
    return caption;
}

// Locate moves the reason-code cursor to the found row, which Code() then reports. No match still
// returns true with an empty caption; false means only that the open failed.
bool TDBModule::GetCodeCaption(int Code, QString &Caption)
{
    Caption.clear();
    TClientDataSet &dataSet = *FCDSSyykoodit;
    if (!OpenDataSet(dataSet, 5))
        return false;
    if (dataSet.Locate(QStringLiteral("KOODI"), Code))
        Caption = dataSet.FieldByName(QStringLiteral("NIMI")).AsString();
    return true;
}

// Reads the current row, which is the last row found by Locate or left by navigation, since
// FillCodes restores its position. Returns 0 when the dataset is closed or empty.
int TDBModule::Code() const
{
    const TClientDataSet &dataSet = *FCDSSyykoodit;
    if (!dataSet.Active() || dataSet.IsEmpty())
        return 0;
    return dataSet.FieldByName(QStringLiteral("KOODI")).AsInteger();
}

// Any failure gives -1, which callers can tell apart from a count of 0.
int TDBModule::GetCodeCount()
{
    try {
        return CreateLeimausClient()->GetCodeCount();
    } catch (...) {
        return -1;
    }
}

QString TDBModule::GetCodesCfg()
{
    // Unlike GetCodeCount, failures here propagate.
    return CreateLeimausClient()->GetCodesCfg();
}

QString TDBModule::GetProsuperCfg()
{
    return CreateServerMethods1Client()->GetProsuperCfg();
}

// Counts the fields of the codes configuration, which is empty from ClearCodesCfg in BeforeConnect
// until LoadCodesCfgFromServer runs.
int TDBModule::Total() const
{
    return FCodesCfg->FieldCount();
}

// Opens the dataset without retry when it is closed. It walks a clone with its own [Muokkaus]
// filter, so only editable kinds are listed whatever filtering the dataset has. Keys are Nro, and
// a duplicate Nro keeps the later name.
void TDBModule::GetSalaryCodes(QMap<int, QString> &Codes)
{
    Codes.clear();
    TClientDataSet &dataSet = *FCDSPalkkalajit;
    if (!dataSet.Active()) {
        BindProviderConnection();
        dataSet.Open();
    }
    TClientDataSet clone;
    clone.CloneCursor(dataSet, true);
    clone.SetFilter(QStringLiteral("[Muokkaus]"));
    clone.SetFiltered(true);
    const TField &nro = clone.FieldByName(QStringLiteral("Nro"));
    const TField &name = clone.FieldByName(QStringLiteral("Nimi"));
    for (clone.First(); !clone.Eof(); clone.Next())
        Codes.insert(nro.AsInteger(), name.AsString());
}

int TDBModule::SalaryCode() const
{
    const TClientDataSet &dataSet = *FCDSPalkkalajit;
    if (!dataSet.Active() || dataSet.IsEmpty())
        return 0;
    // Like Code(), reports the current row, or 0 when the dataset is closed or empty.
    return dataSet.FieldByName(QStringLiteral("Nro")).AsInteger();
}

bool TDBModule::FilterSalaryCodes() const
{
    return FCDSPalkkalajit->Filtered();
}

// Refreshes an active dataset so the visible rows follow at once; AfterRefresh then recounts the
// editable kinds.
void TDBModule::SetFilterSalaryCodes(bool Value)
{
    TClientDataSet &dataSet = *FCDSPalkkalajit;
    dataSet.SetFilter(QStringLiteral("[MUOKKAUS]"));
    dataSet.SetFiltered(Value);
    if (dataSet.Active()) {
        BindProviderConnection();
        dataSet.Refresh();
    }
}
