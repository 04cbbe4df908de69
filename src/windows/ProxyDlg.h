#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Yhteysasetukset": how the connection reaches the server: directly or through a SOCKS
// proxy (an HTTP proxy only as a stored choice). OK writes the choice into the session module
// at once; the settings dialog stores it when applied and puts the old one back on cancel.
class TProxyDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TProxyDlg(QWidget *AOwner = nullptr);

    // False at once without a session module; otherwise whether the dialog closed with OK.
    static bool Execute(QWidget *AOwner = nullptr);

private:
    void FormCreate();
    void RadioButtonClick();
    void OKBtnClick();
    // The host and port of the checked proxy are usable; otherwise says why and answers false.
    bool CheckInput(QLineEdit *AHost, QLineEdit *APort);

    QRadioButton *FNoProxyRb = nullptr;
    QRadioButton *FHTTPProxyRb = nullptr;
    QRadioButton *FSocksProxyRb = nullptr;
    QButtonGroup *FTypeGroup = nullptr;
    QLineEdit *FHTTPProxyEdt = nullptr;
    QLineEdit *FHTTPProxyPortEdt = nullptr;
    QWidget *FHTTPUpDown = nullptr;
    QLineEdit *FSocksProxyEdt = nullptr;
    QLineEdit *FSocksProxyPortEdt = nullptr;
    QWidget *FSocksUpDown = nullptr;
    QRadioButton *FSocks4Rb = nullptr;
    QRadioButton *FSocks5Rb = nullptr;
    QLineEdit *FProxyUsername = nullptr;
    QLineEdit *FProxyPassword = nullptr;
    QLabel *FUserLabel = nullptr;
    QLabel *FPasswordLabel = nullptr;
    QPushButton *FOKBtn = nullptr;
    QPushButton *FCancelBtn = nullptr;
};
