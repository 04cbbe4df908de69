/*
 * Builds and tears down the process's session module and hands out server-method proxies over its
 * connection. The constructor registers the instance in a global atomic pointer, creates the
 * connection, datasets and callback manager, and fills defaults. It then reads the settings file
 * and configures the tunnels from what was read. The destructor wakes location waiters, unhooks
 * the services, deletes the current and retired connections, and clears the global pointer only
 * while it still names this instance.
 */
#include "session/DBModule.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "platform/ApplicationUtils.h"
#include "session/CodesCfg.h"
#include "platform/Trace.h"
#include "session/CallbackChannelManager.h"
#include "session/DataSnapConnection.h"
#include "session/MappedPortTCP.h"
#include "session/ServerMethodsClient.h"
#include "session/WorkstationIdentity.h"
#include "wire/WireDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <atomic>

namespace {
// Atomic so that DBModule() may be read from worker threads; it holds the most recently
// constructed module.
std::atomic<TDBModule *> g_module{nullptr};
} // namespace

TDBModule *DBModule()
{
    return g_module.load();
}

TDBModule::TDBModule(QObject *parent)
    : QObject(parent)
{
    // Stored first, so code run later in this constructor that calls DBModule() finds this
    // instance.
    g_module.store(this);
    setObjectName(QStringLiteral("DBModule"));
    FDBConnection = new TDataSnapConnection();
    FDBConnection.load()->setObjectName(QStringLiteral("DBConnection"));
    InstallConnectionHandlers(FDBConnection);
    CreateDataSets();
    FCallbackManager = new TCallbackChannelManager(this);
    FCallbackManager->setObjectName(QStringLiteral("CallbackManager"));
    FCallbackManager->OnChannelStateChange = [this](const QString &state) { ChannelStateChanged(state); };

    // The salt and the cloud host are needed by the very first settings below.
    FDeployment.Load(SettingsFileName());

    // Initial settings.
    SetByIndex(siHost, QString());
    SetByIndex(siPort, QString::number(WireDefaults::DefaultServerPort));
    SetByIndex(siUsername, QString());
    SetByIndex(siPassword, QString());
    SetByIndex(siProxyHost, QString());
    // "0" rather than empty text: SetByIndex throws EConvertError for proxy-port text that is not
    // a port number.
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

    CreateTunnels();
    FCallbackId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // The folders are made here for everyone who writes into them; a failure shows later,
    // where a file is actually written.
    QDir().mkpath(TApplicationUtils::GetHomePath());
    QDir().mkpath(TApplicationUtils::GetDataPath());

    // A failing load is only traced, so construction finishes with the defaults above.
    try {
        LoadSettings();
    } catch (const std::exception &e) {
        Trace(QStringLiteral("LoadSettings failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Trace(QStringLiteral("LoadSettings failed"));
    }
    FViloCloudService = IsCloudMode();
    // Runs after LoadSettings so that the tunnels take the loaded settings.
    ConfigureTunnels();
    FRunTime = true;
    FStatus = csNoConnection;

    TNetworkState *network = NetworkState();
    if (network->ConnectionType() == ncWifi)
        FSSID = network->CurrentSSID();
    // Registration runs the handler once with the present state.
    network->Add(this, &TDBModule::NetworkStateChanged);
    // The downloadable version is not asked here: every connect asks it, and a request to the
    // update server would hold the main window back by a round trip (or a whole timeout).
    FUUID = TWorkstationIdentity::NewRunIdentifier();
}

TDBModule::~TDBModule()
{
    // Set first, so Connected() answers false for the rest of destruction.
    FDestroying = true;
    FRunTime = false;
    QMutexLocker lock(&FLock);
    auto ignore = [](const std::function<void()> &step) {
        try {
            step();
        } catch (...) {
        }
    };
    {
        // The flag is set under its lock before notify_all, so a waiter checking the flag cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> wake(FLocationEventLock);
        FLocationEventSet = true;
    }
    FLocationEventCondition.notify_all();
    // Each step runs inside `ignore`, so a throwing step neither skips the later ones nor leaves
    // the destructor.
    ignore([this] {
        // The service must not call into a module that is gone.
        if (FUseLocation) {
            LocationService()->Stop();
            LocationService()->SetOnLocationChanged(nullptr);
        }
    });
    ignore([this] { NetworkState()->Remove(this, &TDBModule::NetworkStateChanged); });
    ignore([this] { FCallbackManager->CloseClientChannel(); });
    CloseDataSets();
    ignore([this] {
        // Handlers are detached before Close so that closing runs none of this module's handlers.
        FDBConnection.load()->DetachHandlers();
        FDBConnection.load()->Close();
    });
    delete FDBConnection.load();
    FDBConnection = nullptr;
    std::deque<TDataSnapConnection *> retired;
    {
        std::lock_guard<std::mutex> lock(FRecreateLock);
        // Swapped out under the lock and deleted outside it.
        retired.swap(FRetiredConnections);
    }
    for (TDataSnapConnection *connection : retired)
        delete connection;
    ignore([this] { DestroyTunnels(); });
    TDBModule *self = this;
    // Compare-exchange leaves a newer module's registration in place.
    g_module.compare_exchange_strong(self, nullptr);
}

bool TDBModule::Connected() const
{
    if (FDestroying)
        return false;
    return FDBConnection && FDBConnection.load()->Connected();
}

std::unique_ptr<TLeimausServerMethodsClient> CreateLeimausClient()
{
    TDBModule *module = DBModule();
    // The new module is parented to the application object, which then owns it.
    if (!module)
        module = new TDBModule(QCoreApplication::instance());
    return std::make_unique<TLeimausServerMethodsClient>(module->GetConnection());
}

std::unique_ptr<TServerMethods1Client> CreateServerMethods1Client()
{
    TDBModule *module = DBModule();
    if (!module)
        module = new TDBModule(QCoreApplication::instance());
    return std::make_unique<TServerMethods1Client>(module->GetConnection());
}
