/*
 * Builds the fixed-size dialog that shows the logo, an enlarged bold title, the running version as
 * selectable text and a link to the web address, above an OK button. The label does not open the
 * link itself. LinkLabel1Click opens the address kept in the label's tooltip through TShell, with
 * the wait cursor shown. Execute runs one modal instance on the stack, and Open uses the main
 * window as its owner.
 */
#include "windows/About.h"

#include "toolkit/BaseForm.h"
#include "toolkit/Logo.h"
#include "toolkit/Shell.h"
#include "toolkit/WaitCursor.h"
#include "session/VersionInfo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAbout::TAbout(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(tr("Tietoja ohjelmasta"));

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    // The pixmap is drawn for the screen's pixel ratio, so the 64 by 64 logo stays sharp on dense
    // displays.
    image->setPixmap(TLogo::Pixmap(64, devicePixelRatioF()));
    image->setFixedSize(64, 64);

    auto *label1 = new QLabel(tr("Tikla Etäleimaus"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = label1->font();
    titleFont.setBold(true);
    // A 9-point font becomes 13.5 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    label1->setFont(titleFont);

    auto *label6 = new QLabel(TVersionInfo::CurrentVersionText(), this);
    label6->setObjectName(QStringLiteral("Label6"));
    label6->setWordWrap(true);
    label6->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *link = new QLabel(this);
    link->setObjectName(QStringLiteral("LinkLabel1"));
    // The address is escaped inside the markup so that none of its characters can break the link.
    // The tooltip keeps it unescaped, and the click handler reads it from there.
    link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(WebAddress().toHtmlEscaped()));
    link->setToolTip(WebAddress());
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Opening the link is left to LinkLabel1Click, so the wait cursor is shown while TShell opens
    // it.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, &TAbout::LinkLabel1Click);

    auto *button1 = new QPushButton(tr("OK"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setDefault(true);
    connect(button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label1);
    texts->addWidget(label6);
    texts->addSpacing(6);
    texts->addWidget(link);
    texts->addStretch(1);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The version on one line where it fits in a dialog of a sensible width.
    label6->setMinimumWidth(qMin(label6->fontMetrics().horizontalAdvance(label6->text()) + 4,
                                 fontMetrics().averageCharWidth() * 60));
    // The layout is activated first so that sizeHint includes the minimum width set just above;
    // the dialog is then fixed at that size. For example, a version 300 pixels wide with an
    // average character of 7 gets min(304, 420) = 304. A version 600 wide gets 420 and wraps.
    layout->activate();
    setFixedSize(sizeHint());
}

void TAbout::Execute(QWidget *AOwner)
{
    TAbout dialog(AOwner);
    dialog.exec();
}

void TAbout::Open()
{
    Execute(ApplicationMainForm());
}

QString TAbout::WebAddress()
{
    return QStringLiteral("https://www.tikla.example/");
}

void TAbout::LinkLabel1Click()
{
    TWaitCursor cursor;
    // The label is found by its object name; if it is not found, WebAddress gives the address.
    auto *link = findChild<QLabel *>(QStringLiteral("LinkLabel1"));
    TShell::Open(QUrl(link ? link->toolTip() : WebAddress()));
}
