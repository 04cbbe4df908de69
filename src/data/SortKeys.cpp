/*
 * Compiles a list of index fields into column keys, binds them to one store's columns and orders
 * row numbers by them. Compare walks the keys in turn, placing nulls before values and negating
 * for descending keys. Sort first turns each row into up to three unsigned numbers made by Words,
 * sorts by those, and calls Compare only when the numbers tie, so Bind must come before both.
 */
#include "data/SortKeys.h"

#include "data/ClientDataSet.h"
#include "data/DataSetErrors.h"
#include "data/DataStore.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

QStringList SplitNames(const QString &names)
{
    QStringList result;
    // Blank entries and surrounding spaces are dropped, so " A ; ;B" gives A and B.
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
        // Only stored data columns qualify, since a key needs a column index into the store.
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
    // Cleared first so that binding again replaces, rather than appends to, the column pointers
    // Compare and Words read.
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
            // A null against a value gives -1 for the null side; the descending flip below then
            // moves nulls last.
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
        // The first key that differs decides; when all keys are equal the result is 0.
        if (result != 0)
            return m_keys[k].descending ? -result : result;
    }
    return 0;
}

int TSortKeys::Words(int key, int row, quint64 *words, bool &exact) const
{
    // Unsigned numbers whose order agrees with the key's order wherever they differ; `exact`
    // when equal numbers also mean equal keys, so that the next key may follow. Bit 63 of
    // the first number is clear for null (nulls first); descending inverts the numbers.
    // Rows whose numbers are equal are all exact or all not, so that the numbers of later
    // keys only ever meet numbers of the same key.
    const TColumn &column = *m_columns[size_t(key)];
    constexpr quint64 Marker = quint64(1) << 63;
    const int count = column.Storage() == TColumn::TStorage::Text ? 2 : 1;
    exact = column.Storage() == TColumn::TStorage::Int || column.Storage() == TColumn::TStorage::Text;
    words[0] = 0;
    words[1] = 0;
    if (!column.IsNull(row)) {
        switch (column.Storage()) {
        case TColumn::TStorage::Int: {
            const qint64 value = column.Int(row);
            constexpr qint64 Half = qint64(1) << 61;
            if (value >= -Half && value < Half) {
                // Values from -2^61 up to 2^61-1 map to 1 through 2^62 beside the marker, strictly
                // between Marker|0 for large negatives and Marker|(2^62+1) for large positives.
                words[0] = Marker | (quint64(value + Half) + 1);
            } else {
                // Values outside the range collapse to one number per sign, so they are not exact
                // and Compare settles their order.
                words[0] = Marker | (value < 0 ? 0 : (quint64(1) << 62) + 1);
                exact = false;
            }
            break;
        }
        case TColumn::TStorage::Real: {
            const double value = column.Real(row) + 0.0; // -0 sorts as 0
            quint64 bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            // Negative doubles have every bit inverted and others gain the sign bit, which makes
            // unsigned order match numeric order; the shift drops the lowest bit to fit under the
            // marker, so a Real key is never exact.
            bits = (bits & Marker) ? ~bits : bits | Marker;
            words[0] = Marker | (bits >> 1);
            break;
        }
        case TColumn::TStorage::Text: {
            // Eight UTF-16 units, four of 15 bits to a number, each unit plus one so that the
            // end of a shorter text (0) sorts first. A unit from 0x7ffe up counts as 0x7fff
            // and ends the numbers there: texts alike up to it are left to Compare. Exact up
            // to 7 units.
            const QStringView text = m_keys[size_t(key)].caseInsensitive ? column.Folded(row) : column.Text(row);
            words[0] = Marker;
            exact = text.size() < 8;
            for (int i = 0; i < 8 && i < text.size(); ++i) {
                quint64 unit = quint64(text[i].unicode()) + 1;
                const bool clamped = unit >= 0x7fff;
                if (clamped)
                    unit = 0x7fff;
                // Units 0-3 fill words[0] and units 4-7 words[1] at shifts 45, 30, 15 and 0; "AB"
                // puts 0x42 at shift 45 and 0x43 at shift 30, leaving zero below, so it sorts
                // before "ABC".
                words[i / 4] |= unit << (45 - 15 * (i % 4));
                if (clamped) {
                    exact = false;
                    break;
                }
            }
            break;
        }
        case TColumn::TStorage::Bytes: {
            const QByteArray &bytes = column.Bytes(row);
            quint64 prefix = 0;
            for (int i = 0; i < 7; ++i)
                prefix |= quint64(i < bytes.size() ? quint8(bytes[i]) : 0) << (55 - 8 * i);
            // Seven bytes fill the top 56 bits and move down one under the marker; a zero byte and
            // the end of data look alike, so a Bytes key is never exact.
            words[0] = Marker | (prefix >> 1);
            break;
        }
        }
    }
    // Inverting also turns a null's 0 into all ones, so nulls come last in a descending key,
    // matching Compare's negation.
    if (m_keys[size_t(key)].descending)
        for (int i = 0; i < count; ++i)
            words[i] = ~words[i];
    return count;
}

void TSortKeys::Sort(std::vector<int> &rows) const
{
    if (rows.size() < 2)
        return;
    // Sorting by numbers first settles most comparisons without touching the columns.
    constexpr int MaxWords = 3;
    struct TItem
    {
        quint64 words[MaxWords];
        int row;
    };
    std::vector<TItem> items(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        TItem &item = items[i];
        item.row = rows[i];
        int used = 0;
        // Numbers of further keys are added only while each key so far is exact and fewer than
        // three numbers are used.
        for (size_t k = 0; k < m_keys.size() && used < MaxWords; ++k) {
            quint64 words[2];
            bool exact = false;
            const int count = Words(int(k), item.row, words, exact);
            for (int w = 0; w < count && used < MaxWords; ++w)
                item.words[used++] = words[w];
            if (!exact)
                break;
        }
        // Zero padding keeps unused slots equal between rows that stopped at the same point.
        for (; used < MaxWords; ++used)
            item.words[used] = 0;
    }
    std::stable_sort(items.begin(), items.end(), [this](const TItem &a, const TItem &b) {
        for (int w = 0; w < MaxWords; ++w)
            if (a.words[w] != b.words[w])
                return a.words[w] < b.words[w];
        // Tied numbers fall back to the full comparison; stable_sort keeps the incoming natural
        // order among rows Compare calls equal.
        return Compare(a.row, b.row) < 0;
    });
    for (size_t i = 0; i < items.size(); ++i)
        rows[i] = items[i].row;
}
