#include "session/DBModule.h"

#include "app/ApplicationUtils.h"
#include "platform/Trace.h"
#include "session/DataSnapConnection.h"
#include "wire/WireDefaults.h"

#include <QDir>

#include <atomic>

namespace {
std::atomic<TDBModule *> g_module{nullptr};
} // namespace

TDBModule *DBModule()
{
    return g_module.load();
}

TDBModule::TDBModule(QObject *parent)
    : QObject(parent)
{
    g_module.store(this);
    setObjectName(QStringLiteral("DBModule"));
    FDBConnection = new TDataSnapConnection(this);
    FDBConnection->setObjectName(QStringLiteral("DBConnection"));

    // The salt and the cloud host are needed by the very first settings below.
    FDeployment.Load(SettingsFileName());

    // Initial settings.
    SetByIndex(siHost, QString());
    SetByIndex(siPort, QString::number(WireDefaults::DefaultServerPort));
    SetByIndex(siUsername, QString());
    SetByIndex(siPassword, QString());
    SetByIndex(siProxyHost, QString());
    SetByIndex(siProxyPort, QStringLiteral("0"));
    SetProxyType(0);
    FRemoteHost.clear();
    FRemotePort = WireDefaults::DefaultServerPort;
    FPassword.clear();
    FLogin = false;
    FAuto = false;
    FAskSettings = true;
    FProxyHost.clear();
    FProxyUser.clear();
    FProxyPassword.clear();
    FProxyPort = 1080;
    FSocksAuth = 0;
    FSocksVersion = 3;
    FViloCloudService = IsCloudMode();
    FUseLocation = false;
    FLocationAccuracy = 0;

    // The folders are made here for everyone who writes into them; a failure shows later,
    // where a file is actually written.
    QDir().mkpath(TApplicationUtils::GetHomePath());
    QDir().mkpath(TApplicationUtils::GetDataPath());

    try {
        LoadSettings();
    } catch (const std::exception &e) {
        Trace(QStringLiteral("LoadSettings failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Trace(QStringLiteral("LoadSettings failed"));
    }
    FViloCloudService = IsCloudMode();
    FStatus = csNoConnection;
}

TDBModule::~TDBModule()
{
    FDestroying = true;
    TDBModule *self = this;
    g_module.compare_exchange_strong(self, nullptr);
}

bool TDBModule::Connected() const
{
    if (FDestroying)
        return false;
    return FDBConnection && FDBConnection->Connected();
}
