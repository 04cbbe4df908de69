#pragma once

#include <QDialog>

#include <memory>

class QListWidget;
class QPushButton;
class TClientDataSet;
class TField;

// "Valitse palkkalaji": picks the salary kind of the salary row the stamp editing window is
// adding. The caller fills cdsPalkkalajitClone (a clone of its salary kinds, filtered to the
// bookable ones) and names the field that takes the chosen kind's Nro; the choice is written
// there as soon as an entry is highlighted, by the mouse or the keys.
class TSelectSalaryDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectSalaryDlg(QWidget *AOwner = nullptr);
    ~TSelectSalaryDlg() override;

    TClientDataSet &cdsPalkkalajitClone() const { return *FKinds; }
    // The field (PLAJI of the row being added) that the choice is written into.
    void SetTargetField(TField *AField) { FTarget = AField; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillList();
    void EntryChosen();

    std::unique_ptr<TClientDataSet> FKinds;
    TField *FTarget = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *Button2 = nullptr;
};
