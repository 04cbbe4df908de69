#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "Vaihda salasana": changes the user's password on the server, stores the new one in the
// settings and connects again with it.
class TChangePasswordDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TChangePasswordDlg(QWidget *AOwner = nullptr);

    // Shows the dialog over the main window; on success true and the new password.
    static bool Execute(QString &ANewPassword);

    QString OldPassword() const;
    void SetOldPassword(const QString &value);
    QString NewPassword() const;
    void SetNewPassword(const QString &value);

private:
    void EditChange();
    void Button1Click();

    QLineEdit *FEdit2 = nullptr;
    QLineEdit *FEdit3 = nullptr;
    QLineEdit *FEdit4 = nullptr;
    QPushButton *FButton1 = nullptr;
    QPushButton *FButton2 = nullptr;
    QLabel *FPanel1 = nullptr;
};
