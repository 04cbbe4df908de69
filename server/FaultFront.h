#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;

// The fault switch of the reference server (--fault-drop-after-commit N): a front that takes
// the clients' connections, passes everything on to the server's core on loopback, and drops
// a client's connection instead of handing it the answer of every Nth call of each mutating
// method. Those calls have committed when their answer leaves the core, so the client sees a
// broken connection after a stored stamp: the case the request log is there for.
//
// The second switch (--fault-cut-at NAME) drops a client's connection when it sends a call of
// NAME, before the core sees it: the server goes away at that call, every time, while logins
// and every other call still work. NAME is a method ("TLeimausServerMethods.GetVersion"), a
// provider's fetch (FetchName) or apply (ApplyName), or ReadName for the reads of a stream;
// "NAME@N" cuts from the Nth call of NAME on (counted over all connections), so that the
// calls a login makes may pass.
//
// The core itself is left untouched; the front reads the frames only to pair answers with the
// calls they answer (after the greeting through the transport filter, when one was agreed).
class TFaultFront : public QObject
{
public:
    // `dropEvery` 0: no answer is lost; `cutAt`: the calls whose connection is dropped.
    TFaultFront(quint16 corePort, QByteArray transportKey, int dropEvery,
                std::function<bool(const QString &method)> isMutating, QStringList cutAt = {},
                QObject *parent = nullptr);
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
    // The same for a provider's fetch ("DSPSyykoodit.fetch") and for the reads of a stream.
    static QString FetchName(const QString &provider);
    static QString ReadName();

private:
    class TLink;
    friend class TLink;

    void OnNewConnection();
    // Counts an answer of a mutating method; true when this one is to be lost.
    bool DropAnswerOf(const QString &method);
    // True when a call of `method` is to cut its connection.
    bool CutAt(const QString &method);

    quint16 m_corePort;
    QByteArray m_transportKey;
    int m_dropEvery;
    std::function<bool(const QString &)> m_isMutating;
    QStringList m_cutAt;
    QTcpServer *m_server;
    QHash<QString, qint64> m_answers; // per method
    QHash<QString, qint64> m_cutCounts; // calls per method, for the cuts
    int m_dropped = 0;
};
