#include "session/RequestScope.h"

#include <QThread>
#include <QUuid>

#include <vector>

namespace {

// An open scope and the depth of event loops it was opened at: a loop entered after it runs
// other work, whose calls are not the scope's.
struct TScope
{
    QString id;
    int loopLevel;
};

thread_local std::vector<TScope> t_scopes;

int LoopLevel()
{
    const QThread *thread = QThread::currentThread();
    return thread ? thread->loopLevel() : 0;
}

// The innermost scope when its own code is running here, not an event loop it waits in.
const TScope *Running()
{
    if (t_scopes.empty() || t_scopes.back().loopLevel != LoopLevel())
        return nullptr;
    return &t_scopes.back();
}

} // namespace

TRequestScope::TRequestScope()
    : TRequestScope(QString())
{
}

TRequestScope::TRequestScope(const QString &id)
{
    const TScope *outer = Running();
    t_scopes.push_back({outer ? outer->id : id.isEmpty() ? NewId() : id, LoopLevel()});
}

QString TRequestScope::NewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TRequestScope::~TRequestScope()
{
    t_scopes.pop_back();
}

QString TRequestScope::Current()
{
    const TScope *running = Running();
    return running ? running->id : QString();
}
