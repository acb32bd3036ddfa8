#pragma once

#include "workflows/PatchTool.h"

#include <QString>
#include <QStringList>

namespace mendrel {

// The choices the user has made, shared by the Apply and Create panels. Their meaning
// depends on the mode: in Apply mode FilePath is the file to patch; in Create mode it is
// the source, or the quoted list of all sources with the Multi option on.
struct SelectionSlots {
    QString FilePath;
    QString FileTitle;
    QString TargetPath;
    QString TargetTitle;
    QString PatchPath;
    QString PatchTitle;
    // The sources as the file dialog returned them, set and emptied together with
    // FilePath. Create runs the tool with these, so switching the Multi option between
    // choosing the sources and pressing Create cannot garble the command.
    QStringList SourcePaths;
};

enum class CheckMark { A1, A2, A3, B1, B2, B3 };
enum class NameLabel { File, Ips, Source, Target };

// The main window as the workflows see it: its slots, status line, name labels, step
// check marks, options and mode switches, and the tool run that keeps it responsive.
class WorkflowWindow {
public:
    virtual SelectionSlots& selections() = 0;

    // The Click handlers of the two title captions: switch to the mode unless it is
    // current already, so the choices made in the current mode survive.
    virtual void enterApplyMode() = 0;
    virtual void enterCreateMode() = 0;

    virtual void ClearSelections() = 0;
    virtual void HideCheckMarks() = 0;
    virtual bool isCheckMarkVisible(CheckMark mark) const = 0;
    virtual void showCheckMark(CheckMark mark) = 0;
    virtual void setNameLabel(NameLabel label, const QString& text) = 0;
    virtual void setStatus(const QString& text) = 0;

    virtual bool isBackupOn() const = 0;
    virtual bool isMultiOn() const = 0;

    virtual PatchToolOutcome RunPatchTool(const PatchToolCommand& command) = 0;

protected:
    ~WorkflowWindow() = default;
};

} // namespace mendrel
