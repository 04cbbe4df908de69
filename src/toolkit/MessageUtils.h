#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <exception>

#include <functional>

class QWidget;

// A message as it was asked to be shown: what tests read and answer.
struct TShownMessage
{
    QString Text;
    QString Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // Closes itself after this many milliseconds; 0 waits for the user.
    int TimeoutMs = 0;
    QString OwnerName;
};

// The one way the program shows its messages. The style flags follow the message box flags the
// callers were written against (button set in the low nibble, icon in the next), so that the
// places that show a message read as one line; the answer is the pressed button's id (IDOK ...).
//
// Tests answer messages in advance with AnswerNext() or answer every message with
// SetAnswerer(); a message answered that way is recorded and never shown.
class TMessageUtils
{
public:
    // Buttons.
    static constexpr unsigned MB_OK = 0x0;
    static constexpr unsigned MB_OKCANCEL = 0x1;
    static constexpr unsigned MB_YESNOCANCEL = 0x3;
    static constexpr unsigned MB_YESNO = 0x4;
    // Icons.
    static constexpr unsigned MB_ICONERROR = 0x10;
    static constexpr unsigned MB_ICONQUESTION = 0x20;
    static constexpr unsigned MB_ICONWARNING = 0x30;
    static constexpr unsigned MB_ICONINFORMATION = 0x40;
    // Answers.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    static constexpr int IDYES = 6;
    static constexpr int IDNO = 7;

    // A plain information message with the application's title.
    static void ShowMessage(const QString &AMessage);
    // A file's path for a message: shown as it is, but never broken across lines at its
    // separators, where a message box would otherwise wrap it (word joiners between the
    // characters; a message box's text is not copied from).
    static QString UnbrokenPath(const QString &APath);
    // A message box owned by the main window, caption ATitle, style Flags; answers the button.
    static int ShowMessage(const QString &AMessage, const QString &ATitle, unsigned Flags);
    // A message dialog of the given icon and buttons; ATitle is not used (the application's
    // title is). Answers the pressed standard button.
    static QMessageBox::StandardButton ShowMessage(const QString &AMessage, const QString &ATitle,
                                                   QMessageBox::Icon DlgType,
                                                   QMessageBox::StandardButtons Buttons, int HelpCtx,
                                                   QMessageBox::StandardButton DefaultBtn);
    // A message box owned by AOwner.
    static int ShowMessage(QWidget *AOwner, const QString &AMessage, const QString &ATitle, unsigned Flags);
    // An exception as the application shows it: through the session module's handler (the main
    // window's error tables) when there is a session, otherwise as a plain error message.
    static void ShowException(std::exception_ptr E);
    // A warning that closes itself after ATimeoutMs, application-modal and brought to the front;
    // for notices after which the program ends whether or not anyone is there to answer.
    static void ShowTimedMessage(QWidget *AOwner, const QString &AMessage, const QString &ATitle,
                                 int ATimeoutMs);

    // Tests: the next message is answered with AAnswer (an id like IDOK, or a StandardButton
    // value for the dialog overload) instead of being shown. Answers queue up in order.
    static void AnswerNext(int AAnswer);
    // Tests: every message is handed to AAnswerer and answered with its result; null ends it.
    static void SetAnswerer(std::function<int(const TShownMessage &)> AAnswerer);
    // Tests: the messages answered without being shown, oldest first; and clearing them.
    static QList<TShownMessage> Answered();
    static void ClearAnswered();

    // The message box currently shown, if any (the tests of windows that show one).
    static QMessageBox *ActiveBox();

private:
    static int Show(QWidget *owner, const TShownMessage &message, QMessageBox::StandardButton defaultButton);
    static int ShowBox(QWidget *owner, const TShownMessage &message, QMessageBox::StandardButton defaultButton);
};
