#pragma once

#include "ServerDatabase.h"
#include "SessionFixture.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <memory>

class TDBModule;

// What the window tests share: Finnish as the default locale, the clock standing at one moment,
// a real tikla-server with one person and its database open for the test's rows, the settings
// file pointing at it, a logged-in session module whose exceptions are collected, and the
// messages the windows would show, answered from a list instead.
class TWindowFixture
{
public:
    TWindowFixture();
    ~TWindowFixture();

    // From initTestCase: the locale, the clock at `now`, the server (with `serverArgs`) and its
    // database. The test then adds its rows and calls Login().
    bool Start(const QDateTime &now, const QStringList &serverArgs = {});
    // Writes the settings file, logs a new session module in and collects what it throws into
    // Errors.
    bool Login();
    // From init(): the clock back at Now, nothing collected, no answers waiting, and logged in
    // again after a test that lost the session.
    bool Reset();
    // From now on every message is recorded in Messages instead of shown, and answered with the
    // first of Answers, or `otherwise` when none is left.
    void AnswerMessages(int otherwise);
    // From cleanupTestCase: the answerer, the server and the clock as they were.
    void Finish();

    QSqlQuery Query(const QString &sql, const QVariantList &values = {});
    // The first column of the first row of a query; invalid when there is none.
    QVariant Value(const QString &sql, const QVariantList &values = {});

    TSessionFixture &Session() { return *m_session; }
    TServerDatabase &Db() { return *m_db; }
    TDBModule &Module();
    int PersonId() const { return m_personId; }

    QDateTime Now;
    QStringList Errors;   // what reached the session's exception handler
    QStringList Messages; // what the windows asked to show, once AnswerMessages is on
    QList<int> Answers;   // the answers of the next questions, in order

private:
    std::unique_ptr<TSessionFixture> m_session;
    std::unique_ptr<TServerDatabase> m_db;
    int m_personId = 0;
};
