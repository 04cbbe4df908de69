#pragma once

class QThread;

// The process-wide network thread on which wire connections keep their sockets, so that a
// caller blocked in a call (the UI thread included) never has to serve its own socket.
// Started on first use; stopped when the application object is destroyed.
class TWireThread
{
public:
    static QThread *Shared();
    // Ends the thread once everything already posted to it has run; the next Shared() starts a
    // new one. Runs by itself when the application object is destroyed; a client made before
    // keeps the old thread, so call it only when no client is left.
    static void Stop();
};
