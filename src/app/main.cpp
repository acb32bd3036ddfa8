#include "Version.h"
#include "app/MainWindow.h"
#include "platform/DesktopAssociation.h"
#include "platform/Fonts.h"
#include "platform/HostEnvironment.h"
#include "platform/QtDesktopLauncher.h"
#include "platform/QtDialogService.h"
#include "platform/registry/HostRegistry.h"
#include "settings/RegKeys.h"
#include "workflows/PatchToolRunner.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendrel"));
    QApplication::setApplicationVersion(QLatin1String(mendrel::kVersion));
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
    mendrel::PatchToolRunner runner;
    mendrel::MainWindow window({dialogs, launcher, regKeys, *desktopAssociation, runner,
                                mendrel::programFolder(), mendrel::programPath(),
                                mendrel::hostArgumentText()});
    dialogs.setParentWindow(&window);
    if (!window.load())
        return EXIT_FAILURE;
    return QApplication::exec();
}
