#pragma once

#include "data/DataTypes.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TClientDataSet;
class TColumn;
class TDataStore;

// The compiled order of a local index: the data columns it compares, each ascending or
// descending, text with or without regard to case. Nulls come first in ascending order.
class TSortKeys
{
public:
    struct TKey
    {
        int column = -1;
        bool descending = false;
        bool caseInsensitive = false;
    };

    // Resolves "A;B" against the dataset's data fields; throws EDataSetError for unknown
    // fields and fields that are not data fields.
    static std::shared_ptr<TSortKeys> Compile(const TClientDataSet &dataSet, const QString &fields,
                                              TIndexOptions options, const QString &descFields,
                                              const QString &caseInsFields);

    // Must be called with the store before comparing its rows (the columns it reads).
    void Bind(const TDataStore &store);
    // <0, 0, >0 by the keys only; callers break ties by the natural order.
    int Compare(int a, int b) const;
    // Sorts rows that come in the natural order, keeping that order among equal keys.
    void Sort(std::vector<int> &rows) const;

private:
    int Words(int key, int row, quint64 *words, bool &exact) const;

    std::vector<TKey> m_keys;
    std::vector<const TColumn *> m_columns;
};
