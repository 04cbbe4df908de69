#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Receives the server's notifications: `Data` is the notification's JSON text.
using TCallbackEvent = std::function<void(QObject *Sender, const QString &Data)>;

// A receiver registered on the callback channel. Execute runs on the channel's network
// thread and hands the text to the main thread, where the event runs.
class TCallback : public QObject
{
    Q_OBJECT
public:
    explicit TCallback(TCallbackEvent event, QObject *parent = nullptr);

    // Answers true when the text was handed over, false when handing it over failed. The
    // hand-over is queued, not waited for: the main thread may itself be waiting for the
    // channel (closing it), and must not be waited for in turn.
    bool Execute(const QString &Arg);

private:
    TCallbackEvent FEvent;
};
