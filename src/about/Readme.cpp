/*
 * Turns the readme's path into a file URL and leaves the opening to the launcher.
 */
#include "about/Readme.h"

#include "platform/DesktopLauncher.h"
#include "platform/HostEnvironment.h"

namespace mendrel {

void openReadme(DesktopLauncher& launcher, const QString& programFolder) {
    launcher.open(
        QUrl::fromLocalFile(programFolder + pathSeparator() + QStringLiteral("Mendrel.txt")));
}

} // namespace mendrel
