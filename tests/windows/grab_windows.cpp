// Pictures of the toolkit's windows for looking at them, not a test: run it offscreen with
// QT_SCALE_FACTOR=1 and 1.5 and look at the PNG files it writes into the folder it is given.
//
//     QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1.5 build/bin/grab_windows /tmp/grabs

#include "SessionFixture.h"
#include "ServerDatabase.h"
#include "TimeStore.h"
#include "toolkit/DownloadForm.h"
#include "app/LoginView.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Themes.h"
#include "toolkit/Translations.h"
#include "toolkit/Worker.h"
#include "platform/Clock.h"
#include "data/ClientDataSet.h"
#include "windows/About.h"
#include "windows/AbsenceEdit.h"
#include "windows/AbsenceForm.h"
#include "windows/ChangePasswordDlg.h"
#include "windows/DateTimePickerEx.h"
#include "windows/ReportDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimeEdit>
#include <QProgressBar>
#include <QSemaphore>
#include <QSqlQuery>

#include <memory>

namespace {

// Writes PNG pictures of the toolkit's windows into a folder, each file named by the window and
// the scale. main fixes the language, theme and clock, then builds each window in its own block,
// fills it with sample values and passes it to Save, which shows and grabs it. GrabAbsences, run
// last, starts a server fixture, seeds its database with codes and absences, logs in and grabs the
// absence editor and the notice window. Save reads gFolder and gSuffix, which main sets before the
// first grab.
QString gFolder;
// Set in main before any Save, for example -144dpi at a scale of 1.5.
QString gSuffix;

// Showing and then handling pending events lays the widget out and paints it before grab; the file
// is the folder plus name, suffix and .png, such as splash-96dpi.png, and a failed save only
// warns.
void Save(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QString file = QDir(gFolder).filePath(name + gSuffix + QStringLiteral(".png"));
    if (!widget->grab().save(file))
        qWarning("cannot save %s", qPrintable(file));
}

// The absence windows over a real tikla-server with the demo's codes and a few absences.
void GrabAbsences()
{
    TSessionFixture::InitOnce();
    TSessionFixture f;
    if (!f.StartServer() || !f.WriteSettings())
        qFatal("no server");
    // The day comes from the clock fixed in main, so the offsets below fall on the same dates on
    // every run.
    const QDate today = TClock::today();
    {
        TServerDatabase db(f.Server().DbPath());
        QSqlQuery person = db.Exec(QStringLiteral("SELECT id FROM persons WHERE hnro = ?"), {TSessionFixture::UserHnro});
        if (!person.next())
            qFatal("no person");
        const int personId = person.value(0).toInt();
        // Both code lists are written straight into the server database; each bool becomes 0 or 1
        // for paluu.
        const QList<std::tuple<int, const char *, bool>> reasons = {
            {1, "Työ", false}, {2, "Koulutus", false}, {12, "Lääkäri", true}, {13, "Sairaus", false}};
        for (const auto &[koodi, nimi, paluu] : reasons)
            db.Exec(QStringLiteral("INSERT INTO reason_codes (koodi, nimi, ltapa, paluu) VALUES (?, ?, 1, ?)"),
                    {koodi, QString::fromUtf8(nimi), int(paluu)});
        const QList<std::tuple<int, const char *, bool>> doubles = {
            {20, "Etätyö", false}, {21, "Työmatka", true}, {22, "Lomapäivä", false}, {23, "Sairausloma", false}};
        for (const auto &[koodi, nimi, paluu] : doubles)
            db.Exec(QStringLiteral("INSERT INTO double_codes (koodi, nimi, ltapa, paluu) VALUES (?, ?, 3, ?)"),
                    {koodi, QString::fromUtf8(nimi), int(paluu)});
        // Each tuple is a code and its first and last day as offsets from today: {23, -1, 1} runs
        // from yesterday's start to tomorrow 23:59:59, so one absence is under way.
        const QList<std::tuple<int, int, int>> absences = {
            {23, -1, 1}, {21, 7, 9}, {22, 27, 38}, {12, 49, 49}, {2, 63, 64}};
        for (const auto &[code, from, to] : absences)
            db.Exec(QStringLiteral("INSERT INTO absences (person_id, syykoodi, alkaa, loppuu, created_utc)"
                                   " VALUES (?, ?, ?, ?, '2025-03-01 08:00:00')"),
                    {personId, code, TTimeStore::LocalText(today.addDays(from).startOfDay()),
                     TTimeStore::LocalText(QDateTime(today.addDays(to), QTime(23, 59, 59)))});
    }
    TDBModule &module = f.NewModule();
    if (!module.Login())
        qFatal("no login");
    {
        TAbsenceEdit edit;
        edit.SetHnro(TSessionFixture::UserHnro);
        edit.Poissaolot().SetRecNo(2);
        Save(&edit, QStringLiteral("absences"));
        // A new row with its end being picked.
        edit.findChild<QAction *>(QStringLiteral("AddAction"))->trigger();
        QTableView *grid = edit.Grid();
        const QModelIndex end = grid->model()->index(edit.Poissaolot().CurrentIndex(), 2);
        grid->setCurrentIndex(end);
        grid->edit(end);
        Save(&edit, QStringLiteral("absences-picker"));
        // Cancel drops the added row once it has been grabbed.
        edit.Poissaolot().Cancel();
    }
    {
        auto *form = new TAbsenceForm();
        form->show();
        // The controls are filled only after Running turns false.
        while (form->Running())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(1);
        form->findChild<QTimeEdit *>(QStringLiteral("TimePicker"))->setTime(QTime(13, 30));
        form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Asiakkaalla Tampereella"));
        form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))
            ->setPlainText(QStringLiteral("Olen tavoitettavissa puhelimella koko päivän."));
        Save(form, QStringLiteral("absence-notice"));
        form->close();
    }
    // Workers started by these windows are waited for here, before the fixture goes out of scope
    // at the end of the function.
    while (TWorker::Running() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tikla Etäleimaus"));
    TThemes::TrySetStyle(QString::fromLatin1(TThemes::DefaultTheme));
    // TIKLA_GRAB_LANGUAGE=en grabs the English windows.
    TTranslations::Install(qEnvironmentVariable("TIKLA_GRAB_LANGUAGE", QStringLiteral("fi")));
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(gFolder);
    gSuffix = QStringLiteral("-%1dpi").arg(qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble()));
    TClock::setSource([] { return QDateTime(QDate(2025, 3, 18), QTime(10, 30)); });

    {
        // The semaphore starts with no resources, so the callback's acquire waits until the
        // release below and the splash's task cannot end before its picture is taken; the shared
        // pointer keeps the semaphore alive while the callback holds its copy.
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
        // 2048 of 4096 is half, matching the 50,0 in the text.
        form.SetProgress(0, 0, 4096, QStringLiteral("Raporttia ladataan..."));
        form.UpdateProgress(2048, QStringLiteral("Ladattu 50,0"));
        Save(&form, QStringLiteral("download"));
    }
    // The login view is grabbed twice: as login without SetCanChange and as login-server with it.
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
        // The opened popup is saved as its own window and closed again before the dialog is
        // destroyed.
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
    GrabAbsences();
    // Events keep being handled until no worker remains, and only then does main return.
    while (TWorker::Running() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
