#pragma once

#include "data/ClientDataSet.h"

// Observers of a dataset hear nothing while this lives, and once at its end.
class TFrozen
{
public:
    explicit TFrozen(TClientDataSet &dataSet)
        : m_dataSet(dataSet)
    {
        m_dataSet.DisableControls();
    }
    ~TFrozen() { m_dataSet.EnableControls(); }
    TFrozen(const TFrozen &) = delete;
    TFrozen &operator=(const TFrozen &) = delete;

private:
    TClientDataSet &m_dataSet;
};
