// The stamping panel: the person's status and latest stamp, the reason and double codes, the
// return time, the stamp button with its quick codes, the balances and the work-time bank,
// and the message to the presence board.

#include "app/MainForm.h"

#include "app/MainFormHelpers.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/TextPrompt.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

using namespace MainFormHelpers;

namespace {

// Item data keeps the code in the low eight bits. The unmasked value also carries flags, such as
// TDBModule::ReturnTimeFlag and QuickOutFlag, which this file tests before masking.
constexpr int kCodeMask = 0xFF;

// Restores the cursor and the running flag however the handler ends.
struct TBusy
{
    // Only a reference is kept, so the flag must outlive the object. It is set before the wait
    // cursor shows and cleared after the cursor is restored.
    explicit TBusy(bool &flag)
        : FFlag(flag)
    {
        FFlag = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusy()
    {
        // Qt stacks override cursors, so each TBusy undoes exactly the one it set, even when busy
        // handlers nest.
        QApplication::restoreOverrideCursor();
        FFlag = false;
    }
    bool &FFlag;
};

// The time of day typed or chosen for the return, read with the process-wide separator.
QTime ParseTimeOfDay(const QString &text)
{
    const QString sep = TFormatSettings::TimeSeparator();
    const QString trimmed = text.trimmed();
    // Both the one-digit and the two-digit hour forms are tried. For example, "8:05" with ':' as
    // the separator parses as 08:05, while "8.05" parses with neither form.
    const QStringList formats = {QString(QStringLiteral("H") + sep + QStringLiteral("mm")),
                                 QString(QStringLiteral("HH") + sep + QStringLiteral("mm"))};
    for (const QString &format : formats) {
        const QTime time = QTime::fromString(trimmed, format);
        if (time.isValid())
            return time;
    }
    // An invalid QTime means nothing parsed, including empty text, and every caller tests isValid.
    return QTime();
}

} // namespace

// Hours are not capped, so 1500 gives "25:00" and -75 gives "-01:15".
QString TMainForm::FormatMinutes(int Minutes)
{
    // The value is widened before negating so that INT_MIN does not overflow.
    const qint64 value = Minutes;
    const qint64 absolute = value < 0 ? -value : value;
    const QString text = QStringLiteral("%1:%2")
                             .arg(absolute / 60, 2, 10, QLatin1Char('0'))
                             .arg(absolute % 60, 2, 10, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + text : text;
}

// Builds half-hour slots up to 23:30. Today starts at the next half hour after now; any other date
// starts at 00:00.
QStringList TMainForm::ReturnTimeSlots(const QDate &Picked, const QDateTime &Now, int *Selected)
{
    int first = 0; // minutes from midnight
    bool today = Picked == Now.date();
    if (today) {
        const QTime now = Now.time();
        // For example, 14:10 gives a first slot of 14:30, and both 14:30 and 14:45 give 15:00.
        // From 23:30 on, first is 1440 and the list is empty.
        first = now.minute() < 30 ? now.hour() * 60 + 30 : (now.hour() + 1) * 60;
    }
    QStringList slots;
    for (int minutes = first; minutes < 24 * 60; minutes += 30)
        slots << TimeText(QTime(minutes / 60, minutes % 60));
    if (Selected)
        *Selected = today && !slots.isEmpty() ? 0 : -1;
    return slots;
}

QString TMainForm::StampText(int Status, int Direction, const QDateTime &Time, int *EffectiveDirection)
{
    if (EffectiveDirection)
        *EffectiveDirection = Direction;
    // When direction matches status, the latest stamp is shown as it stands. A time at or before
    // the zero date means there are no stamps, and the effective direction becomes 0.
    if (Direction == Status) {
        if (IsAfterZero(Time)) {
            return (Direction == 1 ? tr("SISÄÄN") : tr("ULOS")) + QStringLiteral(", ") +
                   TimeDateText(Time);
        }
        if (EffectiveDirection)
            *EffectiveDirection = 0;
        return tr("Ei työaikaleimauksia");
    }
    // The server stamped at the turn of the day: an in stamp ends at 24:00 of its own day.
    return tr("AUTOMAATTILEIMAUS ") + QLatin1Char(' ') +
           (Status == 1 ? tr("SISÄÄN") : tr("ULOS")) + QLatin1Char(' ') +
           (Status == 1 ? QStringLiteral("00:00") : QStringLiteral("24:00")) + QLatin1Char(' ') +
           DateText(Time.date());
}

// ---- properties ------------------------------------------------------------------------------

int TMainForm::Code() const
{
    // Index 0 is the first list item, which counts as no code. A negative index means the combo is
    // empty.
    if (ComboBox1->currentIndex() <= 0)
        return 0;
    return ComboBox1->currentData().toInt() & kCodeMask;
}

int TMainForm::Code2() const
{
    // The double code is only read while signed in.
    if (FDirection != 1 || ComboBox2->currentIndex() <= 0)
        return 0;
    return ComboBox2->currentData().toInt() & kCodeMask;
}

QDateTime TMainForm::ReturnTime() const
{
    // Only what the user gave, and only while the controls are in use: a date touched before
    // a code without a return time was chosen is not sent.
    if (FDirection != 1 || !FAskReturnTime || !DatePicker->isEnabled())
        return QDateTime();
    // The date alone means midnight. Text that does not parse, including empty text, keeps 00:00.
    QDateTime result(DatePicker->date(), QTime(0, 0));
    const QTime time = ParseTimeOfDay(ComboBox3->currentText());
    if (time.isValid())
        result.setTime(time);
    return result;
}

bool TMainForm::CheckReturnTime()
{
    // With no return time there is nothing to check, and the stamp goes ahead.
    if (!ReturnTime().isValid())
        return true;
    const QString typed = ComboBox3->currentText().trimmed();
    // Empty text is allowed as a date-only return. Text that does not parse is refused instead of
    // being sent silently as midnight.
    if (!typed.isEmpty() && !ParseTimeOfDay(typed).isValid()) {
        TMessageUtils::ShowMessage(tr("'%1' ei ole kelvollinen kellonaika.").arg(typed), ProgramTitle(),
                                   TMessageUtils::MB_ICONERROR);
        ComboBox3->setFocus();
        return false;
    }
    const QDateTime returnTime = ReturnTime();
    // A date-only return for today is today 00:00. That is already past, so it is refused here.
    if (returnTime < TClock::now()) {
        TMessageUtils::ShowMessage(
            tr("Paluuaika %1 on jo mennyt. Valitse tuleva paluuaika.").arg(TimeDateText(returnTime)),
            ProgramTitle(), TMessageUtils::MB_ICONERROR);
        ComboBox3->setFocus();
        return false;
    }
    return true;
}

// ---- refreshing ------------------------------------------------------------------------------

void TMainForm::RefreshStatus()
{
    TDBModule *module = DBModule();
    // 1.
    FAskReturnTime = false;
    Label6->clear();
    if (ComboBox2->count() > 0)
        ComboBox2->setCurrentIndex(0);
    // 2.
    {
        const QDate today = TClock::today();
        // Signals are blocked while the minimum and the date are reset to today, so no date-change
        // handler runs for this reset.
        const QSignalBlocker blocker(DatePicker);
        DatePicker->setMinimumDate(today);
        DatePicker->setDate(today);
    }
    // The slots are rebuilt before the connection check, so they match today even when not
    // connected.
    RebuildReturnTimes();
    // 3.
    if (!module || !module->Connected())
        return;
    // 4.
    SaldoKysely();
    // 5.
    int status = 0;
    int direction = 0;
    int code = 0;
    QDateTime time;
    QDateTime returnTime;
    QString caption;
    QString message;
    QString stampText;
    // On failure, every value falls back to signed out with no return time or message, and the
    // stamp button is disabled.
    if (module->GetPersonStatus(module->Hnro(), status, direction, time, code, caption, returnTime, message)) {
        Label6->setText(caption);
        stampText = StampText(status, direction, time, &FDirection);
        FLatestStampTime = time;
        SignBtn->setEnabled(module->WorkTimeEnabled());
    } else {
        FDirection = 0;
        FLatestStampTime = QDateTime();
        status = 0;
        returnTime = QDateTime();
        message.clear();
        SignBtn->setEnabled(false);
    }
    // 6.
    if (FDirection != status)
        FDirection = status;
    // 7.
    TCodeItems codes;
    // By now FDirection equals the status in both branches. List 2 is asked for while signed in
    // and list 1 otherwise.
    module->GetCodes(codes, FDirection != 0 ? 2 : 1);
    {
        // The combo is refilled with signals blocked and the first item selected, which Code()
        // reads as no code.
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->clear();
        for (const TCodeItem &item : std::as_const(codes))
            ComboBox1->addItem(item.Caption, item.Value);
        if (ComboBox1->count() > 0)
            ComboBox1->setCurrentIndex(0);
    }
    // 8.
    SignBtn->setText(FDirection != 0 ? tr("ULOS") : tr("SISÄÄN"));
    // 9. - 11.
    Label10->setText(stampText);
    // A zero or invalid return time clears the label. Midnight shows only the date, and any other
    // time shows time and date.
    if (!IsAfterZero(returnTime))
        Label25->clear();
    else if (returnTime.time() == QTime(0, 0))
        Label25->setText(DateText(returnTime.date()));
    else
        Label25->setText(TimeDateText(returnTime));
    Label26->setText(message);
    // 12.
    DatePicker->setEnabled(FDirection == 1);
    ComboBox3->setEnabled(FDirection == 1);
    // UpdateState overrides the enabling just set, leaving the return controls on only for codes
    // with ReturnTimeFlag. It then rebuilds the slots.
    UpdateState();
}

void TMainForm::UpdateState()
{
    ComboBox2->setEnabled(FDirection == 1);
    int combined = 0;
    if (ComboBox1->currentIndex() > 0)
        combined |= ComboBox1->currentData().toInt();
    if (ComboBox2->currentIndex() > 0)
        combined |= ComboBox2->currentData().toInt();
    // The unmasked data of both combos are ORed, so either the code or the double code can ask for
    // a return time.
    const bool askReturn = FDirection == 1 && (combined & TDBModule::ReturnTimeFlag) != 0;
    DatePicker->setEnabled(askReturn);
    ComboBox3->setEnabled(askReturn);
    RebuildReturnTimes();
}

void TMainForm::DatePickerChanged()
{
    // Only a change made while no rebuild runs counts as the user's choice. ReturnTime needs that
    // choice through FAskReturnTime.
    if (!FSettingReturn)
        FAskReturnTime = true;
    RebuildReturnTimes();
}

void TMainForm::RebuildReturnTimes()
{
    // The local guard clears the flag however the rebuild ends.
    FSettingReturn = true;
    struct TEnd
    {
        bool &flag;
        ~TEnd() { flag = false; }
    } end{FSettingReturn};
    int selected = -1;
    const QStringList slots = ReturnTimeSlots(DatePicker->date(), TClock::now(), &selected);
    // Updates are off while the items are replaced, so the list is repainted once.
    ComboBox3->setUpdatesEnabled(false);
    ComboBox3->clear();
    ComboBox3->addItems(slots);
    if (selected >= 0) {
        ComboBox3->setCurrentIndex(selected);
    } else {
        // With no preselection the edit text stays empty, which ReturnTime reads as midnight of
        // the picked date.
        ComboBox3->setCurrentIndex(-1);
        ComboBox3->clearEditText();
    }
    ComboBox3->setUpdatesEnabled(true);
}

void TMainForm::ShowBalance(bool Ok, int BalanceType, int Today, int Required, int Balance)
{
    QString hint;
    if (Ok) {
        // The values are only stored on success, so after a failure the labels keep the last good
        // figures.
        FToday = Today;
        FRequired = Required;
        FBalance = Balance;
        const QString name = BalanceType == 1   ? tr("Liukuma")
                             : BalanceType == 2 ? tr("Jousto")
                                                : tr("Saldo");
        LbLiukuma->setText(name + QLatin1Char(':'));
        const QString lower = QLocale().toLower(name);
        hint = name + QLatin1Char('|') +
               tr("Tämän hetkinen %1si. Paina Päivitä päivittääksesi %1.").arg(lower);
        Label2->setText(FormatMinutes(FBalance));
        // The remaining time is required minus today, never negative. For example, today 300 and
        // required 450 gives "02:30", while today 500 gives "00:00".
        Label3->setText(FormatMinutes(FToday < FRequired ? FRequired - FToday : 0));
        Label4->setText(FormatMinutes(FToday));
        FErrors = 0;
    } else if (FErrors > 2) {
        LbLiukuma->setText(tr("Saldo:"));
        for (QLabel *value : {Label2, Label3, Label4})
            value->setText(QStringLiteral("---"));
    } else {
        ++FErrors;
    }
    // The hint stays empty unless the query succeeded, so a failure clears both tool tips.
    SetHint(LbLiukuma, hint);
    SetHint(Label2, hint);
}

void TMainForm::SaldoKysely()
{
    TDBModule *module = DBModule();
    // With a module but no connection, ClockTimerTimer runs instead of the query. The hints are
    // cleared either way.
    if (!module || !module->Connected()) {
        if (module)
            ClockTimerTimer();
        SetHint(LbLiukuma, QString());
        SetHint(Label2, QString());
        return;
    }
    int direction = 0;
    int code = 0;
    int today = 0;
    int required = 0;
    int balanceType = 0;
    int balance = 0;
    QDateTime last;
    const bool ok = module->QueryWorkTimeEx(direction, last, code, today, required, balanceType, balance);
    ShowBalance(ok, balanceType, today, required, balance);
}

void TMainForm::RefreshWorkTimeBank()
{
    // The row is dimmed and dashed first, so every early return and any false result leaves it
    // that way.
    LblTyoaikaPankki->setEnabled(false);
    Label8->setEnabled(false);
    Label8->setText(QStringLiteral("--:--"));
    TDBModule *module = DBModule();
    if (!module || !module->Connected())
        return;
    int balance = 0;
    bool ok = false;
    try {
        ok = module->GetWorktimeBankBalance(module->Hnro(), balance);
    } catch (...) {
        // The row stays hidden; the rest of the refresh goes on.
        HandleException(std::current_exception());
        return;
    }
    if (ok) {
        LblTyoaikaPankki->setEnabled(true);
        Label8->setEnabled(true);
        Label8->setText(FormatMinutes(balance));
    }
}

// ---- stamping --------------------------------------------------------------------------------

void TMainForm::LoadQuickCodes()
{
    // The menu is closed before it is rebuilt, since it may be open at the time.
    CodesMenu->close();
    CodesMenu->clear();
    TDBModule *module = DBModule();
    if (!module)
        return;
    TCodeItems codes;
    module->GetSnapCodes(codes);
    for (const TCodeItem &item : std::as_const(codes)) {
        const int tag = item.Value;
        QString caption = item.Caption.trimmed();
        // Doubled so that Qt shows the ampersand instead of taking it as a shortcut marker.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        caption += QStringLiteral(" (") +
                   ((tag & TDBModule::QuickOutFlag) ? tr("ULOS") : tr("SISÄÄN")) +
                   QLatin1Char(')');
        QAction *action = CodesMenu->addAction(caption);
        action->setData(tag);
        // The tag, holding the code and QuickOutFlag, is captured by value. Any exception from the
        // stamp goes through Guarded.
        connect(action, &QAction::triggered, this, [this, tag] { Guarded([this, tag] { QuickCodeClick(tag); }); });
    }
}

void TMainForm::SignBtnClick()
{
    // Not signed in means a stamp in. Code2 is itself 0 unless FDirection is 1.
    Stamp(FDirection == 0, Code(), FDirection == 1 ? Code2() : 0);
}

void TMainForm::QuickCodeClick(int Tag)
{
    // The flag chooses the direction, and the masked tag is the code. Only a stamp out takes the
    // double code from the combo.
    const bool out = (Tag & TDBModule::QuickOutFlag) != 0;
    Stamp(!out, Tag & kCodeMask, out ? Code2() : 0);
}

void TMainForm::Stamp(bool In, int ACode, int ACode2)
{
    TDBModule *module = DBModule();
    // FSigning, set by TBusy below, stops a second stamp while Sign runs.
    if (FSigning || !module)
        return;
    if (!In && !CheckReturnTime())
        return;
    // The return time goes to Sign with every stamp, a quick code's too. A stamp in carries
    // none to the server (its remote method has no such parameter), so only a stamp out's is
    // checked.
    const QDateTime returnTime = ReturnTime();
    // The button stays disabled after a failed Sign until RefreshStatus runs again.
    SignBtn->setEnabled(false);
    TBusy busy(FSigning);
    Trace(QStringLiteral("Sign %1 code %2 double code %3")
              .arg(In ? QStringLiteral("in") : QStringLiteral("out"))
              .arg(ACode)
              .arg(ACode2));
    // The count of errors already shown is handed to TellIfNotStored after a failure.
    const int errorsBefore = FErrorsShown;
    if (module->Sign(In, ACode, ACode2, returnTime, QString())) {
        // The tray's menu offers the same code next time.
        if (FTray) {
            (In ? FPreferences.LastInCode : FPreferences.LastOutCode) = ACode;
            FPreferences.Save();
        }
        RefreshStatus();
        Q_EMIT Refreshed();
        return;
    }
    TellIfNotStored(errorsBefore);
}

void TMainForm::MessageActExecute()
{
    TDBModule *module = DBModule();
    if (!module || !module->Connected())
        return;
    // A message that could not be sent last time is offered again instead of an empty one.
    const std::optional<QString> answer =
        TTextPrompt::Ask(this, QStringLiteral("MessageDlg"), tr("Viesti"), tr("Kirjoita viesti"), FUnsentMessage);
    if (!answer || !DBModule())
        return;
    const QString text = *answer;
    const int errorsBefore = FErrorsShown;
    bool sent = false;
    {
        // TBusy needs a flag to set, so a local one serves. Only the wait cursor matters here.
        bool busyFlag = false;
        TBusy busy(busyFlag);
        sent = module->SendMessage(text);
    }
    if (sent) {
        FUnsentMessage.clear();
        RefreshAll();
        return;
    }
    // Kept, so the next prompt offers the unsent text again.
    FUnsentMessage = text;
    TellIfNotStored(errorsBefore);
}
