/*
 * Sets up what each session test needs: a temporary home, a test network state reported as
 * connected Ethernet, optionally a tikla-server holding the fixture's one user, and a settings
 * file aimed at it. The network factory stores a raw pointer to the state it creates, and the
 * constructor calls NetworkState() so that Network() is usable at once. The destructor drops the
 * module and the server before tearing down the network state.
 */
#include "SessionFixture.h"

#include "platform/ApplicationUtils.h"
#include "platform/Exception.h"
#include "platform/NetworkState.h"
#include "session/IniFile.h"
#include "session/PasswordStore.h"

#include <QDir>

void TSessionFixture::InitOnce()
{
    TPasswordStore::SetDefaultBackend(std::make_shared<TMemoryPasswordBackend>());
}

TSessionFixture::TSessionFixture()
    : m_home(std::make_unique<TestSupport::TTempHome>())
{
    // The old state is dropped so that the NetworkState() call below builds a new one through this
    // fixture's factory.
    DestroyNetworkState();
    SetNetworkBackendFactory([this] {
        auto state = std::make_unique<TTestNetworkState>();
        state->SetConnectionType(ncEthernet);
        state->SetConnected(true);
        // m_network points into the object handed away; it stays valid only as long as the global
        // state keeps it.
        m_network = state.get();
        return state;
    });
    NetworkState();
}

TSessionFixture::~TSessionFixture()
{
    // Module and server go first, while the network state still exists; m_home goes last through
    // member destruction, restoring the environment.
    m_module.reset();
    m_server.reset();
    DestroyNetworkState();
    SetNetworkBackendFactory({});
}

bool TSessionFixture::StartServer(const QStringList &args, int lines)
{
    m_server = std::make_unique<TestSupport::TServerProcess>();
    // The user is written to the database before the server starts; if that fails, the server is
    // not started.
    if (!m_server->AddUser(User, UserPassword, UserHnro, QStringLiteral("Anna Testi")))
        return false;
    // 0 turns the update server off, so it gets a port of its own.
    return m_server->Start(QStringList{QStringLiteral("--http-port"), TestSupport::TServerProcess::FreePort,
                                       QStringLiteral("--update-version"), QStringLiteral("1.0.2048.7")} +
                               args,
                           lines);
}

bool TSessionFixture::WriteSettings(const QMap<QString, QVariant> &settings)
{
    // Without a started server the defaults are port 3678 and update port 0; any entry in
    // `settings` with the same key replaces its default.
    QMap<QString, QVariant> all{
        {QStringLiteral("Settings/Host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Settings/Port"), m_server ? m_server->Port() : 3678},
        {QStringLiteral("Settings/Username"), User},
        {QStringLiteral("Settings/AutoServer"), 0},
        {QStringLiteral("Deployment/UpdateHost"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Deployment/UpdatePort"), m_server ? m_server->HttpPort() : 0},
    };
    for (auto it = settings.begin(); it != settings.end(); ++it)
        all.insert(it.key(), it.value());
    TIniFile ini(TDBModule::SettingsFileName());
    ini.Load();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // "Settings/Host" gives section "Settings" and key "Host"; the key takes everything after
        // the first slash.
        const QString section = it.key().section(QLatin1Char('/'), 0, 0);
        const QString key = it.key().section(QLatin1Char('/'), 1);
        ini.WriteString(section, key, it.value().toString());
    }
    // The home folder is created before saving, so a fresh temporary home can hold the file.
    return QDir().mkpath(TApplicationUtils::GetHomePath()) && ini.Save();
}

TDBModule &TSessionFixture::NewModule(const QString &password)
{
    m_module = std::make_unique<TDBModule>();
    m_module->SetPassword(password);
    return *m_module;
}

QString ExceptionMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (...) {
        // Any exception is turned into its message by the exception_ptr overload; an action that
        // throws nothing gives an empty string.
        return ExceptionMessage(std::current_exception());
    }
    return QString();
}
