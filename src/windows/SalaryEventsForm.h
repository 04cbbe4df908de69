#pragma once

#include "toolkit/BaseForm.h"

#include <memory>

class QAction;
class QTreeWidget;
class TClientDataSet;

// "Palkkatapahtumat": the person's salary events of today, one line per salary kind, and the way
// to add one. Setting the person number reads the day's figures and then the salary events on
// the same connection; both calls throw what the server answered.
class TSalaryEventsForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TSalaryEventsForm(QWidget *AOwner = nullptr);
    ~TSalaryEventsForm() override;

    // Opens the list of AHnro and shows it modally without owner; it frees itself when
    // closed. A failure to read the list leaves here before the window is shown.
    static void Execute(int AHnro);

    int Hnro() const { return FHnro; }
    void SetHnro(int AValue);

    QTreeWidget *ListView1 = nullptr;
    QAction *AddSalaryEventAction = nullptr;

private:
    void OpenData();
    void FillList();
    void UpdateActions();
    void AddSalaryEventActionExecute();

    std::unique_ptr<TClientDataSet> ClientDataSet1;
    std::unique_ptr<TClientDataSet> ClientDataSet2;
    int FHnro = 0;
};
