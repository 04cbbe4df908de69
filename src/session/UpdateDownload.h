#pragma once

#include "session/DeploymentSettings.h"
#include "wire/UpdateManifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// One download of the client's update from the update server, and its check:
//
// 1. the manifest (`/Tikla/update.manifest`) and its detached signature
//    (`/Tikla/update.manifest.sig`); the signature is checked against the deployment's public
//    key, and the manifest must name this program's package and architecture and a version newer
//    than the running one;
// 2. the file it names (`/Tikla/<File>`), streamed through a small read buffer to a partial file
//    of this download's own (`<folder>/<File>.XXXXXX.part`) while its SHA-256 is computed; more
//    bytes than the manifest's size end the transfer;
// 3. only a file of the manifest's size and digest is renamed to `<folder>/<File>`; anything
//    else is deleted.
//
// The transfer runs on the creating thread's event loop, so abort and progress need no locking.
// One object per download.
class TUpdateDownload : public QObject
{
    Q_OBJECT
  public:
    enum class TOutcome {
        Ready,        // `FileName()` holds the verified file
        Aborted,      // Abort() was called
        Failed,       // the transfer failed (network, HTTP status, size limit, disk)
        NotInstaller, // the server answered a web page instead of the update
        Unsigned,     // no signature was published for the manifest
        BadSignature, // the manifest's signature does not match, or the file is not the one it names
        NoKey,        // the deployment settings hold no usable public key
        NotNewer,     // the signed manifest offers a version that is not newer than the running one
        NotForThis,   // the signed manifest is for another package or another architecture
    };
    Q_ENUM(TOutcome)

    // The client's Debian package, as manifests name it.
    static inline const QString PackageName = QStringLiteral("tikla");
    // Larger files are refused instead of filling the disk, counted by the bytes received.
    static constexpr qint64 MaxInstallerSize = qint64(1) << 30;
    // What Qt may hold of an answer before it is written to the file.
    static constexpr qint64 ReadBufferSize = 64 * 1024;
    static constexpr qint64 MaxSignatureSize = 4096;
    // A transfer that makes no progress for this long fails.
    static constexpr int TransferTimeoutMs = 30000;

    // `ownVersion`: the running program's version; only newer ones are taken.
    TUpdateDownload(const TDeploymentSettings &deployment, const QString &folder, quint64 ownVersion,
                    QObject *parent = nullptr);
    // Stops a download that still runs, without a word; its partial file goes.
    ~TUpdateDownload() override;

    static QUrl ManifestUrl(const TDeploymentSettings &deployment);
    static QUrl FileUrl(const TDeploymentSettings &deployment, const QString &name);

    // Starts the download; Finished follows once, also when the key is missing (queued).
    void Start();
    // Ends the download at once with Aborted, whatever else was under way.
    void Abort();
    bool Running() const { return m_running; }
    // The verified file after Ready: `<folder>/<File of the manifest>`.
    QString FileName() const { return m_fileName; }
    // This download's partial file; empty before the file's transfer.
    QString PartFileName() const { return m_partName; }
    // The verified manifest, once it has been checked.
    const std::optional<TUpdateManifest> &Manifest() const { return m_manifest; }
    // What went wrong, for the trace; empty after success.
    QString ErrorText() const { return m_error; }

  Q_SIGNALS:
    // The file's answer has begun: its length, -1 when unknown.
    void Started(qint64 expected);
    void Progress(qint64 received, qint64 expected);
    // The whole file is there and its check against the manifest begins.
    void Checking();
    void Finished(TUpdateDownload::TOutcome outcome);

  private:
    enum class TStage { Manifest, Signature, File };

    QNetworkRequest Request(const QUrl &url) const;
    void Get(TStage stage, const QUrl &url);
    void Head();
    void Data();
    void Done();
    void SignatureDone();
    void FileDone();
    // Ends the download with `outcome` and cleans up; an abort wins over anything else.
    void Finish(TOutcome outcome, const QString &error = QString());
    void Refuse(TOutcome outcome, const QString &error);
    void DropReply();

    TDeploymentSettings m_deployment;
    QString m_folder;
    quint64 m_ownVersion;
    QString m_fileName;
    QString m_partName;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    TStage m_stage = TStage::Manifest;
    QFile m_part;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QByteArray m_manifestText;
    QByteArray m_small; // the answer of the manifest or its signature
    std::optional<TUpdateManifest> m_manifest;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    bool m_running = false;
    bool m_aborted = false;
    bool m_headSeen = false;
    // Set when the transfer was refused before it ended.
    std::optional<TOutcome> m_refused;
    QString m_error;
};
