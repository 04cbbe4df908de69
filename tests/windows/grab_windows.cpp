// Pictures of the toolkit's windows for looking at them, not a test: run it offscreen with
// QT_SCALE_FACTOR=1 and 1.5 and look at the PNG files it writes into the folder it is given.
//
//     QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1.5 build/bin/grab_windows /tmp/grabs

#include "app/DownloadForm.h"
#include "app/LoginView.h"
#include "app/SplashScreenDlg.h"
#include "app/Themes.h"
#include "app/Worker.h"
#include "platform/Clock.h"
#include "windows/About.h"
#include "windows/ChangePasswordDlg.h"
#include "windows/DateTimePickerEx.h"
#include "windows/ReportDlg.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QSemaphore>

#include <memory>

namespace {

QString gFolder;
QString gSuffix;

void Save(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QString file = QDir(gFolder).filePath(name + gSuffix + QStringLiteral(".png"));
    if (!widget->grab().save(file))
        qWarning("cannot save %s", qPrintable(file));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tikla Etäleimaus"));
    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme));
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(gFolder);
    gSuffix = QStringLiteral("-%1dpi").arg(qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble()));
    TClock::setSource([] { return QDateTime(QDate(2025, 3, 18), QTime(10, 30)); });

    {
        auto gate = std::make_shared<QSemaphore>();
        TSplashScreenDlg *splash =
            TSplashScreenDlg::CreateAndRun(nullptr, [gate](IWaitForm *) { gate->acquire(); }, QString(), {}, {});
        splash->ProgressBar()->setValue(35);
        Save(splash, QStringLiteral("splash"));
        gate->release();
        splash->Show();
    }
    {
        TDownloadForm form;
        form.SetProgress(0, 0, 4096, QStringLiteral("Raporttia ladataan..."));
        form.UpdateProgress(2048, QStringLiteral("Ladattu 50,0"));
        Save(&form, QStringLiteral("download"));
    }
    for (bool canChange : {false, true}) {
        TLoginView view;
        view.SetUsername(QStringLiteral("anna.virtanen@yritys.example"));
        view.SetPassword(QStringLiteral("salasana"));
        view.SetHost(QStringLiteral("tikla.yritys.example"));
        view.SetPort(QStringLiteral("3678"));
        view.SetCanChange(canChange);
        Save(&view, canChange ? QStringLiteral("login-server") : QStringLiteral("login"));
    }
    {
        TReportDlg dialog;
        Save(&dialog, QStringLiteral("report"));
        auto *month = dialog.findChild<TDateTimePickerEx *>(QStringLiteral("DateTimePickerEx1"));
        month->setDate(QDate(2025, 1, 15));
        month->DropDown();
        Save(month->Popup(), QStringLiteral("monthpicker"));
        month->Popup()->close();
    }
    {
        TAbout about;
        Save(&about, QStringLiteral("about"));
    }
    {
        TChangePasswordDlg dialog;
        dialog.SetOldPassword(QStringLiteral("vanha"));
        dialog.SetNewPassword(QStringLiteral("uusi"));
        dialog.findChild<QLineEdit *>(QStringLiteral("Edit4"))->setText(QStringLiteral("uus"));
        Save(&dialog, QStringLiteral("changepassword"));
    }
    while (TWorker::Running() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
