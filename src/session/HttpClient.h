#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// A small blocking HTTP/1.1 GET for the session's REST lookups. It runs on the calling
// thread with the socket's own blocking waits, so it needs no event loop and can be used
// from the UI thread or a worker alike. HTTPS validates the server normally; an extra CA
// file can be trusted for private deployments.
class THttpClient
{
public:
    struct TResponse
    {
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray Header(const QByteArray &name) const;
    };

    QByteArray UserAgent;
    QByteArray Accept = "application/json";
    QByteArray AcceptCharset;
    QByteArray ContentType;
    // Basic credentials, sent only when the server asks for them (401).
    QString Username;
    QString Password;
    QString CaFile;
    int TimeoutMs = 10000;
    qint64 MaxBodySize = qint64(16) * 1024 * 1024;

    // Throws EIdSocketError for connection failures and time-outs, EHttpError for a broken
    // answer. Any status code is returned, not thrown.
    TResponse Get(const QUrl &url);
};
