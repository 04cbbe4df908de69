#pragma once

#include "ServerProcess.h"
#include "TestSupport.h"
#include "platform/TestNetworkState.h"
#include "session/DBModule.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

// What the session tests share: a temporary home, an in-memory keychain, a network state the
// test controls, a real tikla-server with one person, and the settings file that points the
// session module at it.
class TSessionFixture
{
public:
    static inline const QString User = QStringLiteral("anna@tikla.example");
    static inline const QString UserPassword = QStringLiteral("Salasana-1");
    static constexpr int UserHnro = 2001;

    // Call from initTestCase.
    static void InitOnce();

    TSessionFixture();
    ~TSessionFixture();

    // Starts the server with the update server on; `args` are further options, `lines` the
    // number of listeners it announces.
    bool StartServer(const QStringList &args = {}, int lines = 2);
    TestSupport::TServerProcess &Server() { return *m_server; }

    // Writes the settings file: a direct connection to the test server, then `settings`
    // ("Section/Key" → value) on top. Answers false when the file cannot be written.
    bool WriteSettings(const QMap<QString, QVariant> &settings = {});

    TDBModule &NewModule(const QString &password = UserPassword);
    TDBModule &Module() { return *m_module; }
    TTestNetworkState &Network() { return *m_network; }

private:
    std::unique_ptr<TestSupport::TTempHome> m_home;
    std::unique_ptr<TestSupport::TServerProcess> m_server;
    TTestNetworkState *m_network = nullptr;
    std::unique_ptr<TDBModule> m_module;
};

// The message of a thrown exception, for comparing the texts the user sees.
QString ExceptionMessage(const std::function<void()> &action);
