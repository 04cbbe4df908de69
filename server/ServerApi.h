#pragma once

// The seam between the server's network core (connections, framing, sessions, the
// callback channel) and its behaviour (database, methods, providers). The core calls
// into a TServerBackend; the backend answers with wire values (see docs/protocol.md).

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

// Error codes that travel in "error" answers; the client's error mapping reads them.
namespace ServerErrorCode {
inline constexpr int BadCredentials = 12; // 0 is read the same way by the client
inline constexpr int ServerMessage = 5;   // the message text is shown to the user as is
inline constexpr int ConnectionError = 21;
inline constexpr int NoAccess = 113;
inline constexpr int UnknownMethod = 40;
inline constexpr int BadParameters = 41;
inline constexpr int Internal = 50;
} // namespace ServerErrorCode

// Thrown by backend handlers; the core turns it into an "error" answer.
struct TServerError
{
    int code = ServerErrorCode::Internal;
    QString message;
};

// What the core knows of one client connection once it has opened a session.
struct TServerSession
{
    QString sessionId;    // unique per open, chosen by the core
    QString sessionName;  // shown to the user; chosen by the backend at login
    QString user;         // login name as given
    bool service = false; // logged in with the service account
    int hnro = 0;         // person number of a person login, 0 for the service account
    int personId = 0;
    QString peerAddress;
    // The callback id that the client's callback channel registers, named by the login's
    // client information ("callbackId"): it ties the channel to this session, so that the
    // channel hears only of what concerns the session's person.
    QString callbackId;
};

struct TCallContext
{
    TServerSession &session;
    QString requestId; // chosen once per client operation; equal for its retries
};

// A method takes its parameters by position (wire values) and answers the out
// parameters in order followed by the result (omitted for methods without one).
// A stream result (a report file) is answered as {"$bytes":"<base64>"}
// (TWireValue::FromBytes): the core keeps the bytes and hands the client a stream
// reference that it reads in chunks. A table is {"$table":{...}} (TWireTable::ToJson).
using TMethodHandler = std::function<QJsonArray(TCallContext &, const QJsonArray &params)>;

struct TProviderFetch
{
    QJsonObject table;    // {"$table":{"fields":[...],"rows":[...]}} (the inner object is accepted too)
    QJsonValue ownerData; // as the provider returns it
};

// The delta of an apply: {"fields":[...as in a table...], "inserted":[[cells]...],
// "modified":[{"original":[cells],"current":[cells]}...], "deleted":[[cells]...]}.
struct TProviderApplyResult
{
    // [{"row": n, "code": c, "message": "..."}]; n counts the inserted, then the modified,
    // then the deleted rows of the delta, from 0.
    QJsonArray errors;
    QJsonValue ownerData;
};

// A login checked in two steps, so that its slow part (password hashing) never holds up the
// core's event loop: `slow` runs on a worker thread of the core, `finish` afterwards on the
// core's thread. `slow` may be empty (nothing slow to do); either may throw TServerError.
// `slow` must not touch state that the core's thread uses (it gets copies of what it needs).
struct TLoginWork
{
    std::function<void()> slow;
    std::function<void(TServerSession &session)> finish;

    // Both steps on the calling thread, one after the other.
    void RunHere(TServerSession &session)
    {
        if (slow)
            slow();
        if (finish)
            finish(session);
    }
};

class TServerBackend
{
public:
    virtual ~TServerBackend() = default;

    // Checks a login. `password` is what the client sent (the salted digest for a person,
    // the plain service password for the service account). Fills the session's name,
    // hnro and service flag on success; throws TServerError (BadCredentials, NoAccess).
    virtual void Authenticate(TServerSession &session, const QString &user, const QString &password) = 0;

    // How the core checks a login, on the core's thread. The default checks it all in
    // `finish` through Authenticate, which suits a check that is cheap; a backend whose check
    // is slow overrides this and puts the slow part into `slow`. May throw TServerError.
    virtual TLoginWork BeginLogin(const QString &user, const QString &password)
    {
        return TLoginWork{{}, [this, user, password](TServerSession &session) { Authenticate(session, user, password); }};
    }

    // "Class.Method" -> handler, or nothing for an unknown method.
    virtual std::optional<TMethodHandler> FindMethod(const QString &qualifiedName) const = 0;

    virtual TProviderFetch Fetch(TCallContext &context, const QString &provider, const QJsonValue &ownerData) = 0;
    virtual TProviderApplyResult Apply(TCallContext &context, const QString &provider, const QJsonObject &delta,
                                       const QJsonValue &ownerData) = 0;

    // Called by the core after a session closed (client gone or logged out).
    virtual void SessionClosed(const TServerSession &session) {}
};

// Offered by the core to the backend: push a notification on the callback channel to every
// registered callback. `text` is the notification text (for example "Hnro=12").
using TNotifyAll = std::function<void(const QString &text)>;
