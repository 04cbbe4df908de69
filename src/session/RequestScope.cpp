#include "session/RequestScope.h"

#include <QUuid>

namespace {
thread_local QString t_current;
}

TRequestScope::TRequestScope()
    : m_owner(t_current.isEmpty())
{
    if (m_owner)
        t_current = NewId();
}

TRequestScope::TRequestScope(const QString &id)
    : m_owner(t_current.isEmpty())
{
    if (m_owner)
        t_current = id.isEmpty() ? NewId() : id;
}

QString TRequestScope::NewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TRequestScope::~TRequestScope()
{
    if (m_owner)
        t_current.clear();
}

QString TRequestScope::Current()
{
    return t_current;
}
