#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class TClientDataSet;

// The controls of one salary event: the kind, the amount and a comment. Palkkalajit is a clone
// of the session's bookable salary kinds; choosing a kind moves its row and prepares the amount
// field for that kind (a plain amount, or hours and minutes under a time mask).
class TSalaryEventFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TSalaryEventFrame(QWidget *AParent = nullptr);
    ~TSalaryEventFrame() override;

    // Takes the session's kinds afresh and moves to the first one.
    void LoadKinds();

    TClientDataSet &Palkkalajit() const { return *FPalkkalajit; }
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *AmountEdit = nullptr;
    QLineEdit *CommentEdit = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

private:
    void KindChosen(int AIndex);
    void PrepareAmount();

    std::unique_ptr<TClientDataSet> FPalkkalajit;
};
