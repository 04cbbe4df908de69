// Stamps: signing in and out, absence notices and the presence board.

#include "session/DBModule.h"

#include "data/ClientDataSet.h"

#include "platform/Exception.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// From this interface version on, stamps go through the Ex methods with the UTC time, the
// time-zone text, the coordinates and the comment.
constexpr int ExMethodsVersion = 20;

} // namespace

bool TDBModule::Sign(bool Direction, int Code, int Code2, const QDateTime &ReturnTime, const QString &Comment)
{
    // True is signing in, false signing out.
    if (Direction)
        return SignIn(Code, Comment);
    return SignOut(Code, Code2, ReturnTime, Comment);
}

bool TDBModule::SignIn(int Code, const QString &Comment)
{
    // Worked out once: every pass sends the same place and offset.
    const TLocationCoord place = StampLocation();
    const QString zone = TimeZoneText();
    const QString comment = Comment.trimmed();
    // The server time is read inside the operation, so each pass stamps with the server's clock at
    // that call.
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        // Servers older than ExMethodsVersion get the plain call, which carries no time zone,
        // coordinates or comment.
        if (ServerVersion() < ExMethodsVersion)
            return proxy.SignIn(Hnro(), Code, proxy.GetTime());
        const QDateTime utc = proxy.GetUTCTime();
        return proxy.SignInEx(Hnro(), utc, Code, zone, place.Latitude, place.Longitude, comment);
    });
}

bool TDBModule::SignOut(int Code, int Code2, const QDateTime &ReturnTime, const QString &Comment)
{
    const TLocationCoord place = StampLocation();
    const QString zone = TimeZoneText();
    const QString comment = Comment.trimmed();
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        if (ServerVersion() < ExMethodsVersion)
            return proxy.SignOut(Hnro(), Code, Code2, proxy.GetTime(), ReturnTime);
        const QDateTime utc = proxy.GetUTCTime();
        return proxy.SignOutEx(Hnro(), utc, Code, Code2, ReturnTime, zone, place.Latitude, place.Longitude, comment);
    });
}

bool TDBModule::SignIn(int Hnro, int Code, const QDateTime &Time, const QString &Comment)
{
    const TLocationCoord place = StampLocation();
    const QString comment = Comment.trimmed();
    // Uses the caller's person and time instead of Hnro() and the server clock.
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        if (ServerVersion() < ExMethodsVersion)
            return proxy.SignIn(Hnro, Code, Time);
        // The given time stands in for the UTC time; the empty offset tells the server so.
        return proxy.SignInEx(Hnro, Time, Code, QString(), place.Latitude, place.Longitude, comment);
    });
}

bool TDBModule::SignOut(int Hnro, int Code, int Code2, const QDateTime &Time, const QDateTime &ReturnTime,
                        const QString &Comment)
{
    // The coordinates the location service delivered last, whatever UseLocation says.
    const double latitude = Latitude();
    const double longitude = Longitude();
    const QString comment = Comment.trimmed();
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        if (ServerVersion() < ExMethodsVersion)
            return proxy.SignOut(Hnro, Code, Code2, Time, ReturnTime);
        return proxy.SignOutEx(Hnro, Time, Code, Code2, ReturnTime, QString(), latitude, longitude, comment);
    });
}

void TDBModule::AsyncSignOut(int Hnro, int Code, int Code2, const QDateTime &Time, const QDateTime &ReturnTime,
                             TResultProc AResultProc)
{
    // The QPointer lets the thread see that the module was destroyed before it ran; then the
    // result is false.
    QPointer<TDBModule> self(this);
    // Everything is captured by value, so the thread does not depend on the caller's arguments
    // staying alive.
    QThread *thread = QThread::create([self, Hnro, Code, Code2, Time, ReturnTime, AResultProc] {
        bool result = false;
        try {
            if (self)
                result = self->SignOut(Hnro, Code, Code2, Time, ReturnTime, QString());
        } catch (...) {
            // Nothing may escape a thread of its own; the caller learns false.
            result = false;
        }
        if (!AResultProc)
            return;
        // Without an application object there is no main thread to report to, and the result is
        // dropped.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // On the main thread, so that the result may update controls; this thread waits.
        QMetaObject::invokeMethod(app, [AResultProc, result] { AResultProc(result); }, Qt::BlockingQueuedConnection);
    });
    // The QThread object deletes itself once it finishes, so the caller keeps no handle.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TDBModule::AsyncSignOut(int Code, int Code2, const QDateTime &ReturnTime, TResultProc AResultProc)
{
    // The server time is read on the calling thread and blocks it before the thread starts.
    const QDateTime time = TLeimausServerMethodsClient(GetConnection()).GetTime();
    AsyncSignOut(Hnro(), Code, Code2, time, ReturnTime, std::move(AResultProc));
}

// A single call in its own request scope, with no RunOperation around it.
bool TDBModule::NotifyAbsence(int Code, const QDateTime &ReturnTime, const QString &AMsg, const QString &AEinfoMsg)
{
    TRequestScope scope;
    TLeimausServerMethodsClient proxy(GetConnection());
    const QDateTime time = proxy.GetTime();
    return proxy.IlmoitaPoissaOlo(Hnro(), Code, time, ReturnTime, AMsg, AEinfoMsg);
}

// Same server call as NotifyAbsence, but run through RunOperation.
bool TDBModule::AnnounceAbsence(int Code, const QDateTime &ReturnTime, const QString &AMessage, const QString &AEinfo)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QDateTime time = proxy.GetTime();
        return proxy.IlmoitaPoissaOlo(Hnro(), Code, time, ReturnTime, AMessage, AEinfo);
    });
}

bool TDBModule::Absence(int Hnro, int Code, const QDateTime &Time, const QDateTime &ReturnTime,
                        const QString &AMessage, const QString &AEinfo)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        return proxy.IlmoitaPoissaOlo(Hnro, Code, Time, ReturnTime, AMessage, AEinfo);
    });
}

bool TDBModule::SendMessage(const QString &Msg)
{
    return RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) { return proxy.SaveMessage(Hnro(), Msg); });
}

// True when either the Syykoodit or the Kaksoiskoodit dataset is open, not empty and has a PALUU
// field that reads true.
bool TDBModule::AskReturnTime() const
{
    const auto asks = [](const TClientDataSet &dataSet) {
        if (!dataSet.Active() || dataSet.IsEmpty())
            return false;
        const TField *paluu = dataSet.FindField(QStringLiteral("PALUU"));
        return paluu && paluu->AsBoolean();
    };
    return asks(CDSSyykoodit()) || asks(CDSKaksoiskoodit());
}
