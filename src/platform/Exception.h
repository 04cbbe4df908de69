#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Root of the client's exception classes: a message text, like the exceptions the
// session and the windows report to the user. Subclasses add what they carry (a code).
class TException : public std::exception
{
public:
    explicit TException(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    QString Message() const { return m_message; }
    void SetMessage(const QString &message)
    {
        m_message = message;
        m_utf8 = message.toUtf8();
    }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message of any exception, for traces and reports: TException's text, what() of other
// standard exceptions, a fixed text for anything else. An empty pointer gives empty text.
inline QString ExceptionMessage(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const TException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The silent exception: ends an operation without any message.
class EAbort : public TException
{
public:
    EAbort()
        : TException(QStringLiteral("Operation aborted"))
    {
    }
};

// A window's check of what the user typed failed; the message says what to correct and is
// shown with the error icon.
class EValidateError : public TException
{
public:
    using TException::TException;
};
