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
    ~TRequestScope();

    TRequestScope(const TRequestScope &) = delete;
    TRequestScope &operator=(const TRequestScope &) = delete;

    // The id of the innermost open scope on this thread, or empty.
    static QString Current();

private:
    bool m_owner;
};
