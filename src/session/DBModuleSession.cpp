// The session's lifecycle: connecting and disconnecting, the session information read after
// each connect, retries, the callback channel and the reaction to network changes.

#include "session/DBModule.h"

#include "data/ClientDataSet.h"
#include "data/DSProviderConnection.h"
#include "platform/Exception.h"
#include "platform/NetworkState.h"
#include "platform/Trace.h"
#include "session/Callback.h"
#include "session/CallbackChannelManager.h"
#include "session/DataSnapConnection.h"
#include "session/MappedPortTCP.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"
#include "session/TiklaServerMethodsClient.h"
#include "session/WorkstationIdentity.h"
#include "wire/WireErrors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <mutex>
#include <vector>

namespace {

bool OnMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs `f` on the main thread and waits for it; directly when already there.
void RunOnMain(const std::function<void()> &f)
{
    if (OnMainThread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

// The value of `key` in name=value lines, as an integer; `fallback` when missing or not a number.
int IntegerValue(const QString &text, const QString &key, int fallback)
{
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int value = line.mid(eq + 1).trimmed().toInt(&ok);
        return ok ? value : fallback;
    }
    return fallback;
}

} // namespace

// ---- connect and disconnect ------------------------------------------------------------------

void TDBModule::SetConnected(bool Value)
{
    if (FDestroying || Value == Connected())
        return;
    try {
        if (Value) {
            DoBeforeConnect();
            FDBConnection.load()->Open();
            DoAfterConnect();
        } else {
            DoBeforeDisconnect();
            FDBConnection.load()->Close();
            DoAfterDisconnect();
        }
    } catch (...) {
        DBConnectionAfterDisconnect();
        throw;
    }
    FActive = FDBConnection.load()->Connected();
}

void TDBModule::Disconnect()
{
    FActive = false;
    SetConnected(false);
}

void TDBModule::AsyncOpen()
{
    Close();
    if (FDestroying)
        return;
    QPointer<TDBModule> self(this);
    QThreadPool::globalInstance()->start([self] {
        if (!self || self->FDestroying)
            return;
        try {
            self->Open();
        } catch (...) {
            const std::exception_ptr e = std::current_exception();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, e] {
                if (self)
                    self->HandleException(e);
            });
        }
    });
}

bool TDBModule::Login(const std::function<void(const QString &)> &DebugProc)
{
    Q_UNUSED(DebugProc);
    Trace(QStringLiteral("Login Begins"));
    struct TEnd
    {
        ~TEnd() { Trace(QStringLiteral("Login Ends")); }
    } end;
    if (Connected()) {
        Trace(QStringLiteral("Disconnecting..."));
        Disconnect();
    }
    Trace(QStringLiteral("Connecting..."));
    Connect();
    const bool connected = Connected();
    Trace(connected ? QStringLiteral("Connected") : QStringLiteral("No connection"));
    return connected;
}

void TDBModule::Reload()
{
    if (Connected()) {
        LoadSessionInfo();
        LoadDataSets();
    } else {
        Connect();
    }
}

void TDBModule::UpdateDataSets()
{
    if (Connected())
        LoadDataSets();
}

void TDBModule::ServerDisconnected()
{
    Disconnect();
}

TDataSnapConnection *TDBModule::GetConnection()
{
    if (!Connected())
        Connect();
    return FDBConnection;
}

void TDBModule::RunEvent(const TNotifyEvent &event)
{
    if (!event)
        return;
    RunOnMain([this, event] { event(this); });
}

void TDBModule::DoBeforeConnect() { RunEvent(BeforeConnect); }
void TDBModule::DoAfterConnect() { RunEvent(AfterConnect); }
void TDBModule::DoBeforeDisconnect() { RunEvent(BeforeDisconnect); }
void TDBModule::DoAfterDisconnect() { RunEvent(AfterDisconnect); }

void TDBModule::Queue(std::function<void()> P)
{
    if (!P || !QCoreApplication::instance())
        return;
    QPointer<TDBModule> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, P] {
            if (self)
                P();
        },
        Qt::QueuedConnection);
}

// ---- connection handlers ----------------------------------------------------------------------

void TDBModule::InstallConnectionHandlers(TDataSnapConnection *connection)
{
    connection->BeforeConnect = [this] { DBConnectionBeforeConnect(); };
    connection->AfterConnect = [this] { DBConnectionAfterConnect(); };
    connection->BeforeDisconnect = [this] { DBConnectionBeforeDisconnect(); };
    connection->AfterDisconnect = [this] { DBConnectionAfterDisconnect(); };
    // The loss is handled on the main thread, later: by then this object may have been
    // replaced, and the close must not reach its successor.
    const quint64 generation = ++FGeneration;
    QObject::connect(
        connection, &TDataSnapConnection::connectionLost, this, [this, generation] { ConnectionLost(generation); },
        Qt::QueuedConnection);
}

void TDBModule::DBConnectionBeforeConnect()
{
    Trace(QStringLiteral("DBConnection.BeforeConnect Begins"));
    if (!FRunTime || FDestroying)
        throw EAbort();

    // The login sends the password's hash: one kept in the keychain is read now at the latest.
    LoadKeychainPasswords();
    FSSID.clear();
    ClearCodesCfg();
    FFullName.clear();
    FHnro = 0;
    FModifyP = false;
    FModifyW = false;
    FProjectSelector = 0;
    FProjects = false;
    FStatus = csConnecting;

    SetConnectionTimeout(QStringLiteral("10000"));
    SetCommunicationTimeout(QStringLiteral("30000"));

    // This connect owns the main tunnel from here on; a close deferred by an earlier
    // disconnect no longer applies to it.
    ++FTunnelGeneration;
    RestoreFromMainTunnel();
    DeactivateMainTunnel();

    if (IsTunnelMode()) {
        PrepareTunnelRoute();
    } else {
        Trace(QStringLiteral("Connection %1:%2...").arg(Host(), Port()));
    }

    // The callback channel goes to the same server as the session, by the same route.
    FCallbackManager->CloseClientChannel();
    FCallbackManager->ConnectionTimeout = ConnectionTimeout();
    FCallbackManager->CommunicationTimeout = CommunicationTimeout();
    FCallbackId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    FCallbackManager->ManagerId = FCallbackId;
    FCallbackManager->UserName = FDeployment.ServiceUser();
    FCallbackManager->Password = FDeployment.ServicePassword();
    if (IsTunnelMode()) {
        FCallbackManager->DSHostname = QStringLiteral("127.0.0.1");
        FCallbackManager->DSPort = QString::number(MainTunnelLocalPort());
    } else {
        FCallbackManager->DSHostname = Host();
        FCallbackManager->DSPort = Port();
    }
    FDBConnection.load()->TransportKey = FDeployment.TransportKey().toLatin1();
    // The login names the channel's id, so that the server tells the channel only what
    // concerns this session's person.
    FDBConnection.load()->CallbackId = FCallbackId;
    Trace(QStringLiteral("DBConnection.BeforeConnect Ends"));
}

void TDBModule::DBConnectionAfterConnect()
{
    LoadSessionInfo();
    LoadDataSets();
    if (!FCallbackId.isEmpty()) {
        // The receiver belongs to the main thread, where notifications are delivered, also
        // when the connect runs on a worker.
        RunOnMain([this] {
            delete FCallback;
            FCallback =
                new TCallback([this](QObject *Sender, const QString &Data) { NotifyCallback(Sender, Data); }, this);
        });
        if (!FCallbackManager->RegisterCallback(FCallbackId, FCallback))
            FCallbackId.clear();
    }
    if (!FDestroying)
        NetworkState()->NotifyAll();
}

void TDBModule::LoadSessionInfo()
{
    Trace(QStringLiteral("DBConnection.AfterConnect Begins"));
    FStatus = csConnected;

    {
        TServerMethods1Client client(FDBConnection);
        FSession = client.GetSessionName();
        const QString cfg = client.GetProsuperCfg();
        FEditEventLimit = IntegerValue(cfg, QStringLiteral("OmienTapahtumienMuokkausAika"), 7);
        FProjectSelector = IntegerValue(cfg, QStringLiteral("ProjektiVaiheValinta"), 0);
        FLocationAccuracy = IntegerValue(cfg, QStringLiteral("SijainninTarkkuus"), 0);
        if (FLocationAccuracy == 0)
            SetUseLocation(false);
        FWorkTimeBank = IntegerValue(client.GetLoginFinfo(), QStringLiteral("TyoaikaPankki"), 0);
        try {
            FKeltaVersion = client.GetVersion();
            int *parts[] = {&FKeltaMajor, &FKeltaMinor, &FKeltaRelease, &FKeltaBuild};
            const QStringList numbers = FKeltaVersion.split(QLatin1Char('.'));
            for (int i = 0; i < 4 && i < numbers.size(); ++i) {
                bool ok = false;
                const int value = numbers.at(i).trimmed().toInt(&ok);
                if (!ok)
                    break;
                *parts[i] = value;
            }
        } catch (const TException &) {
            FKeltaVersion.clear();
        }
    }

    TLeimausServerMethodsClient leimaus(FDBConnection);
    try {
        FServerVersion = leimaus.GetVersion();
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        FServerVersion = 0;
        Disconnect();
        throw TException(message);
    }

    if (FServerVersion >= 4) {
        if (FServerVersion > 16) {
            Trace(QStringLiteral("TLeimausServerMethodsClient.SetDeviceInfo"));
            const QString guid = TWorkstationIdentity::ComputerGUID().trimmed();
            const QString name = TWorkstationIdentity::ComputerName().trimmed();
            const QString mac = TWorkstationIdentity::MACAddress().trimmed();
            const QString ip = TWorkstationIdentity::IPAddress().trimmed();
            Trace(QStringLiteral("Computer GUID=") + guid);
            Trace(QStringLiteral("Computer Name=") + name);
            Trace(QStringLiteral("MAC Address=") + mac);
            Trace(QStringLiteral("IP Address=") + ip);
            leimaus.SetDeviceInfo(guid, name, mac, ip);
            Trace(QStringLiteral("Network Get IP Address"));
            FIP = NetworkState()->IP();
        }

        FVersion = QueryDownloadableVersion();

        QString userName;
        int osasto = 0, tyoryhma = 0, hallinta = 0, eman = 0, prosuper = 0, lman = 0, tvaika = 0;
        bool winAuth = false, admin = false, internet = false;
        if (!leimaus.GetLoginInfo(userName, FFullName, FPid, FHnro, osasto, tyoryhma, hallinta, eman, prosuper, lman,
                                  tvaika, winAuth, admin, FWorkTimeEnabled, FModifyW, FModifyP, internet)) {
            FFullName.clear();
            FHnro = 0;
            FModifyP = false;
            FModifyW = false;
            FWorkTimeEnabled = false;
        }

        FProjects = FWorkTimeEnabled && FProjectSelector == 1 && leimaus.GetCodeCount() > 0;

        LoadCodesCfgFromServer();

        if (FVersion == 0)
            FVersion = QueryDownloadableVersion();

        NetworkState()->NotifyAll();
        Trace(QStringLiteral("DBConnection.AfterConnect Ends"));
    }
}

qint64 TDBModule::QueryDownloadableVersion()
{
    try {
        TTiklaServerMethodsClient client(RestConnection());
        qint64 version = 0;
        return client.GetVersion(version, QString()) ? version : 0;
    } catch (...) {
        return 0;
    }
}

TDSRestConnection TDBModule::RestConnection() const
{
    TDSRestConnection rest;
    rest.Protocol = FDeployment.UpdateScheme();
    rest.Host = FDeployment.UpdateHost();
    rest.Port = FDeployment.UpdatePort();
    rest.CaFile = FDeployment.UpdateCaFile();
    return rest;
}

void TDBModule::DBConnectionBeforeDisconnect()
{
    FCallbackManager->CloseClientChannel();
}

void TDBModule::DBConnectionAfterDisconnect()
{
    // The server goes back into the connection only when this connect had put the tunnel in
    // its place: a connect that failed before that leaves the user's settings as they are.
    RestoreFromMainTunnel();
    if (IsMainTunnelActive()) {
        const quint64 tunnel = FTunnelGeneration;
        Queue([this, tunnel] {
            if (tunnel == FTunnelGeneration)
                CloseMainTunnel();
        });
    }
    FStatus = csDisconnected;
    if (!FDestroying) {
        RecreateConnection();
        NetworkState()->NotifyAll();
    }
}

void TDBModule::RecreateConnection()
{
    {
        std::lock_guard<std::mutex> lock(FRecreateLock);
        if (FCreating || FDestroying)
            return;
        FCreating = true;
    }
    // Not held while the old connection closes: its handlers come back here.
    struct TDone
    {
        TDBModule *module;
        ~TDone()
        {
            std::lock_guard<std::mutex> lock(module->FRecreateLock);
            module->FCreating = false;
        }
    } done{this};
    TDataSnapConnection *old = FDBConnection;
    auto *fresh = new TDataSnapConnection();
    fresh->SetConnectionName(old->ConnectionName());
    fresh->SetDriverName(old->DriverName());
    fresh->SetKeepConnection(old->KeepConnection());
    fresh->SetLoginPrompt(old->LoginPrompt());
    fresh->Params() = old->Params();
    fresh->TransportKey = old->TransportKey;
    try {
        if (old->Connected())
            old->Close();
    } catch (...) {
    }
    // The old object may still be in use: a handler running inside its Open or Close, or an
    // operation on a worker thread whose proxy holds it (its calls now fail as "not
    // connected"). It is detached now and kept, closed, for a number of reconnects before it
    // is deleted; no operation outlives that many.
    old->DetachHandlers();
    QObject::disconnect(old, nullptr, this, nullptr);
    std::vector<TDataSnapConnection *> expired;
    {
        std::lock_guard<std::mutex> lock(FRecreateLock);
        FRetiredConnections.push_back(old);
        while (FRetiredConnections.size() > RetiredConnectionsKept) {
            expired.push_back(FRetiredConnections.front());
            FRetiredConnections.pop_front();
        }
    }
    for (TDataSnapConnection *oldest : expired)
        oldest->deleteLater();
    if (QCoreApplication::instance() && fresh->thread() != QCoreApplication::instance()->thread())
        fresh->moveToThread(QCoreApplication::instance()->thread());
    fresh->setObjectName(QStringLiteral("DBConnection"));
    // A new generation before the new object becomes current: a deferred close of the old
    // one that runs in between already finds it outdated.
    InstallConnectionHandlers(fresh);
    FDBConnection = fresh;
}

// ---- retries and failures ------------------------------------------------------------------

bool TDBModule::OpenWithRetry(const std::function<void()> &Action, int Attempts)
{
    if (FDestroying)
        return false;
    bool done = false;
    while (!done && Attempts > 0) {
        try {
            BindProviderConnection();
            if (!Connected())
                Connect();
            BindProviderConnection();
            if (Action)
                Action();
            done = true;
        } catch (...) {
            HandleRetryError(std::current_exception(), Attempts);
        }
    }
    return done;
}

void TDBModule::OpenOwnDataSet(TDSProviderConnection &Connection, TClientDataSet &DataSet, int Attempts)
{
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        try {
            if (!Connected())
                Connect();
            Connection.SetSqlConnection(DBConnection());
            if (DataSet.Active())
                DataSet.Refresh();
            else
                DataSet.Open();
            return;
        } catch (...) {
            try {
                Disconnect();
            } catch (...) {
            }
            if (attempt == Attempts)
                throw TException(tr("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."));
        }
    }
}

void TDBModule::HandleRetryError(std::exception_ptr E, int &Attempts)
{
    try {
        std::rethrow_exception(E);
    } catch (TDBXError &error) {
        Attempts = 0;
        const QString marker = QStringLiteral("Kelvoton koodi");
        if (error.Message().contains(marker))
            error.SetMessage(tr("Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä."));
        ReportException(E);
    } catch (...) {
        --Attempts;
        try {
            Disconnect();
        } catch (...) {
        }
    }
}

void TDBModule::ReportException(std::exception_ptr E)
{
    if (OnException) {
        RunOnMain([this, E] { OnException(this, E); });
    } else {
        qWarning("Session error: %s", qPrintable(ExceptionMessage(E)));
    }
}

void TDBModule::HandleException(std::exception_ptr E)
{
    if (!E)
        return;
    FException = E;
    try {
        std::rethrow_exception(E);
    } catch (const EAbort &) {
        FException = nullptr;
        return;
    } catch (...) {
    }
    ReportException(E);
    FException = nullptr;
}

bool TDBModule::Lock()
{
    if (FDestroying)
        return false;
    FLock.lock();
    return true;
}

void TDBModule::Unlock()
{
    FLock.unlock();
}

// ---- notifications -----------------------------------------------------------------------------

void TDBModule::NotifyCallback(QObject *Sender, const QString &Data)
{
    if (OnCallback)
        OnCallback(Sender, Data);
}

void TDBModule::ChannelStateChanged(const QString &state)
{
    Trace(state);
    if (state == QLatin1String("TunnelClosedByServer")) {
        // The channel is registered after a connect and closed (its thread ended) before the
        // disconnect replaces the connection, so the generation read here is its own.
        const quint64 generation = FGeneration;
        Queue([this, generation] { ConnectionLost(generation); });
    }
}

void TDBModule::ConnectionLost(quint64 Generation)
{
    // The server closed the channel or the connection: close the session so that the
    // windows see it, the same way a disconnect does. A session made since then (a retry
    // reconnected before this ran) is not the one that was lost.
    if (FDestroying || Generation != FGeneration || !FDBConnection.load()->Connected())
        return;
    try {
        FDBConnection.load()->Close();
    } catch (...) {
    }
    // The windows learn of it as of any disconnect: the main window clears what belongs to
    // the session that is gone.
    DoAfterDisconnect();
}

// ---- network state -----------------------------------------------------------------------------

bool TDBModule::IsNetworkConnected() const
{
    return NetworkState()->IsConnected();
}

bool TDBModule::IsNetworkConnecting() const
{
    TNetworkState *state = NetworkState();
    return state->IsConnecting() && !state->IsConnected();
}

void TDBModule::NetworkStateChanged(TCustomNetworkState *State)
{
    if (FDestroying || FNotify || !State)
        return;
    FNotify = true;
    struct TReset
    {
        bool &flag;
        ~TReset() { flag = false; }
    } reset{FNotify};

    const bool wasConnected = FNetworkConnected;
    const TNetworkConnectionType wasType = FNetworkConnectionType;
    const QString wasSSID = FSSID;

    FNetworkConnected = State->IsConnected();
    FNetworkConnecting = State->IsConnecting() && !FNetworkConnected;
    FNetworkConnectionType = ncNone;
    FScreenOff = State->ScreenOff();
    FSSID.clear();
    FIP.clear();
    if (FNetworkConnected || FNetworkConnecting) {
        FNetworkConnectionType = State->ConnectionType();
        if (FNetworkConnectionType == ncWifi)
            FSSID = State->CurrentSSID();
    }

    if (!FActive)
        return;

    if (wasConnected && wasType != ncNone && (wasType != FNetworkConnectionType || wasSSID != FSSID)) {
        // Another network: the old route may lead nowhere now.
        DropConnection();
    }

    if (FNetworkConnected) {
        if (!FDBConnection.load()->Connected() && !wasConnected) {
            try {
                bool reconnect = IsCloudMode();
                if (!reconnect)
                    reconnect = TestConnection(Host(), Port());
                if (reconnect) {
                    try {
                        DoBeforeConnect();
                        FDBConnection.load()->Open();
                        DoAfterConnect();
                    } catch (...) {
                        DBConnectionAfterDisconnect();
                        throw;
                    }
                }
            } catch (...) {
                // Reported, not thrown: this runs inside a notification, and a failed
                // reconnect must not take the program down.
                HandleException(std::current_exception());
            }
            if (FDBConnection.load()->Connected())
                NetworkState()->NotifyAll();
        }
    } else if (FNetworkConnecting) {
        StartConnectingPoll();
    } else if (wasConnected) {
        DropConnection();
        try {
            DoAfterDisconnect();
        } catch (...) {
        }
    }
}

void TDBModule::DropConnection()
{
    try {
        CloseMainTunnel();
        if (FDBConnection.load()->Connected())
            FDBConnection.load()->Close();
        DBConnectionAfterDisconnect();
    } catch (...) {
    }
}

void TDBModule::StartConnectingPoll()
{
    // Waits for a network that has local connectivity to reach the internet; gives up
    // silently when it loses even that.
    if (FConnectingPoll && FConnectingPoll->isActive())
        return;
    if (!FConnectingPoll) {
        FConnectingPoll = new QTimer(this);
        FConnectingPoll->setInterval(100);
        QObject::connect(FConnectingPoll, &QTimer::timeout, this, [this] {
            TNetworkState *state = NetworkState();
            if (FDestroying) {
                FConnectingPoll->stop();
            } else if (state->IsConnected()) {
                FConnectingPoll->stop();
                state->NotifyAll();
            } else if (!state->IsConnecting()) {
                FConnectingPoll->stop();
            }
        });
    }
    FConnectingPoll->start();
}

// ---- connection test ---------------------------------------------------------------------------

bool TDBModule::TestConnection(const QString &Server, const QString &Port)
{
    if (IsTunnelMode())
        return TestConnectionThroughTunnel(Server, Port);

    bool ok = false;
    const quint16 port = quint16(Port.toUInt(&ok));
    if (!ok || port == 0)
        return false;
    {
        QTcpSocket socket;
        socket.connectToHost(Server, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.disconnectFromHost();
    }
    return TestLogin(Server, Port);
}

bool TDBModule::TestLogin(const QString &Server, const QString &Port)
{
    TDataSnapConnection test;
    test.SetConnectionName(FDBConnection.load()->ConnectionName() + QStringLiteral("Clone"));
    test.SetDriverName(FDBConnection.load()->DriverName());
    test.Params() = FDBConnection.load()->Params();
    test.TransportKey = FDeployment.TransportKey().toLatin1();
    test.Params().SetValue(QStringLiteral("HostName"), Server);
    test.Params().SetValue(QStringLiteral("Port"), Port);
    test.Params().SetValue(QStringLiteral("DSAuthenticationUser"), FDeployment.ServiceUser());
    test.Params().SetValue(QStringLiteral("DSAuthenticationPassword"), FDeployment.ServicePassword());
    test.Params().SetValue(QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip"));
    test.Params().SetValue(QStringLiteral("ConnectTimeout"), QStringLiteral("5000"));
    test.Params().SetValue(QStringLiteral("CommunicationTimeout"), QStringLiteral("15000"));
    test.Open();
    const bool connected = test.Connected();
    CloseMainTunnel();
    test.Close();
    return connected;
}
