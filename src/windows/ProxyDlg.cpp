/*
 * Builds and runs the connection settings dialog, which reads the proxy choice from the session
 * module and writes it back on OK. The constructor lays out the widgets and then calls FormCreate,
 * which fills them from the module. RadioButtonClick enables only the row of the checked proxy
 * type, and it runs on each user click of a type button. OKBtnClick validates the checked row with
 * CheckInput before it writes anything, then stores the type, host, port and, for SOCKS, the
 * version and login. Execute returns false without showing the dialog when there is no module.
 */
#include "windows/ProxyDlg.h"

#include "toolkit/BaseForm.h"
#include "toolkit/MessageUtils.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Highest port number: TUpDown clamps to it and CheckInput rejects anything above it.
constexpr int kMaxPort = 65535;

// Two small arrow buttons that step the number in a port edit within 0..65535; an edit
// without a number steps from the control's own position.
class TUpDown : public QWidget
{
public:
    // APosition is the value the first step starts from when the edit holds no number, for example
    // 1080 for SOCKS.
    TUpDown(QLineEdit *AEdit, int APosition, QWidget *parent)
        : QWidget(parent)
        , FEdit(AEdit)
        , FPosition(APosition)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Each arrow is half as tall as the edit, but at least 8 pixels, so the two stacked
        // buttons together match the edit's height.
        const int half = qMax(8, AEdit->sizeHint().height() / 2);
        for (int step : {1, -1}) {
            auto *button = new QToolButton(this);
            button->setObjectName(step > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
            button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            // Auto-repeat keeps stepping while the button is held, and NoFocus keeps the keyboard
            // focus in the port edit.
            button->setAutoRepeat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setFixedSize(half + 4, half);
            connect(button, &QToolButton::clicked, this, [this, step] { Step(step); });
            layout->addWidget(button);
        }
    }

    int Position() const { return FPosition; }
    // Clamps into 0..65535, so stepping past either end stays at that end. For example, 65535 + 1
    // stays 65535.
    void SetPosition(int APosition) { FPosition = qBound(0, APosition, kMaxPort); }

private:
    // Starts from the edit's own number if it parses, otherwise from the last position. For
    // example, "8080" and +1 gives 8081, while an empty edit at position 1080 and -1 gives 1079.
    // The result is written back as plain digits.
    void Step(int step)
    {
        bool ok = false;
        const int current = FEdit->text().toInt(&ok);
        SetPosition((ok ? current : FPosition) + step);
        FEdit->setText(QString::number(FPosition));
    }

    QLineEdit *FEdit;
    int FPosition;
};

// The validator lets only up to five digits in, so "99999" can still be typed; CheckInput rejects
// values above 65535 on OK.
QLineEdit *PortEdit(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setMaxLength(5);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
    // The width fits six digit widths plus padding for the frame.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    return edit;
}

QLineEdit *HostEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // Wide enough for about 28 average characters, so a typical host name or IP address fits
    // without scrolling.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 28);
    return edit;
}

} // namespace

TProxyDlg::TProxyDlg(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ProxyDlg"));
    setWindowTitle(tr("Yhteysasetukset"));

    auto *group = new QGroupBox(tr("Määritä välityspalvelinasetukset"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    FNoProxyRb = new QRadioButton(tr("Ei välityspalvelinta"), group);
    FNoProxyRb->setObjectName(QStringLiteral("NoProxyRb"));
    FNoProxyRb->setChecked(true);
    FHTTPProxyRb = new QRadioButton(tr("HTTP-välityspalvelin:"), group);
    FHTTPProxyRb->setObjectName(QStringLiteral("HTTPProxyRb"));
    // Only a stored choice can show it; it cannot be picked.
    FHTTPProxyRb->setEnabled(false);
    FSocksProxyRb = new QRadioButton(tr("SOCKS-palvelin:"), group);
    FSocksProxyRb->setObjectName(QStringLiteral("SocksProxyRb"));
    // This exclusive group holds only the three type buttons, so the SOCKS version buttons, which
    // have their own group, do not uncheck the proxy type.
    FTypeGroup = new QButtonGroup(this);
    FTypeGroup->addButton(FNoProxyRb);
    FTypeGroup->addButton(FHTTPProxyRb);
    FTypeGroup->addButton(FSocksProxyRb);

    FHTTPProxyEdt = HostEdit(QStringLiteral("HTTPProxyEdt"), group);
    FHTTPProxyPortEdt = PortEdit(QStringLiteral("HTTPProxyPortEdt"), QStringLiteral("0"), group);
    FHTTPUpDown = new TUpDown(FHTTPProxyPortEdt, 0, group);
    FHTTPUpDown->setObjectName(QStringLiteral("HTTPProxyUpDown"));
    FSocksProxyEdt = HostEdit(QStringLiteral("SocksProxyEdt"), group);
    FSocksProxyPortEdt = PortEdit(QStringLiteral("SocksProxyPortEdt"), QStringLiteral("1080"), group);
    FSocksUpDown = new TUpDown(FSocksProxyPortEdt, 1080, group);
    FSocksUpDown->setObjectName(QStringLiteral("SocksProxyUpDown"));

    FSocks4Rb = new QRadioButton(QStringLiteral("SOCKS v4"), group);
    FSocks4Rb->setObjectName(QStringLiteral("Socks4Rb"));
    FSocks5Rb = new QRadioButton(QStringLiteral("SOCKS v5"), group);
    FSocks5Rb->setObjectName(QStringLiteral("Socks5Rb"));
    // A separate group keeps v4 and v5 mutually exclusive. Neither is checked until FormCreate
    // reads a stored version of 1 or 3.
    auto *versionGroup = new QButtonGroup(this);
    versionGroup->addButton(FSocks4Rb);
    versionGroup->addButton(FSocks5Rb);

    FProxyUsername = new QLineEdit(group);
    FProxyUsername->setObjectName(QStringLiteral("ProxyUsername"));
    FProxyUsername->setToolTip(tr("Käyttäjätunnus"));
    FProxyUsername->setPlaceholderText(tr("Käyttäjätunnus"));
    FProxyPassword = new QLineEdit(group);
    FProxyPassword->setObjectName(QStringLiteral("ProxyPassword"));
    FProxyPassword->setEchoMode(QLineEdit::Password);
    FProxyPassword->setToolTip(tr("Salasana"));
    FProxyPassword->setPlaceholderText(tr("Salasana"));

    auto portWith = [](QLineEdit *edit, QWidget *upDown) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(upDown);
        return row;
    };
    auto *versions = new QHBoxLayout;
    versions->addWidget(FSocks4Rb);
    versions->addWidget(FSocks5Rb);
    versions->addStretch(1);
    // The SOCKS proxy's own login, when it asks for one.
    auto *credentials = new QFormLayout;
    credentials->setContentsMargins(0, 0, 0, 0);
    credentials->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    credentials->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Each label is the buddy of its edit, so its mnemonic moves the focus there, and
    // RadioButtonClick can disable it together with the edit.
    auto label = [group](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, group);
        l->setBuddy(buddy);
        return l;
    };
    FUserLabel = label(tr("Käyttäjätunnus:"), FProxyUsername);
    FPasswordLabel = label(tr("Salasana:"), FProxyPassword);
    credentials->addRow(FUserLabel, FProxyUsername);
    credentials->addRow(FPasswordLabel, FProxyPassword);

    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Only the host column stretches, so the port edits and the arrow buttons keep their fixed
    // widths.
    grid->setColumnStretch(1, 1);
    grid->addWidget(FNoProxyRb, 0, 0, 1, 3);
    grid->addWidget(FHTTPProxyRb, 1, 0);
    grid->addWidget(FHTTPProxyEdt, 1, 1);
    grid->addLayout(portWith(FHTTPProxyPortEdt, FHTTPUpDown), 1, 2);
    grid->addWidget(FSocksProxyRb, 2, 0);
    grid->addWidget(FSocksProxyEdt, 2, 1);
    grid->addLayout(portWith(FSocksProxyPortEdt, FSocksUpDown), 2, 2);
    grid->addLayout(versions, 3, 1, 1, 2);
    grid->addLayout(credentials, 4, 1, 1, 2);

    FOKBtn = new QPushButton(QStringLiteral("OK"), this);
    FOKBtn->setObjectName(QStringLiteral("OKBtn"));
    FOKBtn->setDefault(true);
    FCancelBtn = new QPushButton(tr("Peruuta"), this);
    FCancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    FCancelBtn->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOKBtn);
    buttons->addWidget(FCancelBtn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // buttonClicked fires only on user clicks, not on setChecked, so FormCreate has to call
    // RadioButtonClick itself after restoring the choice.
    connect(FTypeGroup, &QButtonGroup::buttonClicked, this, &TProxyDlg::RadioButtonClick);
    connect(FOKBtn, &QPushButton::clicked, this, &TProxyDlg::OKBtnClick);
    connect(FCancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The fields are filled before the layout is activated, so the fixed size is taken from the
    // filled dialog.
    FormCreate();
    layout->activate();
    setFixedSize(sizeHint());
}

bool TProxyDlg::Execute(QWidget *AOwner)
{
    // Without a session module there is nothing to read or store, so the dialog is not shown.
    if (!DBModule())
        return false;
    // With no owner given, the dialog is parented to the open modal window, if there is one, so it
    // stays above that window.
    TProxyDlg dialog(AOwner ? AOwner : QApplication::activeModalWidget());
    return dialog.exec() == QDialog::Accepted;
}

// Maps the stored proxy type to the radio buttons: 1 is HTTP, 2 is SOCKS, 3 leaves every type
// unchecked, and any other value is treated as no proxy. Only the checked type gets its host and
// port.
void TProxyDlg::FormCreate()
{
    TDBModule *module = DBModule();
    if (!module) {
        RadioButtonClick();
        return;
    }
    switch (module->ProxyType()) {
    case 1:
        FHTTPProxyRb->setChecked(true);
        FHTTPProxyEdt->setText(module->ProxyHost());
        FHTTPProxyPortEdt->setText(module->ProxyPort());
        // toInt gives 0 for a port that is not a number, and SetPosition clamps the result to
        // 0..65535.
        static_cast<TUpDown *>(FHTTPUpDown)->SetPosition(module->ProxyPort().toInt());
        break;
    case 2:
        FSocksProxyRb->setChecked(true);
        FSocksProxyEdt->setText(module->ProxyHost());
        FSocksProxyPortEdt->setText(module->ProxyPort());
        static_cast<TUpDown *>(FSocksUpDown)->SetPosition(module->ProxyPort().toInt());
        // Stored version 1 checks v4 and 3 checks v5; any other value leaves both unchecked.
        if (module->SocksVersion() == 1)
            FSocks4Rb->setChecked(true);
        else if (module->SocksVersion() == 3)
            FSocks5Rb->setChecked(true);
        FProxyUsername->setText(module->ProxyUsername());
        FProxyPassword->setText(module->ProxyPassword());
        break;
    case 3:
        // The cloud service: none of the choices here is it.
        FTypeGroup->setExclusive(false);
        FNoProxyRb->setChecked(false);
        FTypeGroup->setExclusive(true);
        break;
    default:
        FNoProxyRb->setChecked(true);
        break;
    }
    RadioButtonClick();
}

void TProxyDlg::RadioButtonClick()
{
    // With no type checked, as for stored type 3, both the HTTP and the SOCKS rows end up
    // disabled.
    const bool http = FHTTPProxyRb->isChecked();
    const bool socks = FSocksProxyRb->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(FHTTPProxyEdt), static_cast<QWidget *>(FHTTPProxyPortEdt), FHTTPUpDown})
        w->setEnabled(http);
    for (QWidget *w : {static_cast<QWidget *>(FSocksProxyEdt), static_cast<QWidget *>(FSocksProxyPortEdt),
                       FSocksUpDown, static_cast<QWidget *>(FSocks4Rb), static_cast<QWidget *>(FSocks5Rb),
                       static_cast<QWidget *>(FProxyUsername), static_cast<QWidget *>(FProxyPassword),
                       static_cast<QWidget *>(FUserLabel), static_cast<QWidget *>(FPasswordLabel)})
        w->setEnabled(socks);
}

// The checks run in order and only the first failure is reported. For example, " my host " trims
// to "my host", which fails the whitespace check. A port of "", "0" or "70000" fails the range
// check, and then the focus goes to the port edit instead of the host.
bool TProxyDlg::CheckInput(QLineEdit *AHost, QLineEdit *APort)
{
    const QString host = AHost->text().trimmed();
    bool ok = false;
    const int port = APort->text().trimmed().toInt(&ok);
    QString error;
    QLineEdit *wrong = AHost;
    if (host.isEmpty()) {
        error = tr("Anna välityspalvelimen nimi tai IP-osoite.");
    } else if (host.contains(QRegularExpression(QStringLiteral("\\s")))) {
        error = tr("Välityspalvelimen nimessä ei voi olla välilyöntejä.");
    } else if (!ok || port < 1 || port > kMaxPort) {
        error = tr("Välityspalvelimen portin on oltava luku väliltä 1–65535.");
        wrong = APort;
    }
    if (error.isEmpty())
        return true;
    TMessageUtils::ShowMessage(this, error, QApplication::applicationDisplayName(), TMessageUtils::MB_ICONWARNING);
    // Focusing and selecting the faulty text lets the user type over it directly.
    wrong->setFocus();
    wrong->selectAll();
    return false;
}

void TProxyDlg::OKBtnClick()
{
    TDBModule *module = DBModule();
    // Without a module the dialog still closes as accepted, but nothing is stored.
    if (!module) {
        accept();
        return;
    }
    // Everything is checked before anything is written, so that bad input changes nothing.
    if (FHTTPProxyRb->isChecked() && !CheckInput(FHTTPProxyEdt, FHTTPProxyPortEdt))
        return;
    if (FSocksProxyRb->isChecked() && !CheckInput(FSocksProxyEdt, FSocksProxyPortEdt))
        return;

    if (FNoProxyRb->isChecked()) {
        // No proxy clears the host, port and login, so no earlier values stay stored.
        module->SetProxyType(0);
        module->SetProxyHost(QString());
        module->SetProxyPort(QStringLiteral("0"));
        module->SetProxyUsername(QString());
        module->SetProxyPassword(QString());
    } else if (FHTTPProxyRb->isChecked()) {
        module->SetProxyType(1);
        module->SetProxyHost(FHTTPProxyEdt->text().trimmed());
        // The port passes through toInt so that it is stored without leading zeros. For example,
        // "01080" is stored as "1080".
        module->SetProxyPort(QString::number(FHTTPProxyPortEdt->text().trimmed().toInt()));
    } else if (FSocksProxyRb->isChecked()) {
        module->SetProxyType(2);
        const QString user = FProxyUsername->text().trimmed();
        // An empty user name turns SOCKS authentication off and clears both the stored name and
        // the password.
        if (!user.isEmpty()) {
            module->SetSocksAuthentication(1);
            module->SetProxyUsername(user);
            module->SetProxyPassword(FProxyPassword->text().trimmed());
        } else {
            module->SetSocksAuthentication(0);
            module->SetProxyUsername(QString());
            module->SetProxyPassword(QString());
        }
        module->SetProxyHost(FSocksProxyEdt->text().trimmed());
        module->SetProxyPort(QString::number(FSocksProxyPortEdt->text().trimmed().toInt()));
        // v4 is stored as 1 and anything else as 3, the same values FormCreate maps back to the
        // buttons.
        module->SetSocksVersion(FSocks4Rb->isChecked() ? 1 : 3);
    }
    // With none of the three types checked, as after stored type 3, none of the branches above
    // runs and the stored settings stay as they were.
    accept();
}
