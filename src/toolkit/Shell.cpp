/*
 * Opens a URL through the desktop, unless SetHandler installed a non-empty handler, which then
 * answers instead.
 */
#include "toolkit/Shell.h"

#include <QDesktopServices>

namespace {
std::function<bool(const QUrl &)> gHandler;
}

bool TShell::Open(const QUrl &AUrl)
{
    if (gHandler)
        return gHandler(AUrl);
    return QDesktopServices::openUrl(AUrl);
}

void TShell::SetHandler(std::function<bool(const QUrl &)> AHandler)
{
    gHandler = std::move(AHandler);
}
