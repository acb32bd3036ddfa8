#pragma once

#include "platform/DesktopLauncher.h"

namespace mendrel {

// The desktop's own handlers, through QDesktopServices.
class QtDesktopLauncher final : public DesktopLauncher {
public:
    void open(const QUrl& url) override;
};

} // namespace mendrel
