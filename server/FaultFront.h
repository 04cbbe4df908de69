#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;

// The fault switch of the reference server (--fault-drop-after-commit N): a front that takes
// the clients' connections, passes everything on to the server's core on loopback, and drops
// a client's connection instead of handing it the answer of every Nth call of each mutating
// method. Those calls have committed when their answer leaves the core, so the client sees a
// broken connection after a stored stamp: the case the request log is there for.
//
// The core itself is left untouched; the front reads the frames only to pair answers with the
// calls they answer (after the greeting through the transport filter, when one was agreed).
class TFaultFront : public QObject
{
public:
    TFaultFront(quint16 corePort, QByteArray transportKey, int dropEvery,
                std::function<bool(const QString &method)> isMutating, QObject *parent = nullptr);
    ~TFaultFront() override;

    bool Listen(const QHostAddress &address, quint16 port);
    quint16 Port() const;
    QHostAddress Address() const;
    QString ErrorString() const;
    void Close();

    // Connections dropped so far.
    int Dropped() const { return m_dropped; }

    // The name under which the applies of a provider are counted and asked about ("DSPLeimaukset.apply").
    static QString ApplyName(const QString &provider);

private:
    class TLink;
    friend class TLink;

    void OnNewConnection();
    // Counts an answer of a mutating method; true when this one is to be lost.
    bool DropAnswerOf(const QString &method);

    quint16 m_corePort;
    QByteArray m_transportKey;
    int m_dropEvery;
    std::function<bool(const QString &)> m_isMutating;
    QTcpServer *m_server;
    QHash<QString, qint64> m_answers; // per method
    int m_dropped = 0;
};
