#pragma once

#include <QDialog>

#include <exception>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLineEdit;
class QPushButton;
class QWidget;

// The login window "Kirjautuminen VILO työajanseurantaan": user name and password, the
// remembered login, password renewal, and (only when the caller allows it) the server.
class TLoginView : public QDialog
{
    Q_OBJECT
public:
    explicit TLoginView(QWidget *AOwner = nullptr);
    ~TLoginView() override;

    // Logs in, showing the window unless the remembered login succeeds at once. True when
    // the session is connected through it. CanChange shows the server row.
    static bool Login(bool CanChange);
    // The window while Login shows it, else nullptr.
    static TLoginView *Current();

    QString Host() const;
    void SetHost(const QString &value);
    QString Port() const;
    void SetPort(const QString &value);
    QString Username() const;
    void SetUsername(const QString &value);
    QString Password() const;
    void SetPassword(const QString &value);
    bool AutoLogin() const;
    void SetAutoLogin(bool value);
    // Always "tcp/ip"; writing it changes nothing.
    QString Protocol() const { return QStringLiteral("tcp/ip"); }
    void SetProtocol(const QString &) {}

    // Shows or hides the server row; hidden, the window is that much lower.
    void SetCanChange(bool CanChange);
    // Fills the server list: each entry's caption is a host, its value the port.
    void AddServer(const QString &AHost, int APort);

    // What "Yhdistä" makes of an exception that its own steps raised: the exception to show
    // (a TException with the Finnish text, or E itself), or null when nothing is shown.
    // Disconnect tells whether the session is to be closed first. Host is quoted in the text.
    static std::exception_ptr TranslateException(std::exception_ptr E, const QString &Host, bool *Disconnect);

Q_SIGNALS:
    // A connection attempt of "Yhdistä" has ended (connected or not).
    void LoginAttemptEnded(bool Connected);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void LoginBtnClick();
    void DoLogin();
    void ResetPwBtnClick();
    void ServerEdtSelect(int index);
    void ServerEdtEdited(const QString &text);
    void UpdateResetPw();
    // The direct login of a remembered user, behind the connecting window; its failure is
    // not shown.
    bool TryAutoLogin();

    QFormLayout *FForm = nullptr;
    QFrame *FPanel3 = nullptr;
    QComboBox *FServerEdt = nullptr;
    QLineEdit *FPortEdt = nullptr;
    QLineEdit *FUsernameEdt = nullptr;
    QLineEdit *FPasswordEdt = nullptr;
    QCheckBox *FAutoLoginChb = nullptr;
    QPushButton *FResetPwBtn = nullptr;
    QPushButton *FLoginBtn = nullptr;
    QPushButton *FPeruuta = nullptr;
    bool FCanChange = true;
};
