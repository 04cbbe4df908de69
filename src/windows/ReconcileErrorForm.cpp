/*
 * Shows one row change that the server refused and asks the user what to do with it. FillValues
 * lists each visible data field with its changed, server and original value, and the caller's
 * formatter can set how each value is displayed. The radio buttons map one to one onto
 * TReconcileAction values through their group ids. HandleReconcileError runs the dialog and
 * returns Abort when it is cancelled, otherwise the chosen action. For Correct, accept first
 * writes the edited cells back into the error through SetNewValue.
 */
#include "windows/ReconcileErrorForm.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/Field.h"
#include "data/ReconcileError.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Table column indexes, in the same order as the header labels set in the constructor.
enum TColumn { ColField, ColNew, ColServer, ColOld };

QString KindText(TUpdateKind kind)
{
    // Modify, and any kind not listed here, is shown as "Muutos".
    switch (kind) {
    case TUpdateKind::Insert:
        return QCoreApplication::translate("TReconcileErrorForm", "Lisäys");
    case TUpdateKind::Delete:
        return QCoreApplication::translate("TReconcileErrorForm", "Poisto");
    case TUpdateKind::Modify:
    default:
        return QCoreApplication::translate("TReconcileErrorForm", "Muutos");
    }
}

// The default text form of a value. An invalid value gives empty text, dates use d.M.yyyy, and
// doubles get up to 15 significant digits with the locale's separators. accept tries to parse this
// same text back.
QString ValueText(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return QLocale().toString(value.toDateTime(), QStringLiteral("d.M.yyyy HH:mm:ss"));
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QStringLiteral("d.M.yyyy"));
    case QMetaType::Bool:
        return value.toBool() ? QCoreApplication::translate("TReconcileErrorForm", "Kyllä")
                              : QCoreApplication::translate("TReconcileErrorForm", "Ei");
    case QMetaType::Double:
        return QLocale().toString(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// The value of a data field, or invalid for fields the refused row does not carry.
QVariant Read(const std::function<QVariant()> &read)
{
    // A field that the refused row does not carry throws EDataSetError, and its cell is left
    // empty.
    try {
        return read();
    } catch (const EDataSetError &) {
        return QVariant();
    }
}

} // namespace

// The values are shown as the caller shows them; a correction is typed as the plain value.
class TRawValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor starts from the raw value kept in UserRole, not from the caller's display
        // text, so the user edits the same form that accept parses.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(ValueText(index.data(Qt::UserRole)));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
};

TReconcileErrorForm::TReconcileErrorForm(QWidget *AOwner, TReconcileError &AError, TValueText AValueText)
    : QDialog(AOwner)
    , FError(AError)
    , FValueText(std::move(AValueText))
{
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(tr("Päivitysvirhe"));
    auto *layout = new QVBoxLayout(this);

    auto *kind = new QLabel(tr("Muutoksen laji: %1").arg(KindText(AError.UpdateKind())), this);
    kind->setObjectName(QStringLiteral("UpdateType"));
    layout->addWidget(kind);
    auto *caption = new QLabel(tr("Palvelin ei hyväksynyt muutosta:"), this);
    layout->addWidget(caption);
    FMessage = new QLabel(AError.Message(), this);
    FMessage->setObjectName(QStringLiteral("ErrorMsg"));
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = FMessage->font();
    bold.setBold(true);
    FMessage->setFont(bold);
    layout->addWidget(FMessage);

    FValues = new QTableWidget(this);
    FValues->setAccessibleName(tr("Kentät"));
    FValues->setObjectName(QStringLiteral("UpdateData"));
    FValues->setColumnCount(4);
    FValues->setHorizontalHeaderLabels({tr("Kenttä"), tr("Muutettu arvo"),
                                        tr("Palvelimen arvo"), tr("Alkuperäinen arvo")});
    FValues->verticalHeader()->setVisible(false);
    FValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FValues->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // Only the changed-value column is editable, so only it needs the raw-value editor.
    FValues->setItemDelegateForColumn(ColNew, new TRawValueDelegate(FValues));
    FValues->setWordWrap(false);
    layout->addWidget(FValues, 1);
    // The rows are filled here so that the height computed at the end covers them.
    FillValues();

    auto *group = new QGroupBox(tr("Toimenpide"), this);
    group->setObjectName(QStringLiteral("ActionGroup"));
    auto *actions = new QVBoxLayout(group);
    FActions = new QButtonGroup(this);
    const QList<std::tuple<TReconcileAction, const char *, QString>> choices = {
        {TReconcileAction::Skip, "SkipButton", tr("Ohita: muutos jää odottamaan")},
        {TReconcileAction::Cancel, "CancelButton", tr("Peru muutos")},
        {TReconcileAction::Correct, "CorrectButton", tr("Korjaa: käytä muokattuja arvoja")},
        {TReconcileAction::Refresh, "RefreshButton", tr("Päivitä: ota palvelimen tiedot")},
        {TReconcileAction::Merge, "MergeButton", tr("Yhdistä muutos palvelimen tietoihin")},
    };
    for (const auto &[action, name, text] : choices) {
        auto *button = new QRadioButton(text, group);
        button->setObjectName(QString::fromLatin1(name));
        // The id of each button is the action's numeric value, so Action can turn checkedId
        // straight back into the enum.
        FActions->addButton(button, int(action));
        actions->addWidget(button);
    }
    // Without the server's row there is nothing to take or merge.
    const bool serverRow = AError.HasServerValues();
    // Merge needs a server row and is turned off for inserts. Correct is turned off for deletes,
    // whose changed cells are read-only anyway.
    FActions->button(int(TReconcileAction::Merge))->setEnabled(serverRow && AError.UpdateKind() != TUpdateKind::Insert);
    FActions->button(int(TReconcileAction::Correct))->setEnabled(AError.UpdateKind() != TUpdateKind::Delete);
    // Skip is checked at the start, so OK without a choice skips the change.
    SetAction(TReconcileAction::Skip);
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    QPushButton *abort = buttons->addButton(tr("Keskeytä"), QDialogButtonBox::RejectRole);
    abort->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Every value row in sight, without room to spare.
    FValues->resizeRowsToContents();
    // Header height, both frame edges and every row's height add up to the height that shows all
    // rows without scrolling.
    int rows = FValues->horizontalHeader()->sizeHint().height() + 2 * FValues->frameWidth();
    for (int row = 0; row < FValues->rowCount(); ++row)
        rows += FValues->rowHeight(row);
    FValues->setMinimumHeight(rows);
    // The width is 56 widths of "M" in the dialog's font, and the height is whatever the layout
    // asks for.
    resize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 56, sizeHint().height());
}

QString TReconcileErrorForm::Shown(const TField &field, const QVariant &value) const
{
    // The caller's formatter comes first. When it is missing or returns empty text, the default
    // text from ValueText is used.
    const QString text = FValueText ? FValueText(field, value) : QString();
    return text.isEmpty() ? ValueText(value) : text;
}

void TReconcileErrorForm::FillValues()
{
    TClientDataSet &dataSet = FError.DataSet();
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const TField &field = dataSet.Fields(i);
        // Calculated, lookup and hidden fields get no row.
        if (field.FieldKind() != TFieldKind::Data || !field.Visible())
            continue;
        const QString name = field.FieldName();
        // A delete has no new value and an insert has no old value, so those columns stay empty.
        const QVariant newValue = FError.UpdateKind() == TUpdateKind::Delete
                                      ? QVariant()
                                      : Read([&] { return FError.NewValue(name); });
        const QVariant oldValue = FError.UpdateKind() == TUpdateKind::Insert
                                      ? QVariant()
                                      : Read([&] { return FError.OldValue(name); });
        const QVariant serverValue = FError.HasServerValues() ? Read([&] { return FError.ServerValue(name); })
                                                              : QVariant();
        const int row = FValues->rowCount();
        FValues->insertRow(row);
        auto *label = new QTableWidgetItem(field.DisplayLabel());
        label->setFlags(Qt::ItemIsEnabled);
        // The field name is kept in UserRole because accept looks the field up by name, not by its
        // display label.
        label->setData(Qt::UserRole, name);
        FValues->setItem(row, ColField, label);
        auto *changed = new QTableWidgetItem(Shown(field, newValue));
        // The raw value is kept next to the shown text. The editor starts from it, and accept uses
        // it to tell untouched cells from edited ones.
        changed->setData(Qt::UserRole, newValue);
        // The row's own values may be corrected here; read-only fields may not.
        changed->setFlags(field.ReadOnly() || FError.UpdateKind() == TUpdateKind::Delete
                              ? Qt::ItemIsEnabled
                              : Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
        // Values the server holds otherwise than the row had them: what changed elsewhere.
        const bool conflict = FError.HasServerValues() && ValueText(serverValue) != ValueText(oldValue);
        auto *server = new QTableWidgetItem(Shown(field, serverValue));
        server->setFlags(Qt::ItemIsEnabled);
        if (conflict) {
            QFont font = server->font();
            font.setBold(true);
            server->setFont(font);
            // Both the server cell and the field's label turn bold, so a conflict can be seen in
            // the name column too.
            label->setFont(font);
        }
        auto *original = new QTableWidgetItem(Shown(field, oldValue));
        original->setFlags(Qt::ItemIsEnabled);
        FValues->setItem(row, ColNew, changed);
        FValues->setItem(row, ColServer, server);
        FValues->setItem(row, ColOld, original);
    }
}

TReconcileAction TReconcileErrorForm::Action() const
{
    const int id = FActions->checkedId();
    // With no button checked, checkedId is -1 and the answer is Skip.
    return id < 0 ? TReconcileAction::Skip : static_cast<TReconcileAction>(id);
}

void TReconcileErrorForm::SetAction(TReconcileAction AAction)
{
    // If the action has no button, nothing is checked and the earlier choice stays.
    if (QAbstractButton *button = FActions->button(int(AAction)))
        button->setChecked(true);
}

void TReconcileErrorForm::accept()
{
    // Only Correct writes anything back; every other action closes the dialog with the row
    // unchanged.
    if (Action() == TReconcileAction::Correct) {
        TClientDataSet &dataSet = FError.DataSet();
        for (int row = 0; row < FValues->rowCount(); ++row) {
            const QTableWidgetItem *item = FValues->item(row, ColNew);
            const QString name = FValues->item(row, ColField)->data(Qt::UserRole).toString();
            const TField *field = dataSet.FindField(name);
            // Untouched cells still show the shown text.
            if (!item || !field || item->text() == Shown(*field, item->data(Qt::UserRole))
                || item->text() == ValueText(item->data(Qt::UserRole)))
                continue;
            bool ok = false;
            // The parse falls through in order: the field type's own conversion, a locale number
            // for numeric fields, d.M.yyyy HH:mm:ss for date-time fields, and finally empty text
            // as a null value.
            QVariant value = TField::ConvertValue(field->DataType(), item->text(), &ok);
            if (!ok && field->IsNumeric())
                value = QLocale().toDouble(item->text(), &ok);
            if (!ok && (field->DataType() == TFieldType::DateTime)) {
                value = QLocale().toDateTime(item->text(), QStringLiteral("d.M.yyyy HH:mm:ss"));
                ok = value.toDateTime().isValid();
            }
            if (!ok && item->text().isEmpty()) {
                value = QVariant();
                ok = true;
            }
            // On a value that does not parse, the cell is selected, the message label shows the
            // problem, and the dialog stays open. Rows before it have already been written by
            // then.
            if (!ok) {
                FValues->setCurrentItem(FValues->item(row, ColNew));
                FMessage->setText(tr("Arvo %1 ei kelpaa kenttään %2.")
                                      .arg(item->text(), field->DisplayLabel()));
                return;
            }
            FError.SetNewValue(name, value);
        }
    }
    QDialog::accept();
}

TReconcileAction TReconcileErrorForm::HandleReconcileError(QWidget *AOwner, TReconcileError &AError,
                                                           TValueText AValueText)
{
    TReconcileErrorForm form(AOwner, AError, std::move(AValueText));
    // Cancelling ("Keskeytä") or closing the window returns Abort. OK returns the checked action.
    if (form.exec() != QDialog::Accepted)
        return TReconcileAction::Abort;
    return form.Action();
}
