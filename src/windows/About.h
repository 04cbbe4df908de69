#pragma once

#include <QDialog>

class QLabel;

// "Tietoja ohjelmasta": the product name, the version of the running program and the
// maker's web site.
class TAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TAbout(QWidget *AOwner = nullptr);

    // Shows the dialog modally over AOwner and frees it.
    static void Execute(QWidget *AOwner);
    // The same over the main window.
    static void Open();

    static QString WebAddress();

private:
    void LinkLabel1Click();
};
