#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

// "Valitse syykoodi": picks one double code (a reason code of a sign-out) from the session's
// list.
class TSelectCodeDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectCodeDlg(QWidget *AOwner = nullptr);

    // Shows the dialog modally, owned by AOwner. On OK `Code` is the chosen code without its
    // flag bits (-1 when nothing was chosen); on Cancel -1. Answers whether OK was pressed.
    static bool Select(QWidget *AOwner, int &Code);

    // The chosen entry's code (low 8 bits of its value), -1 when none.
    int SelectedCode() const;

private:
    void UpdateOk();

    QComboBox *Codes = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
