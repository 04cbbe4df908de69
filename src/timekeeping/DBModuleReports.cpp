// The work-time report download and the password operations.

#include "session/DBModule.h"

#include "platform/Exception.h"
#include "session/DataSnapConnection.h"
#include "session/RequestScope.h"
#include "session/ServerMethodsClient.h"
#include "session/SessionExceptions.h"
#include "wire/WireStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>

#include <limits>

namespace {

// The stream is read in blocks of this size, and a shorter block marks its end.
constexpr qint64 BlockSize = 1024;

QString DownloadFailedText()
{
    return QCoreApplication::translate("TDBModule", "Raportin lataus epäonnistui.");
}

// Up to one block: fewer bytes only at the end of the stream.
QByteArray ReadBlock(TWireStream &stream)
{
    QByteArray block;
    // Read may return fewer bytes than asked, so this loops until the block is full or the stream
    // ends.
    while (block.size() < BlockSize && !stream.AtEnd())
        block.append(stream.Read(BlockSize - block.size()));
    return block;
}

// A new file in the temporary folder: a unique "tmp" name with the extension ".pdf".
QString WriteReportFile(const QByteArray &data)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tmpXXXXXX.pdf"));
    // Auto-removal is off so the file outlives this function for the completion callback. A failed
    // write removes the file explicitly.
    file.setAutoRemove(false);
    if (!file.open())
        throw EInOutError(
            QCoreApplication::translate("TDBModule", "Raporttitiedostoa ei voi luoda: %1").arg(file.errorString()));
    if (file.write(data) != data.size() || !file.flush()) {
        const QString error = file.errorString();
        file.remove();
        throw EInOutError(
            QCoreApplication::translate("TDBModule", "Raporttitiedostoa ei voi kirjoittaa: %1").arg(error));
    }
    file.close();
    return file.fileName();
}

// Narrows a 64-bit size to int for the progress callbacks, clamping at int's limits.
int Clamp(qint64 value)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
}

} // namespace

// Always returns false, so success shows only through AOnComplete with the file name. A TException
// raised inside the try block goes to AOnError; errors raised before it reach the caller. A size
// of zero gives neither a file nor a completion call.
bool TDBModule::DownloadReport(int Hnro, const QDateTime &DateFrom, const QDateTime &DateTo, TSetProgress AOnStartup,
                               TUpdateProgress AOnProgress, TCompleteProc AOnComplete, TExceptionProc AOnError)
{
    // Connecting here may fail to the caller.
    GetConnection();
    if (!OpenWithRetry({}, 5))
        return false;
    TServerMethods1Client proxy(FDBConnection);
    try {
        if (AOnStartup)
            AOnStartup(0, 0, -100, tr("Raporttia luodaan..."));
        qint64 size = 0;
        std::unique_ptr<TWireStream> stream = proxy.DownloadReport(Hnro, DateFrom, DateTo, size);
        if (AOnProgress)
            AOnProgress(100, tr("Raportti luotu."));
        if (AOnStartup)
            AOnStartup(0, 0, Clamp(size), tr("Raporttia ladataan..."));
        if (size != 0) {
            QByteArray buffer;
            // At most 64 MiB is reserved ahead, whatever size is announced; a larger report still
            // grows the buffer as blocks arrive.
            buffer.reserve(qsizetype(qBound<qint64>(0, size, qint64(64) * 1024 * 1024)));
            for (;;) {
                const QByteArray block = ReadBlock(*stream);
                buffer.append(block);
                // The abort answer is not used: the download runs to its end.
                if (AOnProgress)
                    AOnProgress(Clamp(buffer.size()),
                                tr("Ladattu %1")
                                    .arg(QLocale().toString(double(buffer.size()) / double(size) * 100.0, 'f', 1)));
                // When the size is an exact multiple of 1024, the loop ends on one extra empty
                // read, which also reports progress.
                if (block.size() < BlockSize)
                    break;
            }
            // A short stream leaves no file behind.
            if (buffer.size() != size)
                throw TException(DownloadFailedText());
            if (AOnProgress)
                AOnProgress(Clamp(size), tr("Raportti ladattu."));
            if (AOnStartup)
                AOnStartup(0, 0, 100, tr("Tallennetaan raporttia..."));
            const QString fileName = WriteReportFile(buffer);
            if (AOnProgress)
                AOnProgress(100, tr("Raportti tallennettu."));
            if (AOnComplete)
                AOnComplete(fileName);
        }
    } catch (const TException &) {
        if (AOnError)
            AOnError(std::current_exception());
    }
    return false;
}

// Returns false when the server announces size zero, and throws on a short stream. QSaveFile
// replaces the target only when the commit succeeds.
bool TDBModule::DownloadReport(int Hnro, const QDateTime &DateFrom, const QDateTime &DateTo, const QString &FileName)
{
    GetConnection();
    if (!OpenWithRetry({}, 5))
        return false;
    TServerMethods1Client proxy(FDBConnection);
    qint64 size = 0;
    std::unique_ptr<TWireStream> stream = proxy.DownloadReport(Hnro, DateFrom, DateTo, size);
    if (size == 0)
        return false;
    QByteArray buffer;
    for (;;) {
        const QByteArray block = ReadBlock(*stream);
        buffer.append(block);
        if (block.size() < BlockSize)
            break;
    }
    if (buffer.size() != size)
        throw TException(DownloadFailedText());
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(buffer) != buffer.size() || !file.commit())
        throw EInOutError(tr("Raporttitiedostoa %1 ei voi kirjoittaa: %2").arg(FileName, file.errorString()));
    return true;
}

bool TDBModule::ChangePassword(const QString &OldPassword, const QString &NewPassword)
{
    return RunOperation<TServerMethods1Client>([&](TServerMethods1Client &proxy) {
        const TConnectionParams &params = FDBConnection.load()->Params();
        // The old password is hashed and compared with the DSAuthenticationPassword stored in the
        // connection. The server call gets the user, that hash and the hash of the new password.
        const QString current = HashPassword(OldPassword);
        // A wrong old password is answered here; the server's password service hears nothing.
        if (current != params.Value(QStringLiteral("DSAuthenticationPassword")))
            return false;
        return proxy.ChangeDsPassWord(params.Value(QStringLiteral("DSAuthenticationUser")), current,
                                      HashPassword(NewPassword));
    });
}

bool TDBModule::ResetPassword(const QString &Email)
{
    // With AutoServer, the reset page on the deployment's cloud host is opened through OnOpenUrl
    // if it is set, and false is returned.
    if (AutoServer()) {
        if (OnOpenUrl)
            OnOpenUrl(QUrl(QStringLiteral("https://") + FDeployment.CloudHost() + QStringLiteral("/vilo/pwnew.php")));
        return false;
    }
    // Reachability is tested first, so an unreachable server gives this translated message instead
    // of a connect error.
    if (!TestConnection(Host(), Port()))
        throw TException(tr("Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen."));
    return GenerateNewPassword(Host(), Port(), Email);
}

bool TDBModule::RenewPassword(const QString &Host, const QString &Port, const QString &Email)
{
    // Any TException from the connection or the call becomes false.
    try {
        return GenerateNewPassword(Host, Port, Email);
    } catch (const TException &) {
        return false;
    }
}

bool TDBModule::GenerateNewPassword(const QString &Host, const QString &Port, const QString &Email)
{
    // A connection of its own with the service account; the session's stays as it is.
    TDataSnapConnection clone;
    clone.SetConnectionName(FDBConnection.load()->ConnectionName() + QStringLiteral("Clone"));
    clone.SetDriverName(FDBConnection.load()->DriverName());
    clone.SetLoginPrompt(false);
    // The session's parameters are copied first; then the host, port, service credentials and
    // protocol are overridden.
    clone.Params() = FDBConnection.load()->Params();
    clone.TransportKey = FDBConnection.load()->TransportKey;
    clone.Params().SetValue(QStringLiteral("HostName"), Host);
    clone.Params().SetValue(QStringLiteral("Port"), Port);
    clone.Params().SetValue(QStringLiteral("DSAuthenticationUser"), FDeployment.ServiceUser());
    clone.Params().SetValue(QStringLiteral("DSAuthenticationPassword"), FDeployment.ServicePassword());
    clone.Params().SetValue(QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip"));
    clone.Open();
    bool result = false;
    // The server is asked only when the clone connected; otherwise result stays false.
    if (clone.Connected()) {
        TRequestScope scope;
        result = TServerMethods1Client(&clone).GenerateNewDsPassword(Email);
    }
    clone.Close();
    return result;
}
