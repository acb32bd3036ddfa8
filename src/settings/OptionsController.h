#pragma once

#include "model/MainWindowModel.h"
#include "settings/FileAssociation.h"
#include "settings/StoredSettings.h"

namespace mendrel {

class DialogService;

// The three options: read from the settings at startup, switched by the user, stored at
// every switch; the Associate option also registers or removes the .ips association.
class OptionsController {
public:
    OptionsController(MainWindowModel& model, RegKeys& regKeys, FileAssociation& association,
                      DialogService& dialogs);

    // At startup: the stored options replace the designed ones, and the association is
    // brought in line without asking. Where the store has something to tell the user (settings
    // lost with a damaged store, a store held by another program), the status line says it
    // once, before its own text.
    void loadOptions(const std::string& copyrightNotice);

    // The user's click on an option's toggle or caption.
    void toggle(Option option);

private:
    // What the store has to tell the user, in the window's words; empty when nothing.
    QString storeNoticeText() const;
    // Switching the association off is confirmed first unless `silent`; a No keeps it on.
    void applyAssociation(bool silent);

    MainWindowModel& m_model;
    RegKeys& m_regKeys;
    StoredSettings m_settings;
    FileAssociation& m_association;
    DialogService& m_dialogs;
};

} // namespace mendrel
