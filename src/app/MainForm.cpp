#include "app/MainForm.h"

#include "app/Themes.h"
#include "platform/Clock.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kStyle = QStringLiteral("Style");

QString Quoted(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A login failure as the user should read it. The full mapping of every error belongs to
// the window's error handling; these are the failures an automatic login meets.
QString ErrorText(std::exception_ptr E, const QString &host)
{
    try {
        std::rethrow_exception(E);
    } catch (const EIdConnClosedGracefully &) {
        return QStringLiteral("Palvelin katkaisi yhteyden.");
    } catch (const EIdSocketError &e) {
        if (e.LastError() == -1)
            return QStringLiteral("Palvelimeen %1 ei saada yhteyttä.").arg(Quoted(host));
        QString text = QStringLiteral("Palvelimeen %1 ei saada yhteyttä (Virhe: %2).").arg(Quoted(host)).arg(e.LastError());
        // Codes without a Winsock number say on a line of their own what they mean.
        const QString meaning = SocketErrorText(e.LastError());
        if (!meaning.isEmpty())
            text += QLatin1Char('\n') + meaning;
        return text;
    } catch (const TDBXError &e) {
        switch (e.ErrorCode()) {
        case 0:
        case 12:
            return QStringLiteral("Käyttäjätunnus tai salasana ei kelpaa.");
        case 5:
            return e.Message();
        case 21:
            return QStringLiteral("Yhteysvirhe.");
        case 113:
            return QStringLiteral("Ei käyttöoikeutta.");
        default:
            return QStringLiteral("Etävirhe (Koodi: %1).").arg(e.ErrorCode());
        }
    } catch (const TException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Tuntematon virhe.");
    }
}

QLabel *NewValueLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    ApplySettingsStyle();

    Trace(QStringLiteral("TMainForm.FormCreate Begins"));
    setWindowTitle(ProgramTitle());

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel1"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *info = new QGroupBox(QStringLiteral("TIEDOT"), central);
    info->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(info);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    FNameLbl = NewValueLabel(QStringLiteral("NameLabel"), info);
    QFont nameFont = FNameLbl->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    FNameLbl->setFont(nameFont);
    FHnroLbl = NewValueLabel(QStringLiteral("HnroLabel"), info);
    FServerLbl = NewValueLabel(QStringLiteral("ServerLabel"), info);
    FSessionLbl = NewValueLabel(QStringLiteral("SessionLabel"), info);
    form->addRow(QStringLiteral("Nimi:"), FNameLbl);
    form->addRow(QStringLiteral("Henkilönumero:"), FHnroLbl);
    form->addRow(QStringLiteral("Palvelin:"), FServerLbl);
    form->addRow(QStringLiteral("Istunto:"), FSessionLbl);
    layout->addWidget(info);
    layout->addStretch(1);
    setCentralWidget(central);

    // Panel 0: hints and status texts; panel 1: the connection; panel 2: the clock.
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    FStatusText = new QLabel(statusBar());
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FConnectionLbl = new QLabel(statusBar());
    FConnectionLbl->setObjectName(QStringLiteral("ConnectionLabel"));
    FConnectionLbl->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    FClockLbl = new QLabel(statusBar());
    FClockLbl->setObjectName(QStringLiteral("ClockLabel"));
    for (QLabel *panel : {FStatusText, FConnectionLbl, FClockLbl})
        panel->setContentsMargins(6, 2, 6, 2);
    statusBar()->addWidget(FStatusText, 1);
    statusBar()->addPermanentWidget(FConnectionLbl);
    statusBar()->addPermanentWidget(FClockLbl);

    FConnectTimer = new QTimer(this);
    FConnectTimer->setObjectName(QStringLiteral("ConnectTimer"));
    FConnectTimer->setInterval(10);
    connect(FConnectTimer, &QTimer::timeout, this, &TMainForm::ConnectTimerTimer);
    FClockTimer = new QTimer(this);
    FClockTimer->setObjectName(QStringLiteral("ClockTimer"));
    FClockTimer->setInterval(300);
    FClockTimer->setSingleShot(true);
    connect(FClockTimer, &QTimer::timeout, this, &TMainForm::ClockTimerTimer);
    connect(&FLoginWatcher, &QFutureWatcherBase::finished, this, &TMainForm::LoginFinished);

    AttachSession();
    RefreshView();
    resize(sizeHint().expandedTo(QSize(640, 360)));
    FConnectTimer->start();
    Trace(QStringLiteral("TMainForm.FormCreate Ends"));
}

TMainForm::~TMainForm()
{
    // While a login runs the session belongs to it: the handlers stay (they check that the
    // window still exists) and the session is left to its owner.
    if (!FLoginRunning)
        FormClose();
}

QString TMainForm::ProgramTitle()
{
    return QStringLiteral("Tikla Etäleimaus");
}

void TMainForm::ApplySettingsStyle()
{
    const QString fileName = TDBModule::SettingsFileName();
    TIniFile ini(fileName);
    QString error;
    // A file that cannot be read gives the default style, like a missing one.
    const bool loaded = ini.Load(&error);
    const QString style = ini.ReadString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme));
    if (TThemes::TrySetStyle(style, false))
        return;

    Trace(QStringLiteral("Style '%1' not available, writing the default").arg(style));
    // Never write a file that was not read: it would replace the user's settings.
    if (!loaded)
        throw EInOutError(QStringLiteral("Asetustiedostoa %1 ei voi lukea: %2").arg(fileName, error));
    ini.WriteString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme));
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!ini.Save(&error))
        throw EInOutError(QStringLiteral("Asetustiedostoon %1 ei voi kirjoittaa: %2").arg(fileName, error));
    TThemes::TrySetStyle(ini.ReadString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme)), true);
}

void TMainForm::RestoreFromRestart()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TMainForm::AttachSession()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    // The module runs its events on the main thread; the guard covers a window destroyed
    // while a login it started still runs.
    QPointer<TMainForm> self(this);
    module->AfterConnect = [self](QObject *) {
        if (self)
            self->RefreshView();
    };
    module->AfterDisconnect = module->AfterConnect;
    module->BeforeConnect = [](QObject *) {};
    module->OnException = [self](QObject *, std::exception_ptr E) {
        if (self)
            self->HandleException(E);
    };
}

void TMainForm::RefreshView()
{
    TDBModule *module = DBModule();
    const bool connected = module && !FLoginRunning && module->Connected();
    if (module && !FLoginRunning) {
        const QString server = module->IsCloudMode() ? module->Deployment().CloudHost() : module->Host();
        FServerLbl->setText(server.isEmpty() ? QString() : server + QLatin1Char(':') + module->Port());
    }
    if (connected) {
        FNameLbl->setText(module->FullName());
        FHnroLbl->setText(module->Hnro() > 0 ? QString::number(module->Hnro()) : QString());
        FSessionLbl->setText(module->SessionName());
    } else if (!FLoginRunning) {
        FNameLbl->clear();
        FHnroLbl->clear();
        FSessionLbl->clear();
    }
    ClockTimerTimer();
}

QString TMainForm::ConnectionText() const
{
    TDBModule *module = DBModule();
    if (!module)
        return QString();
    // The login's thread owns the connection until it ends: ask nothing of it meanwhile.
    if (FLoginRunning || module->ConnectionStatus() == csConnecting)
        return QStringLiteral("Yhdistetään...");
    if (module->Connected()) {
        const QString server = module->IsCloudMode() ? module->Deployment().CloudHost() : module->Host();
        return QStringLiteral("Yhdistetty ") + server;
    }
    if (module->IsNetworkConnected())
        return QStringLiteral("Ei yhteyttä");
    return QStringLiteral("Ei verkkoyhteyttä");
}

void TMainForm::ClockTimerTimer()
{
    FClockTimer->stop();
    FConnectionLbl->setText(ConnectionText());
    const QDateTime now = TClock::now();
    const QString sep = TFormatSettings::TimeSeparator();
    FClockLbl->setText(now.toString(QStringLiteral("HH") + sep + QStringLiteral("mm") + sep + QStringLiteral("ss")) +
                       QLatin1Char(' ') + QLocale().toString(now.date(), QLocale::ShortFormat));
    if (!FClosing)
        FClockTimer->start();
}

void TMainForm::ConnectTimerTimer()
{
    FConnectTimer->stop();
    FConnectTimer->setInterval(30000);
    TDBModule *module = DBModule();
    if (FClosing || FLoginRunning || !module || !module->IsNetworkConnected() || module->Connected()) {
        Q_EMIT ConnectAttemptFinished();
        return;
    }
    if (module->AutoLogin()) {
        StartLogin();
        return;
    }
    // Without a remembered login the user signs in himself.
    FStatusText->setText(QStringLiteral("Automaattinen kirjautuminen ei ole käytössä."));
    Q_EMIT ConnectAttemptFinished();
}

void TMainForm::StartLogin()
{
    TDBModule *module = DBModule();
    FLoginRunning = true;
    FStatusText->clear();
    ClockTimerTimer();
    // On a worker so that the window keeps painting; the module hands its events to this
    // thread. The module outlives the window.
    FLoginWatcher.setFuture(QtConcurrent::run([module] {
        TLoginResult result;
        try {
            result.Connected = module->Login();
        } catch (...) {
            result.Error = std::current_exception();
        }
        return result;
    }));
}

void TMainForm::LoginFinished()
{
    FLoginRunning = false;
    const TLoginResult result = FLoginWatcher.result();
    if (FCloseRequested) {
        close();
        return;
    }
    if (result.Error && DBModule())
        DBModule()->HandleException(result.Error);
    RefreshView();
    Q_EMIT ConnectAttemptFinished();
}

void TMainForm::HandleException(std::exception_ptr E)
{
    if (!E || FClosing)
        return;
    const QString text = ErrorText(E, DBModule() ? DBModule()->Host() : QString());
    Trace(QStringLiteral("Error: ") + text);
    if (FErrorsInStatusBar) {
        FStatusText->setText(text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ErrorMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (FLoginRunning) {
        // The login holds the session; the window closes as soon as it has ended.
        FCloseRequested = true;
        FClosing = true;
        FConnectTimer->stop();
        hide();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    Q_EMIT Closed();
}

void TMainForm::FormClose()
{
    if (FClosed)
        return;
    FClosed = true;
    FClosing = true;
    Trace(QStringLiteral("Tikla: Closing application..."));
    FConnectTimer->stop();
    FClockTimer->stop();
    TDBModule *module = DBModule();
    if (!module)
        return;
    module->OnCallback = nullptr;
    module->AfterConnect = nullptr;
    module->AfterDisconnect = nullptr;
    module->BeforeConnect = nullptr;
    try {
        module->Disconnect();
    } catch (const std::exception &e) {
        Trace(QStringLiteral("Disconnect failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Trace(QStringLiteral("Disconnect failed"));
    }
    module->OnException = nullptr;
}
