#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace mendrel {

// What a drag carries, as far as choosing files goes.
struct DroppedFiles {
    // The existing local files, full paths in the host's notation; links and folders are not
    // files to patch, and neither is anything that is not local.
    QStringList files;
    // Existing local files whose names are not text in the encoding the host gives file names
    // in (UTF-8), so that no path Qt can hold opens them: each name with every such byte shown
    // as \xHH, as file managers show it.
    QStringList unreadableNames;
};

DroppedFiles droppedFiles(const QList<QUrl>& urls);

} // namespace mendrel
