// The stamp editing window's field texts, what the user types into times and amounts, and the
// grid's questions about single cells.

#include "windows/editform/EditForm.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "platform/Clock.h"
#include "platform/StartupOptions.h"
#include "session/DBModule.h"
#include "session/SessionExceptions.h"
#include "toolkit/WaitCursor.h"
#include "windows/editform/EventGrid.h"
#include "windows/editform/EventModel.h"
#include "windows/editform/EventTexts.h"

#include <QAction>
#include <QLocale>

namespace {

// Gives the stamp grid its texts and its answers about single cells. ValueText turns raw values
// into readable text for the refused-row dialog. InstallFieldTexts hangs text, parsing and
// validation handlers on the fields of FLeimaukset and installs the grid's callbacks: read-only
// cells, edit masks, the reason-code pick list and the double-click and ellipsis actions. The
// handlers hold references to fields of FLeimaukset and call into the lookup lists, so
// InstallFieldTexts must run after CreateDataSets has built them.
QString Upper(const TField &field)
{
    return field.FieldName().toUpper();
}

} // namespace

// Falls back to ":" when the format settings give none; times shown, typed and masked all use this
// separator.
QString TEditForm::TimeSeparator() const
{
    const QString separator = TFormatSettings::TimeSeparator();
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

// False when PLMAARA was removed for an older server or its lookup found no kind, so such rows are
// treated as amount kinds.
bool TEditForm::IsTimeKind() const
{
    // A salary row of a duration kind: the kind tells it is no plain amount.
    return FPLMAARA && !FPLMAARA->IsNull() && !FPLMAARA->AsBoolean();
}

// An unknown field name gives an empty text.
QString TEditForm::CellText(int row, const QString &fieldName) const
{
    const TField *field = FLeimaukset->FindField(fieldName);
    return field ? FLeimaukset->DisplayTextAt(*field, row) : QString();
}

// Field names are compared upper-cased. A lookup is used only when its list is active and finds
// the value; otherwise the value falls through to an empty text. Example: a KOODI missing from
// FSyykoodit matches no later name and gives an empty text. PRTUNNUS 0 always gives the
// closed-allocation text.
QString TEditForm::ValueText(const TField &Field, const QVariant &Value) const
{
    if (!Value.isValid())
        return QString();
    const QString name = Upper(Field);
    if (name == QLatin1String("TYYPPI"))
        return TEventTexts::TypeText(Value, QString());
    if (name == QLatin1String("LAHDE"))
        return TEventTexts::SourceText(Value.toString());
    if (name == QLatin1String("PAIVA")) {
        const QDateTime time = Value.toDateTime();
        return time.toString(QStringLiteral("d.M.yyyy HH")) + TimeSeparator() + time.toString(QStringLiteral("mm"));
    }
    if (name == QLatin1String("KOODI") && FSyykoodit->Active()) {
        const QVariant caption = FSyykoodit->Lookup(QStringLiteral("KOODI"), Value, QStringLiteral("NIMI"));
        if (caption.isValid())
            return caption.toString();
    }
    if (name == QLatin1String("PRTUNNUS")) {
        if (Value.toInt() == 0)
            return tr("Kohdennus suljettu");
        if (FTunnisteet->Active()) {
            const QVariant caption = FTunnisteet->Lookup(QStringLiteral("ID"), Value, QStringLiteral("Selite"));
            if (caption.isValid())
                return caption.toString();
        }
    }
    if (name == QLatin1String("PLAJI") && FPalkkalajit->Active()) {
        const QVariant caption = FPalkkalajit->Lookup(QStringLiteral("Nro"), Value, QStringLiteral("Nimi"));
        if (caption.isValid())
            return caption.toString();
    }
    if (name == QLatin1String("AUTO"))
        return Value.toBool() ? tr("Kyllä") : tr("Ei");
    return QString();
}

void TEditForm::InstallFieldTexts()
{
    TClientDataSet &ds = *FLeimaukset;
    TField &time = ds.FieldByName(QStringLiteral("PAIVA"));
    TField &type = ds.FieldByName(QStringLiteral("TYYPPI"));
    TField &code = ds.FieldByName(QStringLiteral("KOODI"));
    TField &codeName = ds.FieldByName(QStringLiteral("SKSELITE"));
    TField &project = ds.FieldByName(QStringLiteral("PRTUNNUS"));
    TField &projectName = ds.FieldByName(QStringLiteral("PRSELITE"));
    TField &amount = ds.FieldByName(QStringLiteral("MAARA"));
    TField &source = ds.FieldByName(QStringLiteral("LAHDE"));
    TField &automatic = ds.FieldByName(QStringLiteral("AUTO"));
    TField &kindName = ds.FieldByName(QStringLiteral("PLSELITE"));

    // An automatic row shows 24:00 whatever time it stores, AddAutomaticRow using 23:59:59. Only
    // the displayed text of a range adds the day; the edit text is the clock alone.
    time.OnGetText = [this, &automatic](const TField &field, bool display) -> QString {
        if (field.IsNull())
            return QString();
        const QString separator = TimeSeparator();
        const QDateTime value = field.AsDateTime();
        const QString clock = automatic.AsBoolean()
                                  ? QStringLiteral("24") + separator + QStringLiteral("00")
                                  : value.toString(QStringLiteral("HH")) + separator + value.toString(QStringLiteral("mm"));
        // A range of days shows the day too.
        if (display && RangeShown())
            return value.toString(QStringLiteral("d.M.")) + QLatin1Char(' ') + clock;
        return clock;
    };
    // The text is parsed against FDate, and a parse error becomes EConvertError with the parser's
    // message. A manual time sets AUTO false but leaves the source; LeimauksetBeforePost then
    // turns an A into C.
    time.OnSetText = [this, &automatic, &source](TField &field, const QString &text) {
        const TEventTexts::TTypedTime typed = TEventTexts::ParseTime(text, FDate, TimeSeparator());
        if (!typed.Valid)
            throw EConvertError(typed.Error);
        // The time first: a time that is refused leaves the row as it was.
        field.SetAsDateTime(typed.Time);
        automatic.SetAsBoolean(typed.Automatic);
        if (typed.Automatic)
            source.SetAsString(QStringLiteral("A"));
    };
    // Refuses times later than the current moment.
    time.OnValidate = [this](TField &, const QVariant &value) {
        if (value.isValid() && value.toDateTime() > TClock::now()) {
            const QDateTime at = value.toDateTime();
            throw EConvertError(TEventTexts::TimeRefusal(at.toString(QStringLiteral("HH")) + TimeSeparator()
                                                         + at.toString(QStringLiteral("mm"))));
        }
    };

    // The row's PLSELITE lookup text is handed to TypeText along with the type.
    type.OnGetText = [&kindName](const TField &field, bool) {
        return TEventTexts::TypeText(field.Value(), kindName.AsString());
    };

    codeName.OnGetText = [&type, &code](const TField &field, bool) {
        // Only stamps carry a reason code.
        if (type.IsNull() || type.AsInteger() > 1 || code.AsInteger() == 0)
            return QString();
        return field.AsString();
    };

    project.OnGetText = [&projectName](const TField &field, bool) {
        if (field.IsNull())
            return QString();
        if (field.AsInteger() == 0)
            return tr("Kohdennus suljettu");
        return projectName.AsString();
    };

    // Only a type 2 row of a duration kind is shown and edited as a duration; every other row
    // counts as an amount.
    amount.OnGetText = [this, &type](const TField &field, bool display) {
        const int kind = type.AsInteger();
        const bool amountKind = !(kind == 2 && IsTimeKind());
        return display ? TEventTexts::AmountText(field.Value(), kind, amountKind)
                       : TEventTexts::AmountEditText(field.Value(), kind, amountKind);
    };
    // For type 2 the server checks the text, with the kind's ID found through PLAJI, or -1 when
    // the list is inactive or lacks the kind. It returns a whole number or an error. Without a
    // module the text is always refused.
    amount.OnSetText = [this, &type](TField &field, const QString &text) {
        if (type.AsInteger() == 2) {
            const QVariant id =
                FPalkkalajit->Active()
                    ? FPalkkalajit->Lookup(QStringLiteral("Nro"), FLeimaukset->FieldByName(QStringLiteral("PLAJI")).Value(),
                                           QStringLiteral("ID"))
                    : QVariant();
            int value = 0;
            QString error;
            TDBModule *module = DBModule();
            // The check asks the server: the user waits for it.
            TWaitCursor wait;
            if (!module || !module->VerifySalaryAmount(id.isValid() ? id.toInt() : -1, text, value, error))
                throw EConvertError(error.isEmpty() ? tr("Määrää %1 ei voitu tarkistaa.").arg(text) : error);
            field.SetAsFloat(value);
            return;
        }
        // For other types an empty text clears the field, and anything that is no finite number in
        // the locale's format is refused.
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            field.Clear();
            return;
        }
        bool ok = false;
        const double value = QLocale().toDouble(trimmed, &ok);
        if (!ok || !std::isfinite(value))
            throw EConvertError(tr("%1 ei ole kelvollinen luku.").arg(text));
        field.SetAsFloat(value);
    };

    source.OnGetText = [](const TField &field, bool) { return TEventTexts::SourceText(field.AsString()); };

    // The grid's questions about cells.
    FModel->SetCellReadOnly([this](int row, const TField &field) {
        if (RangeShown())
            return true;
        const QString name = Upper(field);
        const QVariant kind = FLeimaukset->FieldValueAt(FLeimaukset->FieldByName(QStringLiteral("TYYPPI")), row);
        const int typeOfRow = kind.isValid() ? kind.toInt() : -1;
        if (name == QLatin1String("TYYPPI") || name == QLatin1String("LAHDE") || name == QLatin1String("PRTUNNUS"))
            return true; // allocations change through their actions
        if (name == QLatin1String("KOODI"))
            return typeOfRow > 1;
        if (name == QLatin1String("MAARA")) {
            if (typeOfRow == 0 || typeOfRow == 1)
                return true;
            if (typeOfRow == 2) {
                const TField &editable = FLeimaukset->FieldByName(QStringLiteral("PLMUOKKAUS"));
                return !FLeimaukset->FieldValueAt(editable, row).toBool();
            }
        }
        return false;
    });
    // A row already being edited or inserted is not checked again; otherwise CheckLimits decides
    // and shows the reason.
    FGrid->CanEdit = [this](const QModelIndex &) {
        if (FLeimaukset->State() != TDataSetState::Browse)
            return true;
        return CheckLimits();
    };
    FGrid->EditMask = [this](const QModelIndex &index) -> QString {
        const TField *field = FModel->FieldAt(index.column());
        if (!field)
            return QString();
        const QString name = Upper(*field);
        // Hours of one or two digits ("7:05"), minutes of two.
        if (name == QLatin1String("PAIVA"))
            return QStringLiteral("00") + TimeSeparator() + QStringLiteral("99;_");
        // Only a type 2 row whose kind is known to be a duration kind gets the duration mask.
        if (name == QLatin1String("MAARA")) {
            const int row = index.row();
            const QVariant kind = FLeimaukset->FieldValueAt(FLeimaukset->FieldByName(QStringLiteral("TYYPPI")), row);
            if (FPLMAARA && kind.isValid() && kind.toInt() == 2) {
                const QVariant amountKind = FLeimaukset->FieldValueAt(*FPLMAARA, row);
                if (amountKind.isValid() && !amountKind.toBool())
                    return QStringLiteral("#9:99;_");
            }
        }
        return QString();
    };
    // KOMMENTTI is limited to its field size; 0 is passed for every other field.
    FGrid->MaxLength = [this](const QModelIndex &index) {
        const TField *field = FModel->FieldAt(index.column());
        return field && Upper(*field) == QLatin1String("KOMMENTTI") ? field->Size() : 0;
    };
    // The first entry always stands for no code with value 0. Then every list code except 0
    // follows, read from a clone so the list's cursor stays put. An inactive list gives the first
    // entry only.
    FGrid->PickList = [this] {
        QList<std::pair<QString, int>> entries{{tr("Ei syykoodia"), 0}};
        if (!FSyykoodit->Active())
            return entries;
        TClientDataSet codes;
        codes.CloneCursor(*FSyykoodit, true);
        const TField &number = codes.FieldByName(QStringLiteral("KOODI"));
        const TField &name = codes.FieldByName(QStringLiteral("NIMI"));
        for (codes.First(); !codes.Eof(); codes.Next())
            if (number.AsInteger() != 0)
                entries.append({name.AsString(), number.AsInteger()});
        return entries;
    };
    FGrid->PickedCode = [this](const QModelIndex &index) {
        // A null KOODI reads as 0, the no-code entry.
        return FLeimaukset->FieldValueAt(FLeimaukset->FieldByName(QStringLiteral("KOODI")), index.row()).toInt();
    };
    // Posts a pending edit through Run, so an error is handled there and does not reach the grid.
    FGrid->OnPostPending = [this] {
        Run([this] {
            if (FLeimaukset->Active())
                FLeimaukset->CheckBrowseMode();
        });
    };
    FGrid->RowStruckOut = [this](int row) {
        return FLeimaukset->FieldValueAt(FLeimaukset->FieldByName(QStringLiteral("POISTETTU")), row).toBool();
    };
    // Returns true when the cell's click is handled here. PRTUNNUS triggers the allocation action
    // when it is enabled and is claimed either way. TYYPPI is claimed with no action. KOMMENTTI
    // opens the comment editor only while ActionEditProject is enabled. Other cells are left to
    // the grid.
    const auto projectCell = [this](const QModelIndex &index) {
        // Not on the title row: the grid hands data cells only.
        const TField *field = FModel->FieldAt(index.column());
        const QString name = field ? Upper(*field) : QString();
        if (name == QLatin1String("PRTUNNUS")) {
            if (ActionEditProject->isEnabled())
                ActionEditProject->trigger();
            return true;
        }
        if (name == QLatin1String("TYYPPI"))
            return true;
        if (name == QLatin1String("KOMMENTTI") && ActionEditProject->isEnabled()) {
            Run([this] { EditComment(); });
            UpdateActions();
            return true;
        }
        return false;
    };
    FGrid->EllipsisEnabled = [this] { return ActionEditProject->isEnabled(); };
    FGrid->OnDoubleClick = projectCell;
    // The ellipsis ignores whether the cell was handled.
    FGrid->OnEllipsis = [projectCell](const QModelIndex &index) { projectCell(index); };
}
