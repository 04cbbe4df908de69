#pragma once

#include <QtGlobal>

// A row of a dataset's data, valid in the dataset and in its cursor clones for as long as
// the data is not fetched again: it survives sorting, filtering and edits of other rows.
struct TBookmark
{
    quint64 store = 0;
    quint64 generation = 0;
    int row = -1;

    bool IsNull() const { return row < 0; }
    bool operator==(const TBookmark &other) const = default;
};
