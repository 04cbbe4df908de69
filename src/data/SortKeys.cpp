#include "data/SortKeys.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/DataStore.h"

#include <QStringList>

#include <algorithm>

namespace {

QStringList SplitNames(const QString &names)
{
    QStringList result;
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

bool Names(const QStringList &names, const QString &name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

template <typename T>
int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::shared_ptr<TSortKeys> TSortKeys::Compile(const TClientDataSet &dataSet, const QString &fields,
                                              TIndexOptions options, const QString &descFields,
                                              const QString &caseInsFields)
{
    const QStringList names = SplitNames(fields);
    if (names.isEmpty())
        throw EDataSetError(QStringLiteral("An index needs at least one field."));
    const QStringList desc = SplitNames(descFields);
    const QStringList caseIns = SplitNames(caseInsFields);
    auto keys = std::make_shared<TSortKeys>();
    for (const QString &name : names) {
        const TField &field = dataSet.FieldByName(name);
        if (field.FieldKind() != TFieldKind::Data || field.m_column < 0)
            throw EDataSetError(QStringLiteral("Field '%1' is not a data field and cannot be indexed.").arg(name));
        TKey key;
        key.column = field.m_column;
        key.descending = options.testFlag(TIndexOption::Descending) || Names(desc, name);
        key.caseInsensitive = options.testFlag(TIndexOption::CaseInsensitive) || Names(caseIns, name);
        keys->m_keys.push_back(key);
    }
    return keys;
}

void TSortKeys::Bind(const TDataStore &store)
{
    m_columns.clear();
    for (const TKey &key : m_keys)
        m_columns.push_back(&store.Column(key.column));
}

int TSortKeys::Compare(int a, int b) const
{
    for (size_t k = 0; k < m_keys.size(); ++k) {
        const TColumn &column = *m_columns[k];
        const bool nullA = column.IsNull(a);
        const bool nullB = column.IsNull(b);
        int result = 0;
        if (nullA || nullB) {
            result = nullA == nullB ? 0 : (nullA ? -1 : 1);
        } else {
            switch (column.Storage()) {
            case TColumn::TStorage::Int:
                result = Order(column.Int(a), column.Int(b));
                break;
            case TColumn::TStorage::Real:
                result = Order(column.Real(a), column.Real(b));
                break;
            case TColumn::TStorage::Text:
                result = m_keys[k].caseInsensitive ? column.Folded(a).compare(column.Folded(b))
                                                   : column.Text(a).compare(column.Text(b));
                break;
            case TColumn::TStorage::Bytes:
                result = column.Bytes(a).compare(column.Bytes(b));
                break;
            }
        }
        if (result != 0)
            return m_keys[k].descending ? -result : result;
    }
    return 0;
}

void TSortKeys::Sort(std::vector<int> &rows) const
{
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) { return Compare(a, b) < 0; });
}
