/*
 * Routes the watched POSIX signals into the Qt event loop through one socket pair shared by every
 * watcher in the process. The handler writes each signal number as one byte to the write end. A
 * notifier on the read end wakes OnReadable, which reads one byte and emits signalled with it. The
 * first watcher creates the pair and later ones reuse it. The destructor restores the default
 * action for its signals but leaves the pair open.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int signal)
{
    // The handler can interrupt code that is about to read errno, so errno is put back after the
    // write.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // write() is async-signal-safe; a full pipe only loses a repeated signal.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TSignalWatcher::TSignalWatcher(const QList<int> &watched, QObject *parent)
    : QObject(parent)
    , m_signals(watched)
{
    if (g_pipe[0] < 0) {
        // On failure no notifier is made and no handler is installed, so IsValid reports false.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
            return;
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSignalWatcher::OnReadable);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : m_signals)
        ::sigaction(signal, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : m_signals)
        ::sigaction(signal, &action, nullptr);
}

void TSignalWatcher::OnReadable()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT signalled(int(byte));
}
