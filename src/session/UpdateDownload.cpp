#include "session/UpdateDownload.h"

#include "platform/Trace.h"
#include "session/InstallerSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>

namespace
{

bool IsWebPage(const QNetworkReply *reply)
{
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
    return type.startsWith("text/html") || type.startsWith("application/xhtml");
}

int Status(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QUrl UpdateUrl(const TDeploymentSettings &deployment, const QString &name)
{
    QUrl url;
    url.setScheme(deployment.UpdateScheme());
    url.setHost(deployment.UpdateHost());
    url.setPort(deployment.UpdatePort());
    url.setPath(QStringLiteral("/Tikla/") + name);
    return url;
}

} // namespace

TUpdateDownload::TUpdateDownload(const TDeploymentSettings &deployment, const QString &folder, quint64 ownVersion,
                                 QObject *parent)
    : QObject(parent), m_deployment(deployment), m_folder(folder), m_ownVersion(ownVersion),
      m_network(new QNetworkAccessManager(this))
{
    // The update comes straight from the update server, never through a proxy.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setTransferTimeout(TransferTimeoutMs);
}

TUpdateDownload::~TUpdateDownload()
{
    // Nobody is told: whoever deletes a running download has stopped waiting for it.
    blockSignals(true);
    Abort();
}

QUrl TUpdateDownload::ManifestUrl(const TDeploymentSettings &deployment)
{
    return UpdateUrl(deployment, QLatin1String(TUpdateManifest::FileName));
}

QUrl TUpdateDownload::FileUrl(const TDeploymentSettings &deployment, const QString &name)
{
    return UpdateUrl(deployment, name);
}

QNetworkRequest TUpdateDownload::Request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    // A redirect may not lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_deployment.UpdateCaFile().isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(m_deployment.UpdateCaFile()));
        request.setSslConfiguration(tls);
    }
    return request;
}

void TUpdateDownload::Start()
{
    if (m_running)
        return;
    m_running = true;
    m_aborted = false;
    m_refused.reset();
    m_manifest.reset();
    m_error.clear();
    if (!TInstallerSignature::IsUsableKey(m_deployment.UpdatePublicKey())) {
        // Told through the event loop, like every other end.
        QTimer::singleShot(0, this, [this] { Finish(TOutcome::NoKey, QStringLiteral("no usable UpdatePublicKey")); });
        return;
    }
    Trace(QStringLiteral("Update: downloading ") + ManifestUrl(m_deployment).toString());
    Get(TStage::Manifest, ManifestUrl(m_deployment));
}

void TUpdateDownload::Get(TStage stage, const QUrl &url)
{
    m_stage = stage;
    m_small.clear();
    m_received = 0;
    m_expected = -1;
    m_headSeen = false;
    m_reply = m_network->get(Request(url));
    // Qt reads no further than this ahead of us, so a body goes to the file as it comes, however
    // fast it arrives and whether or not its length was stated.
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &TUpdateDownload::Head);
    connect(m_reply, &QNetworkReply::readyRead, this, &TUpdateDownload::Data);
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateDownload::Done);
}

void TUpdateDownload::Abort()
{
    if (!m_running || m_aborted)
        return;
    m_aborted = true;
    Finish(TOutcome::Aborted);
}

void TUpdateDownload::Refuse(TOutcome outcome, const QString &error)
{
    m_refused = outcome;
    m_error = error;
    if (m_reply)
        m_reply->abort(); // its finished handler ends the download
}

void TUpdateDownload::Head()
{
    if (!m_reply || m_headSeen || Status(m_reply) != 200 || m_stage != TStage::File)
        return;
    m_headSeen = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = length.isValid() ? length.toLongLong() : -1;
    if (IsWebPage(m_reply))
        return Refuse(TOutcome::NotInstaller, QStringLiteral("the update server answered a web page"));
    if (expected >= 0 && expected != m_manifest->Size)
        return Refuse(
            TOutcome::BadSignature,
            QStringLiteral("the server sends %1 bytes, the manifest names %2").arg(expected).arg(m_manifest->Size));
    // Without a stated length, the manifest's size is what to expect.
    m_expected = m_manifest->Size;
    Q_EMIT Started(m_expected);
}

void TUpdateDownload::Data()
{
    // An aborted reply is closed and has nothing left to read.
    if (!m_reply || m_refused || !m_reply->isOpen())
        return;
    if (Status(m_reply) != 200) {
        m_reply->skip(m_reply->bytesAvailable()); // an error page is not kept
        return;
    }
    if (m_stage != TStage::File) {
        m_small += m_reply->read(ReadBufferSize);
        const qint64 limit = m_stage == TStage::Manifest ? qint64(TUpdateManifest::MaxSize) : MaxSignatureSize;
        if (m_small.size() > limit)
            Refuse(m_stage == TStage::Manifest ? TOutcome::Failed : TOutcome::BadSignature,
                   QStringLiteral("the answer is larger than %1 bytes").arg(limit));
        return;
    }
    const QByteArray chunk = m_reply->read(ReadBufferSize);
    if (m_reply->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &TUpdateDownload::Data); // the rest after other events
    m_received += chunk.size();
    // Counted, not announced: a body without a length is held to the same limit.
    if (m_received > m_manifest->Size)
        return Refuse(TOutcome::Failed, QStringLiteral("more than the %1 bytes of the manifest").arg(m_manifest->Size));
    if (m_part.write(chunk) != chunk.size())
        return Refuse(TOutcome::Failed, m_part.errorString());
    m_hash.addData(chunk);
    // Per piece received: Qt's own progress signal is held back to a few a second.
    if (!chunk.isEmpty())
        Q_EMIT Progress(m_received, m_expected);
}

void TUpdateDownload::Done()
{
    if (!m_reply)
        return;
    while (m_reply && m_reply->isOpen() && m_reply->bytesAvailable() > 0 && !m_refused)
        Data();
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = Status(m_reply);
    const bool webPage = IsWebPage(m_reply);
    const QString errorText = m_reply->errorString();
    DropReply();
    if (m_refused)
        return Finish(*m_refused, m_error);
    // The server answered, but without the file: a web page in its place is a captive portal's.
    if (status == 200 && webPage && m_stage != TStage::Signature)
        return Finish(TOutcome::NotInstaller, QStringLiteral("the update server answered a web page"));
    // No signature published: the manifest is unsigned. A transfer that broke off is a failed
    // download like any other.
    if (m_stage == TStage::Signature && (status == 404 || status == 410 || (status == 200 && webPage)))
        return Finish(TOutcome::Unsigned, QStringLiteral("no signature (HTTP %1)").arg(status));
    if (error != QNetworkReply::NoError || status != 200)
        return Finish(TOutcome::Failed, QStringLiteral("HTTP %1: %2").arg(status).arg(errorText));
    switch (m_stage) {
    case TStage::Manifest:
        m_manifestText = m_small;
        Get(TStage::Signature, UpdateUrl(m_deployment, QLatin1String(TUpdateManifest::SignatureFileName)));
        return;
    case TStage::Signature:
        return SignatureDone();
    case TStage::File:
        return FileDone();
    }
}

void TUpdateDownload::SignatureDone()
{
    // Small enough to check at once.
    switch (TInstallerSignature::VerifyData(m_deployment.UpdatePublicKey(), m_manifestText, m_small)) {
    case TInstallerSignature::TResult::Valid:
        break;
    case TInstallerSignature::TResult::NoKey:
    case TInstallerSignature::TResult::BadKey:
        return Finish(TOutcome::NoKey, QStringLiteral("no usable UpdatePublicKey"));
    case TInstallerSignature::TResult::Unreadable:
    case TInstallerSignature::TResult::Mismatch:
        return Finish(TOutcome::BadSignature, QStringLiteral("the manifest's signature does not match"));
    }
    QString error;
    const std::optional<TUpdateManifest> manifest = TUpdateManifest::Parse(m_manifestText, &error);
    if (!manifest)
        return Finish(TOutcome::Failed, QStringLiteral("signed manifest not understood: ") + error);
    if (manifest->Package != PackageName || manifest->Architecture != TUpdateManifest::BuildArchitecture())
        return Finish(TOutcome::NotForThis,
                      QStringLiteral("the manifest is for %1 on %2").arg(manifest->Package, manifest->Architecture));
    if (manifest->Version <= m_ownVersion)
        return Finish(TOutcome::NotNewer, QStringLiteral("the manifest offers %1, this is %2")
                                              .arg(TUpdateManifest::VersionString(manifest->Version),
                                                   TUpdateManifest::VersionString(m_ownVersion)));
#ifndef Q_OS_WIN
    // Here the update is the Debian package, installed by the system's package manager.
    if (manifest->File !=
        TUpdateManifest::PackageFileName(manifest->Package, manifest->Version, manifest->Architecture))
        return Finish(TOutcome::NotForThis,
                      QStringLiteral("the manifest names %1, not the package").arg(manifest->File));
#endif
    if (manifest->Size > MaxInstallerSize)
        return Finish(TOutcome::Failed, QStringLiteral("the update is larger than %1 bytes").arg(MaxInstallerSize));
    m_manifest = manifest;

    m_fileName = QDir(m_folder).filePath(manifest->File);
    QDir().mkpath(m_folder);
    // A new file of this download's own, readable by its owner alone: nobody else may slip a
    // program in, and an earlier download that still ends cannot take it away.
    QTemporaryFile part(m_fileName + QStringLiteral(".XXXXXX.part"));
    part.setAutoRemove(false);
    if (!part.open())
        return Finish(TOutcome::Failed, part.errorString());
    m_partName = part.fileName();
    part.close();
    m_part.setFileName(m_partName);
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Append))
        return Finish(TOutcome::Failed, m_part.errorString());
    m_hash.reset();
    Trace(QStringLiteral("Update: downloading ") + FileUrl(m_deployment, manifest->File).toString());
    Get(TStage::File, FileUrl(m_deployment, manifest->File));
}

void TUpdateDownload::FileDone()
{
    if (!m_part.flush())
        return Finish(TOutcome::Failed, m_part.errorString());
    m_part.close();
    Q_EMIT Checking();
    // Whoever was told may have ended the download meanwhile.
    if (!m_running)
        return;
    if (m_received != m_manifest->Size || m_hash.result() != m_manifest->Sha256)
        return Finish(TOutcome::BadSignature, QStringLiteral("the file is not the one the manifest names"));
    QFile::remove(m_fileName);
    if (!QFile::rename(m_partName, m_fileName))
        return Finish(TOutcome::Failed, QStringLiteral("cannot rename the download to ") + m_fileName);
    Finish(TOutcome::Ready);
}

void TUpdateDownload::DropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void TUpdateDownload::Finish(TOutcome outcome, const QString &error)
{
    if (!m_running)
        return;
    DropReply();
    if (m_part.isOpen())
        m_part.close();
    // The user's abort wins over whatever else ended the download meanwhile.
    if (m_aborted)
        outcome = TOutcome::Aborted;
    if (outcome != TOutcome::Ready && !m_partName.isEmpty())
        QFile::remove(m_partName);
    m_running = false;
    m_error = m_aborted ? QString() : error;
    if (!m_error.isEmpty())
        Trace(QStringLiteral("Update: download ended: ") + m_error);
    Q_EMIT Finished(outcome);
}
