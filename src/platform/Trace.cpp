/*
 * Sends each trace text, without quotes, to the lcTrace category's debug output.
 */
#include "platform/Trace.h"

Q_LOGGING_CATEGORY(lcTrace, "tikla.trace", QtWarningMsg)

void Trace(const QString &text)
{
    qCDebug(lcTrace).noquote() << text;
}
