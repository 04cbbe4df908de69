#pragma once

#include <QString>

// The request id of the client operation running on this thread. An operation picks one id
// and keeps it for all its retries, so that the server can recognise a repeated stamp and
// answer it from its record instead of storing it twice. Calls made outside any operation
// get a fresh id each.
class TRequestScope
{
public:
    // Opens a scope with a new id; nested scopes keep the outer id.
    TRequestScope();
    // Opens a scope with the given id: a window that sends the same batch again after its
    // answer was lost (the stamp editing window's save) repeats the id of the first attempt.
    explicit TRequestScope(const QString &id);
    ~TRequestScope();

    TRequestScope(const TRequestScope &) = delete;
    TRequestScope &operator=(const TRequestScope &) = delete;

    // The id of the innermost open scope on this thread, or empty.
    static QString Current();
    // A fresh id, for callers that keep it to open a scope with later.
    static QString NewId();

private:
    bool m_owner;
};
