#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>

class TPlatFormScanner;

// Finds tracking servers on the local network by a UDP broadcast.
class TCustomServerScanner
{
public:
    virtual ~TCustomServerScanner() = default;
    // Clears `Servers` and fills it with the servers that answered (name -> port). The search
    // ends `ATimeout` ms after the last answer. False without a dictionary or with no answer.
    virtual bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) = 0;
};

// Where the search goes; a deployment sets these (see TDeploymentSettings).
struct TScanTarget
{
    QHostAddress Address = QHostAddress(QHostAddress::Broadcast);
    quint16 Port = 6682;
};

// The front the session module uses: forwards to the platform scanner.
class TServerScanner : public TCustomServerScanner
{
public:
    TServerScanner();
    explicit TServerScanner(const TScanTarget &Target);
    ~TServerScanner() override;

    bool FindServers(QHash<QString, int> *Servers, quint32 ATimeout, bool AWait) override;

    TPlatFormScanner *PlatFormScanner() const { return FPlatFormScanner.get(); }

private:
    std::unique_ptr<TPlatFormScanner> FPlatFormScanner;
};
