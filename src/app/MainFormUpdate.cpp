// The main window's update action: the offer in RefreshView, the download of the installer with
// the progress bar in the status bar, abort, the messages, and starting the verified installer.

#include "app/MainForm.h"

#include "app/PackageInstall.h"

#include "toolkit/MessageUtils.h"
#include "platform/ApplicationUtils.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/SessionExceptions.h"
#include "session/UpdateDownload.h"
#include "session/VersionInfo.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>
#include <climits>

#include "toolkit/ClickableLabel.h"

namespace {

#ifdef Q_OS_WIN
// The installer's switches: silent, no start-menu entries, close the running copies and start
// them again afterwards.
const QStringList kInstallerArguments = {QStringLiteral("/SP-"), QStringLiteral("/SILENT"),
                                         QStringLiteral("/NOICONS"), QStringLiteral("/CLOSEAPPLICATIONS"),
                                         QStringLiteral("/RESTARTAPPLICATIONS")};
#endif

QString OutcomeMessage(TUpdateDownload::TOutcome outcome)
{
    using O = TUpdateDownload::TOutcome;
    switch (outcome) {
    case O::Failed:
        return QCoreApplication::translate("TMainForm", "Lataus epäonnistui.");
    case O::NotInstaller:
        return QCoreApplication::translate("TMainForm",
                                           "Lataus epäonnistui: päivityspalvelin lähetti verkkosivun eikä "
                                           "asennusohjelmaa. Mitään ei asennettu.");
    case O::Unsigned:
        return QCoreApplication::translate("TMainForm",
                                           "Ladatulla päivityksellä ei ole allekirjoitusta, joten sen aitoutta ei "
                                           "voi varmistaa. Päivitys poistettiin eikä sitä asennettu.");
    case O::BadSignature:
        return QCoreApplication::translate("TMainForm",
                                           "Ladatun päivityksen allekirjoitus ei täsmää: tiedosto on muuttunut tai "
                                           "jäänyt vajaaksi. Päivitys poistettiin eikä sitä asennettu.");
    case O::NotNewer:
        return QCoreApplication::translate("TMainForm",
                                           "Päivityspalvelimen tarjoama versio ei ole uudempi kuin käytössä oleva "
                                           "versio. Mitään ei asennettu.");
    case O::NotForThis:
        return QCoreApplication::translate("TMainForm",
                                           "Päivityspalvelimen tarjoama päivitys on toiselle ohjelmalle tai "
                                           "toiselle laitteistolle. Mitään ei asennettu.");
    case O::NoKey:
        return QCoreApplication::translate("TMainForm",
                                           "Päivitystä ei voi tarkistaa, koska asetuksissa ei ole kelvollista "
                                           "päivitysten julkista avainta. Ota yhteys järjestelmän ylläpitoon.");
    case O::Ready:
    case O::Aborted:
        break;
    }
    return QString();
}

} // namespace

TMainForm::TUpdateOffer TMainForm::UpdateOffer(quint64 Own, quint64 Version, bool UpdateFlag)
{
    TUpdateOffer offer;
    const bool newer = Own < Version;
    offer.ActionEnabled = newer || UpdateFlag;
    if (Version != 0 && offer.ActionEnabled) {
        offer.IconShown = true;
        offer.Hint = tr("Päivitys|Päivitys ladattavissa") + QLatin1Char('\n') + TVersionInfo::VersionText(Version) +
                     QStringLiteral("\n|7");
    }
    return offer;
}

QString TMainForm::UpdateFolder()
{
    // A folder of the user's own: in a temporary folder shared with other users, someone else
    // could put a program of his in place between the check and the start.
    return TApplicationUtils::GetDataPath() + QStringLiteral("Update");
}

void TMainForm::EvaluateUpdateOffer(TDBModule *module)
{
    const TUpdateOffer offer =
        UpdateOffer(TVersionInfo::CurrentVersion(), quint64(module->Version()), TStartupOptions::UpdateFlag());
    if (offer.IconShown) {
        // "title|text|image": the tool tip shows title and text, the status bar the text.
        const QStringList parts = offer.Hint.split(QLatin1Char('|'));
        Image2->setVisible(true);
        Image2->setEnabled(true);
        Image2->setCursor(Qt::PointingHandCursor);
        Image2->setToolTip(parts.value(0) + QLatin1Char('\n') + parts.value(1).trimmed());
        Image2->setStatusTip(parts.value(1).simplified());
    }
    // A running download stays abortable whatever the server says meanwhile. Qt enables no
    // hidden action, so it is shown first.
    const bool enabled = offer.ActionEnabled || FDownload;
    UpdateAct->setVisible(enabled);
    UpdateAct->setEnabled(enabled);
}

void TMainForm::UpdateActExecute()
{
    if (FDownload) {
        // The transfer fails at once; the failure tells nothing, since the user asked for it.
        FAbort = true;
        FDownload = false;
        if (FUpdate)
            FUpdate->Abort();
        ApplyIdleRules();
        return;
    }
    TDBModule *module = DBModule();
    if (!module)
        return;
    FDownload = true;
    ApplyIdleRules();
    FN.clear();
    // Earlier downloads go first; if one cannot, nothing is downloaded (pressing the action
    // again resets it). No download runs now, so none of them is in use.
    const QFileInfoList earlier = QDir(UpdateFolder()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                     | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : earlier) {
        if (!QFile::remove(file.filePath())) {
            throw EInOutError(tr("Aiemmin ladattua päivitystä %1 ei voi poistaa.")
                                  .arg(QDir::toNativeSeparators(file.filePath())));
        }
    }

    auto *download = new TUpdateDownload(module->Deployment(), UpdateFolder(), TVersionInfo::CurrentVersion(), this);
    FUpdate = download;
    connect(download, &TUpdateDownload::Started, this, [this, download](qint64 expected) {
        if (download == FUpdate)
            SetupProgress(0, 0, int(std::clamp<qint64>(expected, 0, INT_MAX)), tr("Ladataan..."));
    });
    connect(download, &TUpdateDownload::Progress, this, [this, download](qint64 received, qint64) {
        if (download == FUpdate)
            UpdateProgress(int(std::clamp<qint64>(received, 0, INT_MAX)), QStringLiteral("%"));
    });
    connect(download, &TUpdateDownload::Finished, this, [this, download](TUpdateDownload::TOutcome outcome) {
        download->deleteLater();
        // A download aborted while its check ran ends after the next one may have begun.
        if (download != FUpdate)
            return;
        FUpdate = nullptr;
        if (outcome == TUpdateDownload::TOutcome::Ready)
            FN = download->FileName();
        Guarded([this, outcome] { DownloadFinished(int(outcome)); });
    });
    BeforeDownload();
    download->Start();
}

void TMainForm::BeforeDownload()
{
    if (!ProgressBar1) {
        ProgressBar1 = new QProgressBar(statusBar());
        ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
        ProgressBar1->setTextVisible(false);
        ProgressBar1->setVisible(false);
        statusBar()->insertWidget(0, ProgressBar1, 1);
    }
    ProgressBar1->setEnabled(true);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    FAbort = false;
    FDownload = true;
}

void TMainForm::SetupProgress(int AProgress, int AMin, int AMax, const QString &)
{
    if (!ProgressBar1)
        return;
    ProgressBar1->setRange(AMin, qMax(AMin, AMax));
    UpdateProgress(AProgress, QString());
}

void TMainForm::UpdateProgress(int AProgress, const QString &)
{
    if (!ProgressBar1)
        return;
    // An unknown length: the bar runs without an end.
    if (ProgressBar1->maximum() > 0 && AProgress > ProgressBar1->maximum())
        ProgressBar1->setMaximum(AProgress);
    // The bar takes the place of the first panel while it shows.
    const bool show = AProgress > 0 && FDownload;
    ProgressBar1->setVisible(show);
    FStatusText->setVisible(!show);
    ProgressBar1->setValue(AProgress);
}

void TMainForm::AfterDownload()
{
    if (ProgressBar1) {
        ProgressBar1->setVisible(false);
        ProgressBar1->setEnabled(false);
    }
    FStatusText->setVisible(true);
    FDownload = false;
}

void TMainForm::DownloadFinished(int Outcome)
{
    const auto outcome = TUpdateDownload::TOutcome(Outcome);
    // Whether anyone still waits for the download, asked before the bar goes.
    const bool tell = !FClosing && FDownload;
    AfterDownload();
    ApplyIdleRules();
    struct TEnd
    {
        TMainForm *form;
        ~TEnd() { Q_EMIT form->UpdateEnded(); }
    } end{this};
    if (outcome == TUpdateDownload::TOutcome::Ready) {
        if (!FAbort && QFileInfo::exists(FN))
            Install();
        return;
    }
    const QString message = OutcomeMessage(outcome);
    if (tell && !message.isEmpty())
        TMessageUtils::ShowMessage(this, message, ProgramTitle(), TMessageUtils::MB_ICONERROR);
}

#ifndef Q_OS_WIN
void TMainForm::Install()
{
    // Only the package manager may replace a packaged program; a program that did not come from
    // the package (a build tree) would not be updated by it.
    if (!TPackageInstall::InstalledFromPackage(TUpdateDownload::PackageName)) {
        Trace(QStringLiteral("Update: not installed from the package, nothing installed"));
        TMessageUtils::ShowMessage(this,
                                   tr("Päivitys on ladattu, mutta tätä ohjelmaa ei ole asennettu paketista, joten "
                                      "päivitystä ei asenneta automaattisesti. Päivitetty paketti on tiedostossa "
                                      "%1.")
                                       .arg(QDir::toNativeSeparators(FN)),
                                   ProgramTitle(), TMessageUtils::MB_ICONWARNING);
        return;
    }
    QPointer<TMainForm> self(this);
    TMessageUtils::ShowTimedMessage(this, tr("Päivitys ladattu. Ohjelma suljetaan."), ProgramTitle(),
                                    10000);
    if (!self)
        return;
    auto *install = new TPackageInstall(this);
    const QString file = FN;
    connect(install, &TPackageInstall::Finished, this,
            [this, install, file](TPackageInstall::TResult result, const QString &detail) {
                install->deleteLater();
                if (result == TPackageInstall::TResult::Installed) {
                    Trace(QStringLiteral("Update: installed, restarting"));
                    FRestartAfterUpdate = true;
                    close();
                    return;
                }
                if (FClosing)
                    return;
                const QString command = TPackageInstall::ManualCommand(file);
                QString message;
                switch (result) {
                case TPackageInstall::TResult::Unavailable:
                    message = tr("Päivitystä ei voi asentaa automaattisesti, koska järjestelmän "
                                 "pakettienhallinta (PackageKit) ei ole käytettävissä. Asenna päivitys "
                                 "päätteessä komennolla:\n\n%1")
                                  .arg(command);
                    break;
                case TPackageInstall::TResult::Cancelled:
                    message = tr("Päivityksen asennus peruttiin. Ohjelmaa ei päivitetty. Päivityksen voi "
                                 "asentaa myös päätteessä komennolla:\n\n%1")
                                  .arg(command);
                    break;
                default:
                    message = tr("Päivityksen asennus epäonnistui: %1\nOhjelmaa ei päivitetty. Päivityksen "
                                 "voi asentaa myös päätteessä komennolla:\n\n%2")
                                  .arg(detail, command);
                    break;
                }
                Guarded([this, message] {
                    TMessageUtils::ShowMessage(this, message, ProgramTitle(), TMessageUtils::MB_ICONERROR);
                });
            });
    install->Start(FN);
}
#else
void TMainForm::Install()
{
    QPointer<TMainForm> self(this);
    TMessageUtils::ShowTimedMessage(this, tr("Päivitys ladattu. Ohjelma suljetaan."), ProgramTitle(),
                                    10000);
    if (!self)
        return;
    // The download is the user's own and verified; it only has to be runnable.
    QFile::setPermissions(FN, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    QProcess installer;
    installer.setProgram(FN);
    installer.setArguments(kInstallerArguments);
    installer.setWorkingDirectory(QFileInfo(FN).absolutePath());
    if (installer.startDetached()) {
        Trace(QStringLiteral("Update: installer started"));
        return;
    }
    // Said, because the user has just been told that the program closes for the update.
    Trace(QStringLiteral("Update: installer not started: ") + installer.errorString());
    TMessageUtils::ShowMessage(this,
                               tr("Päivityksen asennusohjelmaa ei voitu käynnistää. Ohjelmaa ei "
                                  "päivitetty."),
                               ProgramTitle(), TMessageUtils::MB_ICONERROR);
}
#endif
