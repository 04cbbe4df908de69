/*
 * Each message takes one path: an overload fills a TShownMessage, turning flag bits into a Qt icon
 * and buttons. TakeAnswer then lets a queued test answer, or else the answerer callback, reply and
 * records the message. Only when neither exists does ShowBox run a modal QMessageBox. The answer
 * queue, answerer and record are shared under gLock. gActive follows the open box and gets the
 * outer one back when a nested box ends. Flag overloads answer ids, the others StandardButton
 * values.
 */
#include "toolkit/MessageUtils.h"

#include "platform/Exception.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QWidget>

namespace {

// Answers are given on the UI thread, but tests may queue them from anywhere.
QMutex gLock;
// Queued answers, first in first out; they are used before the answerer.
QQueue<int> gAnswers;
std::function<int(const TShownMessage &)> gAnswerer;
QList<TShownMessage> gAnswered;
// QPointer clears itself when the box it points to is destroyed.
QPointer<QMessageBox> gActive;

// The first top-level widget named "MainForm", or nullptr, in which case the box has no owner.
QWidget *MainWindow()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainForm"))
            return widget;
    }
    return nullptr;
}

QMessageBox::Icon IconOf(unsigned flags)
{
    // The icon sits in bits 4 to 7: MB_YESNO | MB_ICONQUESTION is 0x24, giving 0x20, Question here
    // and 0x04, Yes and No, below.
    switch (flags & 0xF0) {
    case TMessageUtils::MB_ICONERROR:
        return QMessageBox::Critical;
    case TMessageUtils::MB_ICONQUESTION:
        return QMessageBox::Question;
    case TMessageUtils::MB_ICONWARNING:
        return QMessageBox::Warning;
    case TMessageUtils::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(unsigned flags)
{
    switch (flags & 0x0F) {
    case TMessageUtils::MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TMessageUtils::MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case TMessageUtils::MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

int IdOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return TMessageUtils::IDOK;
    case QMessageBox::Yes:
        return TMessageUtils::IDYES;
    case QMessageBox::No:
        return TMessageUtils::IDNO;
    // Any other button, Cancel included, answers IDCANCEL.
    default:
        return TMessageUtils::IDCANCEL;
    }
}

int ButtonOf(int id)
{
    switch (id) {
    case TMessageUtils::IDOK:
        return QMessageBox::Ok;
    case TMessageUtils::IDYES:
        return QMessageBox::Yes;
    case TMessageUtils::IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Cancel;
    }
}

QString TitleOr(const QString &title)
{
    // An empty title falls back to the application's display name.
    return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

// A test's answer for this message, if a test has one ready.
bool TakeAnswer(const TShownMessage &message, int *answer)
{
    QMutexLocker lock(&gLock);
    if (!gAnswers.isEmpty()) {
        *answer = gAnswers.dequeue();
    } else if (gAnswerer) {
        // The answerer is copied and called unlocked, so it may itself call AnswerNext or Answered
        // without blocking on the mutex, even if SetAnswerer replaces it meanwhile.
        const auto answerer = gAnswerer;
        lock.unlock();
        *answer = answerer(message);
        lock.relock();
    } else {
        return false;
    }
    // Recorded only when answered by a test, never when shown.
    gAnswered.append(message);
    return true;
}

} // namespace

int TMessageUtils::Show(QWidget *owner, const TShownMessage &message, QMessageBox::StandardButton defaultButton)
{
    // Answers are StandardButton values here; the id overloads convert.
    int answer = 0;
    // A test answer is returned as is, so for the dialog overload it must be a StandardButton
    // value.
    if (TakeAnswer(message, &answer))
        return answer;
    return ShowBox(owner, message, defaultButton);
}

int TMessageUtils::ShowBox(QWidget *owner, const TShownMessage &message, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(message.Icon, message.Title, message.Text, message.Buttons, owner);
    box.setObjectName(QStringLiteral("MessageBox"));
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // A timed box is application-modal and on top, and closes itself with Ok; with &box as its
    // context the timer is dropped if the box goes first.
    if (message.TimeoutMs > 0) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        QTimer::singleShot(message.TimeoutMs, &box, [&box] { box.done(QMessageBox::Ok); });
    }
    // Kept so that a box shown from inside another's exec hands gActive back to the outer box.
    QPointer<QMessageBox> previous = gActive;
    gActive = &box;
    const int result = box.exec();
    gActive = previous;
    return result;
}

QString TMessageUtils::UnbrokenPath(const QString &APath)
{
    const QChar joiner(0x2060);
    QString unbroken;
    // At most one joiner goes in before each character after the first.
    unbroken.reserve(APath.size() * 2);
    for (qsizetype i = 0; i < APath.size(); ++i) {
        // No joiner goes before a low surrogate, so a surrogate pair stays whole; "a\b" becomes a,
        // joiner, \, joiner, b.
        if (i > 0 && !APath.at(i).isLowSurrogate())
            unbroken += joiner;
        unbroken += APath.at(i);
    }
    return unbroken;
}

void TMessageUtils::ShowMessage(const QString &AMessage)
{
    TShownMessage message;
    message.Text = AMessage;
    message.Title = QApplication::applicationDisplayName();
    message.Icon = QMessageBox::Information;
    message.Buttons = QMessageBox::Ok;
    QWidget *owner = QApplication::activeWindow();
    message.OwnerName = owner ? owner->objectName() : QString();
    Show(owner, message, QMessageBox::NoButton);
}

int TMessageUtils::ShowMessage(const QString &AMessage, const QString &ATitle, unsigned Flags)
{
    return ShowMessage(MainWindow(), AMessage, ATitle, Flags);
}

// The title and help context are ignored.
QMessageBox::StandardButton TMessageUtils::ShowMessage(const QString &AMessage, const QString &,
                                                       QMessageBox::Icon DlgType,
                                                       QMessageBox::StandardButtons Buttons, int,
                                                       QMessageBox::StandardButton DefaultBtn)
{
    TShownMessage message;
    message.Text = AMessage;
    message.Title = QApplication::applicationDisplayName();
    message.Icon = DlgType;
    message.Buttons = Buttons;
    QWidget *owner = QApplication::activeWindow();
    message.OwnerName = owner ? owner->objectName() : QString();
    return static_cast<QMessageBox::StandardButton>(Show(owner, message, DefaultBtn));
}

int TMessageUtils::ShowMessage(QWidget *AOwner, const QString &AMessage, const QString &ATitle, unsigned Flags)
{
    TShownMessage message;
    message.Text = AMessage;
    message.Title = TitleOr(ATitle);
    message.Icon = IconOf(Flags);
    message.Buttons = ButtonsOf(Flags);
    message.OwnerName = AOwner ? AOwner->objectName() : QString();
    // Answers given by tests for these overloads are ids already.
    int answer = 0;
    if (TakeAnswer(message, &answer))
        return answer;
    // The box answers a StandardButton; IdOf turns it into an id.
    return IdOf(ShowBox(AOwner, message, QMessageBox::NoButton));
}

void TMessageUtils::ShowTimedMessage(QWidget *AOwner, const QString &AMessage, const QString &ATitle,
                                     int ATimeoutMs)
{
    TShownMessage message;
    message.Text = AMessage;
    message.Title = TitleOr(ATitle);
    message.Icon = QMessageBox::Warning;
    message.Buttons = QMessageBox::Ok;
    message.TimeoutMs = ATimeoutMs;
    message.OwnerName = AOwner ? AOwner->objectName() : QString();
    Show(AOwner, message, QMessageBox::NoButton);
}

void TMessageUtils::AnswerNext(int AAnswer)
{
    QMutexLocker lock(&gLock);
    gAnswers.enqueue(AAnswer);
}

void TMessageUtils::SetAnswerer(std::function<int(const TShownMessage &)> AAnswerer)
{
    QMutexLocker lock(&gLock);
    gAnswerer = std::move(AAnswerer);
}

QList<TShownMessage> TMessageUtils::Answered()
{
    QMutexLocker lock(&gLock);
    // A copy, taken under the lock.
    return gAnswered;
}

void TMessageUtils::ClearAnswered()
{
    QMutexLocker lock(&gLock);
    gAnswered.clear();
    // Both the record and unused queued answers go; the answerer stays.
    gAnswers.clear();
}

QMessageBox *TMessageUtils::ActiveBox()
{
    return gActive;
}

void TMessageUtils::ShowException(std::exception_ptr E)
{
    // With a session its handler takes the exception and nothing else is shown.
    if (TDBModule *module = DBModule()) {
        module->HandleException(E);
        return;
    }
    ShowMessage(ExceptionMessage(E), QApplication::applicationDisplayName(), MB_ICONERROR);
}
