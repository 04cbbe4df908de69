// tikla-server: the reference tracking server (docs/server.md).

#include "AdminCommand.h"
#include "Checkpointer.h"
#include "CloudLookup.h"
#include "DemoData.h"
#include "DiscoveryResponder.h"
#ifdef Q_OS_LINUX
#include "EpollEventDispatcher.h"
#endif
#include "FaultFront.h"
#include "HttpServer.h"
#include "HttpsServer.h"
#include "InstallerSigner.h"
#include "PortLookupBackend.h"
#include "ServerCore.h"
#include "ServerDatabase.h"
#include "SignalWatcher.h"
#include "TrackingBackend.h"
#include "UpdateServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Answers kept for retried calls: long enough for any client's retries, short enough to stay small.
constexpr int RequestLogDays = 7;

// The checked command line. The lookup, HTTP and cloud ports stay 0 (off) unless given; discovery
// defaults to 6682.
struct TProgramOptions
{
    QHostAddress listen;
    // Replaced by --port; 0 there lets the core pick any free port.
    quint16 port = WireDefaults::DefaultServerPort;
    quint16 portLookupPort = 0;
    quint16 httpPort = 0;
    quint16 cloudPort = 0;
    // 0 turns the UDP discovery responder off.
    quint16 discoveryPort = 6682;
    QString tlsCertificate;
    QString tlsKey;
    TCloudLookup::TCredentials cloudCredentials;
    QString dbPath;
    bool demo = false;
    bool printPort = false;
    bool requireFilter = false;
    // Left unset when --update-version is absent, which makes the version answer "0" and false.
    std::optional<quint64> updateVersion;
    // From --installer or --update-dir; empty means the installer and update routes answer 404.
    QString installer;
    TUpdateServer::TTestAnswer installerTest = TUpdateServer::TTestAnswer::None;
    // Checked to be exactly 36 bytes after conversion to Latin-1.
    QByteArray transportKey;
    // Every Nth call of each mutating method loses its answer after its commit; 0 is off.
    int faultDropEvery = 0;
    // Each entry is a call name, optionally as NAME@N; any entry puts the fault front in place.
    QStringList faultCutAt;
    // Handed to the tracking backend and, as a copy with mainPort set, to the port lookup backend.
    TServerOptions server;
};

// Decimal only; values above 65535 fail. On failure `port` keeps its previous value and the caller
// reports usage. "0" passes, meaning any free port for --port and off for the others.
bool ParsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// One shared, buffered stream on stderr; writers flush it where the text must appear before the
// program goes on or ends.
QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Exit status 2 marks a bad command line; failures at run time return 1.
int Usage(const QString &message)
{
    Err() << "tikla-server: " << message << "\nTry \"tikla-server --help\".\n";
    Err().flush();
    return 2;
}

// Flushed at once, so a process waiting for this line on a pipe sees it without delay.
void PrintListening(const QString &what, const QHostAddress &address, quint16 port)
{
    QTextStream out(stdout);
    out << "tikla-server " << what << " on " << address.toString() << ':' << port << '\n';
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // Without TZ the C library looks at /etc/localtime again for every local time it works out,
    // which is most of a status query's cost; read it once (a change of the machine's zone then
    // needs a restart).
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
#ifdef Q_OS_LINUX
    // The core's clients in an epoll set: Qt's loop polls every socket on every turn.
    if (auto dispatcher = std::make_unique<TEpollEventDispatcher>(); dispatcher->IsValid())
        QCoreApplication::setEventDispatcher(dispatcher.release());
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tikla-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIKLA_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reference tracking server for Tikla: a development and test peer (see docs/server.md).\n"
        "Administration: tikla-server --db FILE user set EMAIL [--name NAME] [--password-stdin] [--hnro N] "
        "[--disabled]\n"
        "                tikla-server --db FILE user list\n"
        "                tikla-server --db FILE cloud set EMAIL --host HOST --port PORT [--third TEXT] "
        "[--elements N] [--disabled]\n"
        "                tikla-server --db FILE cloud list\n"
        "                tikla-server installer sign FILE --signing-key KEY [--package NAME "
        "--package-version VERSION --architecture ARCH]"));
    parser.addHelpOption();
    parser.addVersionOption();
    // Options given a value name take a value and a default; the others are plain flags queried
    // with isSet. The returned option is kept to read the value after process().
    const auto option = [&parser](const char *name, const char *description, const char *valueName = nullptr,
                                  const QString &defaultValue = {}) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(description));
        if (valueName) {
            o.setValueName(QString::fromLatin1(valueName));
            o.setDefaultValue(defaultValue);
        }
        parser.addOption(o);
        return o;
    };
    // Default server options supply the help texts' defaults and the fallback salt handed to
    // UsePasswordSalt.
    const TServerOptions defaults;
    const auto listenOpt = option("listen", "Address to listen on.", "address", QStringLiteral("0.0.0.0"));
    const auto portOpt = option("port", "Port of the tracking server (0: any free port).", "port",
                                QString::number(WireDefaults::DefaultServerPort));
    const auto dbOpt = option("db", "SQLite database file, created when missing.", "file", TServerDatabase::DefaultPath());
    const auto demoOpt = option("demo", "Seed demo data when the database is empty.");
    const auto interfaceOpt = option("interface-version", "Interface version answered to clients.", "n",
                                     QString::number(defaults.interfaceVersion));
    const auto productOpt = option("product-version", "Product version text answered to clients.", "text",
                                   defaults.productVersion);
    const auto lookupOpt = option("port-lookup-port", "Port of the port lookup service (0: off).", "port",
                                  QStringLiteral("0"));
    const auto discoveryOpt = option("discovery-port", "UDP port answering discovery broadcasts (default 6682; 0: off).", "port",
                                     QStringLiteral("6682"));
    const auto httpOpt = option("http-port", "Port of the update server (0: off).", "port", QStringLiteral("0"));
    const auto updateOpt = option("update-version", "Downloadable client version, major.minor.release.build.",
                                  "version");
    const auto installerOpt = option("installer",
                                     "Installer file served at /Tikla/setup.exe, its signature FILE.sig at "
                                     "/Tikla/setup.exe.sig; the signed update manifest beside it and the file "
                                     "it names under /Tikla/.",
                                     "file");
    const auto updateDirOpt = option("update-dir",
                                     "Folder the update server publishes (instead of --installer): "
                                     "update.manifest, update.manifest.sig and the package the manifest names, "
                                     "setup.exe and setup.exe.sig.",
                                     "folder");
    const auto signingKeyOpt = option("signing-key", "installer sign: the Ed25519 private key (PEM).", "file");
    const auto packageOpt = option("package",
                                   "installer sign: the package name for the manifest (default: the Debian "
                                   "package's own).",
                                   "name");
    const auto packageVersionOpt = option("package-version",
                                          "installer sign: the version for the manifest, major.minor.release.build "
                                          "(default: the Debian package's own).",
                                          "version");
    const auto architectureOpt = option("architecture",
                                        "installer sign: the Debian architecture for the manifest (default: the "
                                        "Debian package's own).",
                                        "arch");
    const TCloudLookup::TCredentials cloudDefaults;
    const auto cloudPortOpt = option("cloud-port", "Port of the cloud lookup over HTTPS (0: off).", "port",
                                     QStringLiteral("0"));
    const auto tlsCertOpt = option("tls-cert", "cloud lookup: PEM certificate (chain) file.", "file");
    const auto tlsKeyOpt = option("tls-key", "cloud lookup: PEM private key file.", "file");
    const auto cloudUserOpt = option("cloud-rest-user", "User name the cloud lookup demands.", "name",
                                     cloudDefaults.user);
    const auto cloudPasswordOpt = option("cloud-rest-password", "Password the cloud lookup demands.", "password",
                                         cloudDefaults.password);
    // The default key's length is not checked here; the 36-character check below covers it too.
    const auto keyOpt = option("transport-key", "Key of the MyXOR transport filter (36 characters).", "key",
                               QString::fromLatin1(WireDefaults::TransportKey));
    const auto requireFilterOpt = option("require-filter", "Refuse clients that do not use the transport filter.");
    const auto saltOpt = option("password-salt",
                                "Salt text of the login digest; kept in the database, which the admin command "
                                "reads too (default: the one kept there, else the client's default).",
                                "text");
    const auto serviceUserOpt = option("service-user", "User name of the service account.", "name",
                                       defaults.serviceUser);
    const auto servicePasswordOpt = option("service-password", "Password of the service account.", "password",
                                           defaults.servicePassword);
    const auto iterationsOpt = option("password-iterations", "PBKDF2 rounds for passwords stored from now on.", "n",
                                      QString::number(TPasswordHasher::DefaultIterations));
    const auto printPortOpt = option("print-port", "Print the listening addresses and ports on standard output.");
    // Testing
    const auto faultOpt = option("fault-drop-after-commit",
                                 "Testing: drop the connection instead of answering every Nth call of each mutating "
                                 "method (its change is stored; 0: off).",
                                 "n", QStringLiteral("0"));
    // parser.values collects every occurrence, so the option may be given several times.
    const auto cutOpt = option("fault-cut-at",
                               "Testing: drop the client's connection whenever it sends this call (Class.Method, "
                               "DSPName.fetch, DSPName.apply or stream.read; NAME@N: from the Nth such call on; may be "
                               "repeated).",
                               "call");
    const auto installerHtmlOpt = option("installer-test-html",
                                         "Testing: the installer's route answers a web page instead.");
    const auto installerEndlessOpt = option("installer-test-endless",
                                            "Testing: the installer's route streams a chunked body without a "
                                            "length that goes on for 16 GiB.");
    const auto reportSizeOpt = option("report-test-size", "Testing: reports are this many filler bytes.", "bytes");
    const auto reportShortOpt = option("report-test-short",
                                       "Testing: reports announce this many bytes more than they send.", "bytes",
                                       QStringLiteral("0"));
    const auto testNowOpt = option("test-now",
                                   "Testing: the server's clock starts at this local time "
                                   "(yyyy-MM-ddTHH:mm:ss) and runs on from there.",
                                   "time");
    // Administration
    const auto nameOpt = option("name", "user set: full name.", "name");
    const auto passwordStdinOpt = option("password-stdin", "user set: read the password from standard input.");
    const auto hnroOpt = option("hnro", "user set: person number.", "n");
    const auto disabledOpt = option("disabled", "user set: the person may not log in; cloud set: answer false.");
    const auto hostOpt = option("host", "cloud set: host of the user's server.", "host");
    const auto thirdOpt = option("third", "cloud set: third answer element (e.g. the customer's name).", "text");
    const auto elementsOpt = option("elements", "cloud set: how many answer elements are sent (0-4, default 4).", "n");
    // The command words stay positional; TAdminCommand decides which ones it takes.
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("Optional: user set EMAIL | user list | cloud set EMAIL | cloud list | "
                                                "installer sign FILE"),
                                 QStringLiteral("[command]"));
    // Prints help or the version and exits on those options; an unknown option also ends the
    // program here.
    parser.process(app);

    // Signing needs no database.
    const QStringList positional = parser.positionalArguments();
    // Handled before any other option is checked or the database is opened, so a bad --port does
    // not stop signing. The signer's result becomes the exit status.
    if (positional.size() >= 2 && positional[0] == QLatin1String("installer") && positional[1] == QLatin1String("sign")) {
        // Both "installer sign" with no file and with more than one are refused.
        if (positional.size() != 3)
            return Usage(QStringLiteral("installer sign takes one file"));
        QTextStream out(stdout);
        return TInstallerSigner::Run({parser.value(signingKeyOpt), positional[2], parser.value(packageOpt),
                                      parser.value(packageVersionOpt), parser.value(architectureOpt)},
                                     out, Err());
    }

    TProgramOptions options;
    // "cloud set" takes --port as the route's port text: any text, so it is not checked here.
    const bool adminCommand = TAdminCommand::IsAdminCommand(parser.positionalArguments());
    // Checked for every run, administration included.
    if (!options.listen.setAddress(parser.value(listenOpt)))
        return Usage(QStringLiteral("--listen is not an address: ") + parser.value(listenOpt));
    // Skipped for administration because "cloud set" reuses --port as free text.
    if (!adminCommand && !ParsePort(parser.value(portOpt), options.port))
        return Usage(QStringLiteral("--port is not a port number"));
    if (!ParsePort(parser.value(lookupOpt), options.portLookupPort))
        return Usage(QStringLiteral("--port-lookup-port is not a port number"));
    if (!ParsePort(parser.value(discoveryOpt), options.discoveryPort))
        return Usage(QStringLiteral("--discovery-port is not a port number"));
    if (!ParsePort(parser.value(httpOpt), options.httpPort))
        return Usage(QStringLiteral("--http-port is not a port number"));
    if (!ParsePort(parser.value(cloudPortOpt), options.cloudPort))
        return Usage(QStringLiteral("--cloud-port is not a port number"));
    options.tlsCertificate = parser.value(tlsCertOpt);
    options.tlsKey = parser.value(tlsKeyOpt);
    // The HTTPS listener cannot start without both PEM files, so the missing pair is refused here
    // rather than at listen time.
    if (options.cloudPort != 0 && (options.tlsCertificate.isEmpty() || options.tlsKey.isEmpty()))
        return Usage(QStringLiteral("--cloud-port needs --tls-cert and --tls-key"));
    options.cloudCredentials.user = parser.value(cloudUserOpt);
    options.cloudCredentials.password = parser.value(cloudPasswordOpt);
    bool ok = false;
    options.server.interfaceVersion = parser.value(interfaceOpt).toInt(&ok);
    if (!ok || options.server.interfaceVersion < 0)
        return Usage(QStringLiteral("--interface-version is not a number"));
    // At least one PBKDF2 round; 0 or a negative number is refused.
    options.server.passwordIterations = parser.value(iterationsOpt).toInt(&ok);
    if (!ok || options.server.passwordIterations < 1)
        return Usage(QStringLiteral("--password-iterations is not a positive number"));
    options.faultDropEvery = parser.value(faultOpt).toInt(&ok);
    if (!ok || options.faultDropEvery < 0)
        return Usage(QStringLiteral("--fault-drop-after-commit is not a number"));
    options.faultCutAt = parser.values(cutOpt);
    // Only applied when given; up to 1 GiB (1 << 30 bytes), otherwise the server default stays.
    if (parser.isSet(reportSizeOpt)) {
        options.server.reportTestSize = parser.value(reportSizeOpt).toLongLong(&ok);
        if (!ok || options.server.reportTestSize < 0 || options.server.reportTestSize > (qint64(1) << 30))
            return Usage(QStringLiteral("--report-test-size is not a size"));
    }
    QDateTime testNow;
    if (parser.isSet(testNowOpt)) {
        // Without an offset in the text the time is read as local time, then turned to UTC where
        // the clock is set.
        testNow = QDateTime::fromString(parser.value(testNowOpt), Qt::ISODate);
        if (!testNow.isValid())
            return Usage(QStringLiteral("--test-now is not a date and time (yyyy-MM-ddTHH:mm:ss)"));
    }
    options.server.reportTestShortBy = parser.value(reportShortOpt).toLongLong(&ok);
    if (!ok || options.server.reportTestShortBy < 0)
        return Usage(QStringLiteral("--report-test-short is not a size"));
    options.server.productVersion = parser.value(productOpt);
    // Unset lets UsePasswordSalt keep the salt stored in the database, else the default.
    std::optional<QString> requestedSalt;
    if (parser.isSet(saltOpt))
        requestedSalt = parser.value(saltOpt);
    options.server.serviceUser = parser.value(serviceUserOpt);
    options.server.servicePassword = parser.value(servicePasswordOpt);
    if (parser.isSet(updateOpt)) {
        options.updateVersion = TUpdateServer::ParseVersion(parser.value(updateOpt));
        if (!options.updateVersion)
            return Usage(QStringLiteral("--update-version must be four numbers 0-65535 joined by points"));
    }
    options.installer = parser.value(installerOpt);
    // --update-dir only chooses the folder: the installer becomes FOLDER/setup.exe, and the routes
    // serve the manifest files from that same folder.
    if (parser.isSet(updateDirOpt)) {
        if (parser.isSet(installerOpt))
            return Usage(QStringLiteral("give either --installer or --update-dir"));
        options.installer =
            QDir(parser.value(updateDirOpt)).filePath(QLatin1String(TUpdateServer::InstallerName));
    }
    if (parser.isSet(installerHtmlOpt))
        options.installerTest = TUpdateServer::TTestAnswer::WebPage;
    // Checked after the web page flag, so with both flags the endless answer wins.
    if (parser.isSet(installerEndlessOpt))
        options.installerTest = TUpdateServer::TTestAnswer::Endless;
    options.transportKey = parser.value(keyOpt).toLatin1();
    // Anything other than exactly 36 bytes is refused.
    if (options.transportKey.size() != 36)
        return Usage(QStringLiteral("--transport-key must be 36 characters"));
    options.requireFilter = parser.isSet(requireFilterOpt);
    options.dbPath = parser.value(dbOpt);
    options.demo = parser.isSet(demoOpt);
    options.printPort = parser.isSet(printPortOpt);

    // The file is created when missing; an open failure ends with status 1 before any listener
    // exists.
    std::unique_ptr<TServerDatabase> db;
    try {
        db = std::make_unique<TServerDatabase>(options.dbPath);
    } catch (const TDatabaseError &error) {
        Err() << "tikla-server: " << error.Message() << '\n';
        return 1;
    }
    // One hasher for the admin command and the demo seeding, with the rounds checked above.
    const TPasswordHasher hasher(options.server.passwordIterations);

    // Administration works on the opened database and returns its result; no listener or signal
    // watcher is set up.
    if (adminCommand) {
        TAdminCommand::TUserOptions user;
        if (parser.isSet(nameOpt))
            user.name = parser.value(nameOpt);
        if (parser.isSet(hnroOpt)) {
            user.hnro = parser.value(hnroOpt).toInt(&ok);
            if (!ok)
                return Usage(QStringLiteral("--hnro is not a number"));
        }
        user.passwordFromStdin = parser.isSet(passwordStdinOpt);
        user.disabled = parser.isSet(disabledOpt);
        TAdminCommand::TCloudOptions cloud;
        if (parser.isSet(hostOpt))
            cloud.host = parser.value(hostOpt);
        // Taken only when given, as raw text, since the cloud route stores the port as text.
        if (parser.isSet(portOpt))
            cloud.port = parser.value(portOpt);
        cloud.third = parser.value(thirdOpt);
        if (parser.isSet(elementsOpt)) {
            cloud.elements = parser.value(elementsOpt).toInt(&ok);
            if (!ok)
                return Usage(QStringLiteral("--elements is not a number"));
        }
        // --disabled means both "may not log in" for users and "answer false" for cloud entries;
        // the command decides which applies.
        cloud.disabled = parser.isSet(disabledOpt);
        QTextStream in(stdin);
        QTextStream out(stdout);
        return TAdminCommand::Run(*db, parser.positionalArguments(), user, cloud, hasher, requestedSalt, in, out,
                                  Err());
    }

    try {
        // Decided before seeding, because the demo passwords are hashed with this salt.
        options.server.passwordSalt = db->UsePasswordSalt(requestedSalt, defaults.passwordSalt);
        // SeedIfEmpty runs first; only when it seeds nothing is SeedHistory tried. Both use the
        // local current date.
        if (options.demo && TDemoData::SeedIfEmpty(*db, hasher, options.server.passwordSalt, QDate::currentDate()))
            Err() << "tikla-server: demo data seeded into " << db->Path() << '\n';
        else if (options.demo && TDemoData::SeedHistory(*db, QDate::currentDate()))
            Err() << "tikla-server: demo history seeded into " << db->Path() << '\n';
        // Entries older than seven days are removed at start as well as hourly below.
        db->PruneRequestLog(QDateTime::currentDateTimeUtc().addDays(-RequestLogDays));
    } catch (const TDatabaseError &error) {
        Err() << "tikla-server: " << error.Message() << '\n';
        return 1;
    }
    // Only a warning: the routes open the file per request, so copying it in later is enough.
    if (!options.installer.isEmpty() && !QFileInfo(options.installer).isFile())
        Err() << "tikla-server: the installer " << options.installer << " is not there yet; it is answered 404\n";
    Err().flush();

    // Caught from before the first listening line: a supervisor may stop the server as soon as
    // it has read it. A signal caught now waits in the watcher's pipe for the event loop.
    TSignalWatcher signalWatcher({SIGTERM, SIGINT});

    // The tracking server.
    TServerCoreOptions coreOptions;
    coreOptions.transportKey = options.transportKey;
    coreOptions.filterRequired = options.requireFilter;
    // The service account's user name is given to the core's login throttle as its shared login.
    coreOptions.loginThrottle.sharedLogins = {options.server.serviceUser};
    TTrackingBackend backend(*db, options.server);
    // With --test-now the clock runs on from that time: 90 seconds after start it answers the
    // start time plus 90000 ms.
    if (testNow.isValid()) {
        QElapsedTimer running;
        running.start();
        backend.SetClock([start = testNow.toUTC(), running] { return start.addMSecs(running.elapsed()); });
    }
    TServerCore core(backend, coreOptions);
    // The notifier comes from the core, so it can only be set after the core exists; until then
    // notifications are dropped.
    backend.SetNotifier(core.Notifier());
    // With the fault switch the core listens on loopback behind the front, which takes the
    // clients' connections in its place.
    std::unique_ptr<TFaultFront> front;
    const bool faulty = options.faultDropEvery > 0 || !options.faultCutAt.isEmpty();
    // The core takes loopback on any free port; the front then listens on the address and port the
    // user asked for.
    const QHostAddress coreAddress = faulty ? QHostAddress(QHostAddress::LocalHost) : options.listen;
    const quint16 corePort = faulty ? 0 : options.port;
    if (!core.Listen(coreAddress, corePort)) {
        Err() << "tikla-server: cannot listen on " << coreAddress.toString() << ':' << corePort << ": "
              << core.ErrorString() << '\n';
        return 1;
    }
    if (faulty) {
        // The front reaches the core on its loopback port. The predicate marks as mutating the
        // backend's mutating methods and the apply calls of the two providers that store changes.
        front = std::make_unique<TFaultFront>(core.Port(), options.transportKey, options.faultDropEvery,
                                              [&backend](const QString &method) {
                                                  // Applies store too (the providers that take changes).
                                                  return backend.IsMutating(method)
                                                         || method == TFaultFront::ApplyName(QStringLiteral("DSPLeimaukset"))
                                                         || method == TFaultFront::ApplyName(QStringLiteral("DSPPoissaolot"));
                                              },
                                              options.faultCutAt);
        if (!front->Listen(options.listen, options.port)) {
            Err() << "tikla-server: cannot listen on " << options.listen.toString() << ':' << options.port << ": "
                  << front->ErrorString() << '\n';
            return 1;
        }
        if (options.faultDropEvery > 0)
            Err() << "tikla-server: fault switch on: every " << options.faultDropEvery
                  << ". answer of each mutating method is lost after its commit\n";
        if (!options.faultCutAt.isEmpty())
            Err() << "tikla-server: fault switch on: connections are cut at " << options.faultCutAt.join(QStringLiteral(", "))
                  << '\n';
        Err().flush();
    }
    // Discovery answers before the first listening line, so that whoever waits for that line
    // can search at once. Without its port the server still serves: discovery is a convenience.
    std::unique_ptr<TDiscoveryResponder> discovery;
    // Clients are pointed at the front's port when it is there, since that is where they must
    // connect.
    if (options.discoveryPort != 0) {
        discovery = std::make_unique<TDiscoveryResponder>(options.listen, front ? front->Port() : core.Port());
        // A failed bind only turns discovery off; the server still starts.
        if (!discovery->Listen(options.discoveryPort)) {
            Err() << "tikla-server: discovery off, cannot bind UDP port " << options.discoveryPort << ": "
                  << discovery->ErrorString() << '\n';
            Err().flush();
            discovery.reset();
        }
    }
    if (options.printPort)
        PrintListening(QStringLiteral("listening"), front ? front->Address() : core.Address(),
                       front ? front->Port() : core.Port());

    // The port lookup service: its own listener, without the transport filter.
    TServerOptions lookupOptions = options.server;
    // Lookup answers give the port clients must use: the front's when present, otherwise the
    // core's.
    lookupOptions.mainPort = front ? front->Port() : core.Port();
    TPortLookupBackend lookupBackend(*db, lookupOptions);
    std::unique_ptr<TServerCore> lookupCore;
    if (options.portLookupPort != 0) {
        // A copy of the main core's options without the filter demand and without callback
        // channels.
        TServerCoreOptions lookupCoreOptions = coreOptions;
        lookupCoreOptions.filterRequired = false;
        lookupCoreOptions.callbackChannels.clear();
        lookupCore = std::make_unique<TServerCore>(lookupBackend, lookupCoreOptions);
        if (!lookupCore->Listen(options.listen, options.portLookupPort)) {
            Err() << "tikla-server: cannot listen for the port lookup on " << options.portLookupPort << ": "
                  << lookupCore->ErrorString() << '\n';
            return 1;
        }
        if (options.printPort)
            PrintListening(QStringLiteral("port lookup listening"), lookupCore->Address(), lookupCore->Port());
    }

    // The update server.
    THttpServer http;
    if (options.httpPort != 0) {
        // Routes are added before Listen, so the first request already finds them.
        TUpdateServer::AddRoutes(http, options.updateVersion, options.installer, options.installerTest);
        if (!http.Listen(options.listen, options.httpPort)) {
            Err() << "tikla-server: cannot listen for HTTP on " << options.httpPort << ": " << http.ErrorString()
                  << '\n';
            return 1;
        }
        if (options.printPort)
            PrintListening(QStringLiteral("update server listening"), options.listen, http.Port());
    }

    // The cloud lookup over HTTPS.
    std::unique_ptr<THttpsServer> cloud;
    if (options.cloudPort != 0) {
        QString error;
        // A bad certificate or key ends with status 1 and the loader's message.
        const std::optional<QSslConfiguration> tls =
            THttpsServer::LoadConfiguration(options.tlsCertificate, options.tlsKey, &error);
        if (!tls) {
            Err() << "tikla-server: " << error << '\n';
            return 1;
        }
        cloud = std::make_unique<THttpsServer>(*tls);
        // Served by the same HTTPS listener as the update routes below.
        TCloudLookup::AddRoutes(*cloud, *db, options.cloudCredentials);
        // The update server over HTTPS too, for deployments that set UpdateScheme=https.
        TUpdateServer::AddRoutes(*cloud, options.updateVersion, options.installer, options.installerTest);
        if (!cloud->Listen(options.listen, options.cloudPort)) {
            Err() << "tikla-server: cannot listen for the cloud lookup on " << options.cloudPort << ": "
                  << cloud->ErrorString() << '\n';
            return 1;
        }
        if (options.printPort)
            PrintListening(QStringLiteral("cloud lookup listening"), options.listen, cloud->Port());
    }

    // Checkpoints of the write-ahead log on a thread of their own: a commit that has to run one
    // itself waits for the disk to sync, which on a busy server shows as a stall of every
    // client. The core's connection (this thread's) leaves them all to that thread.
    try {
        // A failure is only reported; the server runs on and the checkpointer is still started.
        TCheckpointer::PrepareWriter(*db);
    } catch (const TDatabaseError &error) {
        Err() << "tikla-server: " << error.Message() << '\n';
    }
    TCheckpointer checkpointer(*db, {});
    checkpointer.Start();

    // Prunes once an hour (60 * 60 * 1000 = 3600000 ms), with the same seven days as at start.
    QTimer pruneTimer;
    pruneTimer.setInterval(60 * 60 * 1000);
    // A failed prune is logged and the timer keeps running, so the next hour tries again.
    QObject::connect(&pruneTimer, &QTimer::timeout, [&db] {
        try {
            db->PruneRequestLog(QDateTime::currentDateTimeUtc().addDays(-RequestLogDays));
        } catch (const TDatabaseError &error) {
            Err() << "tikla-server: " << error.Message() << '\n';
            Err().flush();
        }
    });
    pruneTimer.start();

    // SIGTERM and SIGINT: tell every client, let the core deliver that, then end.
    bool stopping = false;
    // Runs on the event loop, signalled through the watcher's pipe rather than inside the signal
    // handler.
    QObject::connect(&signalWatcher, &TSignalWatcher::signalled, &app, [&](int) {
        // The first signal starts an orderly stop; a second ends the loop at once without waiting
        // for the core.
        if (stopping) {
            QCoreApplication::exit(0); // a second signal does not wait any longer
            return;
        }
        stopping = true;
        // Listeners are closed first so no new client arrives during the stop.
        if (front)
            front->Close();
        http.Close();
        if (cloud)
            cloud->Close();
        if (lookupCore)
            lookupCore->Stop();
        // Comes before core.Stop so that the core still has its clients when the shutdown message
        // goes out.
        backend.NotifyShutdown();
        core.Stop();
    });
    // The normal end of a stop: the loop quits with status 0 once the core reports it has stopped.
    QObject::connect(&core, &TServerCore::stopped, &app, [] { QCoreApplication::exit(0); });

    // The exit status is whatever QCoreApplication::exit was given, 0 on both paths above.
    return app.exec();
}
