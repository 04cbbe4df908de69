#pragma once

#include <QUrl>

#include <functional>

// The desktop's "open": a web address in the browser, a file in its viewer. Tests route
// every open to a handler of their own, so that nothing is launched on the build machine.
class TShell
{
public:
    // False when no program could be started for AUrl.
    static bool Open(const QUrl &AUrl);
    // Tests: every open goes to AHandler instead; null restores the desktop's.
    static void SetHandler(std::function<bool(const QUrl &)> AHandler);
};
