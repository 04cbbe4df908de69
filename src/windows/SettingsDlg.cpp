/*
 * A three-page settings dialog that snapshots what is in force (style, autostart, preferences, and
 * the session module's server, login and proxy values) in FormCreate, and lets UpdateControls
 * enable Apply whenever the widgets differ from that snapshot. ApplyBtnClick validates first, then
 * saves style, autostart and preferences, and then either stores the auto-login flag alone or
 * reconnects through ApplyConnection, which puts the old values back when the connection fails.
 * The server search and the connection test run on a worker through RunTask, with FRefreshing and
 * FTesting keeping them single. done undoes a previewed style and proxy on every close without OK.
 */
#include "windows/SettingsDlg.h"

#include "toolkit/Logo.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/TextPrompt.h"
#include "toolkit/Shell.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Themes.h"
#include "toolkit/WideComboBox.h"
#include "platform/Autostart.h"
#include "platform/Exception.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/SessionExceptions.h"
#include "session/VersionInfo.h"
#include "windows/ChangePasswordDlg.h"
#include "windows/ProxyDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The automatic entry is stored and compared by this Finnish name; kAutoPort is what the port edit
// shows while the automatic server is chosen.
const QString kAutomatic = QStringLiteral("Automaattinen");
const QString kAutoPort = QStringLiteral("Auto");

// The finder is set from the GUI thread and read by the worker in FindServers, so both go through
// this mutex.
QMutex gFinderLock;
TSettingsDlg::TServerFinder gFinder;

// The search the dialog runs on its worker: the test's, or the session module's.
void FindServers(TDBModule *module, TSettingsDlg::TServerList &Servers, quint32 ATimeout)
{
    // The finder is copied under the lock and called after it is released, so a slow search never
    // holds the lock. The order is the installed finder, then the module's search, then a single
    // automatic entry with port 0.
    TSettingsDlg::TServerFinder finder;
    {
        QMutexLocker lock(&gFinderLock);
        finder = gFinder;
    }
    if (finder) {
        finder(Servers, ATimeout);
        return;
    }
    if (module) {
        module->FindServers(Servers, ATimeout);
        return;
    }
    Servers.clear();
    Servers.append({kAutomatic, 0});
}

// The automatic choices (of the server list and of the styles) are stored and searched for by
// their Finnish name, and shown in the user's language.
QString AutomaticCaption(const QString &name)
{
    // Both the automatic server name and the automatic theme show as the translated caption; every
    // other name is shown unchanged.
    return name == kAutomatic || name == QLatin1String(TThemes::AutomaticTheme)
               ? QCoreApplication::translate("TSettingsDlg", "Automaattinen")
               : name;
}

// Port 0 marks the automatic entry in the server list.
QString ServerCaption(const QString &name, int port)
{
    return port == 0 ? AutomaticCaption(name) : name;
}

QLabel *Heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The buddy lets the label's mnemonic move the focus to its field.
QLabel *FieldLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// The same text serves as tooltip, status tip and accessible name.
void SetHint(QWidget *widget, const QString &hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
    widget->setAccessibleName(hint);
}

// Not auto-default, so Enter reaches OK, the only default button.
QPushButton *Button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// A port as the settings hold it: a whole number from 1 to 65535; 0 otherwise.
int PortNumber(const QString &text)
{
    // Surrounding blanks are trimmed: " 8080 " gives 8080, while "", "0" and "70000" all give 0.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

void ShowWarning(QWidget *owner, const QString &text)
{
    TMessageUtils::ShowMessage(owner, text, QApplication::applicationDisplayName(), TMessageUtils::MB_ICONWARNING);
}

} // namespace

// The widgets are built first, then FormCreate fills them from what is in force.
TSettingsDlg::TSettingsDlg(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("SettingsDlg"));
    setWindowTitle(tr("Asetukset"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    FormCreate();
}

TSettingsDlg::~TSettingsDlg()
{
    // Freed while shown, the base class hides the window, and the edit losing the focus would
    // call into this part of the object, already gone by then.
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children)
        child->disconnect(this);
    // Freed with its owner while a refresh ran: the hourglass must not stay.
    while (FBusyCursors > 0)
        SetBusyCursor(false);
}

// Runs modally with the main form as parent.
void TSettingsDlg::Open()
{
    auto *dialog = new TSettingsDlg(ApplicationMainForm());
    dialog->exec();
}

// Later refreshes use the given search; an empty function falls back to the module's search.
void TSettingsDlg::SetServerFinder(TServerFinder AFinder)
{
    QMutexLocker lock(&gFinderLock);
    gFinder = std::move(AFinder);
}

// The same text is the about page's link target and its tooltip, which LinkLabel1Click opens.
QString TSettingsDlg::WebAddress()
{
    return QStringLiteral("https://www.tikla.example/");
}

void TSettingsDlg::BuildControls()
{
    FPageControl1 = new QTabWidget(this);
    FPageControl1->setObjectName(QStringLiteral("PageControl1"));

    // ---- "Palvelin" ----
    auto *server = new QWidget(FPageControl1);
    server->setObjectName(QStringLiteral("TabSheet1"));
    FServerEdt = new QComboBox(server);
    FServerEdt->setObjectName(QStringLiteral("ServerEdt"));
    FServerEdt->setEditable(true);
    FServerEdt->setInsertPolicy(QComboBox::NoInsert);
    FServerEdt->lineEdit()->setPlaceholderText(tr("nimi tai IP-osoite"));
    SetHint(FServerEdt, tr("nimi tai IP-osoite"));
    // The edit part of the server field is what takes the typing.
    FServerEdt->lineEdit()->setAccessibleName(tr("VILO-palvelin"));
    FButton2 = Button(QStringLiteral("Button2"), tr("Päivitä"), server);
    FButton4 = Button(QStringLiteral("Button4"), tr("Yhteysasetukset"), server);
    // The validator admits up to five digits, so 99999 can be typed; CheckServerInput rejects
    // anything above 65535 through PortNumber.
    FPortEdt = new QLineEdit(QStringLiteral("0"), server);
    FPortEdt->setObjectName(QStringLiteral("PortEdt"));
    FPortEdt->setMaxLength(5);
    FPortEdt->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), FPortEdt));
    SetHint(FPortEdt, tr("Porttinro"));
    FPortEdt->setFixedWidth(FPortEdt->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    FTestBtn = Button(QStringLiteral("TestBtn"), tr("Testaa"), server);
    FUsername = new QLineEdit(server);
    FUsername->setObjectName(QStringLiteral("Username"));
    SetHint(FUsername, tr("Sähköpostiosoite"));
    FUsername->setPlaceholderText(tr("Sähköpostiosoite"));
    FPassword = new QLineEdit(server);
    FPassword->setObjectName(QStringLiteral("Password"));
    FPassword->setEchoMode(QLineEdit::Password);
    SetHint(FPassword, tr("Salasana"));
    FAutoLogin = new QCheckBox(tr("Muista kirjautuminen"), server);
    FAutoLogin->setObjectName(QStringLiteral("AutoLogin"));
    FChangeBtn = Button(QStringLiteral("ChangeBtn"), tr("Vaihda salasana"), server);
    FChangeBtn->setEnabled(false);
    // The link target is never read: activating it calls Label15Click.
    FLabel15 = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr("Salasana unohtunut?").toHtmlEscaped()),
                          server);
    FLabel15->setObjectName(QStringLiteral("Label15"));
    FLabel15->setTextFormat(Qt::RichText);
    FLabel15->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);

    // Both buttons beside the server are as wide as the wider one, so the columns line up.
    const int sideWidth = qMax(FButton4->sizeHint().width(), FButton2->sizeHint().width());
    for (QPushButton *button : {FButton2, FButton4, FTestBtn})
        button->setMinimumWidth(FButton2->sizeHint().width());

    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(FServerEdt, 1);
    serverRow->addWidget(FButton2);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(FPortEdt);
    portRow->addWidget(FTestBtn);
    portRow->addStretch(1);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    QLabel *serverLabel = FieldLabel(tr("VILO-palvelin:"), FServerEdt, server);
    QLabel *portLabel = FieldLabel(tr("Portti:"), FPortEdt, server);
    grid->addWidget(serverLabel, 0, 0);
    grid->addLayout(serverRow, 0, 1);
    grid->addWidget(FButton4, 0, 2);
    grid->addWidget(portLabel, 1, 0);
    grid->addLayout(portRow, 1, 1);
    FButton4->setMinimumWidth(sideWidth);

    auto *login = new QGridLayout;
    login->setHorizontalSpacing(8);
    login->setVerticalSpacing(8);
    login->setColumnStretch(1, 1);
    QLabel *userLabel = FieldLabel(tr("Käyttäjätunnus:"), FUsername, server);
    QLabel *passwordLabel = FieldLabel(tr("Salasana:"), FPassword, server);
    login->addWidget(userLabel, 0, 0);
    login->addWidget(FUsername, 0, 1);
    login->addWidget(passwordLabel, 1, 0);
    login->addWidget(FPassword, 1, 1);
    login->addWidget(FChangeBtn, 1, 2);
    login->addWidget(FAutoLogin, 2, 1);
    login->addWidget(FLabel15, 2, 2, Qt::AlignRight);
    FChangeBtn->setMinimumWidth(sideWidth);
    // The two groups' captions share one width, so that their fields start at one edge.
    int captionWidth = 0;
    // Both grids reserve the widest of the four captions in column 0.
    for (QLabel *label : {serverLabel, portLabel, userLabel, passwordLabel})
        captionWidth = qMax(captionWidth, label->sizeHint().width());
    grid->setColumnMinimumWidth(0, captionWidth);
    login->setColumnMinimumWidth(0, captionWidth);

    auto *serverPage = new QVBoxLayout(server);
    serverPage->setContentsMargins(12, 12, 12, 12);
    serverPage->setSpacing(8);
    serverPage->addWidget(Heading(tr("Palvelimen asetukset"), server));
    serverPage->addLayout(grid);
    serverPage->addSpacing(8);
    serverPage->addWidget(Heading(tr("Sisäänkirjautuminen"), server));
    serverPage->addLayout(login);
    serverPage->addStretch(1);
    FPageControl1->addTab(server, tr("Palvelin"));

    // ---- "Muut" ----
    auto *other = new QWidget(FPageControl1);
    other->setObjectName(QStringLiteral("TabSheet2"));
    FStyleCmb = new TWideComboBox(other);
    FStyleCmb->setObjectName(QStringLiteral("StyleCmb"));
    SetHint(FStyleCmb, tr("Valitse \"tyyli\""));
    FRunOnStartupChb = new QCheckBox(tr("Käynnistä Windowsin käynnistyessä"), other);
    FRunOnStartupChb->setObjectName(QStringLiteral("RunOnStartupChb"));
    auto *styleRow = new QHBoxLayout;
    styleRow->addWidget(FieldLabel(tr("Ohjelman tyyli:"), FStyleCmb, other));
    styleRow->addWidget(FStyleCmb, 1);
    styleRow->addStretch(1);
    auto *otherPage = new QVBoxLayout(other);
    otherPage->setContentsMargins(12, 12, 12, 12);
    otherPage->setSpacing(8);
    otherPage->addLayout(styleRow);
    otherPage->addSpacing(8);
    otherPage->addWidget(Heading(tr("Muut asetukset:"), other));
    otherPage->addWidget(FRunOnStartupChb);

    // Conveniences beyond stamping; all off unless chosen here.
    FCloseToTrayChb = new QCheckBox(tr("Sulje ikkuna ilmoitusalueelle"), other);
    FCloseToTrayChb->setObjectName(QStringLiteral("CloseToTrayChb"));
    FRemindAfterChb = new QCheckBox(tr("Muistuta leimaamaan ulos, kun sisällä on oltu"), other);
    FRemindAfterChb->setObjectName(QStringLiteral("RemindAfterChb"));
    FRemindAfterSpin = new QSpinBox(other);
    FRemindAfterSpin->setObjectName(QStringLiteral("RemindAfterSpin"));
    FRemindAfterSpin->setRange(1, 24);
    FRemindAfterSpin->setValue(9);
    FRemindAfterSpin->setSuffix(QStringLiteral(" h"));
    FRemindAtChb = new QCheckBox(tr("Muistuta leimaamaan ulos kello"), other);
    FRemindAtChb->setObjectName(QStringLiteral("RemindAtChb"));
    FRemindAtEdit = new QTimeEdit(QTime(17, 0), other);
    FRemindAtEdit->setObjectName(QStringLiteral("RemindAtEdit"));
    FRemindAtEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    FLanguageCmb = new QComboBox(other);
    FLanguageCmb->setObjectName(QStringLiteral("LanguageCmb"));
    FLanguageCmb->addItem(tr("Järjestelmän mukaan"), QString());
    FLanguageCmb->addItem(QStringLiteral("Suomi"), QStringLiteral("fi"));
    FLanguageCmb->addItem(QStringLiteral("English"), QStringLiteral("en"));
    auto *remindGrid = new QGridLayout;
    remindGrid->setHorizontalSpacing(8);
    remindGrid->addWidget(FRemindAfterChb, 0, 0);
    remindGrid->addWidget(FRemindAfterSpin, 0, 1);
    remindGrid->addWidget(FRemindAtChb, 1, 0);
    remindGrid->addWidget(FRemindAtEdit, 1, 1);
    remindGrid->setColumnStretch(2, 1);
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(FieldLabel(tr("Kieli:"), FLanguageCmb, other));
    languageRow->addWidget(FLanguageCmb);
    // Shown disabled, as a dimmed note beside the language choice.
    auto *languageNote = new QLabel(tr("(vaihtuu, kun ohjelma käynnistetään uudelleen)"), other);
    languageNote->setEnabled(false);
    languageRow->addWidget(languageNote);
    languageRow->addStretch(1);
    otherPage->addWidget(FCloseToTrayChb);
    otherPage->addLayout(remindGrid);
    otherPage->addSpacing(8);
    otherPage->addLayout(languageRow);
    otherPage->addStretch(1);
    FPageControl1->addTab(other, tr("Muut"));

    // ---- "Tietoja ohjelmasta" ----
    auto *about = new QWidget(FPageControl1);
    about->setObjectName(QStringLiteral("TabSheet3"));
    auto *image = new QLabel(about);
    image->setObjectName(QStringLiteral("Image1"));
    // The logo is rendered at the window's device pixel ratio so that it stays sharp at 64 logical
    // pixels.
    image->setPixmap(TLogo::Pixmap(64, devicePixelRatioF()));
    image->setFixedSize(64, 64);
    FLabel1 = new QLabel(about);
    FLabel1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = FLabel1->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    FLabel1->setFont(titleFont);
    FLabel6 = new QLabel(about);
    FLabel6->setObjectName(QStringLiteral("Label6"));
    FLabel6->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FLabel16 = new QLabel(about);
    FLabel16->setObjectName(QStringLiteral("Label16"));
    FLabel16->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FLinkLabel1 = new QLabel(about);
    FLinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    FLinkLabel1->setTextFormat(Qt::RichText);
    FLinkLabel1->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(WebAddress().toHtmlEscaped()));
    FLinkLabel1->setToolTip(WebAddress());
    FLinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(FLabel1);
    texts->addWidget(FLabel6);
    texts->addWidget(FLabel16);
    texts->addSpacing(6);
    texts->addWidget(FLinkLabel1);
    texts->addStretch(1);
    auto *aboutRow = new QHBoxLayout;
    aboutRow->setSpacing(16);
    aboutRow->addWidget(image, 0, Qt::AlignTop);
    aboutRow->addLayout(texts, 1);
    auto *aboutPage = new QVBoxLayout(about);
    aboutPage->setContentsMargins(12, 12, 12, 12);
    aboutPage->setSpacing(10);
    aboutPage->addWidget(Heading(tr("Ohjelman tiedot"), about));
    aboutPage->addLayout(aboutRow, 1);
    FPageControl1->addTab(about, tr("Tietoja ohjelmasta"));

    // ---- the bottom bar ----
    FApplyBtn = Button(QStringLiteral("ApplyBtn"), tr("Käytä"), this);
    // Stays off until UpdateControls finds something that differs from what is in force.
    FApplyBtn->setEnabled(false);
    FOKBtn = new QPushButton(QStringLiteral("OK"), this);
    FOKBtn->setObjectName(QStringLiteral("OKBtn"));
    FOKBtn->setDefault(true);
    FCancelBtn = Button(QStringLiteral("CancelBtn"), tr("Peruuta"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOKBtn);
    buttons->addWidget(FCancelBtn);
    buttons->addWidget(FApplyBtn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(FPageControl1, 1);
    layout->addLayout(buttons);

    // currentIndexChanged fires on choosing from the list; textEdited fires only on typing, not on
    // setEditText, so the code's own edits do not loop back into ServerEdtEdited.
    connect(FServerEdt, &QComboBox::currentIndexChanged, this, &TSettingsDlg::ServerEdtChange);
    connect(FServerEdt->lineEdit(), &QLineEdit::textEdited, this, &TSettingsDlg::ServerEdtEdited);
    // Both typing and leaving the edit update the remembered port.
    connect(FPortEdt, &QLineEdit::textEdited, this, &TSettingsDlg::PortEdtChange);
    connect(FPortEdt, &QLineEdit::editingFinished, this, &TSettingsDlg::PortEdtChange);
    connect(FButton2, &QPushButton::clicked, this, &TSettingsDlg::Button2Click);
    connect(FTestBtn, &QPushButton::clicked, this, &TSettingsDlg::TestBtnClick);
    connect(FButton4, &QPushButton::clicked, this, &TSettingsDlg::Button4Click);
    connect(FUsername, &QLineEdit::textChanged, this, &TSettingsDlg::UpdateControls);
    connect(FPassword, &QLineEdit::textChanged, this, &TSettingsDlg::UpdateControls);
    connect(FAutoLogin, &QCheckBox::clicked, this, &TSettingsDlg::UpdateControls);
    connect(FChangeBtn, &QPushButton::clicked, this, &TSettingsDlg::ChangeBtnClick);
    connect(FLabel15, &QLabel::linkActivated, this, &TSettingsDlg::Label15Click);
    connect(FRunOnStartupChb, &QCheckBox::clicked, this, &TSettingsDlg::UpdateControls);
    // toggled, unlike clicked, also fires when FormCreate sets the boxes, so Apply is re-evaluated
    // after loading as well.
    for (QCheckBox *box : {FCloseToTrayChb, FRemindAfterChb, FRemindAtChb})
        connect(box, &QCheckBox::toggled, this, &TSettingsDlg::UpdateControls);
    connect(FRemindAfterSpin, &QSpinBox::valueChanged, this, &TSettingsDlg::UpdateControls);
    connect(FRemindAtEdit, &QTimeEdit::timeChanged, this, &TSettingsDlg::UpdateControls);
    connect(FLanguageCmb, &QComboBox::currentIndexChanged, this, &TSettingsDlg::UpdateControls);
    connect(FStyleCmb, &QComboBox::currentIndexChanged, this, &TSettingsDlg::StyleCmbChange);
    connect(FLinkLabel1, &QLabel::linkActivated, this, &TSettingsDlg::LinkLabel1Click);
    // A lambda, since ApplyBtnClick's answer matters only to OKBtnClick.
    connect(FApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(); });
    connect(FOKBtn, &QPushButton::clicked, this, &TSettingsDlg::OKBtnClick);
    connect(FCancelBtn, &QPushButton::clicked, this, &TSettingsDlg::CancelBtnClick);

    // Wide enough for the longest page and the version on one line.
    layout->activate();
    const int width = qMax(layout->totalMinimumSize().width(), fontMetrics().averageCharWidth() * 72);
    setFixedSize(width, layout->totalMinimumSize().height() + fontMetrics().height());
}

// Runs again after a successful ApplyConnection, so it must be repeatable: the style list is
// cleared and refilled, and the automatic server entry is added only to an empty list. FInit stays
// true until the widgets are loaded, which keeps the Test button off and skips the
// automatic-server comparison in UpdateControls.
void TSettingsDlg::FormCreate()
{
    FInit = true;
    FAuto = false;
    FLast = -1;
    FPort = DefaultPort;
    FTestBtn->setEnabled(false);
    FLabel1->setText(tr("Tikla Etäleimaus"));
    FLabel6->setText(TVersionInfo::CurrentVersionText());
    FLabel16->clear();
    // The style to compare with and to return to if the window closes without OK.
    FOrginalStyle = TThemes::Current();

    FRunOnStartup = TAutostart::IsEnabled(QCoreApplication::applicationFilePath());
    FRunOnStartupChb->setChecked(FRunOnStartup);

    FPreferences = TPreferences::Load();
    FCloseToTrayChb->setChecked(FPreferences.CloseToTray);
    // 0 hours means the reminder is off; the spin box then keeps its 9.
    FRemindAfterChb->setChecked(FPreferences.RemindAfterHours > 0);
    if (FPreferences.RemindAfterHours > 0)
        FRemindAfterSpin->setValue(FPreferences.RemindAfterHours);
    // An invalid time means the clock reminder is off.
    FRemindAtChb->setChecked(FPreferences.RemindAt.isValid());
    if (FPreferences.RemindAt.isValid())
        FRemindAtEdit->setTime(FPreferences.RemindAt);
    // A language with no entry shows entry 0, the system choice.
    FLanguageCmb->setCurrentIndex(qMax(0, FLanguageCmb->findData(FPreferences.Language)));
    FRemindAfterSpin->setEnabled(FRemindAfterChb->isChecked());
    FRemindAtEdit->setEnabled(FRemindAtChb->isChecked());

    {
        // Blocked so that filling the list does not call StyleCmbChange and switch styles. current
        // stays -1 when the style in force is not among the names.
        const QSignalBlocker block(FStyleCmb);
        QStringList names = TThemes::Names();
        names.sort(Qt::CaseInsensitive);
        FStyleCmb->clear();
        int current = -1;
        for (const QString &name : std::as_const(names)) {
            if (name.compare(FOrginalStyle, Qt::CaseInsensitive) == 0)
                current = FStyleCmb->count();
            FStyleCmb->addItem(AutomaticCaption(name), name);
        }
        FStyleCmb->setCurrentIndex(current);
    }

    TDBModule *module = DBModule();
    if (module) {
        const bool connected = module->Connected();
        {
            const QSignalBlocker block(FServerEdt);
            // The automatic choice is always offered, also before the list is refreshed.
            if (FServerEdt->count() == 0)
                FServerEdt->addItem(ServerCaption(kAutomatic, 0), 0);
            // Index -1 with the host as edit text treats the server as typed, which enables the
            // port edit.
            FServerEdt->setCurrentIndex(-1);
            FServerEdt->setEditText(module->Host());
        }
        FPortEdt->setText(module->Port());
        FHostInForce = module->Host();
        FPortInForce = module->Port();
        FUsername->setText(module->Username());
        FPassword->setText(module->Password());
        FAutoLogin->setChecked(module->AutoLogin());
        if (connected)
            FLabel16->setText(tr("Vilo versio: %1").arg(module->KeltaVersion()));
        FProxy = module->ProxyType();
        FProxyHost = module->ProxyHost();
        FProxyPassword = module->ProxyPassword();
        FProxyPort = quint16(module->ProxyPort().toUInt());
        FProxyUser = module->ProxyUsername();
        FSocksAuth = module->SocksAuthentication();
        FSocksVersion = module->SocksVersion();
        FAuto = module->AutoServer();
        FHttp = FProxy == 1;
        FSocks = FProxy == 2;
        bool ok = false;
        // An unparsable module port becomes 0.
        FPort = module->Port().toInt(&ok);
        if (!ok)
            FPort = 0;
        FTestBtn->setEnabled(!connected);
        // Entry 0 with FLast 0 makes ServerEdtChange keep FPort. In manual mode FLast is still -1
        // from above, so the edit shows the parsed port: a module port "0443" shows as 443, and
        // "abc" as 0.
        if (FAuto) {
            const QSignalBlocker block(FServerEdt);
            FServerEdt->setCurrentIndex(0);
            FLast = 0;
        }
        ServerEdtChange();
    }
    // Changing the password needs a live connection.
    FChangeBtn->setEnabled(module && module->Connected());
    FInit = false;
    UpdateControls();

    // A pending refresh request runs once, after the widgets are loaded.
    if (FUpdate) {
        FUpdate = false;
        Button2Click();
    }
}

// Index -1 is free text, with an editable port taken from FPort; 0 is automatic and shows "Auto";
// a higher index is a listed server, whose port comes from the item data. Moving to another index
// resets FPort to DefaultPort, so typed port 9000, then a listed entry, then typing again gives
// DefaultPort.
void TSettingsDlg::ServerEdtChange()
{
    const int index = FServerEdt->currentIndex();
    FPortEdt->setEnabled(index < 0);
    if (index != FLast)
        FPort = DefaultPort;
    if (index < 0)
        FPortEdt->setText(QString::number(FPort));
    else if (index == 0)
        FPortEdt->setText(kAutoPort);
    else
        FPortEdt->setText(QString::number(FServerEdt->itemData(index).toInt()));
    FAuto = index == 0;
    FLast = index;
    FButton4->setEnabled(index != 0);
    UpdateControls();
}

// Because FLast held the entry's index, ServerEdtChange resets FPort to DefaultPort when typing
// detaches from the list; the blocker keeps currentIndexChanged from calling it a second time.
void TSettingsDlg::ServerEdtEdited(const QString &text)
{
    // A typed name is no entry of the list: its port is the user's to give.
    if (FServerEdt->currentIndex() >= 0) {
        {
            const QSignalBlocker block(FServerEdt);
            FServerEdt->setCurrentIndex(-1);
            FServerEdt->setEditText(text);
        }
        ServerEdtChange();
        return;
    }
    UpdateControls();
}

// Only free text owns a port; a text that is not a number, such as an empty edit, leaves FPort as
// it was.
void TSettingsDlg::PortEdtChange()
{
    if (FServerEdt->currentIndex() < 0) {
        bool ok = false;
        const int port = FPortEdt->text().toInt(&ok);
        if (ok)
            FPort = port;
    }
    UpdateControls();
}

// Reads the page's widgets into a copy of the snapshot; an unchecked reminder stores 0 hours or an
// invalid time.
TPreferences TSettingsDlg::PagePreferences() const
{
    // The codes the tray remembers are not the page's: they stay as they were.
    TPreferences p = FPreferences;
    p.CloseToTray = FCloseToTrayChb->isChecked();
    p.RemindAfterHours = FRemindAfterChb->isChecked() ? FRemindAfterSpin->value() : 0;
    p.RemindAt = FRemindAtChb->isChecked() ? FRemindAtEdit->time() : QTime();
    p.Language = FLanguageCmb->currentData().toString();
    return p;
}

// Apply is enabled when the style, the autostart or the preferences differ. With a module it also
// counts connection and auto-login changes, and the automatic-server flag once loading is over.
// Test needs no test running, a module, not loading, not cloud mode, not automatic, and either
// another server or port than in force or no connection.
void TSettingsDlg::UpdateControls()
{
    TDBModule *module = DBModule();
    const bool connected = module && module->Connected();
    const QString serverText = FServerEdt->currentText();
    const QString portText = FPortEdt->text();

    bool changed = TThemes::Current().compare(FOrginalStyle, Qt::CaseInsensitive) != 0 ||
                   FRunOnStartupChb->isChecked() != FRunOnStartup || !(PagePreferences() == FPreferences);
    FRemindAfterSpin->setEnabled(FRemindAfterChb->isChecked());
    FRemindAtEdit->setEnabled(FRemindAtChb->isChecked());
    if (module) {
        changed = changed || ConnectionChanged() || FAutoLogin->isChecked() != module->AutoLogin();
        if (!FInit)
            changed = changed || module->AutoServer() != FAuto;
    }
    FApplyBtn->setEnabled(changed);

    const bool cloud = module && module->IsCloudMode();
    FTestBtn->setEnabled(!FTesting && module &&
                         (serverText != module->Host() || portText != module->Port() || !connected) && !FInit &&
                         !cloud && !FAuto);

    FServerEdt->setEnabled(!FRefreshing);
    FButton2->setEnabled(!FRefreshing);
    FPortEdt->setEnabled(FServerEdt->currentIndex() < 0);
    FButton4->setEnabled(FServerEdt->currentIndex() != 0);
    FOKBtn->setEnabled(true);
    FChangeBtn->setEnabled(connected);

    // The forgotten-password link works on its own in automatic mode; with a typed server it needs
    // both a server and a port.
    if (!module)
        FLabel15->setEnabled(false);
    else if (module->AutoServer() || FAuto)
        FLabel15->setEnabled(true);
    else
        FLabel15->setEnabled(!serverText.trimmed().isEmpty() && !portText.trimmed().isEmpty());
}

// The proxy dialog writes straight into the module, so the module is compared with the snapshot
// taken at loading or after a successful connection.
bool TSettingsDlg::ProxyChanged() const
{
    TDBModule *module = DBModule();
    if (!module)
        return false;
    // The proxy's user and password count too: a new SOCKS password alone must be applicable.
    return module->ProxyType() != FProxy || module->ProxyHost() != FProxyHost ||
           module->ProxyPort().toUInt() != FProxyPort || module->SocksVersion() != FSocksVersion ||
           module->SocksAuthentication() != FSocksAuth || module->ProxyUsername() != FProxyUser ||
           module->ProxyPassword() != FProxyPassword;
}

// In automatic mode the server and port texts are not compared.
bool TSettingsDlg::ConnectionChanged() const
{
    TDBModule *module = DBModule();
    if (!module)
        return false;
    if (!FAuto && (FServerEdt->currentText() != module->Host() || FPortEdt->text() != module->Port()))
        return true;
    return FUsername->text() != module->Username() || FPassword->text() != module->Password() || ProxyChanged() ||
           module->AutoServer() != FAuto;
}

// RunInThread takes the task first; this wrapper lists the steps in running order.
void TSettingsDlg::RunTask(TProc ABeforeTask, TProc ATask, TProc AAfterTask, TErrorProc AHandleException,
                           TProc AFinally)
{
    RunInThread(std::move(ATask), std::move(ABeforeTask), std::move(AAfterTask), std::move(AHandleException),
                std::move(AFinally));
}

// Counted, so nested busy phases balance and the destructor can pop them all; a release with the
// count at 0 does nothing.
void TSettingsDlg::SetBusyCursor(bool ABusy)
{
    if (ABusy) {
        ++FBusyCursors;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (FBusyCursors > 0) {
        --FBusyCursors;
        QApplication::restoreOverrideCursor();
    }
}

// A second click during a search is ignored. The list lives in a shared pointer held by both the
// worker step and the step after it, and the module is read on the GUI thread before the worker
// starts. The last step runs on every outcome, clears the flags and cursor, and emits
// ServerListRefreshed.
void TSettingsDlg::Button2Click()
{
    if (FRefreshing)
        return;
    FRefreshing = true;
    FButton2->setEnabled(false);
    auto servers = std::make_shared<TServerList>();
    RunTask(
        [this] {
            SetBusyCursor(true);
            FServerEdt->setEnabled(false);
        },
        [module = DBModule(), servers] { FindServers(module, *servers, FindTimeoutMs); },
        [this, servers] {
            TDBModule *module = DBModule();
            // What the user typed stays when no entry is picked.
            const QString typed = FServerEdt->currentText();
            const QString typedPort = FPortEdt->text();
            const int previous = FServerEdt->currentIndex();
            {
                const QSignalBlocker block(FServerEdt);
                FServerEdt->clear();
                // Entries are added with signals blocked, so rebuilding the list does not change
                // the port through ServerEdtChange.
                for (const auto &[name, port] : std::as_const(*servers))
                    FServerEdt->addItem(ServerCaption(name, port), port);
                int index = -1;
                if (FAuto) {
                    index = 0;
                } else if (previous >= 1 && module) {
                    // The host in force is found by name regardless of case; a match on entry 0,
                    // the automatic one, counts as none.
                    index = FServerEdt->findText(module->Host(), Qt::MatchFixedString);
                    if (index == 0)
                        index = -1;
                }
                FServerEdt->setCurrentIndex(index);
                if (index < 0)
                    FServerEdt->setEditText(typed);
            }
            // FLast -1 keeps ServerEdtChange from resetting FPort. A typed server with port 9000
            // therefore comes back with 9000, which PortEdtChange has just stored.
            if (FServerEdt->currentIndex() < 0) {
                // The port typed for the free text is kept, not reset to the default.
                FLast = -1;
                FPortEdt->setText(typedPort);
                PortEdtChange();
            }
            ServerEdtChange();
        },
        [](std::exception_ptr E) { Trace(QStringLiteral("Server search failed: ") + ExceptionMessage(E)); },
        [this] {
            FRefreshing = false;
            FServerEdt->setEnabled(true);
            FButton2->setEnabled(true);
            SetBusyCursor(false);
            UpdateControls();
            Q_EMIT ServerListRefreshed();
        });
}

// The automatic server needs no input. The checks run in order (empty name, blanks in the name,
// port out of range) and the first failure is shown, with the focus moved to the field at fault.
bool TSettingsDlg::CheckServerInput()
{
    if (FAuto)
        return true;
    const QString server = FServerEdt->currentText().trimmed();
    QString error;
    QWidget *wrong = FServerEdt;
    if (server.isEmpty()) {
        error = tr("Anna palvelimen nimi tai IP-osoite.");
    } else if (server.contains(QRegularExpression(QStringLiteral("\\s")))) {
        error = tr("Palvelimen nimessä ei voi olla välilyöntejä.");
    } else if (PortNumber(FPortEdt->text()) == 0) {
        error = tr("Portin on oltava luku väliltä 1–65535.");
        wrong = FPortEdt;
    }
    if (error.isEmpty())
        return true;
    ShowWarning(this, error);
    wrong->setFocus();
    return false;
}

// The server and port are read on the GUI thread and passed by value to the worker, and the result
// comes back through a shared atomic. After an exception the result stays false, which is what
// ConnectionTested reports.
void TSettingsDlg::TestBtnClick()
{
    TDBModule *module = DBModule();
    if (!module || FTesting || !CheckServerInput())
        return;
    FTesting = true;
    FTestBtn->setEnabled(false);
    const QString server = FServerEdt->currentText().trimmed();
    const QString port = FPortEdt->text().trimmed();
    auto connected = std::make_shared<std::atomic_bool>(false);
    // On a worker, so that the window keeps painting while the server is tried.
    RunTask([this] { SetBusyCursor(true); }, [module, server, port, connected] {
            *connected = module->TestConnection(server, port);
        },
        [this, connected] {
            SetBusyCursor(false);
            TMessageUtils::ShowMessage(this, *connected ? tr("Yhteys onnistui.")
                                                        : tr("Yhteys epäonnistui."),
                                       QApplication::applicationDisplayName(),
                                       *connected ? TMessageUtils::MB_ICONINFORMATION : TMessageUtils::MB_ICONWARNING);
        },
        [this, module](std::exception_ptr E) {
            SetBusyCursor(false);
            module->HandleException(E);
        },
        [this, connected] {
            FTesting = false;
            UpdateControls();
            Q_EMIT ConnectionTested(*connected);
        });
}

void TSettingsDlg::Button4Click()
{
    // The edits keep the server: with a new proxy type and a direct session, the module would
    // name the (not yet existing) tunnel's target, which is nothing.
    if (TProxyDlg::Execute(this))
        UpdateControls();
}

// A password set here lands only in the field, where ConnectionChanged sees it differ from the
// module's and enables Apply.
void TSettingsDlg::ChangeBtnClick()
{
    TDBModule *module = DBModule();
    if (!module || !module->Connected())
        return;
    QString password;
    if (TChangePasswordDlg::Execute(password))
        FPassword->setText(password);
    UpdateControls();
}

// In automatic mode the cloud host's reset page opens in the browser. Otherwise the user confirms
// an address, with the user name offered; a cancelled prompt does nothing. A connected session
// resets through the server, and an unconnected one renews using the typed server and port. The
// cursor is restored on both paths.
void TSettingsDlg::Label15Click()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    if (module->AutoServer() || FAuto) {
        TShell::Open(QUrl(QStringLiteral("https://") + module->Deployment().CloudHost() +
                          QStringLiteral("/vilo/pwnew.php")));
        return;
    }
    const std::optional<QString> answer = TTextPrompt::Ask(this, QStringLiteral("EmailDlg"),
                                                           tr("Anna sähköpostisoitteesi"), tr("Sähköpostiosoite"),
                                                           module->Username());
    if (!answer)
        return;
    const QString email = answer->trimmed();
    bool sent = false;
    try {
        SetBusyCursor(true);
        if (module->Connected())
            sent = module->ResetPassword(email);
        else
            sent = module->RenewPassword(FServerEdt->currentText().trimmed(), FPortEdt->text().trimmed(), email);
        SetBusyCursor(false);
    } catch (...) {
        SetBusyCursor(false);
        module->HandleException(std::current_exception());
        return;
    }
    TMessageUtils::ShowMessage(this,
                               sent ? tr("Uusi salasana on lähetty sähköpostiosoitteesesi.")
                                    : tr("Salasana uusinta epäonnistui."),
                               QApplication::applicationDisplayName(),
                               sent ? TMessageUtils::MB_ICONINFORMATION : TMessageUtils::MB_ICONWARNING);
}

// The chosen style is applied at once as a preview. It is written only by Apply and undone by done
// when closing without OK; an entry with empty data changes nothing.
void TSettingsDlg::StyleCmbChange()
{
    const QString style = FStyleCmb->currentData().toString();
    if (!style.isEmpty() && style.compare(TThemes::Current(), Qt::CaseInsensitive) != 0)
        TThemes::TrySetStyle(style, true);
    UpdateControls();
}

// The link opens the address held in the tooltip.
void TSettingsDlg::LinkLabel1Click()
{
    SetBusyCursor(true);
    TShell::Open(QUrl(FLinkLabel1->toolTip()));
    SetBusyCursor(false);
}

// Throws EInOutError when the file cannot be read or written. A missing key counts as the default
// theme, so storing the default into a file without the key writes nothing. The directory is
// created before saving.
void TSettingsDlg::SaveStyle(const QString &AStyle)
{
    const QString fileName = TDBModule::SettingsFileName();
    TIniFile ini(fileName);
    QString error;
    // A file that cannot be read is never overwritten: it holds the user's other settings.
    if (!ini.Load(&error))
        throw EInOutError(tr("Asetustiedostoa %1 ei voi lukea: %2").arg(fileName, error));
    // The style in force already: the file stays as it is.
    if (ini.ReadString(QStringLiteral("Application"), QStringLiteral("Style"),
                       QString::fromLatin1(TThemes::DefaultTheme)) == AStyle)
        return;
    ini.WriteString(QStringLiteral("Application"), QStringLiteral("Style"), AStyle);
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!ini.Save(&error))
        throw EInOutError(tr("Asetustiedostoon %1 ei voi kirjoittaa: %2").arg(fileName, error));
}

// Any failure in the style, autostart or preferences step stops there, shows a warning and answers
// false; the steps before it stay applied. An unchanged connection with a changed auto-login flag
// only stores that flag; any other connection change goes through ApplyConnection. The answer
// tells OKBtnClick whether to close.
bool TSettingsDlg::ApplyBtnClick()
{
    TDBModule *module = DBModule();
    // Checked first, so that bad input changes nothing at all.
    if (module && ConnectionChanged() && !CheckServerInput())
        return false;
    try {
        const QString style = TThemes::Current();
        SaveStyle(style);
        FOrginalStyle = style;

        if (FRunOnStartupChb->isChecked() != FRunOnStartup) {
            QString error;
            if (!TAutostart::SetEnabled(FRunOnStartupChb->isChecked(), QCoreApplication::applicationFilePath(), &error))
                throw TException(error);
            FRunOnStartup = FRunOnStartupChb->isChecked();
        }

        const TPreferences preferences = PagePreferences();
        if (!(preferences == FPreferences)) {
            if (!preferences.Save())
                throw TException(tr("Asetuksia ei voitu tallentaa tiedostoon %1.").arg(TDBModule::SettingsFileName()));
            FPreferences = preferences;
        }
    } catch (...) {
        ShowWarning(this, ExceptionMessage(std::current_exception()));
        UpdateControls();
        return false;
    }

    bool applied = true;
    if (module) {
        if (!ConnectionChanged()) {
            if (FAutoLogin->isChecked() != module->AutoLogin()) {
                module->SetAutoLogin(FAutoLogin->isChecked());
                try {
                    module->SaveSettings();
                } catch (...) {
                    ShowWarning(this, ExceptionMessage(std::current_exception()));
                    applied = false;
                }
            }
        } else {
            applied = ApplyConnection();
        }
    }
    UpdateControls();
    return applied;
}

// The previous host and port are taken from the snapshot made in FormCreate rather than from the
// module. Auto-login is off during the attempt and set to the checkbox only after success, and
// host and port are set only outside automatic mode. On success the proxy snapshot and the port
// edit are refreshed, the settings saved and FormCreate rerun, and the answer is whether saving
// worked.
bool TSettingsDlg::ApplyConnection()
{
    TDBModule *module = DBModule();
    // What was in force, put back when the new settings do not connect: a failed attempt
    // neither stays in force nor reaches the file through a later save.
    struct TPrevious
    {
        QString host, port, username, password;
        bool autoServer, autoLogin;
    } previous{FHostInForce,       FPortInForce,         module->Username(),
               module->Password(), module->AutoServer(), module->AutoLogin()};
    const bool remember = FAutoLogin->isChecked();
    auto connected = std::make_shared<std::atomic_bool>(false);

    SetBusyCursor(true);
    try {
        module->Disconnect();
        if (!FAuto) {
            module->SetHost(FServerEdt->currentText().trimmed());
            module->SetPort(FPortEdt->text().trimmed());
        }
        module->SetAutoLogin(false);
        module->SetUsername(FUsername->text());
        module->SetPassword(FPassword->text());
        module->SetAutoServer(FAuto);
        // The splash runs the connect step; exceptions inside it go to the module's handler and
        // leave connected false.
        TSplashScreenDlg::CreateAndRun(
            this,
            [module, connected](IWaitForm *) {
                if (module->Connected())
                    module->Disconnect();
                module->Connect();
                *connected = module->Connected();
            },
            tr("Yhdistetään..."), {},
            [module](IWaitForm *, std::exception_ptr E) { module->HandleException(E); })
            ->Show();
    } catch (...) {
        SetBusyCursor(false);
        ShowWarning(this, ExceptionMessage(std::current_exception()));
        *connected = false;
    }
    SetBusyCursor(false);

    if (!*connected) {
        try {
            // Errors of this disconnect are swallowed so that the restore below always runs.
            module->Disconnect();
        } catch (...) {
        }
        module->SetHost(previous.host);
        module->SetPort(previous.port);
        module->SetUsername(previous.username);
        module->SetPassword(previous.password);
        module->SetAutoServer(previous.autoServer);
        module->SetAutoLogin(previous.autoLogin);
        return false;
    }

    module->SetAutoLogin(remember);
    FProxy = module->ProxyType();
    FProxyHost = module->ProxyHost();
    FProxyPort = quint16(module->ProxyPort().toUInt());
    FSocksVersion = module->SocksVersion();
    FSocksAuth = module->SocksAuthentication();
    FProxyUser = module->ProxyUsername();
    FProxyPassword = module->ProxyPassword();
    FPortEdt->setText(FAuto ? kAutoPort : module->Port());
    bool saved = true;
    try {
        module->SaveSettings();
    } catch (...) {
        ShowWarning(this, ExceptionMessage(std::current_exception()));
        saved = false;
    }
    FormCreate();
    return saved;
}

// With nothing pending, OK closes at once.
void TSettingsDlg::OKBtnClick()
{
    // A change that could not be put into force keeps the window open with what was typed.
    if (!FApplyBtn->isEnabled() || ApplyBtnClick())
        accept();
}

// reject leads to done, which undoes what was only previewed.
void TSettingsDlg::CancelBtnClick()
{
    reject();
}

// The proxy port was stored as a number, so a port the snapshot could not parse goes back as "0".
void TSettingsDlg::RestoreProxy()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    // The proxy dialog writes into the session module at once; what was not applied goes back.
    module->SetProxyType(FProxy);
    module->SetProxyHost(FProxyHost);
    module->SetProxyPort(QString::number(FProxyPort));
    module->SetSocksVersion(FSocksVersion);
    module->SetSocksAuthentication(FSocksAuth);
    module->SetProxyUsername(FProxyUser);
    module->SetProxyPassword(FProxyPassword);
}

// A style is restored only when one was recorded and it differs from the one in force; an accepted
// close restores nothing, since OK accepts only after a successful apply or with nothing pending.
void TSettingsDlg::done(int r)
{
    // Every way out without OK (the button, Escape, the close box) puts back what was only
    // previewed.
    if (r != QDialog::Accepted) {
        if (!FOrginalStyle.isEmpty() && FOrginalStyle.compare(TThemes::Current(), Qt::CaseInsensitive) != 0)
            TThemes::TrySetStyle(FOrginalStyle, false);
        RestoreProxy();
    }
    TBaseForm::done(r);
}
