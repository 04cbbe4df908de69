// Where everything that goes wrong is told to the user, where the server's notifications are
// acted on, and where the system's requests reach the program: the exception handler, the
// notifications, input that postpones the idle refresh, modal windows, restoring, display
// changes and the restart registration for installers.

#include "app/MainForm.h"

#include "app/MainFormHelpers.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/ScreenFit.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kLoginAgainMs = 100;
constexpr int kNoticeMs = 10000;
constexpr int kHostNotFound = 11004;

// Translated where it is used: the language may change after start.
const char *const kNoViloServer = QT_TRANSLATE_NOOP("TMainForm", "Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.");

QString Quoted(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

// ---- the exception handler -----------------------------------------------------------------

TMainForm::TErrorReport TMainForm::MapException(std::exception_ptr E, const QString &Host, bool HasModule)
{
    TErrorReport report;
    if (!E) {
        report.Silent = true;
        return report;
    }
    enum class TKind { Other, Abort, ClosedGracefully, Socket, Remote, Proxy, Connection, Validate };
    TKind kind = TKind::Other;
    int code = 0;
    try {
        std::rethrow_exception(E);
    } catch (const EAbort &) {
        kind = TKind::Abort;
    } catch (const EIdConnClosedGracefully &) {
        kind = TKind::ClosedGracefully;
    } catch (const EIdSocketError &e) {
        kind = TKind::Socket;
        code = e.LastError();
    } catch (const TDBXError &e) {
        kind = TKind::Remote;
        code = e.ErrorCode();
    } catch (const EViloProxyError &) {
        kind = TKind::Proxy;
    } catch (const EViloConnection &) {
        kind = TKind::Connection;
    } catch (const EValidateError &) {
        kind = TKind::Validate;
    } catch (...) {
    }
    if (kind == TKind::Abort) {
        report.Silent = true;
        return report;
    }

    const QString host = Quoted(Host);
    QString text = ExceptionMessage(E);
    // Each step may replace the text; the later steps test the replaced one.
    if (kind == TKind::ClosedGracefully) {
        report.DisconnectIfConnected = true;
        text = tr(kNoViloServer);
    }
    if (kind == TKind::Socket && HasModule) {
        report.Disconnect = true;
        text = tr("Ei yhteyttä palvelimeen %1 (verkkovirhe: %2).").arg(host).arg(code);
        // What the number means, where the user cannot be expected to know it.
        const QString meaning =
            code == kHostNotFound ? tr("Palvelinta ei löytynyt.") : SocketErrorText(code);
        if (!meaning.isEmpty())
            text += QLatin1Char('\n') + meaning;
        text = text.trimmed();
    }
    if (text.startsWith(QLatin1String("Socket Error")) && HasModule) {
        report.Disconnect = true;
        text = tr("Ei yhteyttä palvelimeen %1.").arg(host);
    }
    if (text.startsWith(QLatin1String("Remote error")) && text.contains(QLatin1String("is not authorized")))
        text = tr("Ei käyttöoikeutta.");
    if (kind == TKind::Remote && HasModule) {
        switch (code) {
        case 0:
        case 12:
            report.DisconnectIfConnected = true;
            report.RefusedLogin = true;
            text = tr("Käyttäjätunnus tai salasana ei kelpaa.");
            break;
        case 5:
            break;
        case 21:
            report.DisconnectIfConnected = true;
            text = tr("Yhteysvirhe.");
            break;
        case 113:
            report.DisconnectIfConnected = true;
            text = tr("Ei käyttöoikeutta.");
            break;
        default:
            text = tr("Ei yhteyttä palvelimeen %1 (etävirhe: %2).").arg(host).arg(code);
            break;
        }
    }
    if (kind == TKind::Proxy && HasModule) {
        report.Disconnect = true;
        text = tr("Ei yhteyttä välityspalvelimeen.");
    }
    if (kind == TKind::Connection && HasModule) {
        report.Disconnect = true;
        text = tr(kNoViloServer);
    }
    if (text.compare(QLatin1String("Connection Closed Gracefully"), Qt::CaseInsensitive) == 0)
        text = tr(kNoViloServer);
    report.ErrorIcon = kind == TKind::Validate;
    report.Text = text;
    return report;
}

void TMainForm::HandleException(std::exception_ptr E)
{
    if (!E || FClosing)
        return;
    TDBModule *module = DBModule();
    const TErrorReport report = MapException(E, module ? module->Host() : QString(), module != nullptr);
    if (report.Silent)
        return;
    bool loginAgain = false;
    if (module) {
        // A login running on the worker owns the session; its own end decides the state.
        if (!FLoginRunning) {
            try {
                if (report.Disconnect || (report.DisconnectIfConnected && module->Connected()))
                    module->Disconnect();
            } catch (...) {
                // The handler never raises: a session that cannot even be closed is left as it is.
            }
        }
        if (report.RefusedLogin) {
            loginAgain = module->AutoLogin();
            module->SetAutoLogin(false);
        }
    }
    Trace(QStringLiteral("Error: ") + report.Text);
    ++FErrorsShown;
    TMessageUtils::ShowMessage(report.Text, ProgramTitle(),
                               report.ErrorIcon ? TMessageUtils::MB_ICONERROR : TMessageUtils::MB_ICONWARNING);
    // The stored login was refused: the login window comes next, through the connect timer.
    if (loginAgain && !FClosing && !QCoreApplication::closingDown()) {
        ConnectTimer->setInterval(kLoginAgainMs);
        ConnectTimer->start();
    }
}

void TMainForm::TellIfNotStored(int ErrorsShownBefore)
{
    TDBModule *module = DBModule();
    if (FClosing || !module || module->Connected() || FErrorsShown != ErrorsShownBefore)
        return;
    ++FErrorsShown;
    TMessageUtils::ShowMessage(tr(kNoViloServer), ProgramTitle(), TMessageUtils::MB_ICONWARNING);
}

// ---- server notifications --------------------------------------------------------------------

QMap<QString, QString> TMainForm::ParseNotification(const QString &Data)
{
    QString text = Data;
    // The notification comes as a quoted JSON text: its escapes (line breaks, quotes inside
    // values) are read before the quotes go.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + Data.toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1 && document.array().at(0).isString())
        text = document.array().at(0).toString();
    text.remove(QLatin1Char('"'));

    QMap<QString, QString> values;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).toLower();
        if (!values.contains(name))
            values.insert(name, line.mid(equals + 1));
    }
    return values;
}

TMainForm::TNotification TMainForm::ClassifyNotification(const QString &Data, const QString &SessionName, int Hnro)
{
    const QMap<QString, QString> values = ParseNotification(Data);
    // A session that has no name yet is named by no notification.
    const QString session = values.value(QStringLiteral("session"));
    if (!session.isEmpty() && session == SessionName)
        return TNotification::SessionTaken;
    if (values.value(QStringLiteral("viloserviceshutdown")) == QLatin1String("1"))
        return TNotification::ServiceShutdown;
    if (values.value(QStringLiteral("hnro")) == QString::number(Hnro))
        return TNotification::PersonChanged;
    return TNotification::None;
}

void TMainForm::HandleCallback(const QString &Data)
{
    TDBModule *module = DBModule();
    if (FClosing || !module)
        return;
    Trace(QStringLiteral("Notification: ") + Data);
    switch (ClassifyNotification(Data, module->SessionName(), module->Hnro())) {
    case TNotification::SessionTaken:
        try {
            module->Disconnect();
        } catch (...) {
        }
        TMessageUtils::ShowTimedMessage(this, tr("Käyttäjä käynnisti toisen istunnon. Ohjelma suljetaan."),
                                        ProgramTitle(), kNoticeMs);
        close();
        break;
    case TNotification::ServiceShutdown:
        try {
            module->ServerDisconnected();
        } catch (...) {
        }
        TMessageUtils::ShowTimedMessage(this, tr("VILO Työajanseuranta -palvelu on pysäytetty."),
                                        ProgramTitle(), kNoticeMs);
        close();
        break;
    case TNotification::PersonChanged:
        // Another device stamped or allocated for this person.
        Guarded([this] {
            RefreshStatus();
            RefreshProject();
        });
        Q_EMIT Refreshed();
        break;
    case TNotification::None:
        break;
    }
}

// ---- application events ----------------------------------------------------------------------

bool TMainForm::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // Panel 0 shows the long part of the hint of the control under the mouse.
        FStatusText->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    if (event->type() == QEvent::WinIdChange && windowHandle()) {
        connect(windowHandle(), &QWindow::screenChanged, this, &TMainForm::ScreenDpiChanged, Qt::UniqueConnection);
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Input postpones the idle refresh; the idle rules start the timer again.
        if (idler)
            idler->stop();
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (idler && (mouse->button() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
            idler->stop();
        break;
    }
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window != this && window->isWindow() && window->isModal()) {
                if (event->type() == QEvent::Show)
                    ModalWindowShown(window);
                else
                    ModalWindowHidden(window);
            }
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ModalWindowShown(QWidget *)
{
    // The first dialog of a run (normally the connecting or the login window) is shown
    // without the main window behind it.
    if (!TStartupOptions::FirstModal())
        return;
    TStartupOptions::ClearFirstModal();
    hide();
}

void TMainForm::ModalWindowHidden(QWidget *)
{
    if (FClosing)
        return;
    show();
    raise();
    activateWindow();
}

void TMainForm::RestoreFromRestart()
{
    Trace(QStringLiteral("MESSAGE WM_TIKLA_RESTART RECEIVED"));
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    // The windows this one owns come back with it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window == this || window->parentWidget() != this || !window->isVisible())
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
    }
}

void TMainForm::ScreenDpiChanged()
{
    // Errors here are the platform's and are not the user's business.
    try {
        const QScreen *s = screen();
        FScaleF = s ? s->logicalDotsPerInch() / MainFormHelpers::DesignDpi : 1.0;
        FDesignSize = QSize(qRound(MainFormHelpers::DesignWidth * FScaleF),
                            qRound(MainFormHelpers::DesignHeight * FScaleF));
        FitToolBar();
        UpdateFixedSize();
        TScreenFit::Fit(this);
    } catch (...) {
    }
}

// ---- ending the session for an installer -----------------------------------------------------

void TMainForm::EndSessionQuery(bool CloseApplication)
{
    FRestart = CloseApplication;
    if (FRestart)
        Trace(QStringLiteral("Restart registered."));
}

void TMainForm::EndSession(bool CloseApplication)
{
    FRestart = CloseApplication;
    if (CloseApplication)
        close();
}

void TMainForm::CommitDataRequest(QSessionManager &Manager)
{
    // The session manager ends the program (an installer closing it, or the end of the
    // user's session): the program asks to be started again with an empty command line.
    EndSessionQuery(true);
    Manager.setRestartCommand({QCoreApplication::applicationFilePath()});
    Manager.setRestartHint(QSessionManager::RestartIfRunning);
}

void TMainForm::SaveStateRequest(QSessionManager &Manager)
{
    // Ended in any other way, the registration is withdrawn.
    if (!FRestart) {
        Manager.setRestartHint(QSessionManager::RestartNever);
        Trace(QStringLiteral("Restart unregistered."));
    }
}
