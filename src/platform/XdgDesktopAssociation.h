#pragma once

#include "platform/DesktopAssociation.h"

namespace mendrel {

inline const QString kIpsMimeType = QStringLiteral("application/x-ips-patch");
// Named by the application id, like the icon and the AppStream metainfo.
inline const QString kDesktopEntryName = QStringLiteral(MENDREL_APP_ID ".desktop");

// Freedesktop desktops: Mendrel's desktop entry made the default for IPS patches in the user's
// mimeapps.list, and taken away again with whatever default it replaced put back. An installed
// Mendrel is opened through its installed entry; only a copy that is not installed (a build or
// unpacked folder) gets an entry of its own in the user's applications folder, which goes again
// when the association is switched off.
class XdgDesktopAssociation final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString& programPath) override;
    void removeDefaultHandler(const QString& programPath) override;
    bool offersChoice() const override { return true; }
};

// What an Exec line starts this program with, before its " %f": the program as written (a
// bare name is looked up on PATH), quoted and escaped so that every desktop reads it back.
QString execCommand(const QString& program);

// The program that an Exec value starts, as execCommand wrote it; empty when the value is
// malformed.
QString programOfExecValue(const QString& exec);

// Mendrel's desktop entry, starting this program with the opened file.
QString desktopEntryText(const QString& program);

// What switching the association changes in mimeapps.list, after the freedesktop rules.
struct MimeappsEdit {
    QString text;
    // The user's own default for IPS patches that switching on replaced; empty when there was
    // none, or it was Mendrel's already.
    QString displacedDefault;
};

// Switching on makes Mendrel's entry the default for IPS patches and takes it out of the removed
// associations. Switching off removes Mendrel's default line, puts back the `displaced` default
// (when there is one), and lists Mendrel's entry under [Removed Associations], so that its
// installed entry's MimeType no longer makes it the opener. Every other line stays as it was.
MimeappsEdit mimeappsWithAssociation(const QString& mimeapps, bool on, const QString& displaced);

} // namespace mendrel
