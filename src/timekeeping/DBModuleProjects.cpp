// Allocations: opening, closing and finishing a project, and the latest allocation.

#include "session/DBModule.h"

#include "data/ClientDataSet.h"
#include "platform/Clock.h"
#include "session/CodesCfg.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"
#include "wire/WireDefaults.h"
#include "wire/WireValue.h"

#include <QJsonArray>

namespace {

// Translated where it is raised: the language may change after start.
const char *const kUnusable =
    QT_TRANSLATE_NOOP("TDBModule", "Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.");

// Moves a dataset back to a row when it still shows it.
class TKeepPosition
{
public:
    // Remembers the current row as a bookmark when created.
    explicit TKeepPosition(TClientDataSet &dataSet)
        : m_dataSet(dataSet)
        , m_place(dataSet.GetBookmark())
    {
    }
    ~TKeepPosition()
    {
        try {
            // The row is restored only while the dataset is active and the bookmark still valid.
            // Any exception is swallowed, so the destructor never throws.
            if (m_dataSet.Active() && m_dataSet.BookmarkValid(m_place))
                m_dataSet.GotoBookmark(m_place);
        } catch (...) {
        }
    }

private:
    TClientDataSet &m_dataSet;
    TBookmark m_place;
};

// From this interface version on, allocations go through OpenProjectEx and the latest
// allocation comes with the project's validity.
constexpr int ExMethodsVersion = 20;

} // namespace

// Falls back to WireDefaults::ProjectIdLength when the code configuration gives a length of zero
// or less.
int TDBModule::CodesIdLength() const
{
    const int length = CodesCfg().IdLength();
    return length > 0 ? length : WireDefaults::ProjectIdLength;
}

bool TDBModule::OpenProjectWith(const std::function<QString()> &BarCode, const QString &Comment, double Count)
{
    // The location and the zone are taken once, before the operation, and then reused in every
    // pass.
    const TLocationCoord place = StampLocation();
    const QString zone = TimeZoneText();
    // The comment goes as it is, blanks included (unlike a stamp's).
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        // The barcode is evaluated inside the operation, so it is made again in each pass that
        // RunOperation runs.
        const QString barcode = BarCode();
        // Older servers get OpenProject with the server's local time; newer ones get OpenProjectEx
        // with UTC time, the zone and the coordinates.
        if (ServerVersion() < ExMethodsVersion)
            return proxy.OpenProject(Hnro(), proxy.GetTime(), barcode, Comment, Count);
        const QDateTime utc = proxy.GetUTCTime();
        return proxy.OpenProjectEx(Hnro(), utc, barcode, Comment, Count, zone, place.Latitude, place.Longitude);
    });
}

bool TDBModule::OpenProject(const QString &BarCode, const QString &Comment, double Count)
{
    return OpenProjectWith([&BarCode] { return BarCode; }, Comment, Count);
}

// Hnro and Time are sent as given. The Ex call gets an empty zone and the module's Latitude and
// Longitude.
bool TDBModule::OpenProject(int Hnro, const QDateTime &Time, const QString &BarCode, const QString &Comment,
                            double Count)
{
    const double latitude = Latitude();
    const double longitude = Longitude();
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        if (ServerVersion() < ExMethodsVersion)
            return proxy.OpenProject(Hnro, Time, BarCode, Comment, Count);
        return proxy.OpenProjectEx(Hnro, Time, BarCode, Comment, Count, QString(), latitude, longitude);
    });
}

// Closing is an open with a barcode of zeros at the codes' id length; for example, a length of 6
// gives "000000".
bool TDBModule::CloseProject(const QString &Comment, double Count)
{
    // The length is known once connected, so the barcode is made in each pass.
    return OpenProjectWith([this] { return QString(CodesIdLength(), QLatin1Char('0')); }, Comment, Count);
}

// Makes up to five attempts. Each failed connect or thrown call uses one attempt, and Result stays
// -1 when every attempt fails.
int TDBModule::ProjectReady(int Project)
{
    TRequestScope scope;
    int Result = -1;
    int Attempts = 5;
    while (Attempts > 0) {
        try {
            if (Connected()) {
                TLeimausServerMethodsClient proxy(FDBConnection);
                const QDateTime time = proxy.GetTime();
                Result = proxy.ProjectReady(Hnro(), time, Project);
                // Setting -1 leaves the loop at once after a successful call.
                Attempts = -1;
            } else {
                // Errors here are not shown either.
                try {
                    Connect();
                } catch (...) {
                }
                if (!Connected())
                    --Attempts;
            }
        } catch (...) {
            // Neither shown nor followed by a disconnect: one pass used.
            --Attempts;
        }
    }
    return Result;
}

bool TDBModule::GetLatestProject(int Hnro, int &ID, QDateTime &Time, bool &Closed, bool &Ready, double &Amount,
                                 QString &BarCode, QString &ProjectCode, QString &ProjectCaption, QString &Comment,
                                 QString &Msg, QDateTime &StartDate, QDateTime &EndDate)
{
    // The outputs are reset first, so an older server, which fills neither the dates nor Ready,
    // leaves them empty. ID, Time, Closed and Amount are left to the call.
    BarCode.clear();
    ProjectCode.clear();
    ProjectCaption.clear();
    Comment.clear();
    Msg.clear();
    Ready = false;
    StartDate = QDateTime();
    EndDate = QDateTime();
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        // The server's version asked afresh, not the one read at connect.
        if (proxy.GetVersion() < ExMethodsVersion)
            return proxy.GetLatestProject(Hnro, ID, Time, Closed, Amount, BarCode, ProjectCode, ProjectCaption, Comment,
                                          Msg);
        const bool answer = proxy.GetLatestProjectEx(Hnro, ID, Time, Closed, Amount, BarCode, ProjectCode,
                                                     ProjectCaption, Comment, Msg, StartDate, EndDate);
        if (answer) {
            const QDateTime now = TClock::now();
            const QDateTime tomorrow = now.date().addDays(1).startOfDay();
            // Ready needs both dates set to a non-zero day, a start before tomorrow's midnight,
            // and an end already past. For example, a start yesterday and an end an hour ago give
            // true, while an end later today gives false.
            Ready = TWireValue::DateTimeToDays(EndDate) > 0 && TWireValue::DateTimeToDays(StartDate) > 0
                    && StartDate < tomorrow && EndDate < now;
        }
        return answer;
    });
}

// Opens the identifiers dataset if needed. It then checks that the project's start is set and not
// after today's midnight, and that its end is set and after today's midnight.
bool TDBModule::IsEndableProject(int Project)
{
    const QDateTime today = TClock::now().date().startOfDay();
    TClientDataSet &dataSet = CDSProjektitunnukset();
    if (!dataSet.Active()) {
        BindProviderConnection();
        dataSet.Open();
    }
    if (!dataSet.Active())
        return false;
    // A cursor of its own, so that a list bound to the identifiers keeps its row.
    TClientDataSet clone;
    clone.CloneCursor(dataSet, true);
    const TField *alkaa = clone.FindField(QStringLiteral("Alkaa"));
    const TField *paattyy = clone.FindField(QStringLiteral("Paattyy"));
    if (!alkaa || !paattyy || !clone.FindField(QStringLiteral("ID")))
        return false;
    if (!clone.Locate(QStringLiteral("ID"), Project))
        return false;
    // A field counts as empty when it is null or when its date converts to zero days.
    const auto empty = [](const TField *field) {
        return field->IsNull() || TWireValue::DateTimeToDays(field->AsDateTime()) == 0;
    };
    if (empty(alkaa))
        return false;
    return alkaa->AsDateTime() <= today && !empty(paattyy) && today < paattyy->AsDateTime();
}

bool TDBModule::GetBarcode(int ID, QString &BarCode)
{
    // A BarCode that is already filled is kept, and true is returned without a lookup.
    if (!BarCode.isEmpty())
        return true;
    TClientDataSet &dataSet = CDSProjektitunnukset();
    if (!OpenDataSet(dataSet, 5))
        return false;
    // The dataset's row is restored on return, whether or not the lookup succeeds.
    TKeepPosition keep(dataSet);
    if (!dataSet.Locate(QStringLiteral("ID"), ID))
        return false;
    BarCode = dataSet.FieldByName(QStringLiteral("Viivakoodi")).AsString();
    return true;
}

void TDBModule::GetProjectCodes(TCodeItems &Codes)
{
    TClientDataSet &dataSet = CDSProjektit();
    if (!OpenDataSet(dataSet, 5))
        return;
    // Codes is cleared only after the dataset opened, so on failure the caller's list stays as it
    // was.
    Codes.clear();
    TKeepPosition keep(dataSet);
    const TField &caption = dataSet.FieldByName(QStringLiteral("Selite"));
    const TField &id = dataSet.FieldByName(QStringLiteral("Id"));
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        Codes.append({caption.AsString(), id.AsInteger()});
}

QString TDBModule::GetProjectCaptions() const
{
    QStringList captions;
    for (const TCodeField &field : CodesCfg())
        captions.append(field.DisplayName);
    // The display names are joined with a backslash.
    return captions.join(QLatin1Char('\\'));
}

bool TDBModule::GetProjectFields(int ID, QStringList &CodeFields)
{
    CodeFields.clear();
    TClientDataSet &dataSet = CDSProjektitunnukset();
    if (!OpenDataSet(dataSet, 5))
        return false;
    TKeepPosition keep(dataSet);
    if (!dataSet.Locate(QStringLiteral("ID"), ID))
        return false;
    QString code = dataSet.FieldByName(QStringLiteral("Projektikoodi")).AsString();
    const int length = CodesCfg().CodeLength();
    // The code is padded on the left with zeros to CodeLength and then cut into consecutive pieces
    // of each field's Length. For example, "123" with length 5 and fields of 2 and 3 gives "00"
    // and "123". A negative Length takes nothing, and a code that is too short gives empty pieces.
    if (code.size() < length)
        code = QString(length - code.size(), QLatin1Char('0')) + code;
    for (const TCodeField &field : CodesCfg()) {
        const int take = qMax(0, field.Length);
        CodeFields.append(code.left(take));
        code.remove(0, take);
    }
    return true;
}

int TDBModule::AddProjectID(const QStringList &Codes, QString &BarCode)
{
    BarCode.clear();
    QJsonArray codes;
    // Each line must parse as an integer after trimming; otherwise EConvertError is thrown before
    // anything is sent.
    for (const QString &line : Codes) {
        bool ok = false;
        const int value = line.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(line));
        codes.append(value);
    }
    int Result = 0;
    bool called = false;
    RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) {
            QString barcode;
            Result = proxy.AddProjectID(codes, barcode);
            BarCode = barcode;
            called = true;
            return true;
        },
        [this] { OpenDataSet(CDSProjektitunnukset(), 1); });
    // A result below 1 raises the translated message. This includes the case where the call never
    // ran and Result stayed 0.
    if (Result < 1)
        throw TException(tr(kUnusable));
    TClientDataSet &dataSet = CDSProjektitunnukset();
    // Only after a call is the dataset reopened and moved to the new ID, or to its first row when
    // that ID is not found.
    if (called && OpenDataSet(dataSet, 1)) {
        if (!dataSet.Locate(QStringLiteral("ID"), Result))
            dataSet.First();
    }
    return Result;
}
