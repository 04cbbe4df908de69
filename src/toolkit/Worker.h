#pragma once

#include <functional>

class QThread;

// Worker threads of the windows and the two ways back to the user-interface thread. A worker
// deletes its thread object when it ends; nothing waits for it, so whatever it touches after
// its window may have gone must be shared state, never the window.
class TWorker
{
public:
    using TProc = std::function<void()>;

    // Runs ABody on a new thread. The answer lives on the user-interface thread and is deleted
    // there after the thread has finished: hold it in a QPointer.
    static QThread *Start(TProc ABody);
    // Runs AProc on the user-interface thread and waits for it (at once when called there).
    // What AProc throws is thrown here.
    static void Sync(const TProc &AProc);
    // Posts AProc to the user-interface thread without waiting; what it throws is traced.
    static void Post(TProc AProc);
    static bool OnUiThread();
    // Workers started and not yet ended: tests wait for 0 before they let go of a server.
    static int Running();
};
