/*
 * Relays each accepted client connection to the core on loopback, one TLink per client, forwarding
 * frames both ways unchanged while reading their JSON. For client frames it names the call and
 * asks CutAt whether to abort the link before the core sees it. For core frames it pairs each
 * result with its call by request id and asks DropAnswerOf whether to abort instead of forwarding.
 * The core's first frame decides whether later payloads pass through TMyXORFilter before parsing.
 * The counters behind both decisions live in TFaultFront and are shared by all links.
 */
#include "FaultFront.h"

#include "wire/FrameCodec.h"
#include "wire/MyXORFilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>
#include <utility>

// One client connection and its connection to the core.
class TFaultFront::TLink : public QObject
{
public:
    TLink(TFaultFront &front, QTcpSocket *client)
        : QObject(&front)
        , m_front(front)
        , m_client(client)
        , m_core(new QTcpSocket(this))
    {
        m_client->setParent(this);
        // LowDelay turns off Nagle on both sockets so small frames are not held back by the relay.
        for (QTcpSocket *socket : {m_client, m_core})
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, &TLink::FromClient);
        connect(m_core, &QTcpSocket::readyRead, this, &TLink::FromCore);
        // Bytes a client sent before the core end opened are forwarded on connect, since
        // FromClient waits until then.
        connect(m_core, &QTcpSocket::connected, this, &TLink::FromClient);
        connect(m_client, &QTcpSocket::disconnected, this, &TLink::Close);
        connect(m_core, &QTcpSocket::disconnected, this, &TLink::Close);
        connect(m_core, &QTcpSocket::errorOccurred, this, &TLink::Close);
        m_core->connectToHost(QHostAddress::LocalHost, front.m_corePort);
    }

    // Runs again as each side goes; the link goes with the last one, so that what is
    // queued for either side still goes out.
    void Close()
    {
        if (!m_closed) {
            m_closed = true;
            m_client->disconnectFromHost();
            m_core->disconnectFromHost();
        }
        // std::exchange keeps deleteLater from being scheduled twice when both sockets report
        // disconnection.
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_core->state() == QAbstractSocket::UnconnectedState && !std::exchange(m_deleting, true))
            deleteLater();
    }

private:
    // The payload as JSON, through the filter once one is in force.
    QJsonObject Read(QByteArray payload) const
    {
        if (m_filter)
            m_filter->Apply(payload);
        // A payload that is not a JSON object gives an empty object, so it matches no type and is
        // only forwarded.
        return QJsonDocument::fromJson(payload).object();
    }

    void FromClient()
    {
        if (m_closed || m_core->state() != QAbstractSocket::ConnectedState)
            return; // waits until the core's end is open
        m_fromClient.Feed(m_client->readAll());
        QByteArray payload;
        TFrameCodec::TStatus status;
        while ((status = m_fromClient.Next(payload)) == TFrameCodec::TStatus::Frame) {
            // The client's first frame, the greeting, is forwarded without being inspected.
            if (m_clientFrames++ > 0) {
                const QJsonObject message = Read(payload);
                const QString type = message.value(QLatin1String("type")).toString();
                const QString provider = message.value(QLatin1String("provider")).toString();
                QString name;
                if (type == QLatin1String("call"))
                    name = message.value(QLatin1String("method")).toString();
                else if (type == QLatin1String("apply")) // a provider's apply counts as a method of its own
                    name = TFaultFront::ApplyName(provider);
                else if (type == QLatin1String("fetch"))
                    name = TFaultFront::FetchName(provider);
                else if (type == QLatin1String("read"))
                    name = TFaultFront::ReadName();
                // CutAt counts every named frame, even for names no cut mentions.
                if (!name.isEmpty() && m_front.CutAt(name)) {
                    qInfo("tikla-server: fault switch: cutting the connection at %s", qPrintable(name));
                    Abort();
                    return;
                }
                // Only calls and applies are remembered by id, so only their results can be
                // dropped.
                if (type == QLatin1String("call") || type == QLatin1String("apply"))
                    m_calls.insert(message.value(QLatin1String("id")).toDouble(), name);
            }
            m_core->write(TFrameCodec::EncodeUnchecked(payload));
        }
        if (status == TFrameCodec::TStatus::TooLarge)
            Abort();
    }

    void FromCore()
    {
        if (m_closed)
            return;
        m_fromCore.Feed(m_core->readAll());
        QByteArray payload;
        TFrameCodec::TStatus status;
        while (!m_closed && (status = m_fromCore.Next(payload)) == TFrameCodec::TStatus::Frame) {
            if (m_coreFrames++ == 0) {
                // The greeting's answer names the filter both sides use from now on.
                const QJsonObject hello = QJsonDocument::fromJson(payload).object();
                // The filter is set up only when the core's reply lists TMyXORFilter's id, keyed
                // with the front's transport key.
                if (hello.value(QLatin1String("filters")).toArray().contains(TMyXORFilter::Id()))
                    m_filter.emplace(m_front.m_transportKey);
            } else {
                const QJsonObject message = Read(payload);
                const QString type = message.value(QLatin1String("type")).toString();
                const double id = message.value(QLatin1String("id")).toDouble(-1);
                // take removes the entry, so each call is matched once; an error clears it but is
                // never dropped.
                if ((type == QLatin1String("result") || type == QLatin1String("error")) && m_calls.contains(id)) {
                    const QString method = m_calls.take(id);
                    if (type == QLatin1String("result") && m_front.DropAnswerOf(method)) {
                        qInfo("tikla-server: fault switch: dropping the answer of %s", qPrintable(method));
                        Abort();
                        return;
                    }
                }
            }
            m_client->write(TFrameCodec::EncodeUnchecked(payload));
        }
        if (!m_closed && status == TFrameCodec::TStatus::TooLarge)
            Abort();
    }

    // Unlike Close, abort discards queued bytes on both sockets, so the dropped answer never
    // reaches the client.
    void Abort()
    {
        m_closed = true;
        m_client->abort();
        m_core->abort();
        if (!std::exchange(m_deleting, true))
            deleteLater();
    }

    TFaultFront &m_front;
    QTcpSocket *m_client;
    QTcpSocket *m_core;
    TFrameCodec m_fromClient;
    TFrameCodec m_fromCore;
    int m_clientFrames = 0;
    int m_coreFrames = 0;
    std::optional<TMyXORFilter> m_filter;
    // Request ids are JSON numbers, hence the double key.
    QHash<double, QString> m_calls; // request id -> method
    bool m_closed = false;
    bool m_deleting = false;
};

TFaultFront::TFaultFront(quint16 corePort, QByteArray transportKey, int dropEvery,
                         std::function<bool(const QString &)> isMutating, QStringList cutAt, QObject *parent)
    : QObject(parent)
    , m_corePort(corePort)
    , m_transportKey(std::move(transportKey))
    , m_dropEvery(dropEvery)
    , m_isMutating(std::move(isMutating))
    , m_cutAt(std::move(cutAt))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TFaultFront::OnNewConnection);
}

TFaultFront::~TFaultFront() = default;

bool TFaultFront::Listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 TFaultFront::Port() const
{
    return m_server->serverPort();
}

QHostAddress TFaultFront::Address() const
{
    return m_server->serverAddress();
}

QString TFaultFront::ErrorString() const
{
    return m_server->errorString();
}

void TFaultFront::Close()
{
    m_server->close();
}

void TFaultFront::OnNewConnection()
{
    // One newConnection signal can stand for several pending connections.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new TLink(*this, socket);
}

QString TFaultFront::ApplyName(const QString &provider)
{
    return provider + QStringLiteral(".apply");
}

QString TFaultFront::FetchName(const QString &provider)
{
    return provider + QStringLiteral(".fetch");
}

QString TFaultFront::ReadName()
{
    return QStringLiteral("stream.read");
}

bool TFaultFront::CutAt(const QString &method)
{
    const qint64 call = ++m_cutCounts[method];
    for (const QString &cut : std::as_const(m_cutAt)) {
        // "NAME@N": from the Nth call on, so that the calls of a login may pass.
        const qsizetype at = cut.lastIndexOf(QLatin1Char('@'));
        const QString name = at < 0 ? cut : cut.left(at);
        // Example: "stream.read@3" gives name stream.read and from 3, so reads 1 and 2 pass and
        // every later one cuts; an unparsable number gives 0 and cuts from the first.
        const qint64 from = at < 0 ? 1 : cut.mid(at + 1).toLongLong();
        if (name == method && call >= from) {
            ++m_dropped;
            return true;
        }
    }
    return false;
}

bool TFaultFront::DropAnswerOf(const QString &method)
{
    if (m_dropEvery <= 0 || !m_isMutating || !m_isMutating(method))
        return false;
    // Example: dropEvery 3 loses the 3rd, 6th and 9th result of each mutating method, counted per
    // method across all links.
    if (++m_answers[method] % m_dropEvery != 0)
        return false;
    ++m_dropped;
    return true;
}
