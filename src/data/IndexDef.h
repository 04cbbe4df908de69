#pragma once

#include "data/DataTypes.h"

#include <QString>

// A named local index: one or more fields separated by ';'. A field is descending when the
// options say so for all or when `descFields` names it, and compared without regard to case
// when the options say so for all or `caseInsFields` names it.
struct TIndexDef
{
    QString name;
    QString fields;
    TIndexOptions options;
    QString descFields;
    QString caseInsFields;
};
