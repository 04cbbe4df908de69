#pragma once

#include "session/DeploymentSettings.h"
#include "session/InstallerSignature.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
template<typename T>
class QFutureWatcher;

// One download of the client's installer from the update server, and its check. The installer
// is streamed, through a small read buffer, to a partial file of this download's own
// (`<file>.XXXXXX.part`); its detached signature (`<installer URL>.sig`) is fetched beside it
// and checked against the deployment's public key on a thread of its own; only a file that
// passes is renamed to `<file>`. Anything else is deleted. The transfer runs on the creating
// thread's event loop, so abort and progress need no locking. One object per download.
class TUpdateDownload : public QObject
{
    Q_OBJECT
public:
    enum class TOutcome {
        Ready,        // `FileName()` holds the verified installer
        Aborted,      // Abort() was called
        Failed,       // the transfer failed (network, HTTP status, size limit, disk)
        NotInstaller, // the server answered a web page instead of a program
        Unsigned,     // no signature was published for the installer
        BadSignature, // the signature does not match: altered, truncated or foreign
        NoKey,        // the deployment settings hold no usable public key
    };
    Q_ENUM(TOutcome)

    // Larger answers are refused instead of filling the disk, counted by the bytes received.
    static constexpr qint64 MaxInstallerSize = qint64(1) << 30;
    // What Qt may hold of the answer before it is written to the file.
    static constexpr qint64 ReadBufferSize = 64 * 1024;
    static constexpr qint64 MaxSignatureSize = 4096;
    // A transfer that makes no progress for this long fails.
    static constexpr int TransferTimeoutMs = 30000;

    TUpdateDownload(const TDeploymentSettings &deployment, const QString &fileName, QObject *parent = nullptr);
    // Stops a transfer that still runs; the partial file goes.
    ~TUpdateDownload() override;

    static QUrl InstallerUrl(const TDeploymentSettings &deployment);
    static QUrl SignatureUrl(const TDeploymentSettings &deployment);

    // Starts the download; Finished follows once, also when the key is missing (queued).
    void Start();
    // Ends the download at once with Aborted, whatever else was under way; a check that still
    // runs is left to end by itself, and its result and file are dropped.
    void Abort();
    bool Running() const { return m_running; }
    QString FileName() const { return m_fileName; }
    // This download's partial file; empty before Start.
    QString PartFileName() const { return m_partName; }
    // What went wrong, for the trace; empty after success.
    QString ErrorText() const { return m_error; }

Q_SIGNALS:
    // The installer's answer has begun: its announced length, -1 when unknown.
    void Started(qint64 expected);
    void Progress(qint64 received, qint64 expected);
    // The whole file is there and its check has begun.
    void Checking();
    void Finished(TUpdateDownload::TOutcome outcome);

private:
    QNetworkRequest Request(const QUrl &url) const;
    void InstallerHead();
    void InstallerData();
    void InstallerDone();
    void SignatureData();
    void SignatureDone();
    void Verified(TInstallerSignature::TResult result);
    // Ends the download with `outcome` (the first one set counts) and cleans up.
    void Finish(TOutcome outcome, const QString &error = QString());
    void DropReply();

    TDeploymentSettings m_deployment;
    QString m_fileName;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFutureWatcher<TInstallerSignature::TResult> *m_check = nullptr;
    QFile m_part;
    QString m_partName;
    QByteArray m_signature;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    bool m_running = false;
    bool m_aborted = false;
    bool m_headSeen = false;
    // Set when a check of the head refused the answer before it ended.
    std::optional<TOutcome> m_refused;
    QString m_error;
};
