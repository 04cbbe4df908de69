#pragma once

#include <QString>

#include <exception>
#include <functional>

// A progress window as a task sees it. The task runs on a worker thread and may call these
// from there; a window that shows no progress ignores them.
class IWaitForm
{
public:
    virtual ~IWaitForm() = default;
    // A phase: its range, position and message. A negative maximum means an indeterminate
    // phase whose range is its absolute value.
    virtual void SetProgress(int AProgress, int AMin, int AMax, const QString &AMessage) = 0;
    virtual void UpdateProgress(int AProgress, const QString &AMessage) = 0;
    // The indeterminate animation.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The user's abort; Aborted() answers whether it happened.
    virtual void Cancel() = 0;
    virtual bool Aborted() const = 0;
};

using TWaitFormCallback = std::function<void(IWaitForm *)>;
using TWaitFormErrorCallback = std::function<void(IWaitForm *, std::exception_ptr)>;
