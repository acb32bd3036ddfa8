#include "app/MainWindow.h"
#include "platform/DesktopAssociation.h"
#include "platform/Fonts.h"
#include "platform/HostEnvironment.h"
#include "platform/QtDesktopLauncher.h"
#include "platform/QtDialogService.h"
#include "platform/registry/HostRegistry.h"
#include "settings/RegKeys.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendrel"));
    QApplication::setApplicationVersion(QStringLiteral(MENDREL_VERSION));
    // Lets the desktop match the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MENDREL_APP_ID));
    mendrel::ensureTahoma();

    mendrel::QtDialogService dialogs;
    mendrel::QtDesktopLauncher launcher;
    const std::unique_ptr<mendrel::registry::RegistryApi> registry =
        mendrel::registry::openHostRegistry();
    const mendrel::RegKeys regKeys(*registry);
    const std::unique_ptr<mendrel::DesktopAssociation> desktopAssociation =
        mendrel::hostDesktopAssociation();
    mendrel::MainWindow window({dialogs, launcher, regKeys, *desktopAssociation,
                                mendrel::programFolder(), mendrel::programPath(),
                                mendrel::hostArgumentText()});
    dialogs.setParentWindow(&window);
    if (!window.Load())
        return 0;
    return QApplication::exec();
}
