/*
 * Sets up and tears down what the window tests share. Start fixes the locale and the clock, starts
 * the server and opens its database. Login writes the settings and logs a module in. Reset
 * restores the per-test state, and Finish undoes the answerer, the server and the clock. Login,
 * Reset, Query and Module() all go through members that Start creates, so Start must succeed
 * first.
 */
#include "WindowFixture.h"

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "session/DBModule.h"
#include "toolkit/MessageUtils.h"

#include <QLocale>

TWindowFixture::TWindowFixture() = default;
TWindowFixture::~TWindowFixture() = default;

bool TWindowFixture::Start(const QDateTime &now, const QStringList &serverArgs)
{
    if (TestSupport::ExecutablePath(QStringLiteral("tikla-server")).isEmpty()) {
        qWarning("tikla-server is not built");
        return false;
    }
    Now = now;
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    // The lambda captures the moment by value, so every clock read returns it until Reset or
    // Finish replaces the source.
    TClock::setSource([now] { return now; });
    TSessionFixture::InitOnce();
    m_session = std::make_unique<TSessionFixture>();
    if (!m_session->StartServer(serverArgs))
        return false;
    // Opened only after the server started, so DbPath names the running server's file.
    m_db = std::make_unique<TServerDatabase>(m_session->Server().DbPath());
    return true;
}

bool TWindowFixture::Login()
{
    if (!m_session->WriteSettings())
        return false;
    TDBModule &module = m_session->NewModule();
    if (!module.Login())
        return false;
    m_personId = module.Pid();
    // Every exception the module reports is collected as text in Errors, where a test can check
    // it.
    module.OnException = [this](QObject *, std::exception_ptr E) { Errors << ExceptionMessage(E); };
    return m_personId > 0;
}

bool TWindowFixture::Reset()
{
    // Copied into a local so the lambda holds the value itself. A later change to Now moves the
    // clock only at the next Reset.
    const QDateTime now = Now;
    TClock::setSource([now] { return now; });
    Errors.clear();
    Messages.clear();
    Answers.clear();
    TMessageUtils::ClearAnswered();
    // The short-circuit logs in again only when the connection is gone.
    return Module().Connected() || Module().Login();
}

void TWindowFixture::AnswerMessages(int otherwise)
{
    TMessageUtils::SetAnswerer([this, otherwise](const TShownMessage &message) {
        Messages << message.Text;
        // Answers are taken in order, one per message. With Answers {1, 2} and otherwise 0, three
        // messages are answered 1, 2 and 0.
        return Answers.isEmpty() ? otherwise : Answers.takeFirst();
    });
}

void TWindowFixture::Finish()
{
    // The undo runs in reverse order of Start, and the database handle is released before the
    // session fixture.
    TMessageUtils::SetAnswerer({});
    m_db.reset();
    m_session.reset();
    TClock::setSource({});
}

QSqlQuery TWindowFixture::Query(const QString &sql, const QVariantList &values)
{
    return m_db->Exec(sql, values);
}

QVariant TWindowFixture::Value(const QString &sql, const QVariantList &values)
{
    QSqlQuery q = Query(sql, values);
    return q.next() ? q.value(0) : QVariant();
}

TDBModule &TWindowFixture::Module()
{
    return m_session->Module();
}
