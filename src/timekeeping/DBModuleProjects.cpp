// Allocations: opening, closing and finishing a project, and the latest allocation.

#include "session/DBModule.h"

#include "platform/Clock.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"
#include "wire/WireValue.h"

#include <QRegularExpression>

namespace {

// From this interface version on, allocations go through OpenProjectEx and the latest
// allocation comes with the project's validity.
constexpr int ExMethodsVersion = 20;

} // namespace

int TDBModule::CodesIdLength()
{
    // Until the session keeps the code configuration it loads after each connect, the length
    // is read from the server's configuration text when it is needed.
    if (!Connected())
        return 0;
    const QString text = TLeimausServerMethodsClient(FDBConnection).GetCodesCfg();
    static const QRegularExpression line(QStringLiteral("^\\s*Id length\\s*=\\s*(\\d+)\\s*$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool TDBModule::OpenProjectWith(const std::function<QString()> &BarCode, const QString &Comment, double Count)
{
    const TLocationCoord place = StampLocation();
    const QString zone = TimeZoneText();
    // The comment goes as it is, blanks included (unlike a stamp's).
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QString barcode = BarCode();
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

bool TDBModule::CloseProject(const QString &Comment, double Count)
{
    // The length is known once connected, so the barcode is made in each pass.
    return OpenProjectWith([this] { return QString(CodesIdLength(), QLatin1Char('0')); }, Comment, Count);
}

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
            Ready = TWireValue::DateTimeToDays(EndDate) > 0 && TWireValue::DateTimeToDays(StartDate) > 0
                    && StartDate < tomorrow && EndDate < now;
        }
        return answer;
    });
}
