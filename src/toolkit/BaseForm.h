#pragma once

#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QThread;
struct TBaseFormState;

// The application's main window (object name "MainForm"), or nullptr: the owner of the
// dialogs that the class functions open.
QWidget *ApplicationMainForm();

// Base of the secondary windows that run their remote calls on worker threads. A task runs
// on a worker; its callbacks run on the user-interface thread. Once the window closes, no
// callback of its tasks runs any more: a worker that outlives its window finds only the
// shared state it was started with, never the window.
//
// The window refuses to close while a task runs; when it closes it deletes itself.
class TBaseForm : public QDialog
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TErrorProc = std::function<void(std::exception_ptr)>;

    explicit TBaseForm(QWidget *AOwner = nullptr);
    ~TBaseForm() override;

    // Runs ATask on a new worker thread. Around it the worker delivers, on the user-interface
    // thread, AOnBeforeTask, then AOnTaskCompleted after the task, AOnError with the
    // exception when the task or a callback threw, and AOnFinally in every case; each waited
    // for, or posted without waiting when Queued. Any callback may be empty. Nothing is
    // delivered once the window is closing.
    void RunInThread(TProc ATask, TProc AOnBeforeTask = {}, TProc AOnTaskCompleted = {},
                     TErrorProc AOnError = {}, TProc AOnFinally = {}, bool Queued = false);

    // From a task: run AProc on the user-interface thread without waiting (Queue) or waiting
    // for it (Sync). From a worker of a window that is closing, nothing runs.
    static void Queue(TProc AProc);
    template<typename T>
    static void Queue(std::function<void(T)> AProc, T AArg)
    {
        if (AProc)
            Queue([AProc = std::move(AProc), AArg = std::move(AArg)] { AProc(AArg); });
    }
    static void Sync(TProc AProc);
    template<typename T>
    static void Sync(std::function<void(T)> AProc, T AArg)
    {
        if (AProc)
            Sync([&AProc, &AArg] { AProc(AArg); });
    }

    bool Closing() const;
    // Closes unless CanClose() refuses; the close ends the delivery of callbacks.
    void done(int r) override;
    // A task of this window is running.
    bool Running() const { return FRunning > 0; }

Q_SIGNALS:
    // A worker of this window has ended (after its last callback).
    void TaskEnded();

protected:
    // The close query: by default refused while a task runs.
    virtual bool CanClose() const { return !Running(); }
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void MarkClosing();
    void WorkerEnded();

    std::shared_ptr<TBaseFormState> FState;
    QPointer<QThread> FThread;
    int FRunning = 0;
    bool FPlaced = false;
};
