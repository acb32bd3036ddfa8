/*
 * Collects the sources, the target and a name for a new patch, then has the patch tool create it.
 * The button and drop forms of each choice meet in takeSources and takeTarget, which edit a copy
 * of the model's choices and store it back, so the two can be made in either order. create() reads
 * both from the model, asks for the name and starts the tool; the result is reported later,
 * through runAndReport.
 */
#include "workflows/CreateWorkflow.h"

#include "platform/DialogService.h"
#include "platform/HostEnvironment.h"
#include "workflows/BusyIndicator.h"
#include "workflows/PatchToolRunner.h"

namespace mendrel {

namespace {

const QString kBothChosenStatus =
    QStringLiteral("Finally, click the Create button to create the Ips Patch.");

} // namespace

CreateWorkflow::CreateWorkflow(WorkflowServices services)
    : m_services(std::move(services)) {}

// "game.v1.smc" gives "game.v1". A name whose only full stop comes first, such as ".smc", gives
// empty text.
QString CreateWorkflow::defaultPatchName(const QString& targetTitle) {
    const qsizetype lastFullStop = targetTitle.lastIndexOf(u'.');
    return lastFullStop < 0 ? targetTitle : targetTitle.left(lastFullStop);
}

void CreateWorkflow::chooseSources() {
    takeSources(std::nullopt);
}

void CreateWorkflow::chooseSources(const QStringList& dropped) {
    takeSources(dropped);
}

void CreateWorkflow::chooseTarget() {
    takeTarget(std::nullopt);
}

void CreateWorkflow::chooseTarget(const QStringList& dropped) {
    takeTarget(dropped);
}

void CreateWorkflow::takeSources(const std::optional<QStringList>& dropped) {
    MainWindowModel& model = m_services.model;
    // Read once, so that the dialog's title, its selection mode and the check on dropped files
    // agree.
    const bool multi = model.option(Option::Multi);
    const QStringList chosen = chooseFiles(
        m_services,
        {Mode::Create,
         multi ? QStringLiteral("Select all source files")
               : QStringLiteral("Select the source file"),
         kRomAndProgramFilter, multi,
         QStringLiteral("Only one source file can be chosen while \"create multi-source-file Ips "
                        "Patch\" is off, and %1 files were dropped.")},
        dropped);
    // Empty after a cancelled dialog or a refused drop; returning here keeps the source list from
    // being replaced by nothing.
    if (chosen.isEmpty())
        return;

    QStringList titles;
    for (const QString& path : chosen)
        titles << nameAfterLastSeparator(path);
    CreateChoices choices = model.createChoices();
    // The paths are what the tool gets; the joined titles are only text and also tell takeTarget
    // whether a source has been chosen.
    choices.sourcePaths = chosen;
    choices.sourceTitles = titles.join(QStringLiteral("; "));
    model.setCreateChoices(choices);
    model.setStatus(choices.targetTitle.isEmpty() ? QStringLiteral("Now select the target file.")
                                                  : kBothChosenStatus);
    model.showCheckMark(CheckMark::B1);
}

void CreateWorkflow::takeTarget(const std::optional<QStringList>& dropped) {
    const QStringList chosen = chooseFiles(
        m_services, {Mode::Create, QStringLiteral("Select the target file"), kRomAndProgramFilter},
        dropped);
    if (chosen.isEmpty())
        return;

    MainWindowModel& model = m_services.model;
    CreateChoices choices = model.createChoices();
    choices.targetTitle = nameAfterLastSeparator(chosen.constFirst());
    choices.targetPath = chosen.constFirst();
    model.setCreateChoices(choices);
    model.setStatus(choices.sourceTitles.isEmpty()
                        ? QStringLiteral("You still need to select the source file(s).")
                        : kBothChosenStatus);
    model.showCheckMark(CheckMark::B2);
}

void CreateWorkflow::create() {
    MainWindowModel& model = m_services.model;
    // The mode is entered before the choices are read and checked, so an error about a missing
    // file appears with the Create panel's mode already set.
    model.enterMode(Mode::Create);
    CreateChoices choices = model.createChoices();
    if (choices.sourcePaths.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("Select the source file first!"));
        return;
    }
    if (choices.targetPath.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("You still need to select the target file!"));
        return;
    }

    const QString defaultName = defaultPatchName(choices.targetTitle);
    choices.patchTitle = defaultName;
    // Keeps the separator, so that folder and title can simply be joined: with '/' as separator,
    // "/roms/new.smc" gives "/roms/". A path without one gives -1 + 1 = 0 characters, an empty
    // folder.
    choices.patchFolder =
        choices.targetPath.left(choices.targetPath.lastIndexOf(pathSeparator()) + 1);
    model.setCreateChoices(choices);

    // Cancel gives empty text too, and so creates the patch under the offered name.
    const QString answer = m_services.dialogs.inputBox(
        QStringLiteral("Please choose a name for the Ips Patch\r\n(without the extension '.ips')"),
        QStringLiteral("Mendrel - Create an Ips Patch"), choices.patchTitle);
    // The extension is added to whatever was typed: "hack" becomes "hack.ips", and "hack.ips"
    // would become "hack.ips.ips".
    choices.patchTitle = (answer.isEmpty() ? defaultName : answer) + QStringLiteral(".ips");
    model.setCreateChoices(choices);

    // Started only after the last question, because a busy window takes no input. runAndReport
    // ends the run but does not start it, so this call has to come first.
    m_services.busy.runStarted();
    runAndReport(m_services,
                 createCommand(m_services.programFolder, choices.patchFolder + choices.patchTitle,
                               choices.sourcePaths, choices.targetPath),
                 {QStringLiteral("The Ips Patch %1 could not be created.").arg(choices.patchTitle),
                  QStringLiteral("Done creating ") + choices.patchTitle + u'.', CheckMark::B3},
                 QStringLiteral("Creating %1").arg(choices.patchTitle));
}

// The runner then gives a Stopped outcome, which runAndReport turns into the end of the run
// without a message.
void CreateWorkflow::stop() {
    m_services.runner.stop();
}

} // namespace mendrel
