/*
 * Keeps the window's state in plain members and emits changed() after a write, even when the new
 * value equals the old one. Switching modes goes through resetToMode, which empties both panels,
 * so no choice made in one mode is left when the other starts. Marks and options are arrays
 * indexed by the enumerator's value, so a new enumerator needs a larger array in the header.
 */
#include "model/MainWindowModel.h"

namespace mendrel {

namespace {

// Only an empty title counts as nothing chosen: a path set without its title still shows the
// prompt.
QString chosenOrPrompt(const QString& chosen, const char* prompt) {
    return chosen.isEmpty() ? QString::fromLatin1(prompt) : chosen;
}

} // namespace

MainWindowModel::MainWindowModel(QObject* parent)
    : QObject(parent) {}

bool MainWindowModel::isCheckMarkVisible(CheckMark mark) const {
    return m_visibleMarks[static_cast<std::size_t>(mark)];
}

bool MainWindowModel::option(Option option) const {
    return m_options[static_cast<std::size_t>(option)];
}

QString MainWindowModel::nameLabelText(NameLabel label) const {
    switch (label) {
    case NameLabel::File:
        return chosenOrPrompt(m_apply.fileTitle, kFilePrompt);
    case NameLabel::Ips:
        return chosenOrPrompt(m_apply.patchTitle, kIpsPrompt);
    case NameLabel::Source:
        return chosenOrPrompt(m_create.sourceTitles, kSourcePrompt);
    case NameLabel::Target:
        return chosenOrPrompt(m_create.targetTitle, kTargetPrompt);
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return {};
}

void MainWindowModel::resetToMode(Mode mode) {
    m_apply = {};
    m_create = {};
    m_visibleMarks = {};
    m_mode = mode;
    emit changed();
}

void MainWindowModel::enterMode(Mode mode) {
    if (m_mode == mode)
        return;
    // Written straight to the member before the reset, so that the one changed() emitted there
    // already carries the new mode and its status together.
    m_status = mode == Mode::Apply ? QStringLiteral("First, select the file to patch.")
                                   : QStringLiteral("First, select the source file.");
    resetToMode(mode);
}

void MainWindowModel::setApplyChoices(const ApplyChoices& choices) {
    m_apply = choices;
    emit changed();
}

void MainWindowModel::setCreateChoices(const CreateChoices& choices) {
    m_create = choices;
    emit changed();
}

void MainWindowModel::clearSelections() {
    m_apply = {};
    m_create = {};
    emit changed();
}

void MainWindowModel::showCheckMark(CheckMark mark) {
    m_visibleMarks[static_cast<std::size_t>(mark)] = true;
    emit changed();
}

void MainWindowModel::hideCheckMarks() {
    m_visibleMarks = {};
    emit changed();
}

void MainWindowModel::setStatus(const QString& text) {
    m_status = text;
    emit changed();
}

void MainWindowModel::setOption(Option option, bool on) {
    m_options[static_cast<std::size_t>(option)] = on;
    emit changed();
}

} // namespace mendrel
