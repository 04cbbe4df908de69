#pragma once

#include "FakeProvider.h"

#include "data/ClientDataSet.h"

#include <QDateTime>
#include <QList>

// The rows most dataset tests work on:
//
//  ID  Koodi   Selite        Muokkaus  Maara  Alkaa             Kentta
//  1   AB12    Alpha beta    true      1.5    2024-01-01 08:00  1
//  2   ab34    Gamma         false     0      2024-01-02 00:00  1
//  3   XY      Abba          true      null   null              2
//  4   Ä5      Öljy          null      -2     2023-12-31 23:59  2
//  5   null    O'Brien       false     10     2024-02-29 12:30  3
inline TWireTable SampleTable()
{
    const auto dt = [](int y, int m, int d, int h, int min) { return QVariant(QDateTime(QDate(y, m, d), QTime(h, min))); };
    return MakeTable(
        {{QStringLiteral("ID"), TWireFieldType::Int32, 0},
         {QStringLiteral("Koodi"), TWireFieldType::Text, 20},
         {QStringLiteral("Selite"), TWireFieldType::Text, 50},
         {QStringLiteral("Muokkaus"), TWireFieldType::Bool, 0},
         {QStringLiteral("Maara"), TWireFieldType::Double, 0},
         {QStringLiteral("Alkaa"), TWireFieldType::DateTime, 0},
         {QStringLiteral("Kentta"), TWireFieldType::Int32, 0}},
        {
            {1, QStringLiteral("AB12"), QStringLiteral("Alpha beta"), true, 1.5, dt(2024, 1, 1, 8, 0), 1},
            {2, QStringLiteral("ab34"), QStringLiteral("Gamma"), false, 0.0, dt(2024, 1, 2, 0, 0), 1},
            {3, QStringLiteral("XY"), QStringLiteral("Abba"), true, QVariant(), QVariant(), 2},
            {4, QStringLiteral("Ä5"), QStringLiteral("Öljy"), QVariant(), -2.0, dt(2023, 12, 31, 23, 59), 2},
            {5, QVariant(), QStringLiteral("O'Brien"), false, 10.0, dt(2024, 2, 29, 12, 30), 3},
        });
}

// The IDs of the rows the cursor shows, in order (walks the cursor; leaves it on the last row).
inline QList<int> Ids(TClientDataSet &dataSet, const QString &field = QStringLiteral("ID"))
{
    QList<int> ids;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        ids.append(dataSet.FieldByName(field).AsInteger());
    return ids;
}

// The same without moving the cursor.
inline QList<int> ViewIds(const TClientDataSet &dataSet, const QString &field = QStringLiteral("ID"))
{
    QList<int> ids;
    const TField &id = dataSet.FieldByName(field);
    for (int row = 0; row < dataSet.DisplayCount(); ++row)
        ids.append(dataSet.FieldValueAt(id, row).toInt());
    return ids;
}
