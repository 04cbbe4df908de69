#pragma once

#include <QString>

// The request id of the client operation that is running on this thread. An operation picks
// one id and keeps it for all its retries, so that the server can recognise a repeated stamp
// and answer it from its record instead of storing it twice. Calls made outside any operation
// get a fresh id each.
//
// The id belongs to the operation, not to the thread: while an operation waits in an event
// loop of its own (its error message box, a dialog), it is not the one running, so an operation
// started from that loop opens a scope with an id of its own and is stored as itself.
class TRequestScope
{
public:
    // Opens a scope with a new id; a scope opened inside a running operation keeps its id.
    TRequestScope();
    // Opens a scope with the given id: a window that sends the same batch again after its
    // answer was lost (the stamp editing window's save) repeats the id of the first attempt.
    explicit TRequestScope(const QString &id);
    ~TRequestScope();

    TRequestScope(const TRequestScope &) = delete;
    TRequestScope &operator=(const TRequestScope &) = delete;

    // The id of the operation running here, or empty.
    static QString Current();
    // A fresh id, for callers that keep it to open a scope with later.
    static QString NewId();
};
