// tikla-cli: the session layer from the command line, for scripting and support. It links
// the core only, which keeps the core free of widgets.

#include "platform/Exception.h"
#include "session/DBModule.h"
#include "session/VersionInfo.h"
#include "wire/WireErrors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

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

int Status(TDBModule &module, bool readPassword)
{
    if (readPassword) {
        QTextStream in(stdin);
        module.SetPassword(in.readLine());
    } else if (!module.AutoLogin()) {
        err() << "The login is not remembered in the settings: give the password with --password-stdin.\n";
        return 2;
    }
    module.Login();
    out() << "Server:        " << module.Host() << ':' << module.Port() << '\n'
          << "State:         " << StatusText(module.ConnectionStatus()) << '\n'
          << "User:          " << module.Username() << '\n'
          << "Name:          " << module.FullName() << '\n'
          << "Person number: " << module.Hnro() << '\n'
          << "Session:       " << module.SessionName() << '\n'
          << "Interface:     " << module.ServerVersion() << '\n'
          << "Server build:  " << module.KeltaVersion() << '\n';
    if (module.Version() != 0)
        out() << "Downloadable:  " << TVersionInfo::VersionText(quint64(module.Version())) << '\n';
    out().flush();
    module.Disconnect();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tikla-cli"));
    QCoreApplication::setApplicationVersion(TVersionInfo::CurrentVersionText());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tikla from the command line. Uses the settings of the tikla-cli settings file "
                       "in the Tikla home folder.\n\nCommands:\n"
                       "  status              log in and show the session\n"
                       "  test HOST PORT      test whether a server answers a login"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"),
                                           QStringLiteral("Read the password from standard input."));
    parser.addOption(passwordStdin);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("status | test HOST PORT"));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        parser.showHelp(2);
    }

    try {
        TDBModule module;
        if (args.first() == QLatin1String("status") && args.size() == 1)
            return Status(module, parser.isSet(passwordStdin));
        if (args.first() == QLatin1String("test") && args.size() == 3) {
            const bool ok = module.TestConnection(args.at(1), args.at(2));
            out() << (ok ? "The server answers.\n" : "No answer from the server.\n");
            return ok ? 0 : 1;
        }
        parser.showHelp(2);
    } catch (const TDBXError &e) {
        err() << "Server error " << e.ErrorCode() << ": " << e.Message() << '\n';
    } catch (...) {
        err() << ExceptionMessage(std::current_exception()) << '\n';
    }
    return 1;
}
