// tikla-cli: the session layer from the command line, for scripting and support. It links
// the core only, which keeps the core free of widgets.
//
// Exit codes (documented in the README): 0 done; 1 the server refused (a login, a stamp, an
// unknown code) or the operation failed; 2 wrong usage; 3 the server could not be reached.
// A command that prints or stores something succeeds only when every part of it was read or
// stored: an empty list is never printed in place of one that could not be read.

#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/SessionExceptions.h"
#include "session/VersionInfo.h"
#include "wire/WireErrors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Every return from main and from the TCli commands is one of these four values, and scripts read
// these numbers.
enum TExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitUnreachable = 3 };

// A function-local static stream over stdout, created on first use and shared by every writer.
// Each print flushes it explicitly, so output appears in the order the commands produce it.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The same for stderr. Messages that must appear before a later step flush it themselves.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Wrong usage: the message and exit code 2.
struct TUsageError
{
    // Thrown by the argument checks and caught in main, which prints the message and returns 2.
    QString message;
};

// Gives the text of a connection state for the status command. A value outside the five listed
// cases gives an empty string.
QString StatusText(TConnectionStatus status)
{
    switch (status) {
    case csNoConnection:
        return QStringLiteral("no connection");
    case csDisconnected:
        return QStringLiteral("disconnected");
    case csConnecting:
        return QStringLiteral("connecting");
    case csConnected:
        return QStringLiteral("connected");
    case csDisconnecting:
        return QStringLiteral("disconnecting");
    }
    return QString();
}

QString TimeText(const QDateTime &time)
{
    // Formats a time for status and for the JSON output. An invalid time, or one whose year is
    // 1900 or earlier, is printed as an empty string instead of a date.
    return time.isValid() && time.date().year() > 1900 ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString Minutes(int minutes)
{
    // Works on the absolute value and puts the sign in front, so the division and the remainder
    // never carry a minus sign. For -75, whole is 75 and the result is "-1:15"; for 5 the result
    // is "0:05".
    const int whole = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("%1%2:%3").arg(minutes < 0 ? QStringLiteral("-") : QString()).arg(whole / 60).arg(
        whole % 60, 2, 10, QLatin1Char('0'));
}

// An absent option gives `fallback`. Anything toInt rejects, such as "3.5" or "abc", is a usage
// error that names the option by its first name.
int IntOption(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback)
{
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok)
        throw TUsageError{QStringLiteral("--%1 is not a whole number: %2").arg(option.names().first(), parser.value(option))};
    return value;
}

// An amount is a plain decimal number whatever the locale, so that a script means the same
// everywhere: "," or "." before the decimals, never a group separator ("1,500" is 1.5, not
// 1500), and nothing that is not finite.
double AmountOption(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    if (!parser.isSet(option))
        return 0;
    // Built once. The whole trimmed text must match: an optional sign, then either digits with at
    // most one "," or "." and optional decimals, or a separator followed by digits, then an
    // optional exponent. For example, "2,5e3" becomes "2.5e3", which is 2500; "-.5" is -0.5;
    // "1.000,5" has two separators and is refused.
    static const QRegularExpression plain(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)([eE][+-]?[0-9]+)?$"));
    QString text = parser.value(option).trimmed();
    bool ok = false;
    double value = 0;
    // When the pattern fails, ok stays false and the check below turns the text into a usage
    // error.
    if (plain.match(text).hasMatch())
        value = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw TUsageError{QStringLiteral("--%1 is not a number: %2").arg(option.names().first(), parser.value(option))};
    return value;
}

// Whether an error means that the server could not be reached or the connection was lost.
bool IsConnectionError(std::exception_ptr e)
{
    // Rethrowing is how the concrete type of a stored exception is tested. Socket, gracefully
    // closed, not-connected, connection and proxy errors count; anything else, including a
    // server's refusal, does not.
    try {
        std::rethrow_exception(e);
    } catch (const EIdSocketError &) {
        return true;
    } catch (const EIdConnClosedGracefully &) {
        return true;
    } catch (const EIdNotConnected &) {
        return true;
    } catch (const EViloConnection &) {
        return true;
    } catch (const EViloProxyError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QDateTime DateTimeArgument(const QString &text, const QString &what)
{
    // The formats are tried in order and the first one that parses wins. A date alone gives
    // midnight of that day, and text that matches none of them is a usage error naming `what`.
    for (const QString &format : {QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm"),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime time = QDateTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    throw TUsageError{QStringLiteral("%1 is not a date (yyyy-MM-dd [HH:mm]): %2").arg(what, text)};
}

// Runs one command over a logged-in TDBModule and turns each result into an exit code. m_refused
// records that a server error has been printed, so later checks answer 1 instead of guessing at
// the cause.
class TCli
{
public:
    // The lambda captures this, so errors the module reports through OnException reach this
    // object's m_refused.
    TCli(TDBModule &module, bool json)
        : m_module(module)
        , m_json(json)
    {
        // Server errors of the operations arrive here once; the command then answers false.
        m_module.OnException = [this](QObject *, std::exception_ptr e) { Failure(e); };
    }

    // A TDBXError is printed with its code and message, anything else through ExceptionMessage.
    // Either way m_refused is set, so the command ends with 1 even if the failing call later
    // answered true.
    void Failure(std::exception_ptr e)
    {
        try {
            std::rethrow_exception(e);
        } catch (const TDBXError &error) {
            err() << "Server error " << error.ErrorCode() << ": " << error.Message() << '\n';
            m_refused = true;
        } catch (...) {
            err() << ExceptionMessage(e) << '\n';
            m_refused = true;
        }
        err().flush();
    }

    // Connects; a refused login is thrown, an unreachable server answers false.
    bool LogIn()
    {
        // Only Connected() after the login attempt decides the answer. main turns false into exit
        // code 3.
        m_module.Login();
        if (!m_module.Connected()) {
            err() << "No connection to the server " << m_module.Host() << ':' << m_module.Port() << ".\n";
            return false;
        }
        return true;
    }

    // The exit code of an operation that answered `done`.
    int Outcome(bool done, const QString &what)
    {
        // The order matters. A printed server error (1) is checked before the connection (3), so a
        // refusal that also dropped the connection still counts as a refusal.
        if (done)
            return ExitOk;
        if (m_refused)
            return ExitFailed;
        if (!m_module.Connected())
            return NoConnection(what);
        // Reached when the call answered false with no error reported and the connection still up.
        err() << what << ": the server did not accept it.\n";
        return ExitFailed;
    }

    // The exit code of a part that was not read: the server's error has been shown already;
    // otherwise the connection was lost (3) or the server answered without it (1).
    int Unread(const QString &what)
    {
        if (m_refused)
            return ExitFailed;
        if (!m_module.Connected())
            return NoConnection(what);
        err() << what << ": the server did not answer it.\n";
        return ExitFailed;
    }

    // The exit code of an error that reached the command.
    int Failed(std::exception_ptr e, const QString &what)
    {
        // A connection error gives 3 with its message attached to `what`. Everything else goes
        // through Failure, which prints it and marks the command refused.
        if (IsConnectionError(e)) {
            err() << what << ": no connection to the server (" << ExceptionMessage(e) << ").\n";
            err().flush();
            return ExitUnreachable;
        }
        Failure(e);
        return ExitFailed;
    }

    // Used by Outcome and Unread when a call answered false and the module is no longer connected.
    int NoConnection(const QString &what)
    {
        err() << what << ": no connection to the server " << m_module.Host() << ':' << m_module.Port() << ".\n";
        err().flush();
        return ExitUnreachable;
    }

    void Print(const QJsonObject &object, const QString &plain)
    {
        // With --json the object is printed as indented JSON, otherwise the prepared text. Only
        // one of the two ever reaches stdout.
        if (m_json)
            out() << QJsonDocument(object).toJson(QJsonDocument::Indented);
        else
            out() << plain;
        out().flush();
    }

    int Status()
    {
        // Builds the JSON object and the plain text side by side. Nothing is printed until every
        // part has been read, so a failed read leaves stdout empty and puts only the error on
        // stderr.
        TDBModule &m = m_module;
        QJsonObject json{{QStringLiteral("server"), QString(m.Host() + QLatin1Char(':') + m.Port())},
                         {QStringLiteral("state"), StatusText(m.ConnectionStatus())},
                         {QStringLiteral("user"), m.Username()},
                         {QStringLiteral("name"), m.FullName()},
                         {QStringLiteral("hnro"), m.Hnro()},
                         {QStringLiteral("session"), m.SessionName()},
                         {QStringLiteral("interface"), m.ServerVersion()},
                         {QStringLiteral("serverBuild"), m.KeltaVersion()}};
        // The text stream writes into `text`. The flush before Print moves everything into the
        // string.
        QString text;
        QTextStream t(&text);
        t << "Server:        " << m.Host() << ':' << m.Port() << '\n'
          << "State:         " << StatusText(m.ConnectionStatus()) << '\n'
          << "User:          " << m.Username() << '\n'
          << "Name:          " << m.FullName() << '\n'
          << "Person number: " << m.Hnro() << '\n'
          << "Session:       " << m.SessionName() << '\n'
          << "Interface:     " << m.ServerVersion() << '\n'
          << "Server build:  " << m.KeltaVersion() << '\n';
        // The downloadable version is shown and added to the JSON only when the module reports a
        // non-zero one.
        if (m.Version() != 0) {
            t << "Downloadable:  " << TVersionInfo::VersionText(quint64(m.Version())) << '\n';
            json.insert(QStringLiteral("downloadable"), TVersionInfo::VersionText(quint64(m.Version())));
        }

        int direction = 0, code = 0, today = 0, required = 0, balanceType = 0, balance = 0;
        QDateTime last;
        // The server fills these out-parameters. A direction of 1 is printed as "in" and any other
        // value as "out".
        if (!m.QueryWorkTimeEx(direction, last, code, today, required, balanceType, balance))
            return Unread(QStringLiteral("status: the figures"));
        QString caption;
        // The caption is fetched only for a non-zero code. With code 0 the caption stays empty and
        // the text leaves out the parenthesis.
        if (code != 0 && !m.GetCodeCaption(code, caption))
            return Unread(QStringLiteral("status: the reason codes"));
        // For example, direction 1 with code 12 and caption "Lunch" prints "in", the time, then
        // "(12 Lunch)".
        t << "Latest stamp:  " << (direction == 1 ? "in" : "out") << ' ' << TimeText(last)
          << (caption.isEmpty() ? QString() : QStringLiteral(" (%1 %2)").arg(code).arg(caption)) << '\n'
          << "Today:         " << Minutes(today) << " of " << Minutes(required) << '\n'
          << "Balance:       " << Minutes(balance) << " (type " << balanceType << ")\n";
        json.insert(
            QStringLiteral("latestStamp"),
            QJsonObject{{QStringLiteral("direction"), direction == 1 ? QStringLiteral("in") : QStringLiteral("out")},
                        {QStringLiteral("time"), TimeText(last)},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("caption"), caption}});
        json.insert(QStringLiteral("today"), today);
        json.insert(QStringLiteral("required"), required);
        json.insert(QStringLiteral("balance"), balance);
        json.insert(QStringLiteral("balanceType"), balanceType);
        // The session asks for the bank only where the server keeps one.
        if (m.ServerVersion() >= 18 && m.WorkTimeBank() > 0) {
            int bank = 0;
            bool read = false;
            // The bank read is wrapped so that an exception from it is classified by Failed,
            // naming the part being read, instead of reaching main's generic handlers.
            try {
                read = m.GetWorktimeBankBalance(m.Hnro(), bank);
            } catch (...) {
                return Failed(std::current_exception(), QStringLiteral("status: the work-time bank"));
            }
            if (!read)
                return Unread(QStringLiteral("status: the work-time bank"));
            t << "Bank:          " << Minutes(bank) << '\n';
            json.insert(QStringLiteral("bank"), bank);
        }
        int id = 0;
        bool closed = false, ready = false;
        double amount = 0;
        QString barcode, projectCode, projectCaption, comment, msg;
        QDateTime time, start, end;
        if (!m.GetLatestProject(m.Hnro(), id, time, closed, ready, amount, barcode, projectCode, projectCaption,
                                comment, msg, start, end))
            return Unread(QStringLiteral("status: the allocation"));
        // An id of 0 means there is no allocation; then neither the text line nor the "allocation"
        // key is added.
        if (id != 0) {
            t << "Allocation:    " << barcode << ' ' << projectCaption << " since " << TimeText(time)
              << (closed ? " (closed)" : "") << (ready ? " (ready to finish)" : "") << '\n';
            json.insert(QStringLiteral("allocation"), QJsonObject{{QStringLiteral("id"), id},
                                                                  {QStringLiteral("barcode"), barcode},
                                                                  {QStringLiteral("caption"), projectCaption},
                                                                  {QStringLiteral("time"), TimeText(time)},
                                                                  {QStringLiteral("closed"), closed},
                                                                  {QStringLiteral("ready"), ready},
                                                                  {QStringLiteral("amount"), amount},
                                                                  {QStringLiteral("comment"), comment}});
        }
        // Moves the buffered stream contents into `text` before it is printed.
        t.flush();
        Print(json, text);
        // A server error reported through OnException during a read that still answered true is
        // already on stderr. The full output is printed, but the exit code is 1.
        return m_refused ? ExitFailed : ExitOk;
    }

    int Codes()
    {
        TCodeItems in, outCodes, doubles, quick;
        // All the lists are read before any output. The second argument selects which list
        // GetCodes reads, and a false from any read stops the command through Unread.
        if (!m_module.GetCodes(in, 1) || !m_module.GetCodes(outCodes, 2))
            return Unread(QStringLiteral("codes: the reason codes"));
        if (!m_module.GetDoubleCodes(doubles))
            return Unread(QStringLiteral("codes: the double codes"));
        if (!m_module.GetSnapCodes(quick))
            return Unread(QStringLiteral("codes: the quick codes"));
        // A read may answer true after an error was reported through OnException; in that case
        // nothing is printed.
        if (m_refused)
            return ExitFailed;
        // Builds the JSON array for one list, with `mask` ANDed into each value to give the code.
        // Passing ~ReturnTimeFlag strips that flag, which is then reported as returnTime: true.
        // Only the quick codes pass 0xFF, and that same value also turns on the direction key,
        // chosen by QuickOutFlag.
        const auto json = [](const TCodeItems &items, int mask) {
            QJsonArray array;
            for (const TCodeItem &item : items) {
                QJsonObject entry{{QStringLiteral("code"), item.Value & mask}, {QStringLiteral("caption"), item.Caption}};
                if (item.Value & TDBModule::ReturnTimeFlag)
                    entry.insert(QStringLiteral("returnTime"), true);
                if (mask == 0xFF && (item.Value & TDBModule::QuickOutFlag))
                    entry.insert(QStringLiteral("direction"), QStringLiteral("out"));
                else if (mask == 0xFF)
                    entry.insert(QStringLiteral("direction"), QStringLiteral("in"));
                array.append(entry);
            }
            return array;
        };
        QString text;
        QTextStream t(&text);
        // Prints a title, then each code right-justified to five columns followed by its caption.
        // For quick codes, QuickOutFlag is stripped and shown as (in) or (out); for the other
        // lists, ReturnTimeFlag is stripped and shown as (return time).
        const auto plain = [&t](const char *title, const TCodeItems &items, bool quickCodes) {
            t << title << '\n';
            for (const TCodeItem &item : items) {
                const int code = quickCodes ? item.Value & ~TDBModule::QuickOutFlag : item.Value & ~TDBModule::ReturnTimeFlag;
                t << "  " << QString::number(code).rightJustified(5) << "  " << item.Caption;
                if (!quickCodes && (item.Value & TDBModule::ReturnTimeFlag))
                    t << "  (return time)";
                if (quickCodes)
                    t << ((item.Value & TDBModule::QuickOutFlag) ? "  (out)" : "  (in)");
                t << '\n';
            }
        };
        plain("Reason codes, in:", in, false);
        plain("Reason codes, out:", outCodes, false);
        plain("Double codes:", doubles, false);
        plain("Quick codes:", quick, true);
        t.flush();
        Print(QJsonObject{{QStringLiteral("in"), json(in, ~TDBModule::ReturnTimeFlag)},
                          {QStringLiteral("out"), json(outCodes, ~TDBModule::ReturnTimeFlag)},
                          {QStringLiteral("double"), json(doubles, ~TDBModule::ReturnTimeFlag)},
                          {QStringLiteral("quick"), json(quick, 0xFF)}},
              text);
        return ExitOk;
    }

    int Done(bool done, const QString &what, const QJsonObject &json, const QString &plain)
    {
        // Prints only on success, so a failed stamp, allocation or message leaves stdout empty and
        // gives its reason on stderr.
        const int code = Outcome(done, what);
        if (code == ExitOk)
            Print(json, plain);
        return code;
    }

    int Report(const QDateTime &from, const QDateTime &to, const QString &target)
    {
        // Progress is drawn only when stderr is a terminal, so redirected logs get no
        // carriage-return lines.
        const bool terminal = ::isatty(fileno(stderr));
        int maximum = 0;
        QString saved;
        std::exception_ptr failure;
        // The first callback records the maximum, the second draws progress and always answers
        // true, the third receives the downloaded file's name, and the fourth keeps the error.
        // After the call, the error is checked first, then a missing file.
        m_module.DownloadReport(
            m_module.Hnro(), from, to,
            [&](int, int, int max, const QString &) { maximum = max; },
            [&](int position, const QString &) {
                if (terminal && maximum > 0) {
                    // The carriage return rewrites the same line. The product is computed in 64
                    // bits so that position * 100 cannot overflow an int, and qMin caps the result
                    // at 100. Position 50 of maximum 200 shows 25 %.
                    err() << "\rDownloading the report: " << qMin(100, int(qint64(position) * 100 / maximum)) << " %";
                    err().flush();
                }
                return true;
            },
            [&](const QString &fileName) { saved = fileName; },
            [&](std::exception_ptr e) { failure = e; });
        // Ends the progress line so that the next message starts on a line of its own.
        if (terminal)
            err() << '\n';
        if (failure)
            return Failed(failure, QStringLiteral("report"));
        if (saved.isEmpty())
            return Unread(QStringLiteral("report"));
        // Written beside the target and renamed over it only when complete, so that a failure
        // keeps the file that was there.
        QFile source(saved);
        QSaveFile file(target);
        // The copy counts only if both files open, every byte of the source is written and the
        // commit succeeds. The && chain stops at the first step that fails.
        const bool written = source.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly) &&
                             file.write(source.readAll()) == source.size() && file.commit();
        // The downloaded file is removed whether or not the copy succeeded.
        source.close();
        source.remove();
        if (!written) {
            err() << "The report cannot be written to " << target << ": " << file.errorString() << ".\n";
            return ExitFailed;
        }
        // The size printed is read back from the target after the commit.
        const qint64 size = QFile(target).size();
        Print(QJsonObject{{QStringLiteral("file"), target}, {QStringLiteral("bytes"), size}}, QStringLiteral("Report saved: %1 (%2 bytes)\n").arg(target).arg(size));
        return ExitOk;
    }

private:
    TDBModule &m_module;
    bool m_json;
    bool m_refused = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // A core application only: the command needs no widgets.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tikla-cli"));
    QCoreApplication::setApplicationVersion(TVersionInfo::CurrentVersionText());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tikla from the command line. Uses the settings of the tikla-cli settings file in the Tikla home "
        "folder; --host, --port and --user override them.\n\nCommands:\n"
        "  status                     log in; the session, latest stamp, balances, bank, allocation\n"
        "  in                         stamp in (--code, --comment)\n"
        "  out                        stamp out (--code, --double-code, --return, --comment)\n"
        "  allocate BARCODE           allocate work to a project (--comment, --amount)\n"
        "  close                      close the allocation (--comment, --amount)\n"
        "  message TEXT               set the presence-board message\n"
        "  report FROM TO FILE.pdf    download the work-time report (dates yyyy-MM-dd)\n"
        "  codes                      reason codes by direction, double codes, quick codes\n"
        "  test HOST PORT             test whether a server answers a login\n\n"
        "Exit codes: 0 done, 1 refused or failed, 2 wrong usage, 3 server not reachable."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"),
                                           QStringLiteral("Read the password from standard input."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The server's host."), QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The server's port."), QStringLiteral("port"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The login name."), QStringLiteral("name"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print the result as JSON."));
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("Reason code of a stamp."), QStringLiteral("n"));
    const QCommandLineOption code2(QStringLiteral("double-code"), QStringLiteral("Double code of a stamp out."),
                                   QStringLiteral("n"));
    const QCommandLineOption returnTime(QStringLiteral("return"), QStringLiteral("Return time of a stamp out."),
                                        QStringLiteral("yyyy-MM-dd HH:mm"));
    const QCommandLineOption comment(QStringLiteral("comment"), QStringLiteral("Comment."), QStringLiteral("text"));
    const QCommandLineOption amount(QStringLiteral("amount"), QStringLiteral("Amount of an allocation."),
                                    QStringLiteral("number"));
    for (const QCommandLineOption &option : {passwordStdin, host, port, user, json, code, code2, returnTime, comment, amount})
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("See the commands above."));
    // process() handles --help and --version itself and ends the program on an option it cannot
    // parse.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // showHelp prints the help and exits with 2; it does not return.
    if (args.isEmpty())
        parser.showHelp(ExitUsage);
    const QString command = args.first();
    // Counts the positional arguments including the command itself: "report FROM TO FILE" is 4 and
    // "status" is 1. A command missing from the table, or given with another count, is wrong
    // usage.
    static const QHash<QString, int> arity{{QStringLiteral("status"), 1}, {QStringLiteral("in"), 1},      {QStringLiteral("out"), 1},   {QStringLiteral("allocate"), 2}, {QStringLiteral("close"), 1},
                                          {QStringLiteral("message"), 2}, {QStringLiteral("report"), 4}, {QStringLiteral("codes"), 1}, {QStringLiteral("test"), 3}};
    if (!arity.contains(command) || arity.value(command) != args.size()) {
        err() << "Unknown command or wrong number of arguments: " << args.join(QLatin1Char(' ')) << "\n"
              << "See tikla-cli --help.\n";
        return ExitUsage;
    }

    try {
        TDBModule module;
        // test needs no settings, login or options. It only asks the given host and port, and ends
        // with 0 or 3.
        if (command == QLatin1String("test")) {
            const bool ok = module.TestConnection(args.at(1), args.at(2));
            out() << (ok ? "The server answers.\n" : "No answer from the server.\n");
            return ok ? ExitOk : ExitUnreachable;
        }

        // Checked before logging in, so that a wrong argument sends nothing.
        const int reason = IntOption(parser, code, 0);
        const int reason2 = IntOption(parser, code2, 0);
        // Every option is checked whatever the command, so for example "status --amount x" is
        // refused as well.
        const double count = AmountOption(parser, amount);
        const QDateTime back = parser.isSet(returnTime) ? DateTimeArgument(parser.value(returnTime), QStringLiteral("--return"))
                                                        : QDateTime();
        QDateTime from, to;
        if (command == QLatin1String("report")) {
            from = DateTimeArgument(args.at(1), QStringLiteral("FROM"));
            to = DateTimeArgument(args.at(2), QStringLiteral("TO"));
            // TO equal to FROM passes; only TO before FROM is a usage error.
            if (to < from)
                throw TUsageError{QStringLiteral("TO is before FROM.")};
        }

        // Values from the settings file stay in force unless these options override them.
        if (parser.isSet(host))
            module.SetHost(parser.value(host));
        if (parser.isSet(port))
            module.SetPort(parser.value(port));
        if (parser.isSet(user))
            module.SetUsername(parser.value(user));
        // Only the first line of standard input is read as the password. Without --password-stdin,
        // a login that is not remembered ends with 2 before anything is sent.
        if (parser.isSet(passwordStdin)) {
            QTextStream in(stdin);
            module.SetPassword(in.readLine());
        } else if (!module.AutoLogin()) {
            err() << "The login is not remembered in the settings: give the password with --password-stdin.\n";
            return ExitUsage;
        }

        TCli cli(module, parser.isSet(json));
        // A refused login is thrown and handled by the catch clauses below; false here means the
        // server could not be reached.
        if (!cli.LogIn())
            return ExitUnreachable;
        // The comment is empty when --comment is not given. It is passed to in, out, allocate and
        // close.
        const QString text = parser.value(comment);
        int result = ExitOk;
        if (command == QLatin1String("status")) {
            result = cli.Status();
        } else if (command == QLatin1String("codes")) {
            result = cli.Codes();
        } else if (command == QLatin1String("in")) {
            result = cli.Done(module.SignIn(reason, text), command, {{QStringLiteral("stamped"), QStringLiteral("in")}, {QStringLiteral("code"), reason}},
                              QStringLiteral("Stamped in.\n"));
        } else if (command == QLatin1String("out")) {
            result = cli.Done(module.SignOut(reason, reason2, back, text), command,
                              {{QStringLiteral("stamped"), QStringLiteral("out")}, {QStringLiteral("code"), reason}, {QStringLiteral("doubleCode"), reason2}, {QStringLiteral("returnTime"), TimeText(back)}},
                              QStringLiteral("Stamped out.\n"));
        } else if (command == QLatin1String("allocate")) {
            result = cli.Done(module.OpenProject(args.at(1), text, count), command,
                              {{QStringLiteral("allocated"), args.at(1)}, {QStringLiteral("amount"), count}},
                              QStringLiteral("Allocated to %1.\n").arg(args.at(1)));
        } else if (command == QLatin1String("close")) {
            result = cli.Done(module.CloseProject(text, count), command, {{QStringLiteral("closed"), true}},
                              QStringLiteral("Allocation closed.\n"));
        } else if (command == QLatin1String("message")) {
            result = cli.Done(module.SendMessage(args.at(1)), command, {{QStringLiteral("message"), args.at(1)}},
                              QStringLiteral("Message saved.\n"));
        } else if (command == QLatin1String("report")) {
            // Uses the end of the TO day, so a TO given with a time still reaches to the end of
            // that date and the whole day is in the report.
            result = cli.Report(from, to.date().endOfDay(), args.at(3));
        }
        // Reached only when no exception left the command.
        module.Disconnect();
        return result;
    } catch (const TUsageError &e) {
        err() << e.message << '\n';
        return ExitUsage;
    } catch (const TDBXError &e) {
        err() << "Server error " << e.ErrorCode() << ": " << e.Message() << '\n';
        return ExitFailed;
    } catch (...) {
        // Any other exception, including a connection error thrown straight out of a command, is
        // printed and falls through to 3.
        err() << ExceptionMessage(std::current_exception()) << '\n';
    }
    return ExitUnreachable;
}
