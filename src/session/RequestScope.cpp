#include "session/RequestScope.h"

#include <QUuid>

namespace {
thread_local QString t_current;
}

TRequestScope::TRequestScope()
    : m_owner(t_current.isEmpty())
{
    if (m_owner)
        t_current = QUuid::createUuid().toString(QUuid::WithoutBraces);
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
