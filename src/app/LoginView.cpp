/*
 * Builds and runs the modal login window that collects server, port, user, password and the
 * remember-login choice and hands them to the session's DBModule. Login is the entry point. It
 * makes a view owned by the main form, closes any open session and fills the fields from the
 * module. It then connects silently through TryAutoLogin or shows the window until DoLogin
 * succeeds or the user cancels. Both connection paths run module->Login in a splash-screen worker
 * and read its result from a shared atomic flag, and TranslateException turns network and remote
 * errors into the messages shown.
 */
#include "app/LoginView.h"

#include "toolkit/BaseForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/TextPrompt.h"
#include "toolkit/Shell.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Themes.h"
#include "toolkit/WaitCursor.h"
#include "platform/Exception.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/ProxyErrors.h"
#include "session/SessionExceptions.h"
#include "wire/WireErrors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace {

// Set by each constructor and cleared only by the destructor of the view it still points at, so
// destroying an older view never clears a newer one.
TLoginView *gCurrent = nullptr;

// The designed client area at 96 dpi, and the height of the server row.
constexpr int kDesignedWidth = 450;
constexpr int kDesignedHeight = 274;
// With the server row hidden the designed height is 274 - 56 = 218.
constexpr int kServerRowHeight = 56;

// Doubles each inner single quote and wraps the text in quotes: it's becomes 'it''s'.
QString Quoted(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The module reports errors its own way when it exists; without it a plain warning box shows the
// exception's text.
void ShowError(std::exception_ptr E)
{
    if (TDBModule *module = DBModule())
        module->HandleException(E);
    else
        TMessageUtils::ShowMessage(ExceptionMessage(E), QApplication::applicationDisplayName(),
                                   TMessageUtils::MB_ICONWARNING);
}

// The style the settings file names, as every window made at run time applies it.
void ApplyStyleOfSettings()
{
    // The settings file is read afresh on each call, and a missing Style key means the default
    // theme.
    TIniFile ini(TDBModule::SettingsFileName());
    ini.Load();
    const QString style = ini.ReadString(QStringLiteral("Application"), QStringLiteral("Style"),
                                         QString::fromLatin1(TThemes::DefaultTheme));
    // A style with the same name, in any letter case, is left alone.
    if (QString::compare(style, TThemes::Current(), Qt::CaseInsensitive) == 0)
        return;
    // A style TrySetStyle rejects is reported in an error box, and the window is built anyway.
    if (!TThemes::TrySetStyle(style, false))
        TMessageUtils::ShowMessage(QCoreApplication::translate("TLoginView", "Tyyliä '%1' ei löydy.").arg(style),
                                   QApplication::applicationDisplayName(), TMessageUtils::MB_ICONERROR);
}

// The buddy makes the label's shortcut move focus to the field it names.
QLabel *FieldLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TLoginView::TLoginView(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    // Runs first, so the style named in the settings is set before any widget of the window
    // exists.
    ApplyStyleOfSettings();
    setObjectName(QStringLiteral("LoginView"));
    setWindowTitle(tr("Kirjautuminen VILO työajanseurantaan"));
    setModal(true);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Panel1"));
    frame->setFrameShape(QFrame::StyledPanel);

    // The server row: the host and the port in one field of the form.
    FPanel3 = new QFrame(frame);
    FPanel3->setObjectName(QStringLiteral("Panel3"));
    FServerEdt = new QComboBox(FPanel3);
    FServerEdt->setObjectName(QStringLiteral("ServerEdt"));
    FServerEdt->setEditable(true);
    // Typed hosts never enter the list; only AddServer adds entries, each carrying its port as
    // item data.
    FServerEdt->setInsertPolicy(QComboBox::NoInsert);
    FPortEdt = new QLineEdit(FPanel3);
    FPortEdt->setObjectName(QStringLiteral("PortEdt"));
    FPortEdt->setMaxLength(5);
    // Only digits, at most five, are accepted, and an empty port passes here; UpdateResetPw checks
    // it as a number.
    FPortEdt->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), FPortEdt));
    FPortEdt->setPlaceholderText(tr("Portti"));
    // Wide enough for six zeros plus 16 pixels, one digit more than the field can hold.
    FPortEdt->setFixedWidth(FPortEdt->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    auto *serverRow = new QHBoxLayout(FPanel3);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->addWidget(FServerEdt, 1);
    serverRow->addWidget(FieldLabel(tr("portti:"), FPortEdt, FPanel3));
    serverRow->addWidget(FPortEdt);

    // The user.
    FUsernameEdt = new QLineEdit(frame);
    FUsernameEdt->setObjectName(QStringLiteral("UsernameEdt"));
    FUsernameEdt->setPlaceholderText(tr("sähköpostiosoite"));
    FPasswordEdt = new QLineEdit(frame);
    FPasswordEdt->setObjectName(QStringLiteral("PasswordEdt"));
    FPasswordEdt->setEchoMode(QLineEdit::Password);
    FAutoLoginChb = new QCheckBox(tr("Muista kirjautuminen"), frame);
    FAutoLoginChb->setObjectName(QStringLiteral("AutoLoginChb"));
    FForm = new QFormLayout;
    FForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    FForm->setHorizontalSpacing(10);
    FForm->setVerticalSpacing(10);
    // The label points at the combo box, but the row's field is the whole server panel, which
    // SetCanChange hides or shows.
    FForm->addRow(FieldLabel(tr("VILO palvelin:"), FServerEdt, frame), FPanel3);
    // The edit part of the server field is what takes the typing.
    FServerEdt->lineEdit()->setAccessibleName(tr("VILO palvelin"));
    FForm->addRow(FieldLabel(tr("Käyttäjätunnus:"), FUsernameEdt, frame), FUsernameEdt);
    FForm->addRow(FieldLabel(tr("Salasana:"), FPasswordEdt, frame), FPasswordEdt);
    FForm->addRow(QString(), FAutoLoginChb);

    auto *panel2 = new QFrame(frame);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFrameShape(QFrame::HLine);
    panel2->setFrameShadow(QFrame::Sunken);

    FResetPwBtn = new QPushButton(tr("Uusi salasanasi"), frame);
    FResetPwBtn->setObjectName(QStringLiteral("ResetPwBtn"));
    FResetPwBtn->setAutoDefault(false);
    FLoginBtn = new QPushButton(tr("Yhdistä"), frame);
    FLoginBtn->setObjectName(QStringLiteral("LoginBtn"));
    // Only the connect button is default, so Enter in any field starts a login.
    FLoginBtn->setDefault(true);
    FPeruuta = new QPushButton(tr("Peruuta"), frame);
    FPeruuta->setObjectName(QStringLiteral("Peruuta"));
    FPeruuta->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FResetPwBtn);
    buttons->addStretch(1);
    buttons->addWidget(FLoginBtn);
    buttons->addWidget(FPeruuta);

    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(16, 14, 16, 12);
    inner->setSpacing(12);
    inner->addStretch(1);
    inner->addLayout(FForm);
    inner->addStretch(1);
    inner->addWidget(panel2);
    inner->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(frame);

    // The create handler starts with an empty server field.
    FServerEdt->clearEditText();
    FServerEdt->setCurrentIndex(-1);

    connect(FLoginBtn, &QPushButton::clicked, this, &TLoginView::LoginBtnClick);
    connect(FPeruuta, &QPushButton::clicked, this, &QDialog::reject);
    connect(FResetPwBtn, &QPushButton::clicked, this, &TLoginView::ResetPwBtnClick);
    // Picking a list entry fills and locks the port; typing a host unlocks it again.
    connect(FServerEdt, &QComboBox::activated, this, &TLoginView::ServerEdtSelect);
    connect(FServerEdt->lineEdit(), &QLineEdit::textEdited, this, &TLoginView::ServerEdtEdited);

    // Sizes the window once the layout exists; Login sets it again with the caller's choice.
    SetCanChange(true);
    gCurrent = this;
}

TLoginView::~TLoginView()
{
    if (gCurrent == this)
        gCurrent = nullptr;
}

TLoginView *TLoginView::Current()
{
    return gCurrent;
}

// Answers true only when a connection was made, either silently by the remembered login or by the
// window ending accepted; false without a module, on a stored port that is not a number, or on
// cancel.
bool TLoginView::Login(bool CanChange)
{
    TDBModule *module = DBModule();
    if (!module)
        return false;
    // Freed at the end, unless its owner took it along meanwhile.
    QPointer<TLoginView> view = new TLoginView(ApplicationMainForm());
    // Deletes the view on every return, the early ones included; if the owner already deleted it,
    // the QPointer is null and the delete does nothing.
    struct TFree
    {
        QPointer<TLoginView> &view;
        ~TFree() { delete view.data(); }
    } free{view};
    // A login always starts from a closed session; a failed disconnect is only traced and the
    // login goes on.
    if (module->Connected()) {
        try {
            module->Disconnect();
        } catch (...) {
            Trace(QStringLiteral("Disconnect before the login failed: ") + ExceptionMessage(std::current_exception()));
        }
    }
    // The fields start from the module's current settings, and SetCanChange then hides the server
    // row when the caller forbids changing it.
    view->SetAutoLogin(module->AutoLogin());
    view->SetHost(module->Host());
    view->SetPassword(module->Password());
    view->SetPort(module->Port());
    view->SetUsername(module->Username());
    view->SetCanChange(CanChange);
    try {
        // Throws EConvertError when the stored host is set but its port is not a number.
        view->UpdateResetPw();
    } catch (...) {
        // A port in the settings that is not a number: said once, and no window.
        ShowError(std::current_exception());
        return false;
    }

    // A silent connect that works skips the window; one that fails falls through to showing it.
    if (view->AutoLogin() && view->TryAutoLogin())
        return true;
    // Centred on the screen, whoever owns it.
    if (QScreen *where = view->screen())
        view->move(where->availableGeometry().center() - QPoint(view->width() / 2, view->height() / 2));
    return view->exec() == QDialog::Accepted;
}

// Answers the value the worker stored in connected, read after the splash screen's Show returns;
// if Login throws, the flag stays false.
bool TLoginView::TryAutoLogin()
{
    TDBModule *module = DBModule();
    if (!module)
        return false;
    // Shared with the worker, which may outlive this frame if the window's owner goes.
    auto connected = std::make_shared<std::atomic_bool>(false);
    TSplashScreenDlg::CreateAndRun(
        parentWidget(), [module, connected](IWaitForm *) { *connected = module->Login(); },
        tr("Yhdistetään..."), {},
        // A refused remembered login only brings the window up; no message.
        [](IWaitForm *, std::exception_ptr E) {
            Trace(QStringLiteral("Automatic login failed: ") + ExceptionMessage(E));
        })
        ->Show();
    return *connected;
}

// Failures from DoLogin are translated; those that call for it also drop the session, ignoring a
// failing disconnect, and a null translation (an abort) shows nothing.
void TLoginView::LoginBtnClick()
{
    // Lives to the end of the method, so the busy cursor stays up through the error box too.
    TWaitCursor cursor;
    try {
        DoLogin();
    } catch (...) {
        TDBModule *module = DBModule();
        bool disconnect = false;
        const std::exception_ptr shown =
            TranslateException(std::current_exception(), module ? module->Host() : QString(), &disconnect);
        if (disconnect && module) {
            try {
                module->Disconnect();
            } catch (...) {
            }
        }
        if (shown)
            ShowError(shown);
    }
}

void TLoginView::DoLogin()
{
    TDBModule *module = DBModule();
    if (!module) {
        // Without a module the button is turned off, so no further attempt can start.
        FLoginBtn->setEnabled(false);
        return;
    }
    module->SetHost(FServerEdt->currentText());
    module->SetPassword(FPasswordEdt->text());
    // In cloud mode the port field is ignored and an empty port is stored.
    module->SetPort(module->IsCloudMode() ? QString() : FPortEdt->text());
    module->SetUsername(FUsernameEdt->text());

    auto connected = std::make_shared<std::atomic_bool>(false);
    const bool remember = FAutoLoginChb->isChecked();
    // Owned by this window so that it stays in front of it.
    TSplashScreenDlg::CreateAndRun(
        this, [module, connected](IWaitForm *) { *connected = module->Login(); }, tr("Yhdistetään..."),
        [module, remember](IWaitForm *) {
            // The remembered-login choice is stored only once it has worked.
            if (module->Connected()) {
                module->SetAutoLogin(remember);
                module->SaveSettings();
            }
        },
        [module](IWaitForm *, std::exception_ptr E) { module->HandleException(E); })
        ->Show();
    const bool result = *connected;
    // The signal fires for both outcomes; on success the dialog closes as accepted, which ends
    // exec in Login with true.
    Q_EMIT LoginAttemptEnded(result);
    if (result)
        accept();
}

// Rethrows E to sort it by type and answers the exception to show, or null for an abort.
// Disconnect, when given, says whether to drop the session: true for the network and remote errors
// translated here, false for aborts and for unknown exceptions, which pass through unchanged.
std::exception_ptr TLoginView::TranslateException(std::exception_ptr E, const QString &Host, bool *Disconnect)
{
    bool disconnect = true;
    std::exception_ptr shown;
    try {
        std::rethrow_exception(E);
    } catch (const EAbort &) {
        disconnect = false;
    } catch (const EIdConnClosedGracefully &) {
        shown = std::make_exception_ptr(TException(tr("Palvelin katkaisi yhteyden.")));
    } catch (const EIdSocksServerTTLExpiredError &) {
        shown = std::make_exception_ptr(TException(tr("Ei yhteyttä palvelimeen %1.").arg(Quoted(Host))));
    } catch (const EIdSocketError &e) {
        QString text;
        // A LastError of -1 gives the plain message; any other code n is shown as (Virhe: n),
        // followed by SocketErrorText's line when it has one.
        if (e.LastError() == -1) {
            text = tr("Palvelimeen %1 ei saada yhteyttä.").arg(Quoted(Host));
        } else {
            text = tr("Palvelimeen %1 ei saada yhteyttä (Virhe: %2).").arg(Quoted(Host)).arg(e.LastError());
            // Codes of our own say on a line of their own what they mean.
            const QString meaning = SocketErrorText(e.LastError());
            if (!meaning.isEmpty())
                text += QLatin1Char('\n') + meaning;
        }
        shown = std::make_exception_ptr(TException(text));
    } catch (const TDBXError &e) {
        QString text;
        // Codes 0 and 12 both count as bad credentials, 5 keeps the server's own text, and a code
        // not listed is shown by number.
        switch (e.ErrorCode()) {
        case 0:
        case 12:
            text = tr("Käyttäjätunnus tai salasana ei kelpaa.");
            break;
        case 5:
            text = e.Message();
            break;
        case 21:
            text = tr("Yhteysvirhe.");
            break;
        case 113:
            text = tr("Ei käyttöoikeutta.");
            break;
        default:
            text = tr("Etävirhe (Koodi: %1).").arg(e.ErrorCode());
            break;
        }
        shown = std::make_exception_ptr(TException(text));
    } catch (...) {
        disconnect = false;
        shown = E;
    }
    if (Disconnect)
        *Disconnect = disconnect;
    return shown;
}

void TLoginView::ResetPwBtnClick()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    QString email = module->Username();
    // With an automatic server the reset happens on the cloud host's web page, not through the
    // prompt.
    if (module->AutoServer()) {
        TShell::Open(QUrl(QStringLiteral("https://") + module->Deployment().CloudHost() + QStringLiteral("/vilo/pwnew.php")));
        return;
    }
    // The prompt starts from the module's stored user; cancelling it ends quietly.
    const std::optional<QString> answer = TTextPrompt::Ask(this, QStringLiteral("EmailDlg"),
                                                           tr("Anna sähköpostiosoitteesi"), tr("Sähköposti"), email);
    if (!answer)
        return;
    email = *answer;
    bool sent = false;
    try {
        TWaitCursor cursor;
        // True means a new password was sent; false gets the address-not-found message below.
        sent = module->ResetPassword(email);
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    if (sent)
        TMessageUtils::ShowMessage(tr("Uusi salasana lähetetty osoitteeseen %1.").arg(Quoted(email)));
    else
        TMessageUtils::ShowMessage(tr("Salasanan lähetys ei onnistunut. Sähköpostiosoitetta ei löytynyt"));
}

void TLoginView::ServerEdtSelect(int index)
{
    // A negative index means no entry; otherwise the entry's stored port is shown and locked so it
    // stays with the chosen server.
    if (index < 0)
        return;
    FPortEdt->setText(FServerEdt->itemData(index).toString());
    FPortEdt->setReadOnly(true);
}

void TLoginView::ServerEdtEdited(const QString &text)
{
    // A typed host is not an entry of the list: its port is the user's to give.
    if (FServerEdt->currentIndex() >= 0) {
        // Dropping the index also clears the edit text, so the typed text is put back.
        FServerEdt->setCurrentIndex(-1);
        FServerEdt->setEditText(text);
    }
    FPortEdt->setReadOnly(false);
}

// Turns the reset button on for an automatic server, or when a host is set and its port is
// positive; an empty host turns it off. With a host set, port 0 turns it off and an empty port
// throws.
void TLoginView::UpdateResetPw()
{
    TDBModule *module = DBModule();
    bool enabled = false;
    if (module && module->AutoServer()) {
        enabled = true;
    } else if (!Host().isEmpty()) {
        bool ok = false;
        const int port = Port().toInt(&ok);
        if (!ok)
            throw EConvertError(tr("'%1' ei ole kelvollinen kokonaisluku.").arg(Port()));
        enabled = port > 0;
    }
    FResetPwBtn->setEnabled(enabled);
}

void TLoginView::SetCanChange(bool CanChange)
{
    FCanChange = CanChange;
    FForm->setRowVisible(FPanel3, CanChange);
    FPanel3->setEnabled(CanChange);
    // Without the server row the window is that much lower.
    const QSize designed(kDesignedWidth, CanChange ? kDesignedHeight : kDesignedHeight - kServerRowHeight);
    // Size limits are lifted first so the layout is measured with the row's new visibility; the
    // fixed size is then the larger of the designed size and the layout minimum in each direction.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    setFixedSize(designed.expandedTo(layout()->totalMinimumSize()));
}

// Adds an entry with its port as text, then restores the shown text, so adding never changes the
// host on screen.
void TLoginView::AddServer(const QString &AHost, int APort)
{
    const QString text = FServerEdt->currentText();
    FServerEdt->addItem(AHost, QString::number(APort));
    FServerEdt->setCurrentIndex(-1);
    FServerEdt->setEditText(text);
}

QString TLoginView::Host() const
{
    return FServerEdt->currentText();
}

void TLoginView::SetHost(const QString &value)
{
    // Clears the list choice so the value reads as typed text even when it matches an entry.
    FServerEdt->setCurrentIndex(-1);
    FServerEdt->setEditText(value);
}

QString TLoginView::Port() const
{
    return FPortEdt->text();
}

void TLoginView::SetPort(const QString &value)
{
    FPortEdt->setText(value);
}

QString TLoginView::Username() const
{
    return FUsernameEdt->text();
}

void TLoginView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The typing starts in the first field still to be filled: with a remembered user that is
    // the password.
    QList<QWidget *> fields;
    if (FCanChange)
        fields << FServerEdt << FPortEdt;
    fields << FUsernameEdt << FPasswordEdt;
    for (QWidget *field : fields) {
        // The server field is read through the combo box, every other field as a line edit.
        const QString text = field == FServerEdt ? FServerEdt->currentText() : static_cast<QLineEdit *>(field)->text();
        if (text.trimmed().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // With every field filled, the password still takes the focus.
    FPasswordEdt->setFocus(Qt::OtherFocusReason);
}

void TLoginView::SetUsername(const QString &value)
{
    FUsernameEdt->setText(value);
}

QString TLoginView::Password() const
{
    return FPasswordEdt->text();
}

void TLoginView::SetPassword(const QString &value)
{
    FPasswordEdt->setText(value);
}

bool TLoginView::AutoLogin() const
{
    return FAutoLoginChb->isChecked();
}

void TLoginView::SetAutoLogin(bool value)
{
    FAutoLoginChb->setChecked(value);
}
