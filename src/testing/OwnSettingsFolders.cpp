#include <QCoreApplication>
#include <QTemporaryDir>

// Qt keeps state of its own in the user's folders: a file dialog its last folder, history and
// view in ~/.config/QtProject.conf. A test that opens a real dialog would change the user's, and
// what it saw would depend on it. So every Qt test starts with folders of its own that go with
// it; a test that sets these itself sets them on top.

namespace {

void useOwnSettingsFolders() {
    static const QTemporaryDir home;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useOwnSettingsFolders)
