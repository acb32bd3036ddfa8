#include "app/MainWindow.h"
#include "platform/Fonts.h"
#include "platform/HostEnvironment.h"
#include "platform/QtDialogService.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendrel"));
    QApplication::setApplicationVersion(QStringLiteral(MENDREL_VERSION));
    mendrel::ensureTahoma();

    mendrel::QtDialogService dialogs;
    mendrel::MainWindow window({dialogs, mendrel::programFolder(), mendrel::hostArgumentText()});
    dialogs.setParentWindow(&window);
    if (!window.Load())
        return 0;
    return QApplication::exec();
}
