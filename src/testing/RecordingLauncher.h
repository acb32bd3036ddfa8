#pragma once

#include "platform/DesktopLauncher.h"

#include <QList>
#include <QUrl>

namespace mendrel::testing {

// Records what the program hands to the desktop and opens nothing.
class RecordingLauncher final : public DesktopLauncher {
public:
    void open(const QUrl& url) override { m_opened << url; }
    const QList<QUrl>& opened() const { return m_opened; }

private:
    QList<QUrl> m_opened;
};

} // namespace mendrel::testing
