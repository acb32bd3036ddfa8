#pragma once

#include <QList>

class QLabel;
class QWidget;

namespace mendrel {

class ClickableLabel;
class ImageButton;
class PictureBox;

// The main window's controls, placed as designed; each widget's objectName is its
// control name.
struct MainWindowControls {
    ImageButton* fbnApplyTitle;
    ImageButton* fbnFile;
    ImageButton* fbnPatch;
    ImageButton* fbnApply;
    ImageButton* fbnBackup;
    ImageButton* fbnCreateTitle;
    ImageButton* fbnSource;
    ImageButton* fbnTarget;
    ImageButton* fbnCreate;
    ImageButton* fbnMulti;
    ImageButton* fbnInfo;
    ImageButton* fbnAbout;
    ImageButton* fbnAssoc;

    ClickableLabel* lblApplyTitle;
    ClickableLabel* lblCreateTitle;
    ClickableLabel* lblBackup;
    ClickableLabel* lblMulti;
    ClickableLabel* lblAssoc;

    QLabel* lblFileName;
    QLabel* lblIpsName;
    QLabel* lblSourceName;
    QLabel* lblTargetName;
    QLabel* lblInfo;

    // imgCheckA1..A3, then imgCheckB1..B3.
    QList<PictureBox*> checkMarks;
};

// The prompts the name labels show while nothing is chosen.
inline constexpr const char* kFilePrompt = "Click the file button to select a file";
inline constexpr const char* kIpsPrompt = "Click the Ips button to select an Ips Patch";
inline constexpr const char* kSourcePrompt = "Click the source button to select the source file(s)";
inline constexpr const char* kTargetPrompt = "Click the target button to select the target file";

MainWindowControls buildMainWindowLayout(QWidget* window);

} // namespace mendrel
