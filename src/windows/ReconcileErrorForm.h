#pragma once

#include <QDialog>

#include <functional>

class QButtonGroup;
class QLabel;
class QTableWidget;
class TField;
class TReconcileError;
enum class TReconcileAction;

// "Päivitysvirhe": a row the server refused while applying a batch. Shows what the row tried to
// do, the server's reason, and its values (as sent, as the server holds them now, as fetched),
// and lets the user choose what becomes of it: skip it for now, take the change back, correct
// the values, take the server's row, or merge the change onto the server's row; "Keskeytä"
// stops handling the refused rows of this batch.
class TReconcileErrorForm : public QDialog
{
    Q_OBJECT
public:
    // How the caller shows a value of one of its fields; empty text: the value as it is.
    using TValueText = std::function<QString(const TField &field, const QVariant &value)>;

    TReconcileErrorForm(QWidget *AOwner, TReconcileError &AError, TValueText AValueText = {});

    // Shows the dialog modally and answers the chosen action (Abort when it was cancelled).
    static TReconcileAction HandleReconcileError(QWidget *AOwner, TReconcileError &AError,
                                                 TValueText AValueText = {});

    // The action chosen in the dialog; Correct stores the edited values into the error first.
    TReconcileAction Action() const;
    void SetAction(TReconcileAction AAction);

    void accept() override;

private:
    void FillValues();
    QString Shown(const TField &field, const QVariant &value) const;

    TReconcileError &FError;
    TValueText FValueText;
    QLabel *FMessage = nullptr;
    QTableWidget *FValues = nullptr;
    QButtonGroup *FActions = nullptr;
};
