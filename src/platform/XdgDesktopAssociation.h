#pragma once

#include "platform/DesktopAssociation.h"

namespace mendrel {

inline const QString kIpsMimeType = QStringLiteral("application/x-ips-patch");
inline const QString kDesktopEntryName = QStringLiteral("mendrel.desktop");

// Freedesktop desktops: a desktop entry in the user's applications folder, made the
// default for IPS patches in the user's mimeapps.list.
class XdgDesktopAssociation final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString& programPath) override;
    void removeDefaultHandler(const QString& programPath) override;
};

// The desktop entry that starts the program with the opened file. Only an entry that opens
// patches names their type: a desktop without a default for a type falls back to any
// program that names it, which would open patches in Mendrel after the user said no.
QString desktopEntryText(const QString& programPath, bool opensPatches);

// mimeapps.list with Mendrel's default for IPS patches set (or, with `set` false, with
// only that line removed); every other line stays as it was.
QString mimeappsWithDefault(const QString& mimeapps, bool set);

} // namespace mendrel
