#pragma once

#include "session/IniFile.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QMenu;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDSProviderConnection;
class TSortMarkModel;

// "Valitse <field>": builds an allocation one code field at a time. Each step lists the codes of
// its field (searchable by code and description, sortable six ways); "Seuraava" takes the
// current code and moves on, "Edellinen" steps back to the code chosen before; at the last step
// "Valitse" asks the server for the allocation of the chosen codes.
//
// Per field the settings file (section "TBrowseCodeDlg") remembers the search texts used, the
// one last selected and the sort order. Changes are kept in memory and reach the disk when the
// allocation is made or a remembered text is removed; cancelling drops them.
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
    QStringList Codes() const { return FCodes; }
    QStringList Titles() const { return FTitles; }
    bool Ascending() const { return FAsc; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void OpenWithRetry();
    void ShowStep();
    void ApplySearch();
    void ApplySort(int order, bool chosen);
    void SortByColumn(int column);
    void NextStep();
    void PriorStep();
    void SearchMenu(const QPoint &at);
    void Forget(bool all);
    void SetSearchText(const QString &text);
    void SetRemembered(const QStringList &items, int selected);
    QStringList Remembered() const;
    void WriteSettings();
    void SyncGrid();

    std::unique_ptr<TDSProviderConnection> FConnection;
    std::unique_ptr<TClientDataSet> FKoodit;
    TSortMarkModel *FModel = nullptr;
    TIniFile FIni;
    QString FInfo;
    int FIndex = 1;
    int FTotal = 0;
    QStringList FCodes;
    QStringList FTitles;
    QString FLast;
    QString FBarCode;
    int FID = 0;
    bool FAsc = true;
    QString FCol; // the field of the marked column
    int FWheel = 0; // wheel turn not yet moved by, in eighths of a degree

    QComboBox *SearchBox = nullptr;
    QComboBox *SortCmb = nullptr;
    QTableView *Grid = nullptr;
    QPushButton *PriorBtn = nullptr;
    QPushButton *NextBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QMenu *PopupMenu1 = nullptr;
};
