#pragma once

#include "toolkit/BaseForm.h"

#include <QDateTime>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class TClientDataSet;
struct TAbsenceCodeSource;

// "Ilmoita poissaolo": announces an absence that starts now, with a reason code, an optional
// return time, a message and a message for the presence board, sent as one notice. The code
// list and the notice go to the server on workers; every other step runs on the
// user-interface thread.
//
// Unlike the other windows of its kind it closes at once also while a task runs ("Peruuta"
// during the notice reports Cancel); the worker's later callbacks are then dropped.
class TAbsenceForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TAbsenceForm(QWidget *AOwner = nullptr);
    ~TAbsenceForm() override;

    // Shows the window without owner, modally; true when the notice was recorded. The window
    // frees itself.
    static bool Execute();
    // The same, handing the modal result to AModalProc.
    static void Execute(const std::function<void(int)> &AModalProc);

    // The reason code the combo box stands on (0 for none) and the return time that "Ilmoita"
    // sends (invalid for none).
    int Code() const;
    QDateTime ReturnTime() const;
    TClientDataSet &Koodit() const { return *FKoodit; }

    void done(int r) override;

Q_SIGNALS:
    // The code list has been asked for: filled, or left empty on failure.
    void CodesLoaded();

protected:
    bool CanClose() const override { return true; }
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void LoadCodes();
    void FillCodes();
    void CodeChanged(int Index);
    void UpdateEnabled();
    void Button1Click();
    void SetWaitCursor();
    void RestoreCursor();

    std::shared_ptr<TAbsenceCodeSource> FSource;
    std::unique_ptr<TClientDataSet> FKoodit;
    int FTag = 0;
    bool FLoading = false;
    bool FCursorSet = false;
    bool FCentred = false;

    QComboBox *FComboBox1 = nullptr;
    QCheckBox *FCheckBox1 = nullptr;
    QDateEdit *FDatePicker = nullptr;
    QTimeEdit *FTimePicker = nullptr;
    QLineEdit *FEdit1 = nullptr;
    QPlainTextEdit *FMemo1 = nullptr;
    QPushButton *FButton1 = nullptr;
    QPushButton *FButton2 = nullptr;
};
