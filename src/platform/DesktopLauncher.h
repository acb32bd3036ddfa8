#pragma once

#include <QUrl>

namespace mendrel {

// Hands an address to the desktop: a web page goes to the browser, a "mailto:" address to
// the mail program, a local file to the viewer for its type. Nothing waits for the program
// that opens it, and a failure is not reported: Mendrel stays as it was.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;

    virtual void open(const QUrl& url) = 0;
};

} // namespace mendrel
