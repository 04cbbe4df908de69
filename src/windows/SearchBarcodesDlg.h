#pragma once

#include "session/IniFile.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDSProviderConnection;
class TField;
class TSortMarkModel;

// "Valitse kohdennus": the allocations (barcodes) valid now, with their code and text columns;
// the user searches by the barcode or a code field, sorts by a column, and picks one.
//
// Column widths, the search field and the sort order are remembered in the settings file,
// section "TSearchBarcodesDlg", and written back whenever the dialog closes.
class TSearchBarcodesDlg : public QDialog
{
    Q_OBJECT
public:
    // Throws "Ei yhteyttä palvelimeen..." when the list cannot be fetched.
    explicit TSearchBarcodesDlg(QWidget *AOwner = nullptr);
    ~TSearchBarcodesDlg() override;

    // Shows the dialog modally. On OK: the chosen row's barcode, its codes joined without a
    // separator and its texts joined with single blanks; the answer is its id, 0 when cancelled.
    static int Execute(QWidget *AOwner, QString &StrBarCode, QString &StrCode, QString &StrDesc);

    TClientDataSet &CDSViivakoodit() const { return *FBarcodes; }
    // Reloads the list from the server (the "Päivitä" button).
    void Reload();
    // The field the rows are sorted by (empty: newest first) and the direction.
    QString SortField() const { return FField; }
    bool Ascending() const { return FAsc; }

    void done(int result) override;

private:
    void OpenWithRetry();
    void Prepare();
    void ApplyWidths();
    void RebuildSortList();
    void ChooseSort(int entry);
    void SortBy(const QString &field);
    void ApplySearch();
    static QString ValidityFilter();
    void UpdateOk();
    bool Choose();
    void SaveSettings();

    std::unique_ptr<TDSProviderConnection> FConnection;
    std::unique_ptr<TClientDataSet> FBarcodes;
    TSortMarkModel *FModel = nullptr;
    TIniFile FIni;
    int FTotal = 0;
    bool FAsc = true;
    int FCol = -1;        // the grid column sorted by, -1 for none
    QString FField;       // the field of that column
    QStringList FFields;  // sort list entry -> the field it sorts by ("" for newest first)

    QComboBox *ComboBox1 = nullptr; // the search field
    QLineEdit *SearchBox = nullptr;
    QComboBox *ComboBox2 = nullptr; // the sort order
    QTableView *Grid = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *Button1 = nullptr;
};
