#pragma once

#include <QString>

namespace mendrel {

class DesktopLauncher;

// fbnInfo: shows Mendrel.txt from the program folder in the desktop's viewer for text
// files. Nothing waits for the viewer, and a missing readme changes nothing in Mendrel.
void openReadme(DesktopLauncher& launcher, const QString& programFolder);

} // namespace mendrel
