/*
 * Gives the window's code direct pointers to the widgets it works with, so that it needs no lookup
 * by name. buildMainWindowLayout fills the struct; the widgets belong to the window as its
 * children, so copying the struct copies pointers only, and none of them may be deleted or used
 * after the window is gone.
 */
#pragma once

#include "model/MainWindowModel.h"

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

MainWindowControls buildMainWindowLayout(QWidget* window);

} // namespace mendrel
