#pragma once

#include <QByteArray>
#include <QList>

// An HTTP answer as read off the wire by the tests that speak raw HTTP to the server.
struct THttpAnswer
{
    int status = 0;  // 0 when nothing that looks like a status line arrived
    QByteArray head; // status line and headers, without the blank line
    QByteArray body;

    static THttpAnswer Parse(const QByteArray &data)
    {
        THttpAnswer answer;
        const qsizetype end = data.indexOf("\r\n\r\n");
        answer.head = data.left(end);
        answer.body = end >= 0 ? data.mid(end + 4) : QByteArray();
        const QList<QByteArray> statusLine = answer.head.split('\r').first().split(' ');
        answer.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
        return answer;
    }
};
