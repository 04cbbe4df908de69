// The main window's frame: building the window, the actions and the tool bar, the status
// bar, the connect, clock and idle timers, the idle rules, RefreshView, RefreshAll, help,
// logging out and closing.

#include "app/MainForm.h"

#include "toolkit/ActionButton.h"
#include "toolkit/AmountEdit.h"
#include "toolkit/ClickableLabel.h"
#include "app/DesktopNotifier.h"
#include "toolkit/DownloadForm.h"
#include "toolkit/ElidedLabel.h"
#include "app/LoginView.h"
#include "app/MainFormHelpers.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/ScreenFit.h"
#include "app/Reminders.h"
#include "toolkit/Shell.h"
#include "toolkit/SplashScreenDlg.h"
#include "toolkit/Themes.h"
#include "app/TrayIcon.h"
#include "toolkit/WideComboBox.h"
#include "platform/Clock.h"
#include "platform/StartupOptions.h"
#include "platform/Trace.h"
#include "session/DBModule.h"
#include "session/IniFile.h"
#include "session/SessionExceptions.h"
#include "session/UpdateDownload.h"
#include "windows/editform/EditForm.h"
#include "windows/About.h"
#include "windows/ReportDlg.h"
#include "windows/AbsenceEdit.h"
#include "windows/AbsenceForm.h"
#include "windows/SalaryEventsForm.h"
#include "windows/SettingsDlg.h"
#include "windows/ShiftsForm.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

using namespace MainFormHelpers;

namespace {

// Section and key of the settings file that hold the style name; ApplySettingsStyle both reads and
// writes the style through them.
const QString kApplication = QStringLiteral("Application");
const QString kStyle = QStringLiteral("Style");

// Tool bar width in design pixels. FitToolBar multiplies it by FScaleF, so at FScaleF 1.25 the bar
// is qRound(192 * 1.25) = 240 pixels, or wider if the captions need it.
constexpr int kToolBarWidth = 192;
// The connect timer's first interval, so the first attempt runs almost as soon as the event loop
// starts. ConnectTimerTimer keeps returning on these short ticks until the window is exposed or
// kConnectExposeWaitMs has passed.
constexpr int kConnectFirstMs = 10;
// The interval ConnectTimerTimer gives the timer after its first real run; it applies whenever the
// timer is started again.
constexpr int kConnectAgainMs = 30000;
// The first attempt waits for the window to be on screen, but no longer than this: a window
// that is never exposed (minimised, on another desktop) still connects.
constexpr int kConnectExposeWaitMs = 1000;
// Clock tick. The clock timer is single-shot and ClockTimerTimer restarts it at the end of each
// run, so ticks come 300 ms after the previous tick's work rather than at a fixed rate.
constexpr int kClockMs = 300;
// Idle period. When idler fires, IdlerTimer either re-reads the data or offers the login.
// ApplyIdleRules starts idler again only while it is stopped.
constexpr int kIdleMs = 60000;

// An empty objectName leaves the label unnamed; the caption lambdas of the group boxes rely on
// this for their static captions.
QLabel *NewLabel(const QString &objectName, QWidget *parent, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// Value labels accept mouse selection only, so the user can copy a figure while the label stays
// out of the keyboard focus chain.
QLabel *NewValue(const QString &objectName, QWidget *parent)
{
    QLabel *label = NewLabel(objectName, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The scale multiplies the point size, e.g. 9.75 pt at 1.3 gives 12.675 pt. A scale of 1.0 skips
// setPointSizeF entirely, because pointSizeF() is -1 for a font sized in pixels.
QFont BoldFont(const QFont &base, double scale = 1.0)
{
    QFont font = base;
    font.setBold(true);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// The controls inside `widget`, all the way down, take `enabled`.
void SetEnabledRecursive(QWidget *widget, bool enabled)
{
    // The widget itself changes first, then every descendant one by one. This sets each child
    // explicitly, so re-enabling only the parent later does not bring them back.
    widget->setEnabled(enabled);
    const auto children = widget->findChildren<QWidget *>(QString(), Qt::FindChildrenRecursively);
    for (QWidget *child : children) {
        // Child windows, such as CodesMenu (a QMenu under SignBtn), keep their own state.
        if (!child->isWindow())
            child->setEnabled(enabled);
    }
}

} // namespace

// Delegates to the main constructor, with the preferences loaded from storage.
TMainForm::TMainForm(QWidget *parent)
    : TMainForm(TPreferences::Load(), parent)
{
}

// FFS starts from the default QLocale; its decimal point becomes edtAmount's separator in
// CreateProjectBox.
TMainForm::TMainForm(const TPreferences &Preferences, QWidget *parent)
    : QMainWindow(parent)
    , FPreferences(Preferences)
    , FFS(QLocale())
{
    setObjectName(QStringLiteral("MainForm"));
    // The style is applied before any widget below is created. The method can throw EInOutError,
    // and nothing catches it here, so construction ends with that exception.
    ApplySettingsStyle();

    Trace(QStringLiteral("TMainForm.FormCreate Begins"));
    setWindowTitle(ProgramTitle());
    // MSWindowsFixedSizeDialogHint and the missing maximise hint go with the setFixedSize of
    // UpdateFixedSize: the window has a fixed size and offers no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // Tahoma 13 pixels at 96 dots per inch, in points so that the text grows with the screen.
    QFont windowFont = font();
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
    windowFont.setPointSizeF(13.0 * 72.0 / DesignDpi);
    setFont(windowFont);

    // screen() can be null before the window has a screen; the scale is then 1.0.
    const QScreen *s = screen();
    // On a screen with 1.5 times DesignDpi, FScaleF is 1.5 and FDesignSize is DesignWidth and
    // DesignHeight times 1.5, each rounded.
    FScaleF = s ? s->logicalDotsPerInch() / DesignDpi : 1.0;
    FDesignSize = QSize(qRound(DesignWidth * FScaleF), qRound(DesignHeight * FScaleF));

    // Actions come first. The top strip connects its images to UpdateAct and AboutAct, the tool
    // bar builds one button per action, and the project box builds buttons from the project
    // actions.
    CreateActions();
    CreateTopStrip();
    CreateToolBar();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(8, 4, 10, 6);
    panel1Layout->setSpacing(8);
    panel1Layout->addWidget(CreateInfoBox(Panel1));
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *panel2Layout = new QHBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(8);
    // The sign box is built before the project box, because CreateProjectBox copies SignBtn's
    // minimum height to its own buttons.
    panel2Layout->addWidget(CreateSignBox(Panel2), 1);
    panel2Layout->addWidget(CreateProjectBox(Panel2), 1);
    // Panel2 and Panel4 share Panel1's spare height in the ratio 3 to 2.
    panel1Layout->addWidget(Panel2, 3);
    Panel4 = new QWidget(Panel1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    panel4Layout->addWidget(CreateLatestBox(Panel4));
    panel1Layout->addWidget(Panel4, 2);
    setCentralWidget(Panel1);

    CreateStatusBar();
    CreateTimers();

    // Input anywhere stops the idle timer; modal windows hide and show this one.
    qApp->installEventFilter(this);
    // aboutToBlock fires whenever the event loop is about to wait, so ApplyIdleRules runs after
    // every batch of events. The connection is stored so that FormClose and the destructor can cut
    // it.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        FIdleConnection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                  [this] { ApplyIdleRules(); });
    }
    // A change of logical DPI goes to ScreenDpiChanged; a change of the usable screen area refits
    // the window through TScreenFit.
    if (QScreen *screen = this->screen()) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &TMainForm::ScreenDpiChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { TScreenFit::Fit(this); });
    }

    // The session's handlers are set before the first RefreshView, so its connect and disconnect
    // events already reach this window. Until a login succeeds, the view shows the disconnected
    // state.
    AttachSession();
    RefreshView();
    // Checked once: the help action and its tool bar button show only when the PDF next to the
    // program exists.
    HelpAct->setEnabled(HelpFileExists());
    HelpAct->setVisible(HelpAct->isEnabled());
    // The size is fixed after RefreshView, which may already have shown the bank row.
    UpdateFixedSize();
    // The middle of the screen: without a window manager to place it, a window opens at 0,0.
    TScreenFit::Centre(this);
    // Without a system tray FTray is never created, and closeEvent then ends the program instead
    // of hiding it.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CreateTray();
    // ConnectTimer begins with kConnectFirstMs. FExposeWait starts the period in which
    // ConnectTimerTimer waits for the window to be exposed.
    ConnectTimer->start();
    FExposeWait.start();
    Trace(QStringLiteral("TMainForm.FormCreate Ends"));
}

TMainForm::~TMainForm()
{
    // While a login runs the session belongs to it: the handlers stay (they check that the
    // window still exists) and the session is left to its owner.
    if (!FLoginRunning)
        FormClose();
    // FormClose may already have cut FIdleConnection; cutting an invalid connection again has no
    // effect.
    qApp->removeEventFilter(this);
    disconnect(FIdleConnection);
    // The controls outlive this part of the window by a moment (QWidget's destructor closes
    // the window and moves the focus): nothing they signal may reach the panels' handlers.
    const QList<QObject *> children = findChildren<QObject *>();
    // disconnect(this) on each child removes every connection from that child whose receiver or
    // context is this window, including the lambdas made with this as context.
    for (QObject *child : children)
        child->disconnect(this);
}

// Used for the window title and for the tray notice in closeEvent.
QString TMainForm::ProgramTitle()
{
    return tr("Tikla Etäleimaus");
}

void TMainForm::ApplySettingsStyle()
{
    const QString fileName = TDBModule::SettingsFileName();
    TIniFile ini(fileName);
    QString error;
    // A file that cannot be read gives the default style, like a missing one.
    const bool loaded = ini.Load(&error);
    const QString style = ini.ReadString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme));
    // When the stored style, or the default for an empty key, can be set, nothing is written.
    if (TThemes::TrySetStyle(style, false))
        return;

    Trace(QStringLiteral("Style '%1' not available, writing the default").arg(style));
    // Never write a file that was not read: it would replace the user's settings.
    if (!loaded)
        throw EInOutError(tr("Asetustiedostoa %1 ei voi lukea: %2").arg(fileName, error));
    // Only the style key changes in the contents just read, so the other settings survive the
    // Save.
    ini.WriteString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme));
    // A file that Load accepted need not exist yet; its folder is made before Save.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!ini.Save(&error))
        throw EInOutError(tr("Asetustiedostoon %1 ei voi kirjoittaa: %2").arg(fileName, error));
    // The key is read back from the saved contents, so the style applied is the one the file now
    // holds.
    TThemes::TrySetStyle(ini.ReadString(kApplication, kStyle, QString::fromLatin1(TThemes::DefaultTheme)), true);
}

// ---- building ------------------------------------------------------------------------------

void TMainForm::CreateActions()
{
    QStyle *st = style();
    // Each action is added to the window with addAction, so its shortcut (Alt+F4, F1) works while
    // the window is active. The status tip and the tool tip both repeat the caption.
    auto make = [this, st](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *action = new QAction(st->standardIcon(icon), caption, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(caption);
        action->setToolTip(caption);
        addAction(action);
        return action;
    };
    ModifyAct = make("ModifyAct", tr("Leimausten muokkaus"), QStyle::SP_FileDialogDetailedView);
    ReportAct = make("ReportAct", tr("Työaikaraportti"), QStyle::SP_FileIcon);
    AbsencesAct = make("AbsencesAct", tr("Tulevat poissaolot"), QStyle::SP_FileDialogListView);
    SalaryEventAction =
        make("SalaryEventAction", tr("Lisää palkkatapahtuma"), QStyle::SP_FileDialogNewFolder);
    MessageAct = make("MessageAct", tr("Viesti läsnäolotauluun"), QStyle::SP_MessageBoxInformation);
    ShiftsAction = make("ShiftsAction", tr("Työvuorolista"), QStyle::SP_FileDialogContentsView);
    NotifyAbsenceAction =
        make("NotifyAbsenceAction", tr("Ilmoita poissaolo"), QStyle::SP_MessageBoxWarning);
    SettingsAct = make("SettingsAct", tr("Ohjelman asetukset"), QStyle::SP_ComputerIcon);
    CloseAct = make("CloseAct", tr("Lopeta"), QStyle::SP_DialogCloseButton);
    CloseAct->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    LogoutAct = make("LogoutAct", tr("Kirjaudu ulos"), QStyle::SP_DialogCancelButton);
    AboutAct = make("AboutAct", tr("Tietoja ohjelmasta"), QStyle::SP_MessageBoxQuestion);
    HelpAct = make("HelpAct", tr("Avaa käyttöohjeet"), QStyle::SP_DialogHelpButton);
    HelpAct->setShortcut(QKeySequence(Qt::Key_F1));
    UpdateAct = make("UpdateAct", tr("Päivitä ohjelma"), QStyle::SP_BrowserReload);

    // The project actions have no icon or tip. They drive the push buttons of the project box,
    // which copy their text and follow their enabled state.
    OpenProjectAct = new QAction(tr("TALLENNA"), this);
    OpenProjectAct->setObjectName(QStringLiteral("OpenProjectAct"));
    CloseProjectAct = new QAction(tr("LOPETA KOHDENNUS"), this);
    CloseProjectAct->setObjectName(QStringLiteral("CloseProjectAct"));
    ProjectReadyAct = new QAction(tr("KOHDENNUS VALMIS"), this);
    ProjectReadyAct->setObjectName(QStringLiteral("ProjectReadyAct"));
    // ProjectReadyAct starts disabled, and its button copies that state when CreateProjectBox
    // builds it.
    ProjectReadyAct->setEnabled(false);

    // Every action has its window now; the list stays for actions still to come.
    FPendingActions = {};
    for (QAction *action : std::as_const(FPendingActions))
        action->setEnabled(false);

    // Every handler runs inside Guarded, so an exception from the action reaches HandleException
    // instead of leaving the slot.
    connect(ModifyAct, &QAction::triggered, this, [this] { Guarded([this] { ModifyActExecute(); }); });
    connect(ReportAct, &QAction::triggered, this, [this] { Guarded([this] { ReportActExecute(); }); });
    connect(MessageAct, &QAction::triggered, this, [this] { Guarded([this] { MessageActExecute(); }); });
    connect(ShiftsAction, &QAction::triggered, this, [this] { Guarded([] { TShiftsForm::Execute(); }); });
    connect(SalaryEventAction, &QAction::triggered, this, [this] {
        Guarded([] {
            // Without a session module the action does nothing.
            if (TDBModule *module = DBModule())
                TSalaryEventsForm::Execute(module->Hnro());
        });
    });
    connect(AbsencesAct, &QAction::triggered, this, [this] {
        Guarded([] {
            if (TDBModule *module = DBModule())
                TAbsenceEdit::Execute(module->Hnro());
        });
    });
    connect(NotifyAbsenceAction, &QAction::triggered, this, [this] {
        // An announced absence changes the person's state: everything is read again.
        Guarded([this] { TAbsenceForm::Execute([this](int result) { if (result == QDialog::Accepted) RefreshAll(); }); });
    });
    connect(SettingsAct, &QAction::triggered, this, [this] {
        Guarded([this] {
            TSettingsDlg::Open();
            // The dialog may have changed the tray and reminder choices.
            SetPreferences(TPreferences::Load());
            RefreshView();
        });
    });
    // close() sends a non-spontaneous close event, so closeEvent ends the program even when the
    // user chose to close to the tray.
    connect(CloseAct, &QAction::triggered, this, &QWidget::close);
    connect(LogoutAct, &QAction::triggered, this, [this] { Guarded([this] { LogoutActExecute(); }); });
    connect(AboutAct, &QAction::triggered, this, [this] { Guarded([this] { AboutActExecute(); }); });
    connect(HelpAct, &QAction::triggered, this, [this] { Guarded([this] { HelpActExecute(); }); });
    connect(UpdateAct, &QAction::triggered, this, [this] { Guarded([this] { UpdateActExecute(); }); });
    connect(OpenProjectAct, &QAction::triggered, this, [this] { Guarded([this] { OpenProjectActExecute(); }); });
    connect(CloseProjectAct, &QAction::triggered, this, [this] { Guarded([this] { CloseProjectActExecute(); }); });
    connect(ProjectReadyAct, &QAction::triggered, this, [this] { Guarded([this] { ProjectReadyActExecute(); }); });
}

void TMainForm::CreateTopStrip()
{
    // The strip becomes the menu widget: a row across the full width, above the tool bar and the
    // panels.
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("TopStrip"));
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(4, 2, 6, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    const int side = 16;
    // The update arrow starts hidden and disabled. RefreshView clears it each time, and a click
    // triggers UpdateAct.
    Image2 = new TClickableLabel(strip);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(side, side));
    SetHint(Image2, tr("Ohjelmisto päivitys|Päivitys ladattavissa"));
    Image2->setVisible(false);
    Image2->setEnabled(false);
    connect(Image2, &TClickableLabel::clicked, UpdateAct, &QAction::trigger);
    Image1 = new TClickableLabel(strip);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side));
    Image1->setCursor(Qt::PointingHandCursor);
    SetHint(Image1, tr("Tietoja ohjelmasta"));
    connect(Image1, &TClickableLabel::clicked, AboutAct, &QAction::trigger);
    layout->addWidget(Image2);
    layout->addWidget(Image1);
    // A fixed 20-pixel height holds the 16-pixel icons plus the top margin of 2.
    strip->setFixedHeight(20);
    setMenuWidget(strip);
}

void TMainForm::CreateToolBar()
{
    ActionToolBar1 = new QToolBar(tr("Toiminnot"), this);
    ActionToolBar1->setObjectName(QStringLiteral("ActionToolBar1"));
    ActionToolBar1->setOrientation(Qt::Vertical);
    ActionToolBar1->setMovable(false);
    ActionToolBar1->setFloatable(false);
    // With the toggle action disabled and no context menu, the user cannot hide the tool bar.
    ActionToolBar1->toggleViewAction()->setEnabled(false);
    ActionToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ActionToolBar1->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 6px 8px; border: 1px solid transparent; border-radius: 3px; }"
        "QPushButton:hover:enabled { border-color: palette(mid); background: palette(light); }"
        "QPushButton:pressed { background: palette(midlight); }"));
    // Each nullptr entry marks a separator.
    const QList<QAction *> order = {ModifyAct, ReportAct, AbsencesAct, SalaryEventAction, MessageAct,
                                    ShiftsAction, NotifyAbsenceAction, SettingsAct, nullptr, CloseAct,
                                    LogoutAct, nullptr, AboutAct, HelpAct, UpdateAct};
    for (QAction *action : order) {
        if (!action) {
            ActionToolBar1->addSeparator();
            continue;
        }
        auto *button = new TActionButton(action, ActionToolBar1);
        button->setIconSize(QSize(20, 20));
        // A style sheet stops a widget from inheriting its parent's font: without this the
        // captions would be drawn in the desktop's default font, whatever its size.
        button->setFont(font());
        // In a QToolBar, only the QAction returned by addWidget controls whether the widget shows,
        // so the holder must copy the action's visibility.
        QAction *holder = ActionToolBar1->addWidget(button);
        holder->setObjectName(action->objectName() + QStringLiteral("Holder"));
        // Hiding the action hides its button.
        holder->setVisible(action->isVisible());
        // This covers later changes such as the HelpAct, LogoutAct, NotifyAbsenceAction,
        // ShiftsAction and UpdateAct visibility set in the constructor and in RefreshView.
        connect(action, &QAction::changed, holder, [holder, action] { holder->setVisible(action->isVisible()); });
    }
    addToolBar(Qt::LeftToolBarArea, ActionToolBar1);
    FitToolBar();
}

void TMainForm::FitToolBar()
{
    // The drawn width, or more where this screen's fonts need it for the longest caption.
    ActionToolBar1->setMinimumWidth(0);
    ActionToolBar1->setMaximumWidth(QWIDGETSIZE_MAX);
    if (QLayout *l = ActionToolBar1->layout())
        l->invalidate();
    // With FScaleF 1.5 the design width is 288; if the longest caption needs 300, the bar is 300
    // wide.
    ActionToolBar1->setFixedWidth(qMax(qRound(kToolBarWidth * FScaleF), ActionToolBar1->sizeHint().width()));
}

QWidget *TMainForm::CreateInfoBox(QWidget *parent)
{
    GroupBox1 = new QGroupBox(tr("TIEDOT"), parent);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Row 0 holds the name across columns 1 to 5. Row 1 holds three caption and value pairs, and
    // row 2 the bank row. The refresh button sits in column 7 across rows 0 and 1, and column 6
    // takes the spare width.
    auto *grid = new QGridLayout(GroupBox1);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    auto *nameCaption = NewLabel(QStringLiteral("NameCaption"), GroupBox1, tr("Nimi:"));
    NameLabel = NewValue(QStringLiteral("NameLabel"), GroupBox1);
    NameLabel->setFont(BoldFont(font(), 1.3));
    grid->addWidget(nameCaption, 0, 0);
    grid->addWidget(NameLabel, 0, 1, 1, 5);

    LbLiukuma = NewLabel(QStringLiteral("LbLiukuma"), GroupBox1, tr("Saldo:"));
    Label2 = NewValue(QStringLiteral("Label2"), GroupBox1);
    LbSaldo = NewLabel(QStringLiteral("LbSaldo"), GroupBox1, tr("Päivän saldo:"));
    Label4 = NewValue(QStringLiteral("Label4"), GroupBox1);
    LbJaljella = NewLabel(QStringLiteral("LbJaljella"), GroupBox1, tr("Päivää jäljellä:"));
    Label3 = NewValue(QStringLiteral("Label3"), GroupBox1);
    const QFont valueFont = BoldFont(font(), 1.2);
    for (QLabel *value : {Label2, Label4, Label3})
        value->setFont(valueFont);
    grid->addWidget(LbLiukuma, 1, 0);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(LbSaldo, 1, 2);
    grid->addWidget(Label4, 1, 3);
    grid->addWidget(LbJaljella, 1, 4);
    grid->addWidget(Label3, 1, 5);

    LblTyoaikaPankki = NewLabel(QStringLiteral("LblTyoaikaPankki"), GroupBox1, tr("Työaikapankki:"));
    SetHint(LblTyoaikaPankki, tr("Työaikapankki|Työaikapankin saldo"));
    Label8 = NewValue(QStringLiteral("Label8"), GroupBox1);
    Label8->setFont(valueFont);
    SetHint(Label8, tr("Työaikapankki|Työaikapankin saldo"));
    grid->addWidget(LblTyoaikaPankki, 2, 0);
    grid->addWidget(Label8, 2, 1);
    // The bank row starts hidden and disabled. UpdateBankRow shows the row whenever
    // LblTyoaikaPankki is enabled.
    LblTyoaikaPankki->setVisible(false);
    Label8->setVisible(false);
    LblTyoaikaPankki->setEnabled(false);
    Label8->setEnabled(false);
    // The height UpdateFixedSize adds while the row is shown, e.g. a 16-pixel label plus 10
    // spacing gives 26 pixels.
    FBankRowHeight = LblTyoaikaPankki->sizeHint().height() + grid->verticalSpacing();

    // The values keep their place whatever their length: "-100:00" as wide as "00:00".
    const int valueWidth = QFontMetrics(valueFont).horizontalAdvance(QStringLiteral("-0000:00")) + 8;
    for (int column : {1, 3, 5})
        grid->setColumnMinimumWidth(column, valueWidth);
    grid->setColumnStretch(6, 1);

    RefreshBtn = new QPushButton(tr("Päivitä"), GroupBox1);
    RefreshBtn->setObjectName(QStringLiteral("RefreshBtn"));
    RefreshBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // The minimum width comes from the "Yhdistä" caption plus 60 pixels for the icon and padding,
    // so the button keeps its size when ApplyIdleRules switches between "Päivitä" and "Yhdistä".
    RefreshBtn->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(tr("Yhdistä")) + 60);
    SetHint(RefreshBtn, tr("Päivitä|Päivitä tiedot palvelimelta"));
    // A click does what the idle timer does: it re-reads the data when connected, otherwise it
    // offers the login.
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { IdlerTimer(); });
    grid->addWidget(RefreshBtn, 0, 7, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    return GroupBox1;
}

QWidget *TMainForm::CreateSignBox(QWidget *parent)
{
    SignGb = new QGroupBox(tr("TYÖAIKA"), parent);
    SignGb->setObjectName(QStringLiteral("SignGb"));
    auto *grid = new QGridLayout(SignGb);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);

    ComboBox1 = new QComboBox(SignGb);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The placeholder shows while no code is chosen, i.e. at index -1 after RefreshView's clear().
    ComboBox1->setPlaceholderText(tr("Valitse syykoodi"));
    ComboBox1->setMaxVisibleItems(16);
    SetHint(ComboBox1, tr("Syykoodi|Valitse syykoodi"));
    ComboBox2 = new QComboBox(SignGb);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setMaxVisibleItems(16);
    SetHint(ComboBox2, tr("Kaksoiskoodi|Valitse kaksoiskoodi"));
    for (QComboBox *combo : {ComboBox1, ComboBox2}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        // clear() in RefreshView moves the index to -1, which also emits currentIndexChanged and
        // runs UpdateState.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { UpdateState(); }); });
    }

    DatePicker = new QDateEdit(SignGb);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(TFormatSettings::ShortDateFormat());
    // Today from the start, not the picker's own first day of 2000: the status sets the
    // earliest day once it is read.
    DatePicker->setDate(TClock::today());
    SetHint(DatePicker, tr("Paluuaika|Valitse päivämäärä"));
    // Both return fields stand under one caption, which can name only one of them.
    DatePicker->setAccessibleName(tr("Paluuaika"));
    DatePicker->setAccessibleDescription(tr("Valitse päivämäärä"));
    // The picker shows the window's own background, like the panel around it.
    QPalette pickerPalette = DatePicker->palette();
    // Base is the colour behind the edit field itself.
    pickerPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    DatePicker->setPalette(pickerPalette);
    connect(DatePicker, &QDateEdit::dateChanged, this, [this] { Guarded([this] { DatePickerChanged(); }); });

    ComboBox3 = new QComboBox(SignGb);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setEditable(true);
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    ComboBox3->lineEdit()->setPlaceholderText(tr("Paluuaika"));
    ComboBox3->setMinimumContentsLength(5);
    SetHint(ComboBox3, tr("Paluuaika|Valitse kellonaika"));
    for (QWidget *field : {static_cast<QWidget *>(ComboBox3), static_cast<QWidget *>(ComboBox3->lineEdit())}) {
        field->setAccessibleName(tr("Paluuaika"));
        field->setAccessibleDescription(tr("Valitse kellonaika"));
    }
    // activated and textEdited fire only for the user's choice or typing. FSettingReturn also
    // keeps the code's own settings of the return time from setting FAskReturnTime.
    connect(ComboBox3, &QComboBox::activated, this, [this] {
        if (!FSettingReturn)
            FAskReturnTime = true;
    });
    connect(ComboBox3->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!FSettingReturn)
            FAskReturnTime = true;
    });

    SignBtn = new QToolButton(SignGb);
    SignBtn->setObjectName(QStringLiteral("SignBtn"));
    SignBtn->setText(tr("LEIMAA"));
    SignBtn->setFont(BoldFont(font(), 1.4));
    SignBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SignBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Three text lines tall; the project box's buttons copy this height so both boxes end in
    // buttons of one height.
    SignBtn->setMinimumHeight(QFontMetrics(SignBtn->font()).height() * 3);
    SetHint(SignBtn, tr("Leimaa|Tallenna työaikaleimaus"));
    // The menu is attached to SignBtn by RefreshView only while it has items.
    CodesMenu = new QMenu(SignBtn);
    CodesMenu->setObjectName(QStringLiteral("CodesMenu"));
    // With MenuButtonPopup the arrow part opens the menu without emitting clicked, so only the
    // main part stamps.
    connect(SignBtn, &QToolButton::clicked, this, [this] { Guarded([this] { SignBtnClick(); }); });

    auto caption = [this](const QString &text) {
        QLabel *label = NewLabel(QString(), SignGb, text);
        return label;
    };
    grid->addWidget(caption(tr("Syykoodi:")), 0, 0);
    grid->addWidget(ComboBox1, 0, 1, 1, 2);
    grid->addWidget(caption(tr("Kaksoiskoodi:")), 1, 0);
    grid->addWidget(ComboBox2, 1, 1, 1, 2);
    grid->addWidget(caption(tr("Paluuaika:")), 2, 0);
    grid->addWidget(DatePicker, 2, 1);
    grid->addWidget(ComboBox3, 2, 2);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 2);
    grid->setRowStretch(3, 1);
    grid->addWidget(SignBtn, 4, 0, 1, 3);
    return SignGb;
}

QWidget *TMainForm::CreateProjectBox(QWidget *parent)
{
    ProjectGb = new QGroupBox(tr("KOHDENNUS"), parent);
    ProjectGb->setObjectName(QStringLiteral("ProjectGb"));
    auto *grid = new QGridLayout(ProjectGb);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);

    ComboBox4 = new TWideComboBox(ProjectGb);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    ComboBox4->setMaxVisibleItems(10);
    ComboBox4->setPlaceholderText(tr("Valitse kohdennus"));
    ComboBox4->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox4->setMinimumContentsLength(12);
    SetHint(ComboBox4, tr("Kohdennus|Valitse kohdennus"));
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this] {
        Guarded([this] {
            UpdateProjectHint();
            EvaluateProjectButtons();
        });
    });
    BrowseBtn = new QPushButton(tr("SELAA"), ProjectGb);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    SetHint(BrowseBtn, tr("Selaa|Selaa kohdennuksia."));
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseBtnClick(); }); });

    edtComment = new QLineEdit(ProjectGb);
    edtComment->setObjectName(QStringLiteral("edtComment"));
    edtComment->setPlaceholderText(tr("Kommentti"));
    edtComment->setMaxLength(255);
    SetHint(edtComment, tr("Kommentti|Kirjoita kommentti. Näkyy raportilla."));
    connect(edtComment, &QLineEdit::textChanged, this, [this] { Guarded([this] { EvaluateProjectButtons(); }); });
    edtAmount = new TAmountEdit(ProjectGb);
    edtAmount->setObjectName(QStringLiteral("edtAmount"));
    edtAmount->setPlaceholderText(tr("Määrä"));
    // The first character of the locale's decimal point, e.g. ',' in a Finnish locale.
    edtAmount->SetDecimalSeparator(FFS.decimalPoint().at(0));
    SetHint(edtAmount, tr("Määrä|Kirjoita määrä. Näkyy raportilla."));
    connect(edtAmount, &QLineEdit::textChanged, this, [this] { Guarded([this] { EvaluateProjectButtons(); }); });
    connect(edtAmount, &TAmountEdit::Left, this, [this] { Guarded([this] { AmountLeft(); }); });

    // Each push button copies its action's text once and follows its enabled state through
    // QAction::changed. A click triggers the action, so the action's guarded handler does the
    // work.
    auto button = [this](const char *name, QAction *action, const QString &hint) {
        auto *btn = new QPushButton(action->text(), ProjectGb);
        btn->setObjectName(QString::fromLatin1(name));
        SetHint(btn, hint);
        btn->setEnabled(action->isEnabled());
        connect(btn, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, btn, [btn, action] { btn->setEnabled(action->isEnabled()); });
        return btn;
    };
    OpenBtn = button("OpenBtn", OpenProjectAct, tr("Tallenna|Tallenna kohdennus"));
    CloseBtn = button("CloseBtn", CloseProjectAct, tr("Lopeta|Lopeta kohdennus"));
    ProjectReadyBtn = button("ProjectReadyBtn", ProjectReadyAct, tr("Valmis|Kohdennus valmis"));

    auto caption = [this](const QString &text) { return NewLabel(QString(), ProjectGb, text); };
    grid->addWidget(caption(tr("Kohdennus:")), 0, 0);
    grid->addWidget(ComboBox4, 0, 1, 1, 2);
    grid->addWidget(BrowseBtn, 0, 3);
    grid->addWidget(caption(tr("Kommentti:")), 1, 0);
    grid->addWidget(edtComment, 1, 1, 1, 3);
    grid->addWidget(caption(tr("Määrä:")), 2, 0);
    grid->addWidget(edtAmount, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(OpenBtn);
    buttons->addWidget(CloseBtn);
    buttons->addWidget(ProjectReadyBtn);
    for (QPushButton *btn : {OpenBtn, CloseBtn, ProjectReadyBtn}) {
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The same minimum height as SignBtn.
        btn->setMinimumHeight(SignBtn->minimumHeight());
    }
    // The row 3 stretch above keeps the buttons at the bottom of the box, spanning all four
    // columns.
    grid->addLayout(buttons, 4, 0, 1, 4);
    return ProjectGb;
}

QWidget *TMainForm::CreateLatestBox(QWidget *parent)
{
    GroupBox4 = new QGroupBox(tr("LEIMAUSTIEDOT"), parent);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    auto *grid = new QGridLayout(GroupBox4);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    // An automatic stamp's text is long: it wraps to a second line instead of pushing the
    // allocation's column aside.
    Label10 = NewValue(QStringLiteral("Label10"), GroupBox4);
    Label10->setWordWrap(true);
    Label10->setFont(BoldFont(font()));
    SetHint(Label10, tr("Työaikaleimaus|Viimeisimmän työaikaleimaukset kellonaika ja päivämäärä"));
    Label6 = NewValue(QStringLiteral("Label6"), GroupBox4);
    Label25 = NewValue(QStringLiteral("Label25"), GroupBox4);
    Label26 = new TElidedLabel(1, GroupBox4);
    Label26->setObjectName(QStringLiteral("Label26"));
    SetHint(Label26, tr("Viesti|Viimeisin viesti"));
    Label17 = new TElidedLabel(2, GroupBox4);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setFont(BoldFont(font()));
    SetHint(Label17, tr("Kohdennus|Edellinen kohdennus"));
    Label14 = NewValue(QStringLiteral("Label14"), GroupBox4);
    SetHint(Label14, tr("Aika|Edellisen kohdennuksen kellonaika ja päivämäärä"));
    Label23 = new TElidedLabel(1, GroupBox4);
    Label23->setObjectName(QStringLiteral("Label23"));
    SetHint(Label23, tr("Kommentti|Edellisen kohdennuksen komentti"));
    Label24 = NewValue(QStringLiteral("Label24"), GroupBox4);
    SetHint(Label24, tr("Määrä|Edellisen kohdennuksen määrä"));

    // Captions are right- and top-aligned so they line up with the first line of a value that
    // wraps.
    auto caption = [this](const QString &text) {
        QLabel *label = NewLabel(QString(), GroupBox4, text);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return label;
    };
    grid->addWidget(caption(tr("Viimeisin työaikaleimaus:")), 0, 0);
    grid->addWidget(Label10, 0, 1);
    grid->addWidget(caption(tr("Syykoodi:")), 1, 0);
    grid->addWidget(Label6, 1, 1);
    grid->addWidget(caption(tr("Paluuaika:")), 2, 0);
    grid->addWidget(Label25, 2, 1);
    grid->addWidget(caption(tr("Viesti:")), 3, 0);
    grid->addWidget(Label26, 3, 1);
    grid->addWidget(caption(tr("Viimeisin kohdennus:")), 0, 2);
    // The latest allocation spans rows 0 and 1, top-aligned, so a second line has room without
    // moving the other rows.
    grid->addWidget(Label17, 0, 3, 2, 1, Qt::AlignTop);
    grid->addWidget(caption(tr("Aika:")), 2, 2);
    grid->addWidget(Label14, 2, 3);
    grid->addWidget(caption(tr("Kommentti:")), 3, 2);
    grid->addWidget(Label23, 3, 3);
    grid->addWidget(caption(tr("Määrä:")), 4, 2);
    grid->addWidget(Label24, 4, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(5, 1);
    return GroupBox4;
}

void TMainForm::CreateStatusBar()
{
    // Panel 0: hints and status texts; panel 1: the connection; panel 2: the clock.
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    FStatusText = NewLabel(QStringLiteral("StatusText"), statusBar());
    FStatusText->setMinimumWidth(100);
    FConnectionLbl = NewLabel(QStringLiteral("ConnectionLabel"), statusBar());
    // The connection panel is 300 design pixels wide, scaled by FScaleF.
    FConnectionLbl->setMinimumWidth(qRound(300 * FScaleF));
    FClockLbl = NewLabel(QStringLiteral("ClockLabel"), statusBar());
    // The width of a full time-and-date sample, plus 16 pixels that cover the 6-pixel margins on
    // each side.
    FClockLbl->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00:00:00 00.00.0000")) + 16);
    for (QLabel *panel : {FStatusText, FConnectionLbl, FClockLbl})
        panel->setContentsMargins(6, 1, 6, 1);
    statusBar()->addWidget(FStatusText, 1);
    statusBar()->addPermanentWidget(FConnectionLbl);
    statusBar()->addPermanentWidget(FClockLbl);
    // This first text stands until ClockTimerTimer runs at the end of RefreshView and writes the
    // time before the date.
    const QDateTime now = TClock::now();
    FClockLbl->setText(QLocale().toString(now.date(), TFormatSettings::ShortDateFormat()) + QLatin1Char(' ') +
                       now.toString(QStringLiteral("HH") + TFormatSettings::TimeSeparator() + QStringLiteral("mm") +
                                    TFormatSettings::TimeSeparator() + QStringLiteral("ss")));
}

void TMainForm::CreateTimers()
{
    // ConnectTimer repeats; ConnectTimerTimer stops it itself once the window is exposed or the
    // wait has run out.
    ConnectTimer = new QTimer(this);
    ConnectTimer->setObjectName(QStringLiteral("ConnectTimer"));
    ConnectTimer->setInterval(kConnectFirstMs);
    connect(ConnectTimer, &QTimer::timeout, this, [this] { Guarded([this] { ConnectTimerTimer(); }); });
    ClockTimer = new QTimer(this);
    ClockTimer->setObjectName(QStringLiteral("ClockTimer"));
    ClockTimer->setInterval(kClockMs);
    // Single-shot: ClockTimerTimer restarts it unless the window is closing.
    ClockTimer->setSingleShot(true);
    connect(ClockTimer, &QTimer::timeout, this, [this] { Guarded([this] { ClockTimerTimer(); }); });
    // idler repeats, but IdlerTimer stops it on each run and ApplyIdleRules starts it again.
    idler = new QTimer(this);
    idler->setObjectName(QStringLiteral("idler"));
    idler->setInterval(kIdleMs);
    connect(idler, &QTimer::timeout, this, [this] { Guarded([this] { IdlerTimer(); }); });
}

void TMainForm::AttachSession()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    // The module runs its events on the main thread; the guard covers a window destroyed
    // while a login it started still runs.
    QPointer<TMainForm> self(this);
    // Connecting and disconnecting both rebuild the whole view through one handler.
    module->AfterConnect = [self](QObject *) {
        if (self)
            self->Guarded([&self] { self->RefreshView(); });
    };
    module->AfterDisconnect = module->AfterConnect;
    // An empty handler; DetachSession sets it to nullptr.
    module->BeforeConnect = [](QObject *) {};
    module->OnCallback = [self](QObject *, const QString &Data) {
        if (self)
            self->HandleCallback(Data);
    };
    // OnException is left in place by DetachSession. FormClose clears it only after Disconnect, so
    // an error the session reports while disconnecting still reaches HandleException.
    module->OnException = [self](QObject *, std::exception_ptr E) {
        if (self)
            self->HandleException(E);
    };
    // Web pages the session asks for (password renewal in the cloud) open like every other.
    module->OnOpenUrl = [](const QUrl &Url) { TShell::Open(Url); };
}

void TMainForm::DetachSession()
{
    TDBModule *module = DBModule();
    if (!module)
        return;
    // Every handler but OnException is cleared, so AfterDisconnect does not call RefreshView on a
    // closing window.
    module->OnCallback = nullptr;
    module->AfterConnect = nullptr;
    module->AfterDisconnect = nullptr;
    module->BeforeConnect = nullptr;
    module->OnOpenUrl = nullptr;
}

void TMainForm::UpdateFixedSize()
{
    // The drawn size, or more where the fonts of this screen need it: nothing is clipped.
    QSize size = FDesignSize;
    // isHidden, not isVisible: the answer holds while the whole window is hidden.
    if (LblTyoaikaPankki && !LblTyoaikaPankki->isHidden())
        size.rheight() += FBankRowHeight;
    // Activating the layout first makes minimumSizeHint reflect the current contents.
    if (QLayout *l = layout())
        l->activate();
    // On a screen smaller than the drawn size (a laptop at 125 %) the panels give up their
    // spare room, but never so much that something is cut.
    if (const QSize room = TScreenFit::Room(this); room.isValid())
        size = size.boundedTo(room);
    // The minimum hint wins over the screen. With design 800×600, room 780×560 and minimum
    // 790×540, the bounded size is 780×560 and the result 790×560.
    size = size.expandedTo(minimumSizeHint());
    setFixedSize(size);
}

// Any exception is caught, std::exception or not, and handed on as an exception_ptr.
void TMainForm::Guarded(const std::function<void()> &Body)
{
    try {
        Body();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TMainForm::SetActionEnabled(QAction *Action, bool Enabled)
{
    // An action listed in FPendingActions stays disabled whatever Enabled says.
    Action->setEnabled(Enabled && !FPendingActions.contains(Action));
}

// ---- refreshing ----------------------------------------------------------------------------

void TMainForm::RefreshView()
{
    TDBModule *module = DBModule();
    // A login on the worker owns the session; the session's own events come back here while
    // the worker waits, and only then may the panels ask the server.
    const bool connected = module && module->Connected() &&
                           (!FLoginRunning || module->ConnectionStatus() == csConnected);

    // 1.
    ComboBox1->clear();
    ComboBox2->clear();
    ComboBox4->clear();
    // An open menu is closed before its items are removed.
    CodesMenu->close();
    CodesMenu->clear();
    // Both actions are disabled first; step 4 enables them again only when its conditions hold.
    SetActionEnabled(SalaryEventAction, false);
    SetActionEnabled(UpdateAct, false);

    // 2.
    edtComment->clear();
    edtAmount->clear();
    for (QLabel *label : {NameLabel, Label2, Label3, Label4, Label6, Label8, Label10, Label14, Label17, Label23,
                          Label24, Label25, Label26})
        label->clear();
    LblTyoaikaPankki->setEnabled(false);
    Image2->setVisible(false);
    Image2->setEnabled(false);
    Image2->setToolTip(QString());
    Image2->setStatusTip(QString());

    // 3.
    SetEnabledRecursive(Panel1, connected);
    GroupBox1->setEnabled(true);
    // The button also serves as "Yhdistä", so it follows the network, not the connection.
    RefreshBtn->setEnabled(module && module->IsNetworkConnected());
    Panel1->setEnabled(true);
    // SetEnabledRecursive may have enabled the bank labels. They are disabled again so the row
    // returns only if a call in step 4 enables LblTyoaikaPankki.
    LblTyoaikaPankki->setEnabled(false);
    Label8->setEnabled(false);

    // 4.
    if (module) {
        SetActionEnabled(AbsencesAct, connected && module->WorkTimeEnabled());
        SetActionEnabled(MessageAct, connected);
        SetActionEnabled(NotifyAbsenceAction, connected && module->ServerVersion() >= 20);
        SetActionEnabled(ReportAct, connected && !FReporting);
        SetActionEnabled(ShiftsAction, connected && module->ServerVersion() >= 20);
        if (connected) {
            NameLabel->setText(module->FullName());
            SetActionEnabled(ModifyAct, module->EditEvents());
            SetEnabledRecursive(Panel2, module->WorkTimeEnabled());
            SetEnabledRecursive(ProjectGb, module->ProjectsEnabled());
            // Logging out forgets a remembered login, so the action is offered only to a user who
            // logged in automatically.
            LogoutAct->setEnabled(module->AutoLogin());
            LogoutAct->setVisible(module->AutoLogin());
            SetActionEnabled(SalaryEventAction, module->SalaryCodesEnabled() && module->WorkTimeEnabled());
            // Visibility follows the enabled state that SetActionEnabled has just set, so hidden
            // actions also leave the tool bar.
            NotifyAbsenceAction->setVisible(NotifyAbsenceAction->isEnabled());
            ShiftsAction->setVisible(ShiftsAction->isEnabled());
            TCodeItems doubleCodes;
            module->GetDoubleCodes(doubleCodes);
            for (const TCodeItem &item : std::as_const(doubleCodes))
                ComboBox2->addItem(item.Caption, item.Value);
            RefreshStatus();
            RefreshProject();
            LoadQuickCodes();
            RefreshWorkTimeBank();
        } else {
            SetActionEnabled(ModifyAct, false);
            LogoutAct->setEnabled(false);
            LogoutAct->setVisible(false);
            SetActionEnabled(NotifyAbsenceAction, false);
            SetActionEnabled(ShiftsAction, false);
            CodesMenu->clear();
        }
        // The update offer is evaluated connected or not; it can set Image2 and UpdateAct again
        // after step 2 cleared them.
        EvaluateUpdateOffer(module);
    }

    // 5.
    UpdateAct->setVisible(UpdateAct->isEnabled());
    // The tip copies Image2's, which step 2 cleared and EvaluateUpdateOffer may have set again.
    UpdateAct->setToolTip(Image2->toolTip());

    // 6.
    SignBtn->setMenu(CodesMenu->isEmpty() ? nullptr : CodesMenu);
    SignBtn->setPopupMode(CodesMenu->isEmpty() ? QToolButton::DelayedPopup : QToolButton::MenuButtonPopup);

    // 7.
    UpdateBankRow();

    // 8.
    ClockTimerTimer();
    ApplyIdleRules();
    Q_EMIT Refreshed();
}

void TMainForm::UpdateBankRow()
{
    // Whether the row is shown, not whether it can be seen: the window itself may be hidden
    // behind the connecting window.
    const bool show = LblTyoaikaPankki->isEnabled();
    if (show == !LblTyoaikaPankki->isHidden() && show == !Label8->isHidden())
        return;
    LblTyoaikaPankki->setVisible(show);
    Label8->setVisible(show);
    UpdateFixedSize();
}

void TMainForm::RefreshAll()
{
    const int width = this->width();
    TDBModule *module = DBModule();
    // A call that arrives while a refresh runs returns at once.
    if (FRefreshing)
        return;
    FRefreshing = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RefreshBtn->setEnabled(false);
    // The destructor runs on every exit, including an exception. It clears the flag, restores the
    // cursor and enables RefreshBtn when a module exists.
    struct TRestore
    {
        TMainForm *form;
        TDBModule *module;
        ~TRestore()
        {
            form->FRefreshing = false;
            form->RefreshBtn->setEnabled(module != nullptr);
            QApplication::restoreOverrideCursor();
        }
    } restore{this, module};

    if (module) {
        // Connected: the data sets and panels are re-read. Not connected: the whole view is
        // rebuilt in its disconnected state.
        if (module->Connected()) {
            module->UpdateDataSets();
            RefreshStatus();
            RefreshProject();
            RefreshWorkTimeBank();
            UpdateBankRow();
        } else {
            RefreshView();
        }
    }
    if (this->width() != width)
        TMessageUtils::ShowMessage(QStringLiteral("width changed from %1 to %2").arg(width).arg(this->width()));
    Q_EMIT Refreshed();
}

// ---- timers and idle rules -------------------------------------------------------------------

QString TMainForm::ConnectionText() const
{
    TDBModule *module = DBModule();
    if (!module)
        return QString();
    // The login's thread owns the connection until it ends: ask nothing of it meanwhile.
    const TConnectionStatus status = module->ConnectionStatus();
    // While the connection is being made, or a remembered login runs behind the connecting window,
    // the panel says "Yhdistetään...".
    if (status == csConnecting || (FLoginRunning && !FLoginWindowShown))
        return tr("Yhdistetään...");
    // The login window waits for the user, or its attempt has failed: nothing connects. (Its
    // own login may run at any moment, so the connection itself is not asked.)
    if (FLoginWindowShown) {
        // The login window's own attempt has just connected while the window is still open; this
        // is shown as still connecting.
        if (status == csConnected)
            return tr("Yhdistetään...");
        return module->IsNetworkConnected() ? tr("Ei yhteyttä") : tr("Ei verkkoyhteyttä");
    }
    if (module->Connected()) {
        // Cloud mode names the deployment's cloud host, otherwise the configured host.
        const QString server = module->IsCloudMode() ? module->Deployment().CloudHost() : module->Host();
        return tr("Yhdistetty ") + server;
    }
    if (module->IsNetworkConnected())
        return tr("Ei yhteyttä");
    return tr("Ei verkkoyhteyttä");
}

void TMainForm::ClockTimerTimer()
{
    // The timer is stopped first, so the restart at the end gives a full 300 ms. A closing window
    // leaves it stopped.
    ClockTimer->stop();
    FConnectionLbl->setText(ConnectionText());
    const QDateTime now = TClock::now();
    const QString sep = TFormatSettings::TimeSeparator();
    FClockLbl->setText(now.toString(QStringLiteral("HH") + sep + QStringLiteral("mm") + sep + QStringLiteral("ss")) +
                       QLatin1Char(' ') + QLocale().toString(now.date(), TFormatSettings::ShortDateFormat()));
    CheckReminders();
    if (!FClosing)
        ClockTimer->start();
}

void TMainForm::ApplyIdleRules()
{
    // After FormClose nothing is touched, even if an idle event still arrives.
    if (FFormClosed)
        return;
    TDBModule *module = DBModule();
    // Without a module every session action and button is disabled and the idle timer stops. The
    // project buttons still follow their actions.
    if (!module) {
        RefreshBtn->setEnabled(false);
        for (QAction *action : {ModifyAct, ReportAct, AbsencesAct, SalaryEventAction, MessageAct, ShiftsAction,
                                NotifyAbsenceAction})
            action->setEnabled(false);
        SignBtn->setEnabled(false);
        BrowseBtn->setEnabled(false);
        OpenBtn->setEnabled(OpenProjectAct->isEnabled());
        CloseBtn->setEnabled(CloseProjectAct->isEnabled());
        ProjectReadyBtn->setEnabled(ProjectReadyAct->isEnabled());
        idler->stop();
        return;
    }
    // While a login runs on the worker the session is in its hands: nothing calls the server.
    const bool c = !FLoginRunning && module->Connected();
    const QString refreshCaption = c ? tr("Päivitä") : tr("Yhdistä");
    // Text is set only when it changes, because this runs before every wait of the event loop.
    if (RefreshBtn->text() != refreshCaption)
        RefreshBtn->setText(refreshCaption);
    // The session's figures are read only while connected: during a login the worker writes them.
    SetActionEnabled(ModifyAct, c && module->EditEvents());
    SetActionEnabled(ReportAct, c && !FReporting);
    SetActionEnabled(AbsencesAct, c);
    SetActionEnabled(MessageAct, c);
    SetActionEnabled(NotifyAbsenceAction, c);
    SetActionEnabled(SalaryEventAction, c && module->SalaryCodesEnabled() && module->WorkTimeEnabled());
    SetActionEnabled(ShiftsAction, c && module->ServerVersion() >= 20);
    // Stamping is also blocked while a stamp is in progress.
    SignBtn->setEnabled(c && module->WorkTimeEnabled() && !FSigning);
    OpenBtn->setEnabled(OpenProjectAct->isEnabled() && c);
    CloseBtn->setEnabled(CloseProjectAct->isEnabled() && c);
    ProjectReadyBtn->setEnabled(ProjectReadyAct->isEnabled() && c);
    BrowseBtn->setEnabled(module->ProjectsEnabled() && c);
    // The timer starts only while stopped, so the countdown is not reset by each aboutToBlock. The
    // next idle run comes 60 s after IdlerTimer stopped it and the loop next waited.
    if (!idler->isActive() && c && !FClosing)
        idler->start();
    if (UpdateAct->isEnabled()) {
        UpdateAct->setText(FDownload ? tr("Keskeytä") : tr("Päivitä"));
        UpdateAct->setIcon(style()->standardIcon(FDownload ? QStyle::SP_BrowserStop : QStyle::SP_BrowserReload));
    }
}

void TMainForm::IdlerTimer()
{
    // Stopped first; ApplyIdleRules starts it again when the loop is next about to wait.
    idler->stop();
    TDBModule *module = DBModule();
    // Nothing runs while closing, without a module or network, or while a login holds the session.
    if (FClosing || !module || !module->IsNetworkConnected() || FLoginRunning)
        return;
    if (module->Connected())
        RefreshAll();
    else
        ShowLogin();
}

void TMainForm::ConnectTimerTimer()
{
    // The login window belongs over a painted main window, not before it.
    if (FExposeWait.isValid() && FExposeWait.elapsed() < kConnectExposeWaitMs && isVisible() && windowHandle()
        && !windowHandle()->isExposed())
        return;
    FExposeWait.invalidate();
    ConnectTimer->stop();
    ConnectTimer->setInterval(kConnectAgainMs);
    TDBModule *module = DBModule();
    // Nothing to connect to, or already busy or connected. Listeners still learn that the attempt
    // has ended.
    if (FClosing || FLoginRunning || !module || !module->IsNetworkConnected() || module->Connected()) {
        Q_EMIT ConnectAttemptFinished();
        return;
    }
    // A remembered login runs directly behind the connecting window; StartLogin emits
    // ConnectAttemptFinished itself.
    if (module->AutoLogin()) {
        StartLogin();
        return;
    }
    // The login window is offered only when a host is set or the server is found automatically.
    if (!module->Host().isEmpty() || module->AutoServer())
        ShowLogin();
    Q_EMIT ConnectAttemptFinished();
}

void TMainForm::StartLogin()
{
    TDBModule *module = DBModule();
    // FLoginRunning keeps ApplyIdleRules, IdlerTimer and RefreshView from using the session while
    // the worker owns it.
    FLoginRunning = true;
    FStatusText->clear();
    // With FLoginRunning set and no login window, the connection panel shows "Yhdistetään..." at
    // once.
    ClockTimerTimer();
    // The connecting window runs the login on its worker; the session's own events come
    // back to this thread while it waits (RefreshView after the connect).
    QPointer<TMainForm> self(this);
    // The worker runs module->Login(). Both the success and the failure handler clear
    // FLoginRunning through LoginFinished. The lines after Show() run once the login has ended.
    TSplashScreenDlg::CreateAndRun(
        this, [module](IWaitForm *) { module->Login(); }, tr("Yhdistetään..."),
        [self](IWaitForm *) {
            if (self)
                self->LoginFinished();
        },
        [self, module](IWaitForm *, std::exception_ptr E) {
            if (self)
                self->LoginFinished();
            // The failure goes to the session's own HandleException, after FLoginRunning has been
            // cleared, and also when the window is gone.
            module->HandleException(E);
        })
        ->Show();
    // The window was destroyed during the wait; no member may be touched.
    if (!self)
        return;
    // Closed while the login ran: the window goes now.
    if (FCloseRequested) {
        FLoginRunning = false;
        close();
        return;
    }
    FLoginRunning = false;
    // With FLoginRunning already false, RefreshView counts the session as connected by
    // module->Connected() alone.
    Guarded([this] { RefreshView(); });
    Q_EMIT ConnectAttemptFinished();
}

void TMainForm::LoginFinished()
{
    // The worker has ended: the session is this thread's again.
    FLoginRunning = false;
}

void TMainForm::ShowLogin()
{
    // Only one login at a time, whether automatic or through the window.
    if (FLoginRunning)
        return;
    FLoginRunning = true;
    // FLoginWindowShown makes ConnectionText report the login window's state instead of asking the
    // connection.
    FLoginWindowShown = true;
    QPointer<TMainForm> self(this);
    // false hides the server row. The result is true only when the session was connected through
    // the window.
    const bool connected = TLoginView::Login(false);
    if (!self)
        return;
    FLoginRunning = false;
    FLoginWindowShown = false;
    if (FCloseRequested) {
        close();
        return;
    }
    // A failed or cancelled login leaves the view as it was.
    if (connected)
        Guarded([this] { RefreshView(); });
}

// ---- actions ---------------------------------------------------------------------------------

void TMainForm::ModifyActExecute()
{
    TDBModule *module = DBModule();
    // Nothing happens without a live connection.
    if (!module || !module->Connected())
        return;
    QPointer<TMainForm> self(this);
    // No busy cursor over the whole application here: it would stay over the window the user
    // edits in; the window shows its own while it loads and saves.
    TEditForm::Execute(module->Hnro());
    // The corrections may have changed the latest allocation and stamp.
    if (self) {
        RefreshProject();
        RefreshStatus();
    }
}

void TMainForm::ReportActExecute()
{
    TDBModule *module = DBModule();
    // A second request while one runs is ignored.
    if (FReporting || !module)
        return;
    // Not again until the dialog and the download have ended.
    FReporting = true;
    SetActionEnabled(ReportAct, false);
    // The destructor runs on every exit, including a cancel or an exception, and lets
    // ApplyIdleRules decide whether ReportAct is offered again.
    struct TEnd
    {
        TMainForm *form;
        ~TEnd()
        {
            form->FReporting = false;
            form->ApplyIdleRules();
        }
    } end{this};
    QPointer<TMainForm> self(this);
    QDate dateFrom;
    QDate dateTo;
    // The dialog fills in the date range; cancelling ends here without a download.
    if (!TReportDlg::Execute(dateFrom, dateTo) || !self)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The busy cursor is restored when Download returns or throws.
    struct TCursor
    {
        ~TCursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    TDownloadForm::Download(module->Hnro(), dateFrom, dateTo);
}

void TMainForm::AboutActExecute()
{
    TAbout::Execute(this);
}

QString TMainForm::HelpFileName() const
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The program's folder and its name without the last suffix, e.g. /opt/app/tikla.exe gives
    // /opt/app/tikla.pdf.
    return program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".pdf");
}

bool TMainForm::HelpFileExists() const
{
    return QFileInfo::exists(HelpFileName());
}

void TMainForm::HelpActExecute()
{
    const QString fileName = HelpFileName();
    // Failure raises EInOutError with the path in native form; the Guarded wrapper of the action
    // reports it.
    if (!TShell::Open(QUrl::fromLocalFile(fileName)))
        throw EInOutError(tr("Käyttöohjetta %1 ei voi avata.").arg(QDir::toNativeSeparators(fileName)));
}

void TMainForm::LogoutActExecute()
{
    TDBModule *module = DBModule();
    // Forgotten with or without a session: a connection lost meanwhile must not leave the
    // next start logging the same person in.
    if (module) {
        // The remembered login and the password are cleared and saved before the window closes.
        module->SetAutoLogin(false);
        module->SetPassword(QString());
        module->SaveSettings();
    }
    // A programmatic close, so closeEvent ends the program rather than hiding it in the tray.
    close();
}

// ---- closing ---------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The user's close box hides the window in the tray when he chose so; a close the
    // program asks for (quit, log-off, notices) always ends it.
    if (event->spontaneous() && FTray && FTray->Icon()->isVisible() && FPreferences.CloseToTray) {
        hide();
        // Ignoring the event keeps the window and the program alive in the tray.
        event->ignore();
        // Said once, so that a window that vanished is not taken for a program that ended.
        if (!FToldHiddenInTray) {
            FToldHiddenInTray = true;
            TDesktopNotifier::Notify(ProgramTitle(), tr("Ohjelma jatkaa toimintaansa ilmoitusalueella."));
        }
        return;
    }
    // A close during a login is only recorded; StartLogin or ShowLogin closes the window once the
    // login has ended.
    if (FLoginRunning) {
        // The login holds the session; the window closes as soon as it has ended.
        FCloseRequested = true;
        FClosing = true;
        // The timers stop so that no new attempt or refresh starts meanwhile.
        ConnectTimer->stop();
        idler->stop();
        hide();
        event->ignore();
        return;
    }
    // Cleanup comes before the event is accepted, and Closed is emitted last.
    FormClose();
    event->accept();
    Q_EMIT Closed();
}

void TMainForm::FormClose()
{
    // Runs once: both closeEvent and the destructor call it.
    if (FFormClosed)
        return;
    FFormClosed = true;
    FClosing = true;
    FDownload = false;
    delete FUpdate; // the transfer stops and its partial file goes, without a word
    Trace(QStringLiteral("Tikla: Closing application..."));
    ConnectTimer->stop();
    idler->stop();
    ClockTimer->stop();
    // After this, ApplyIdleRules no longer runs on each event loop wait.
    disconnect(FIdleConnection);
    TDBModule *module = DBModule();
    if (!module)
        return;
    // The handlers are removed before Disconnect, so AfterDisconnect does not rebuild a closing
    // window.
    DetachSession();
    // A failing disconnect is only traced; the close goes on.
    try {
        module->Disconnect();
    } catch (const std::exception &e) {
        Trace(QStringLiteral("Disconnect failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Trace(QStringLiteral("Disconnect failed"));
    }
    // OnException is cleared last, after any error Disconnect reported.
    module->OnException = nullptr;
}
