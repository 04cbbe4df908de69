#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDataSetModel;
class TDSProviderConnection;

// "Valitse kohdennus": the allocations (barcodes) valid now, with their code and text columns;
// the user searches by the barcode or a code field, sorts by a column, and picks one.
//
// This is the part the stamp editing window needs: searching, sorting and choosing. The
// remembered column widths, search field and sort order of the settings file are not kept yet.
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

private:
    void OpenWithRetry();
    void Prepare();
    void ApplySearch();
    void SortBy(int Column);
    void UpdateOk();
    bool Choose();

    std::unique_ptr<TDSProviderConnection> FConnection;
    std::unique_ptr<TClientDataSet> FBarcodes;
    TDataSetModel *FModel = nullptr;
    int FTotal = 0;
    bool FAsc = true;
    int FCol = -1;

    QComboBox *ComboBox1 = nullptr; // the search field
    QLineEdit *SearchBox = nullptr;
    QComboBox *ComboBox2 = nullptr; // the sort order
    QTableView *Grid = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *Button1 = nullptr;
};
