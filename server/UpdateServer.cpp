/*
 * Registers the update server's HTTP routes: the client version answer, the installer and its
 * detached signature, and the update manifest, its signature and the one file that manifest names.
 * AddRoutes builds the path patterns and captures the version, the installer path and the test
 * mode into each handler. Every handler opens its file per request, so files published later are
 * served without a restart. The test modes swap the installer and update answers for a web page or
 * an endless stream.
 */
#include "UpdateServer.h"

#include "HttpServer.h"
#include "wire/UpdateManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

THttpResponse WebPage()
{
    THttpResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!DOCTYPE html>\n<html><head><title>Kirjaudu verkkoon</title></head>"
                "<body><p>Kirjaudu verkkoon jatkaaksesi.</p></body></html>\n";
    return page;
}

// A body with no stated length that the HTTP server fills with filler bytes up to EndlessBytes (16
// GiB), so a client's size limit is what must stop it.
THttpResponse Flood()
{
    THttpResponse flood;
    flood.contentType = "application/octet-stream";
    flood.chunkedFillerBytes = TUpdateServer::EndlessBytes;
    return flood;
}

// Built once on first use and shared by the route and its handler, which matches again to capture
// the file name; one path segment only, so "/Tikla/a/b" never matches.
const QRegularExpression &updatePath()
{
    static const QRegularExpression path(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(TUpdateServer::UpdatePrefix))
                                         + QStringLiteral("([^/]+)$"));
    return path;
}

} // namespace

std::optional<quint64> TUpdateServer::ParseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint64 version = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok, 10);
        if (!ok || number > 0xFFFF || part.startsWith(QLatin1Char('+')))
            return std::nullopt;
        // Each part is shifted in above the previous ones, so the first part ends in the top 16
        // bits after four rounds.
        version = (version << 16) | number;
    }
    return version;
}

// Unset answers {"result":["0",false]}; set answers the decimal text and true.
QByteArray TUpdateServer::VersionAnswer(std::optional<quint64> version)
{
    // The 64-bit value travels as decimal text: JSON numbers lose digits above 2^53.
    const QJsonArray result{QString::number(version.value_or(0)), version.has_value()};
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson(QJsonDocument::Compact);
}

void TUpdateServer::AddRoutes(THttpServer &server, std::optional<quint64> version, const QString &installerFile,
                              TTestAnswer test)
{
    // The signature and update routes only need to know whether the web page mode is on; the
    // installer route also needs the endless mode.
    const bool webPage = test == TTestAnswer::WebPage;
    // With or without the trailing request-filter segment.
    const QRegularExpression versionPath(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(VersionPath))
                                             + QStringLiteral("(?:/[^/]*)?/?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The version is fixed when the routes are added; changing it needs a restart, unlike the
    // files.
    server.AddRoute({"GET"}, versionPath, [version](const THttpRequest &) {
        return THttpResponse::Json(VersionAnswer(version));
    });

    const QRegularExpression installerPath(
        QStringLiteral("^") + QRegularExpression::escape(QLatin1String(InstallerPath)) + QStringLiteral("$"),
        QRegularExpression::CaseInsensitiveOption);
    // Endless is checked before the web page and before the missing-file case, so the test modes
    // answer even without an installer.
    server.AddRoute({"GET"}, installerPath, [installerFile, webPage, test](const THttpRequest &) {
        if (test == TTestAnswer::Endless)
            return Flood();
        if (webPage)
            return WebPage();
        if (installerFile.isEmpty())
            return THttpResponse::Status(404);
        THttpResponse response = THttpResponse::File(installerFile, "application/octet-stream");
        // The download is named setup.exe whatever the file is called on disk.
        response.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"setup.exe\"")));
        return response;
    });

    const QRegularExpression signaturePath(
        QStringLiteral("^") + QRegularExpression::escape(QLatin1String(SignaturePath)) + QStringLiteral("$"),
        QRegularExpression::CaseInsensitiveOption);
    // In the web page mode the installer's signature is a 404, so a client never sees a signature
    // next to the page.
    server.AddRoute({"GET"}, signaturePath, [installerFile, webPage](const THttpRequest &) {
        if (installerFile.isEmpty() || webPage)
            return THttpResponse::Status(404);
        return THttpResponse::File(installerFile + QStringLiteral(".sig"), "application/octet-stream");
    });

    // The manifest, its signature, and the one file the manifest names; in the test modes the
    // file's route answers as the installer's does.
    const QString folder = installerFile.isEmpty() ? QString() : QFileInfo(installerFile).absolutePath();
    // Handles any single name under the prefix; only the manifest, its signature and the
    // manifest's named file are answered, and every other name is a 404.
    server.AddRoute({"GET"}, updatePath(), [folder, webPage, test](const THttpRequest &request) {
        const QString name = updatePath().match(request.path).captured(1);
        // Names that TUpdateManifest::IsPlainFileName refuses never reach a file path, which keeps
        // requests inside the folder.
        if (folder.isEmpty() || !TUpdateManifest::IsPlainFileName(name))
            return THttpResponse::Status(404);
        const QDir dir(folder);
        const bool manifest = name == QLatin1String(TUpdateManifest::FileName);
        const bool signature = name == QLatin1String(TUpdateManifest::SignatureFileName);
        // The manifest's signature is still served in the web page mode, while the manifest and
        // the package answer the page.
        if (webPage && !signature)
            return WebPage();
        if (manifest || signature)
            return THttpResponse::File(dir.filePath(name), manifest ? "text/plain; charset=utf-8"
                                                                     : "application/octet-stream");
        // At most MaxSize + 1 bytes are read, so an over-long manifest is never read in full.
        QFile file(dir.filePath(QLatin1String(TUpdateManifest::FileName)));
        const std::optional<TUpdateManifest> published =
            file.open(QIODevice::ReadOnly) ? TUpdateManifest::Parse(file.read(TUpdateManifest::MaxSize + 1))
                                           : std::nullopt;
        // A missing or unparsable manifest, or one naming another file, makes the package a 404.
        if (!published || published->File != name)
            return THttpResponse::Status(404);
        // The endless answer comes only after the name matched the manifest, so arbitrary names
        // still get a 404.
        if (test == TTestAnswer::Endless)
            return Flood();
        THttpResponse response = THttpResponse::File(dir.filePath(name), "application/octet-stream");
        response.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                          "attachment; filename=\"" + name.toUtf8() + '"'));
        return response;
    });
}
