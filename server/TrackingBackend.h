#pragma once

#include "MethodTable.h"
#include "PasswordHasher.h"
#include "ServerApi.h"
#include "ServerOptions.h"

#include <QDate>
#include <QHash>
#include <QMutex>

class TServerDatabase;

// The behaviour of the tracking server behind the network core: logins, sessions and the
// remote methods of TServerMethods1 and TLeimausServerMethods on the database.
class TTrackingBackend : public TServerBackend
{
public:
    TTrackingBackend(TServerDatabase &db, TServerOptions options);

    // Both steps of BeginLogin at once, on the calling thread.
    void Authenticate(TServerSession &session, const QString &user, const QString &password) override;
    // Looks the person up here; the password hashing is the slow part.
    TLoginWork BeginLogin(const QString &user, const QString &password) override;
    std::optional<TMethodHandler> FindMethod(const QString &qualifiedName) const override;
    TProviderFetch Fetch(TCallContext &context, const QString &provider, const QJsonValue &ownerData) override;
    TProviderApplyResult Apply(TCallContext &context, const QString &provider, const QJsonObject &delta,
                               const QJsonValue &ownerData) override;
    void SessionClosed(const TServerSession &session) override;

    // The core's way to reach every registered callback; unset, notifications are dropped.
    void SetNotifier(TNotifyAll notify);
    void SetClock(std::function<QDateTime()> nowUtc);

    // Tells every callback that the service stops ("ViloServiceShutdown=1").
    void NotifyShutdown();

    const TServerOptions &Options() const { return m_options; }
    TServerDatabase &Database() { return m_db; }
    QStringList MethodNames() const { return m_methods.Names(); }
    QStringList OpenSessions(int personId) const;

    static QString BadCredentialsText();
    static QString NoAccessText();

    // Whether a call of the method runs with the request log (a retry is answered from it).
    bool IsMutating(const QString &qualifiedName) const { return m_methods.IsMutating(qualifiedName); }

private:
    void RegisterServerMethods1();
    void RegisterLeimausServerMethods();

    // ---- time-keeping methods (LeimausMethods.cpp, ServerMethods1Timekeeping.cpp) ----
    void RegisterTimekeepingMethods();
    void RegisterServerMethods1Timekeeping();

    // ---- providers (Providers.cpp) ----
    TProviderFetch FetchProvider(TCallContext &context, const QString &provider, const QJsonValue &ownerData);
    static bool IsReadOnlyProvider(const QString &provider);
    TProviderFetch FetchBarcodes();
    // The shift list window's provider: a person's shifts of a period.
    TProviderFetch FetchShiftList(TCallContext &context, const QJsonValue &ownerData);

    // ---- the day-events provider "DSPLeimaukset" (DayEventsProvider.cpp) ----
    TProviderFetch FetchDayEvents(TCallContext &context, const QJsonValue &ownerData);
    // One batch, answered from the request log when retried.
    TProviderApplyResult ApplyDayEvents(TCallContext &context, const QJsonObject &delta, const QJsonValue &ownerData);
    // ---- the absence provider "DSPPoissaolot" (AbsencesProvider.cpp) ----
    TProviderFetch FetchAbsences(TCallContext &context, const QJsonValue &ownerData);
    // One batch, answered from the request log when retried.
    TProviderApplyResult ApplyAbsences(TCallContext &context, const QJsonObject &delta, const QJsonValue &ownerData);
    // [approved-to day, valid-from day] of a person as day counts, 0 for none.
    QJsonValue DayEventLimits(int personId);
    // The person number of owner data [Hnro]; refuses another person's.
    static int OwnerHnro(const TCallContext &context, const QString &provider, const QJsonValue &ownerData);
    void RegisterProjectMethods();
    // The length of the project identifiers: "Id length" of the code configuration when it is
    // a usable number, else the length the clients assume too.
    int ProjectIdLength();
    // Refuses a person number other than the caller's own.
    static void RequireOwnHnro(const TCallContext &context, int hnro);
    // Tells the person's other sessions that his stamps or allocations changed.
    void NotifyPerson(const TCallContext &context) const;
    // A password renewal the person has not used yet; taken over when it matches.
    // A renewed password waiting for its first use (valid for a day), and its adoption.
    std::optional<TPasswordRecord> PendingRenewal(int personId);
    bool AdoptRenewal(int personId, const TPasswordRecord &renewal);
    void Notify(const QString &text) const;
    // One session of the person fewer in m_openSessions; under m_sessionsMutex.
    void ForgetOpenSession(int personId);
    // Names and registers the session of a login that passed.
    void OpenSession(TServerSession &session, const QString &login);
    QDateTime NowUtc() const { return m_methods.NowUtc(); }

    TServerDatabase &m_db;
    TServerOptions m_options;
    TPasswordHasher m_hasher;
    TMethodTable m_methods;
    TNotifyAll m_notify;

    mutable QMutex m_sessionsMutex;
    QHash<QString, int> m_sessions; // session name -> person id (0 for the service account)
    QHash<int, int> m_openSessions; // person id -> how many of m_sessions are his

    // The person and days of a session's latest CalculateWorkTimes, for its GetSalaryEvents.
    struct TSalaryRange
    {
        int personId = 0;
        QDate from;
        QDate to;
    };
    QHash<QString, TSalaryRange> m_salaryRanges; // by session name, under m_sessionsMutex
};
