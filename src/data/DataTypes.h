#pragma once

#include <QFlags>

// Kinds of a dataset field. Date and DateTime values are wall-clock values (no zone), as
// they cross the wire; Text and Memo are Unicode text.
enum class TFieldType { Integer, AutoInc, LargeInt, Float, Boolean, Text, Memo, Date, DateTime, Blob };

// Where a field's value comes from: the data, another dataset (lookup) or a function.
enum class TFieldKind { Data, Lookup, Calculated };

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// A row's state in the change log.
enum class TUpdateStatus { Unmodified, Modified, Inserted, Deleted };

// What a refused row of an apply tried to do.
enum class TUpdateKind { Modify, Insert, Delete };

// A reconcile handler's answer for a refused row (see docs/data.md, "Apply and reconcile").
enum class TReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };

// How a provider may use a data field when it stores a change.
enum class TProviderFlag : unsigned {
    InUpdate = 0x1, // written by inserts and updates
    InWhere = 0x2,  // compared with the original value to find the row
    InKey = 0x4,    // part of the row's key
};
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

enum class TFilterOption : unsigned {
    CaseInsensitive = 0x1,  // text comparisons and LIKE ignore case
    NoPartialCompare = 0x2, // a trailing '*' in a compared text is a plain character
};
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilterOptions)

enum class TIndexOption : unsigned {
    Descending = 0x1,      // every field of the index descending
    CaseInsensitive = 0x2, // every text field of the index without regard to case
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

enum class TLocateOption : unsigned {
    CaseInsensitive = 0x1,
    PartialKey = 0x2, // a text value matches the texts that begin with it
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)
