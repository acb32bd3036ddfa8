/*
 * Keeps the window's model, the stored settings and the .ips association in step. The model is
 * changed first and the rest follows from it: Backup and Multi go straight to the settings, while
 * Associate goes through applyAssociation(), whose register and remove calls also store the
 * option.
 */
#include "settings/OptionsController.h"

#include "platform/DialogService.h"

namespace mendrel {

OptionsController::OptionsController(MainWindowModel& model, RegKeys& regKeys,
                                     FileAssociation& association, DialogService& dialogs)
    : m_model(model)
    , m_regKeys(regKeys)
    , m_settings(regKeys)
    , m_association(association)
    , m_dialogs(dialogs) {}

void OptionsController::loadOptions(const std::string& copyrightNotice) {
    const StoredOptions options = m_settings.loadOptionsAndStoreDefaults(copyrightNotice);
    m_model.setOption(Option::Associate, options.associate);
    m_model.setOption(Option::Backup, options.backup);
    m_model.setOption(Option::Multi, options.multi);
    // Runs at every start, so a registered association follows the program to a new folder; when
    // the option is off, it is removed without a question.
    applyAssociation(true);
    if (const QString notice = storeNoticeText(); !notice.isEmpty())
        m_model.setStatus(notice + u' ' + m_model.status());
}

QString OptionsController::storeNoticeText() const {
    const std::optional<registry::StoreNotice> notice = m_regKeys.storeNotice();
    if (!notice)
        return {};
    if (notice->kind == registry::StoreNotice::Kind::Locked)
        return QStringLiteral("Another program holds Mendrel's settings: changes are kept until "
                              "it lets go.");
    if (!notice->valuesLost)
        return {};
    return QStringLiteral("Mendrel's settings file was damaged and set aside as %1; some "
                          "settings were lost.")
        .arg(QString::fromStdString(notice->asideName));
}

void OptionsController::toggle(Option option) {
    // Must come before applyAssociation(), which reads the new state from the model.
    m_model.setOption(option, !m_model.option(option));
    if (option == Option::Associate)
        applyAssociation(false);
    else
        m_settings.storeOption(option, m_model.option(option));
}

void OptionsController::applyAssociation(bool silent) {
    if (m_model.option(Option::Associate)) {
        m_association.registerHandler();
        return;
    }
    const Answer answer =
        silent ? Answer::Yes
               : m_dialogs.messageBox(
                     QStringLiteral(
                         "Are you sure you want to do this? If you uncheck this option,\r\n"
                         "Mendrel will not be launched anymore if you double-click an .ips file."),
                     MessageKind::ConfirmNo, QStringLiteral("Mendrel - Please confirm"));
    // The option is set back to true before the call to itself, which then takes the registering
    // branch and ends; otherwise it would ask again.
    if (answer != Answer::Yes) {
        m_model.setOption(Option::Associate, true);
        applyAssociation(false);
        return;
    }
    m_association.removeHandler();
}

} // namespace mendrel
