#pragma once

#include <QLoggingCategory>
#include <QString>

// Diagnostic trace lines ("Enter LoadSettings", ...). Off by default; enable with
// QT_LOGGING_RULES="tikla.trace=true". Never pass secrets to it.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

void Trace(const QString &text);
