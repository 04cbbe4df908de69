#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// Where the user's passwords are kept: the operating system's keychain. The backend is an
// interface so that tests (and machines without a keychain) can use another one.
class TPasswordBackend
{
public:
    enum class TStatus { Ok, NotFound, Failed };

    virtual ~TPasswordBackend() = default;

    // Whether the keychain answers at all. May take a moment the first time it is asked.
    virtual bool IsAvailable() = 0;
    virtual TStatus Read(const QString &key, QString *value, QString *error) = 0;
    virtual TStatus Write(const QString &key, const QString &value, QString *error) = 0;
    // NotFound when there was nothing to remove.
    virtual TStatus Remove(const QString &key, QString *error) = 0;
};

// A keychain in memory: for tests, and for code that must not touch the real one.
class TMemoryPasswordBackend : public TPasswordBackend
{
public:
    explicit TMemoryPasswordBackend(bool available = true)
        : m_available(available)
    {
    }

    void SetAvailable(bool available);
    QHash<QString, QString> Entries() const;

    bool IsAvailable() override;
    TStatus Read(const QString &key, QString *value, QString *error) override;
    TStatus Write(const QString &key, const QString &value, QString *error) override;
    TStatus Remove(const QString &key, QString *error) override;

private:
    mutable QMutex m_mutex;
    bool m_available;
    QHash<QString, QString> m_entries;
};

// The passwords of one settings file, each kept under the service "Tikla" with a key made
// of the password's name and the settings file's path (two installations that use
// different settings files keep different passwords).
class TPasswordStore
{
public:
    static inline const QString Service = QStringLiteral("Tikla");

    // A store on the given backend, or on the process's default backend when none is given.
    explicit TPasswordStore(std::shared_ptr<TPasswordBackend> backend = {});

    // The keychain of the operating system (one per process; it is probed once, when first
    // asked). Its calls block the caller for at most a few seconds.
    static std::shared_ptr<TPasswordBackend> SystemBackend();
    // The backend new stores use; tests install an in-memory one. Null restores the system's.
    static void SetDefaultBackend(std::shared_ptr<TPasswordBackend> backend);
    static std::shared_ptr<TPasswordBackend> DefaultBackend();

    static QString EntryKey(const QString &settingsFile, const QString &name);

    bool IsAvailable() const;
    // The stored password, or nothing when there is none or the keychain failed.
    std::optional<QString> Read(const QString &settingsFile, const QString &name) const;
    // Stores the password; an empty one removes the entry. False when the keychain failed.
    bool Write(const QString &settingsFile, const QString &name, const QString &value) const;
    bool Remove(const QString &settingsFile, const QString &name) const;

    std::shared_ptr<TPasswordBackend> Backend() const { return m_backend; }

private:
    std::shared_ptr<TPasswordBackend> m_backend;
};
