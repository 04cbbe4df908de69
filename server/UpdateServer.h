#pragma once

#include <QString>

#include <optional>

class THttpServer;

// The update server's routes: the downloadable client version as the client's REST proxy asks
// for it, and the installer download.
class TUpdateServer
{
public:
    static constexpr char VersionPath[] = "/Tikla/updatesrv.dll/datasnap/rest/TTiklaServerMethods/GetVersion";
    static constexpr char InstallerPath[] = "/Tikla/setup.exe";
    // The installer's detached signature, published beside it (TInstallerSigner writes it).
    static constexpr char SignaturePath[] = "/Tikla/setup.exe.sig";
    static constexpr char InstallerName[] = "setup.exe";
    // The signed update manifest (TUpdateManifest), its signature, and the file it names, all
    // under "/Tikla/" from the installer's folder.
    static constexpr char UpdatePrefix[] = "/Tikla/";

    // "major.minor.release.build", each 0..65535, as one number the way the client compares
    // versions: (major << 48) | (minor << 32) | (release << 16) | build.
    static std::optional<quint64> ParseVersion(const QString &text);

    // Testing: what the installer's route answers instead of the installer.
    enum class TTestAnswer {
        None,
        WebPage, // a web page, as a captive portal or a misconfigured site would
        Endless, // a chunked body without a stated length that goes on far past any limit
    };
    // Bytes of the endless answer: it still ends by itself.
    static constexpr qint64 EndlessBytes = qint64(16) << 30;

    // `version` unset answers false with "0"; an empty `installerFile` answers 404. The
    // signature is `installerFile` + ".sig"; the update manifest, its signature and the file
    // the manifest names are served from the installer's folder (and nothing else of it). Every
    // file is opened afresh for every request, so a deployment can publish a new update while
    // the server runs.
    static void AddRoutes(THttpServer &server, std::optional<quint64> version, const QString &installerFile,
                          TTestAnswer test = TTestAnswer::None);

    // The body of the version answer: {"result":["<decimal>",true]}.
    static QByteArray VersionAnswer(std::optional<quint64> version);
};
