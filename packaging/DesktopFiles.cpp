// Build and install helper: renders Mendrel's icon at the sizes of the icon theme, and writes
// the menu entry of an installed Mendrel from the template the program itself writes from.
#include "platform/XdgDesktopAssociation.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool renderIcon(const QString& svg, int size, const QString& png) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size <= 0)
        return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.save(png, "PNG");
}

bool writeEntry(const QString& program, const QString& path) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(mendrel::desktopEntryText(program).toUtf8()) >= 0 && file.commit();
}

} // namespace

int main(int argc, char* argv[]) {
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (arguments.size() == 4 && arguments[0] == u"icon") {
        // Runs while building, where there is no display to connect to.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QGuiApplication application(argc, argv);
        return renderIcon(arguments[1], arguments[2].toInt(), arguments[3]) ? 0 : 1;
    }
    if (arguments.size() == 3 && arguments[0] == u"entry")
        return writeEntry(arguments[1], arguments[2]) ? 0 : 1;
    std::fputs("Usage: mendrel_desktop_files icon SVG SIZE PNG\n"
               "       mendrel_desktop_files entry PROGRAM DESKTOP-FILE\n",
               stderr);
    return 2;
}
