#include "Version.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "platform/DesktopAssociation.h"
#include "platform/Fonts.h"
#include "platform/HostEnvironment.h"
#include "platform/QtDesktopLauncher.h"
#include "platform/QtDialogService.h"
#include "platform/StopRequests.h"
#include "platform/registry/HostRegistry.h"
#include "settings/RegKeys.h"
#include "workflows/PatchToolRunner.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Mendrel"));
    QCoreApplication::setApplicationVersion(QLatin1String(mendrel::kVersion));
    {
        // Help and version are answered without a display and before anything is written.
        const QCoreApplication commandLine(argc, argv);
        if (const std::optional<QString> answer =
                mendrel::commandLineAnswer(QCoreApplication::arguments())) {
            std::fputs(answer->toLocal8Bit().constData(), stdout);
            return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
        }
    }
    QApplication application(argc, argv);
    // Lets the desktop match the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MENDREL_APP_ID));
    mendrel::ensureTahoma();

    mendrel::QtDialogService dialogs;
    mendrel::QtDesktopLauncher launcher;
    const std::unique_ptr<mendrel::registry::RegistryApi> registry =
        mendrel::registry::openHostRegistry();
    mendrel::RegKeys regKeys(*registry);
    const std::unique_ptr<mendrel::DesktopAssociation> desktopAssociation =
        mendrel::hostDesktopAssociation();
    mendrel::PatchToolRunner runner;
    mendrel::MainWindow window({dialogs, launcher, regKeys, *desktopAssociation, runner,
                                mendrel::programFolder(), mendrel::programPath(),
                                QCoreApplication::arguments().mid(1)});
    dialogs.setParentWindow(&window);
    // Logging out or a closed terminal closes the window as a click would, stopping a run.
    const mendrel::StopRequests stopRequests;
    QObject::connect(&stopRequests, &mendrel::StopRequests::received, &window, &QWidget::close);
    if (!window.load())
        return EXIT_FAILURE;
    return QApplication::exec();
}
