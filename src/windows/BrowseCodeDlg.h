#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDataSetModel;
class TDSProviderConnection;

// "Valitse <field>": builds an allocation one code field at a time. Each step lists the codes of
// its field (searchable by code and description); "Seuraava" takes the current code and moves
// on, "Edellinen" steps back to the code chosen before; at the last step "Valitse" asks the
// server for the allocation of the chosen codes.
//
// This is the part the stamp editing window needs: stepping, searching and choosing. The
// remembered searches and sort orders of the settings file are not kept yet; codes are listed
// newest first.
class TBrowseCodeDlg : public QDialog
{
    Q_OBJECT
public:
    // Throws "Ei yhteyttä palvelimeen..." when the codes cannot be fetched.
    explicit TBrowseCodeDlg(QWidget *AOwner = nullptr);
    ~TBrowseCodeDlg() override;

    // Shows the dialog modally. On OK: the barcode the server answered, the chosen code ids
    // joined without a separator, their descriptions joined with blanks; the answer is the
    // allocation's id, 0 when cancelled.
    static int Execute(QWidget *AOwner, QString &StrBarCode, QString &StrCode, QString &StrDesc);

    int Index() const { return FIndex; }
    int Total() const { return FTotal; }
    TClientDataSet &Koodit() const { return *FKoodit; }

private:
    void OpenWithRetry();
    void ShowStep();
    void ApplySearch();
    void NextStep();
    void PriorStep();
    QString FieldTitle(int Field) const;

    std::unique_ptr<TDSProviderConnection> FConnection;
    std::unique_ptr<TClientDataSet> FKoodit;
    TDataSetModel *FModel = nullptr;
    int FIndex = 1;
    int FTotal = 0;
    QStringList FCodes;
    QStringList FTitles;
    QString FLast;
    QString FBarCode;
    int FID = 0;

    QLineEdit *SearchBox = nullptr;
    QTableView *Grid = nullptr;
    QPushButton *PriorBtn = nullptr;
    QPushButton *NextBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
