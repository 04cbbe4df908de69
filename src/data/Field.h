#pragma once

#include "data/DataTypes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

class TClientDataSet;

// A field of a client dataset: its definition (name, kind, size, flags, label) and access
// to its value in the dataset's current row, or in the row being edited.
//
// Data fields read a column of the data. Lookup fields show a value of another dataset:
// the row of `LookupDataSet` whose `LookupKeyFields` equal this row's `KeyFields` gives
// `LookupResultField`. Calculated fields call `OnCalculate` with the dataset positioned on
// the row asked for.
//
// Fields belong to their dataset; they are made with TClientDataSet::AddField and friends,
// or from the data when a dataset without defined fields opens.
class TField
{
public:
    TField(const QString &name, TFieldType type, int size = 0, TFieldKind kind = TFieldKind::Data);

    QString FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    TFieldKind FieldKind() const { return m_kind; }
    // Declared width of a text field in characters (0: unlimited). Longer texts are cut when
    // set, and so are lookup results.
    int Size() const { return m_size; }
    TClientDataSet *DataSet() const { return m_dataSet; }
    int Index() const { return m_index; } // position in the dataset's field list

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    int DisplayWidth() const { return m_displayWidth; } // in pixels; 0 when not set
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void SetProviderFlags(TProviderFlags flags) { m_providerFlags = flags; }

    // Lookup definition. `keyFields` and `lookupKeyFields` name one or more fields separated
    // by ';'. The lookup dataset is not owned; a dataset that goes away clears itself here.
    QString KeyFields() const { return m_keyFields; }
    TClientDataSet *LookupDataSet() const { return m_lookupDataSet; }
    QString LookupKeyFields() const { return m_lookupKeyFields; }
    QString LookupResultField() const { return m_lookupResultField; }
    void SetLookup(const QString &keyFields, TClientDataSet *lookupDataSet, const QString &lookupKeyFields,
                   const QString &resultField);
    void SetLookupDataSet(TClientDataSet *lookupDataSet);

    // Handlers. OnValidate sees a value before it is stored and refuses it by throwing;
    // OnChange runs after it was stored. OnGetText gives the field's text (displayText true
    // for showing, false for editing); OnSetText takes typed text and sets the value, and may
    // throw to refuse it. OnCalculate gives a calculated field's value.
    std::function<void(TField &field, const QVariant &value)> OnValidate;
    std::function<void(TField &field)> OnChange;
    std::function<QString(const TField &field, bool displayText)> OnGetText;
    std::function<void(TField &field, const QString &text)> OnSetText;
    std::function<QVariant(const TClientDataSet &dataSet)> OnCalculate;

    // The value in the current row (or the row being edited); invalid for null.
    QVariant Value() const;
    // Sets the value of the row being edited. Throws EDataSetError when the dataset is not
    // editing, the field is read-only or the value does not convert to the field's kind.
    void SetValue(const QVariant &value);
    bool IsNull() const { return !Value().isValid(); }
    void Clear() { SetValue(QVariant()); }
    // The value the row had when it was fetched (for a modified row, before the change).
    QVariant OldValue() const;

    QString AsString() const;
    void SetAsString(const QString &value) { SetValue(value); }
    int AsInteger() const;
    void SetAsInteger(int value) { SetValue(value); }
    qint64 AsLargeInt() const;
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(value); }
    bool AsBoolean() const;
    void SetAsBoolean(bool value) { SetValue(value); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value) { SetValue(value); }
    QDate AsDate() const;
    QByteArray AsBytes() const;

    // Text for showing (OnGetText, else DefaultText) and for editing; SetText takes typed
    // text through OnSetText, else converts it to the field's kind.
    QString DisplayText() const;
    QString Text() const;
    void SetText(const QString &text);

    // The plain text of a value of this field's kind: numbers with '.' and no grouping, dates
    // as yyyy-MM-dd, date-times as yyyy-MM-dd hh:mm:ss (and milliseconds when there are any),
    // Booleans as True/False.
    static QString DefaultText(TFieldType type, const QVariant &value);
    // `value` in the form of `type` (int, qint64, double, bool, QString, QDate, QDateTime,
    // QByteArray); an invalid QVariant for null. Texts are parsed strictly ("12", "1.5",
    // "2024-01-31", "true"). `ok` false when the value does not convert.
    static QVariant ConvertValue(TFieldType type, const QVariant &value, bool *ok);
    static QString TypeName(TFieldType type);
    bool IsNumeric() const;

private:
    friend class TClientDataSet;
    friend class TFilterExpression;
    friend class TSortKeys;

    QString m_name;
    TFieldType m_type;
    int m_size;
    TFieldKind m_kind;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_required = false;
    bool m_autoCreated = false; // made from the data, dropped on close
    QString m_displayLabel;
    int m_displayWidth = 0;
    TProviderFlags m_providerFlags = TProviderFlag::InUpdate | TProviderFlag::InWhere;
    QString m_keyFields;
    TClientDataSet *m_lookupDataSet = nullptr;
    QString m_lookupKeyFields;
    QString m_lookupResultField;

    TClientDataSet *m_dataSet = nullptr;
    int m_index = -1;
    int m_column = -1; // column of the data for data fields while the dataset is open
};
