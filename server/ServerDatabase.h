#pragma once

#include "PasswordHasher.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

// A database failure: a message for the log and the caller, never SQL with user data.
class TDatabaseError : public std::runtime_error
{
public:
    explicit TDatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    QString Message() const { return m_message; }

private:
    QString m_message;
};

// One person (employee) who can log in. The field names follow what the client reads from
// the login information.
struct TPerson
{
    int id = 0;        // person id ("Id")
    QString email;     // login name, compared without regard to case
    QString fullName;
    int hnro = 0;      // person number used in every time-keeping call
    int osasto = 0;    // department
    int tyoryhma = 0;  // work group
    int hallinta = 0;
    int eman = 0;
    int prosuper = 0;
    int lman = 0;
    int tvaika = 0;
    bool winAuth = false;
    bool admin = false;
    bool sms = true;     // working-time features enabled
    bool modifyw = true; // may edit own stamps
    bool modifyp = true; // may edit own allocations
    bool internet = true;
    bool disabled = false;
    QString boardMessage;
    TPasswordRecord password;
};

struct TDeviceInfo
{
    int personId = 0;
    QString snro; // machine GUID
    QString name;
    QString mac;
    QString ip;
    QString sessionName;
    QString peerAddress;
    QDateTime seenUtc;
};

struct TCodeFieldRow
{
    int number = 0;
    QString fieldName;
    QString displayName;
    int length = 0;
};

// One row of the cloud lookup's routing table: where a user's own server is.
struct TCloudRoute
{
    QString email; // compared without regard to case
    QString host;
    QString port;  // text, as answered; may be empty
    QString third; // free text answered in the third place (the customer's name)
    int answerElements = 4; // how many of the four answer elements are sent (0..4)
    bool enabled = true;    // a disabled route answers false in the fourth place
};

// Configuration sections of name=value lines, as the session reads them after login.
namespace ConfigSection {
inline constexpr char Prosuper[] = "ProsuperCfg";  // GetProsuperCfg
inline constexpr char Login[] = "LoginFinfo";      // GetLoginFinfo
inline constexpr char Codes[] = "CodesCfg";        // extra lines of GetCodesCfg ("Id length")
inline constexpr char Deployment[] = "Deployment"; // the server's own settings; never served
} // namespace ConfigSection
// The line of the section CodesCfg that holds the length of a project identifier.
inline constexpr char IdLengthName[] = "Id length";

// The server's SQLite database. Every statement binds its values; multi-row changes run in
// transactions; the file runs in WAL mode. Connections are per thread (QtSql requires it), so
// the object may be used from the thread of the network core and from the test thread alike.
class TServerDatabase
{
public:
    // Opens (creating when missing) and migrates the database. Throws TDatabaseError.
    explicit TServerDatabase(const QString &path);
    ~TServerDatabase();

    TServerDatabase(const TServerDatabase &) = delete;
    TServerDatabase &operator=(const TServerDatabase &) = delete;

    static int LatestSchemaVersion();
    static QString DefaultPath();

    QString Path() const { return m_path; }
    int SchemaVersion();

    // A transaction that rolls back unless committed. Nested use joins the outer one.
    class TTransaction
    {
    public:
        explicit TTransaction(TServerDatabase &db);
        ~TTransaction();
        void Commit();

    private:
        TServerDatabase &m_db;
        bool m_outer = false;
        bool m_done = false;
    };

    // Runs one statement with bound values; throws TDatabaseError on failure.
    QSqlQuery Exec(const QString &sql, const QVariantList &values = {});

    // A statement run by Prepared: read its rows while the handle lives. The handle resets the
    // statement when it goes, so that no read stays open, and keeps it for the next run.
    class TQuery
    {
    public:
        TQuery(TQuery &&other) noexcept;
        TQuery(const TQuery &) = delete;
        TQuery &operator=(const TQuery &) = delete;
        TQuery &operator=(TQuery &&) = delete;
        ~TQuery();

        bool next() { return m_query->next(); }
        QVariant value(int index) const { return m_query->value(index); }
        QVariant lastInsertId() const { return m_query->lastInsertId(); }
        int numRowsAffected() const { return m_query->numRowsAffected(); }
        operator const QSqlQuery &() const { return *m_query; }

    private:
        friend class TServerDatabase;
        TQuery() = default;

        QSqlQuery *m_query = nullptr;
        bool *m_inUse = nullptr;          // the kept statement's flag; null for a one-off
        std::unique_ptr<QSqlQuery> m_own; // a one-off, when the kept one is in use
    };

    // Runs one statement like Exec, but prepared once per thread and kept: for the statements
    // that every call runs, whose parsing would otherwise cost more than running them. A
    // statement still in use (its handle alive) is prepared again for the nested run.
    TQuery Prepared(const QString &sql, const QVariantList &values = {});

    // Persons
    bool HasPersons();
    std::optional<TPerson> PersonByEmail(const QString &email);
    std::optional<TPerson> PersonById(int id);
    QList<TPerson> Persons();
    // Inserts a new person (id 0) or updates the one with the same id; returns the stored row.
    TPerson SavePerson(const TPerson &person);
    int NextFreeHnro();

    // Configuration
    QList<QPair<QString, QString>> Config(const QString &section);
    void SetConfig(const QString &section, const QString &name, const QString &value);

    // The salt text of the login digest. The stored passwords were derived from digests made
    // with it, so it is kept with them: the admin command that sets a password and the server
    // that checks it read the same one. Answers `requested` (the command-line option) or
    // else the stored salt or else `fallback`, and stores it the first time. Throws
    // TDatabaseError when `requested` differs from the stored salt while stored passwords
    // depend on it.
    QString UsePasswordSalt(const std::optional<QString> &requested, const QString &fallback);
    std::optional<QString> StoredPasswordSalt();

    // Workstations
    void StoreDevice(const TDeviceInfo &device);
    QList<TDeviceInfo> Devices(int personId);

    // Port lookup: the port of a user's own server, when the table names one.
    std::optional<int> UserPort(const QString &email);
    void SetUserPort(const QString &email, int port);

    // Cloud lookup: the routing table by e-mail address.
    std::optional<TCloudRoute> CloudRoute(const QString &email);
    QList<TCloudRoute> CloudRoutes();
    // Inserts or replaces the route of that e-mail address.
    void SaveCloudRoute(const TCloudRoute &route);

    // Project codes and the code-field configuration
    int ProjectCodeCount();
    QList<TCodeFieldRow> CodeFields();

    // Answers of mutating calls by request id, so that a retry is answered from the record.
    std::optional<QJsonArray> RecordedAnswer(const QString &user, const QString &requestId, const QString &method);
    void RecordAnswer(const QString &user, const QString &requestId, const QString &method, const QJsonArray &answer,
                      const QDateTime &nowUtc);
    void PruneRequestLog(const QDateTime &olderThanUtc);

private:
    // What one thread has of the database: QtSql wants a connection per thread.
    struct TThreadState;
    TThreadState &State(); // the calling thread's, opened on its first use
    QSqlDatabase Connection();
    void Migrate();
    static TPerson ReadPerson(const QSqlQuery &query);
    static void Bind(QSqlQuery &query, const QVariantList &values);

    QString m_path;
    QString m_connectionPrefix;
    const quint64 m_serial; // tells this object from one made later at the same address
    QMutex m_mutex;
    std::unordered_map<Qt::HANDLE, std::unique_ptr<TThreadState>> m_states; // by thread, under m_mutex
};
