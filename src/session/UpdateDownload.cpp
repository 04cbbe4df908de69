#include "session/UpdateDownload.h"

#include "platform/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

bool IsWebPage(const QNetworkReply *reply)
{
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
    return type.startsWith("text/html") || type.startsWith("application/xhtml");
}

int Status(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

TUpdateDownload::TUpdateDownload(const TDeploymentSettings &deployment, const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_deployment(deployment)
    , m_fileName(fileName)
    , m_network(new QNetworkAccessManager(this))
{
    // The installer comes straight from the update server, never through a proxy.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setTransferTimeout(TransferTimeoutMs);
}

TUpdateDownload::~TUpdateDownload()
{
    // Nobody is told: whoever deletes a running download has stopped waiting for it.
    blockSignals(true);
    Abort();
}

QUrl TUpdateDownload::InstallerUrl(const TDeploymentSettings &deployment)
{
    QUrl url;
    url.setScheme(deployment.UpdateScheme());
    url.setHost(deployment.UpdateHost());
    url.setPort(deployment.UpdatePort());
    url.setPath(QStringLiteral("/Tikla/setup.exe"));
    return url;
}

QUrl TUpdateDownload::SignatureUrl(const TDeploymentSettings &deployment)
{
    QUrl url = InstallerUrl(deployment);
    url.setPath(url.path() + QLatin1String(TInstallerSignature::SignatureSuffix));
    return url;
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
    m_error.clear();
    m_received = 0;
    m_expected = -1;
    if (!TInstallerSignature::IsUsableKey(m_deployment.UpdatePublicKey())) {
        // Told through the event loop, like every other end.
        QTimer::singleShot(0, this, [this] { Finish(TOutcome::NoKey, QStringLiteral("no usable UpdatePublicKey")); });
        return;
    }
    const QString folder = QFileInfo(m_fileName).absolutePath();
    QDir().mkpath(folder);
    // A new file of this download's own, readable by its owner alone: nobody else may slip a
    // program in, and an earlier download that still ends cannot take it away.
    QTemporaryFile part(m_fileName + QStringLiteral(".XXXXXX.part"));
    part.setAutoRemove(false);
    if (!part.open()) {
        const QString error = part.errorString();
        QTimer::singleShot(0, this, [this, error] { Finish(TOutcome::Failed, error); });
        return;
    }
    m_partName = part.fileName();
    part.close();
    m_part.setFileName(m_partName);
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString error = m_part.errorString();
        QTimer::singleShot(0, this, [this, error] { Finish(TOutcome::Failed, error); });
        return;
    }
    Trace(QStringLiteral("Update: downloading ") + InstallerUrl(m_deployment).toString());
    m_reply = m_network->get(Request(InstallerUrl(m_deployment)));
    // Qt reads no further than this ahead of us, so the body goes to the file as it comes,
    // however fast it arrives and whether or not its length was stated.
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &TUpdateDownload::InstallerHead);
    connect(m_reply, &QNetworkReply::readyRead, this, &TUpdateDownload::InstallerData);
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateDownload::InstallerDone);
}

void TUpdateDownload::Abort()
{
    if (!m_running || m_aborted)
        return;
    m_aborted = true;
    if (m_check) {
        // The check cannot be stopped; it ends by itself and its file goes then too (on Linux
        // the removal below has already unlinked it, the check reads what it opened).
        QFutureWatcher<TInstallerSignature::TResult> *check = std::exchange(m_check, nullptr);
        check->disconnect(this);
        const QString partName = m_partName;
        connect(check, &QFutureWatcherBase::finished, check, [check, partName] {
            QFile::remove(partName);
            check->deleteLater();
        });
        check->setParent(nullptr);
    }
    Finish(TOutcome::Aborted);
}

void TUpdateDownload::InstallerHead()
{
    if (!m_reply || m_headSeen || Status(m_reply) != 200)
        return;
    m_headSeen = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = length.isValid() ? length.toLongLong() : -1;
    m_expected = expected;
    if (IsWebPage(m_reply)) {
        m_refused = TOutcome::NotInstaller;
        m_error = QStringLiteral("the update server answered a web page");
    } else if (expected > MaxInstallerSize) {
        m_refused = TOutcome::Failed;
        m_error = QStringLiteral("the installer is larger than %1 bytes").arg(MaxInstallerSize);
    }
    if (m_refused) {
        m_reply->abort();
        return;
    }
    Q_EMIT Started(expected);
}

void TUpdateDownload::InstallerData()
{
    // An aborted reply is closed and has nothing left to read.
    if (!m_reply || m_refused || !m_reply->isOpen())
        return;
    const QByteArray chunk = m_reply->read(ReadBufferSize);
    if (Status(m_reply) != 200)
        return; // an error page is not kept
    if (m_reply->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &TUpdateDownload::InstallerData); // the rest after other events
    m_received += chunk.size();
    if (m_received > MaxInstallerSize) {
        m_refused = TOutcome::Failed;
        m_error = QStringLiteral("the installer is larger than %1 bytes").arg(MaxInstallerSize);
        m_reply->abort();
        return;
    }
    if (m_part.write(chunk) != chunk.size()) {
        m_refused = TOutcome::Failed;
        m_error = m_part.errorString();
        m_reply->abort();
        return;
    }
    // Per piece received: Qt's own progress signal is held back to a few a second.
    if (!chunk.isEmpty())
        Q_EMIT Progress(m_received, m_expected);
}

void TUpdateDownload::InstallerDone()
{
    if (!m_reply)
        return;
    while (m_reply->isOpen() && m_reply->bytesAvailable() > 0 && !m_refused)
        InstallerData();
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = Status(m_reply);
    const QString errorText = m_reply->errorString();
    DropReply();
    if (m_aborted)
        return Finish(TOutcome::Aborted);
    if (m_refused)
        return Finish(*m_refused, m_error);
    if (error != QNetworkReply::NoError || status != 200)
        return Finish(TOutcome::Failed, QStringLiteral("HTTP %1: %2").arg(status).arg(errorText));
    if (!m_part.flush()) {
        return Finish(TOutcome::Failed, m_part.errorString());
    }
    m_part.close();

    m_signature.clear();
    m_reply = m_network->get(Request(SignatureUrl(m_deployment)));
    connect(m_reply, &QNetworkReply::readyRead, this, &TUpdateDownload::SignatureData);
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateDownload::SignatureDone);
}

void TUpdateDownload::SignatureData()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    m_signature += m_reply->readAll();
    if (m_signature.size() > MaxSignatureSize) {
        m_refused = TOutcome::BadSignature;
        m_error = QStringLiteral("the signature is larger than %1 bytes").arg(MaxSignatureSize);
        m_reply->abort();
    }
}

void TUpdateDownload::SignatureDone()
{
    if (!m_reply)
        return;
    SignatureData();
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = Status(m_reply);
    const bool webPage = IsWebPage(m_reply);
    const QString errorText = m_reply->errorString();
    DropReply();
    if (m_aborted)
        return Finish(TOutcome::Aborted);
    if (m_refused)
        return Finish(*m_refused, m_error);
    // The server answered, but with no signature: the installer is unsigned. A transfer that
    // broke off is a failed download like any other.
    if (status == 404 || status == 410 || (status == 200 && webPage))
        return Finish(TOutcome::Unsigned, QStringLiteral("no signature (HTTP %1)").arg(status));
    if (error != QNetworkReply::NoError || status != 200)
        return Finish(TOutcome::Failed, QStringLiteral("signature: HTTP %1: %2").arg(status).arg(errorText));

    // Ed25519 reads the whole file; a large installer would stall the user interface.
    m_check = new QFutureWatcher<TInstallerSignature::TResult>(this);
    connect(m_check, &QFutureWatcher<TInstallerSignature::TResult>::finished, this,
            [this] { Verified(m_check->result()); });
    m_check->setFuture(QtConcurrent::run(&TInstallerSignature::Verify, m_deployment.UpdatePublicKey(),
                                         PartFileName(), m_signature));
    Q_EMIT Checking();
}

void TUpdateDownload::Verified(TInstallerSignature::TResult result)
{
    m_check->deleteLater();
    m_check = nullptr;
    switch (result) {
    case TInstallerSignature::TResult::Valid:
        break;
    case TInstallerSignature::TResult::NoKey:
    case TInstallerSignature::TResult::BadKey:
        return Finish(TOutcome::NoKey, QStringLiteral("no usable UpdatePublicKey"));
    case TInstallerSignature::TResult::Unreadable:
        return Finish(TOutcome::Failed, QStringLiteral("the downloaded file cannot be read"));
    case TInstallerSignature::TResult::Mismatch:
        return Finish(TOutcome::BadSignature, QStringLiteral("the signature does not match"));
    }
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
    if (m_aborted) {
        outcome = TOutcome::Aborted;
    }
    if (outcome != TOutcome::Ready && m_check == nullptr && !m_partName.isEmpty())
        QFile::remove(m_partName);
    m_running = false;
    m_headSeen = false;
    m_error = m_aborted ? QString() : error;
    if (!m_error.isEmpty())
        Trace(QStringLiteral("Update: download ended: ") + m_error);
    Q_EMIT Finished(outcome);
}
