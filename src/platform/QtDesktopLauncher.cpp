/*
 * Passes the address to QDesktopServices and drops the result it returns.
 */
#include "platform/QtDesktopLauncher.h"

#include <QDesktopServices>

namespace mendrel {

void QtDesktopLauncher::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace mendrel
