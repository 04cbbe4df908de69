#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns POSIX signals (SIGTERM, SIGINT) into a Qt signal on the event loop. The handler only
// writes the signal number to a pipe; all the work happens in the slot.
class TSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TSignalWatcher(const QList<int> &watched, QObject *parent = nullptr);
    ~TSignalWatcher() override;

    bool IsValid() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void signalled(int signal);

private:
    void OnReadable();

    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};
