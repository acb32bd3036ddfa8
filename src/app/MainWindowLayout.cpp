/*
 * Builds the main window's widgets from constant tables that hold positions in twips, texts and,
 * for the widgets used later, the MainWindowControls member that receives the pointer.
 * buildMainWindowLayout sets the window's font and text colour, then walks the tables in a fixed
 * order. Both the stacking of the widgets and the link from a toggle to its caption depend on that
 * order. The widgets are children of the window, which owns them, so the returned struct holds
 * plain pointers. The Create panel repeats the Apply panel 1560 twips lower: fbnFile has its top
 * at 360, fbnSource at 1920.
 */
#include "app/MainWindowLayout.h"

#include "controls/Accessibility.h"
#include "controls/ClickableLabel.h"
#include "controls/Design.h"
#include "controls/ImageButton.h"
#include "controls/PictureBox.h"
#include "platform/Twips.h"

#include <QFrame>

namespace mendrel {

namespace {

// Serves as the window's text colour and as the fill of the separators. ApplyPanelTest looks for
// the status text by this same colour, so the two constants have to change together.
const QColor kNavy(0, 0, 128);

constexpr auto kPush = ImageButton::Kind::Push;
constexpr auto kToggle = ImageButton::Kind::Toggle;
constexpr auto kCentred = Qt::AlignHCenter;

// A button, the control slot it fills and, for a toggle with a caption, the caption that
// labels it.
struct ButtonRow {
    // A pointer to member lets one loop fill different fields: controls.*row.slot = button sets
    // fbnFile for the row that names it.
    ImageButton* MainWindowControls::*slot;
    ButtonDesign design;
    ClickableLabel* MainWindowControls::*caption;
};

// The row order matters twice: Tab follows it, and a later button lies above an earlier one. The
// four numbers are left, top, width and height, so fbnFile reaches from 480 to 1200 across and
// from 360 to 1080 down, where its text lblfile begins.
const ButtonRow kButtons[] = {
    {&MainWindowControls::fbnApplyTitle,
     {"fbnApplyTitle", 0, 0, 360, 360, kToggle, ":/main/mode", true, "", "Apply mode"},
     &MainWindowControls::lblApplyTitle},
    {&MainWindowControls::fbnFile,
     {"fbnFile", 480, 360, 720, 720, kPush, ":/main/file", false, "", "Select file to patch"},
     nullptr},
    {&MainWindowControls::fbnPatch,
     {"fbnPatch", 1680, 360, 720, 720, kPush, ":/main/patch", false, "", "Ips Patch to use"},
     nullptr},
    {&MainWindowControls::fbnApply,
     {"fbnApply", 2880, 360, 720, 720, kPush, ":/main/apply", false, "",
      "Apply the patch to the file"},
     nullptr},
    {&MainWindowControls::fbnBackup,
     {"fbnBackup", 3840, 0, 330, 330, kToggle, ":/main/option", true, "", "make a Backup"},
     &MainWindowControls::lblBackup},
    {&MainWindowControls::fbnCreateTitle,
     {"fbnCreateTitle", 0, 1560, 360, 360, kToggle, ":/main/mode", true, "", "Create mode"},
     &MainWindowControls::lblCreateTitle},
    {&MainWindowControls::fbnSource,
     {"fbnSource", 480, 1920, 720, 720, kPush, ":/main/source", false, "",
      "Select the source file(s)"},
     nullptr},
    {&MainWindowControls::fbnTarget,
     {"fbnTarget", 1680, 1920, 720, 720, kPush, ":/main/target", false, "",
      "Select the target file"},
     nullptr},
    {&MainWindowControls::fbnCreate,
     {"fbnCreate", 2880, 1920, 720, 720, kPush, ":/main/create", false, "", "Create the patch"},
     nullptr},
    {&MainWindowControls::fbnMulti,
     {"fbnMulti", 3840, 1560, 330, 330, kToggle, ":/main/option", false, "",
      "create multi-source-file Ips Patch"},
     &MainWindowControls::lblMulti},
    {&MainWindowControls::fbnInfo,
     {"fbnInfo", 120, 3240, 720, 720, kPush, ":/main/info", false, "View ReadMe", "View ReadMe"},
     nullptr},
    {&MainWindowControls::fbnAbout,
     {"fbnAbout", 6480, 3240, 825, 825, kPush, ":/main/about", false, "About", "About"},
     nullptr},
    {&MainWindowControls::fbnAssoc,
     {"fbnAssoc", 960, 3720, 330, 330, kToggle, ":/main/option", true, "",
      "Make Mendrel the default handler of .ips files (recommended)"},
     &MainWindowControls::lblAssoc},
};

// Captions whose click does something of its own.
struct CaptionRow {
    ClickableLabel* MainWindowControls::*slot;
    LabelDesign design;
    const char* text;
};

// These are the five captions that the toggles in kButtons refer to. A toggle whose caption had no
// row here would meet a null slot when the two are linked.
const CaptionRow kCaptions[] = {
    {&MainWindowControls::lblApplyTitle,
     {"lblApplyTitle", 480, 0, 2055, 375, 14.25},
     "Apply Ips Patch"},
    {&MainWindowControls::lblBackup, {"lblBackup", 4200, 120, 1335, 255, 9}, "make a Backup"},
    {&MainWindowControls::lblCreateTitle,
     {"lblCreateTitle", 480, 1560, 2175, 375, 14.25},
     "Create Ips Patch"},
    {&MainWindowControls::lblMulti,
     {"lblMulti", 4200, 1680, 3135, 255, 9},
     "create multi-source-file Ips Patch"},
    {&MainWindowControls::lblAssoc,
     {"lblAssoc", 1320, 3840, 5055, 255, 9},
     "Make Mendrel the default handler of .ips files (recommended)"},
};

// The labels that show names and the status line: texts of any length, shortened in the
// middle where they do not fit.
struct NameRow {
    QLabel* MainWindowControls::*slot;
    LabelDesign design;
    const char* text;
};

// The name labels open with the prompts shown while nothing is chosen. Their right edges agree at
// 7335 twips (4320 + 3015 and 4560 + 2775); lblInfo ends at 6375, short of fbnAbout at 6480.
const NameRow kNames[] = {
    {&MainWindowControls::lblFileName, {"lblFileName", 4320, 480, 3015, 495, 9}, kFilePrompt},
    {&MainWindowControls::lblIpsName, {"lblIpsName", 4320, 960, 3015, 495, 9}, kIpsPrompt},
    {&MainWindowControls::lblSourceName,
     {"lblSourceName", 4560, 2040, 2775, 495, 9},
     kSourcePrompt},
    {&MainWindowControls::lblTargetName,
     {"lblTargetName", 4560, 2520, 2775, 495, 9},
     kTargetPrompt},
    {&MainWindowControls::lblInfo,
     {"lblInfo", 960, 3240, 5415, 495, 9.75},
     "First, select the file to patch."},
};

// Texts that never change.
struct TextRow {
    LabelDesign design;
    const char* text;
};

const TextRow kTexts[] = {
    {{"lblA1", 240, 360, 255, 375, 15.75}, "1."},
    {{"lblA2", 1440, 360, 255, 375, 15.75}, "2."},
    {{"lblA3", 2520, 360, 255, 375, 15.75}, "3."},
    {{"lblfile", 480, 1080, 735, 495, 8.25, kCentred}, "Select file to patch"},
    {{"lblPatch", 1680, 1080, 735, 495, 8.25, kCentred}, "Ips Patch to use"},
    {{"lblApply", 2760, 1080, 975, 375, 8.25, kCentred}, "Apply Patch to file"},
    {{"lblfileInf", 3840, 480, 495, 255, 9}, "File:"},
    {{"lblIpsInf", 3840, 960, 855, 255, 9.75}, "Ips:"},
    {{"lblB1", 240, 1920, 255, 375, 15.75}, "1."},
    {{"lblB2", 1440, 1920, 255, 375, 15.75}, "2."},
    {{"lblB3", 2640, 1920, 255, 375, 15.75}, "3."},
    {{"lblSource", 360, 2640, 975, 495, 8.25, kCentred}, "Select the source file(s)"},
    {{"lblTarget", 1560, 2640, 975, 495, 8.25, kCentred}, "Select the target file"},
    {{"lblCreate", 2760, 2640, 975, 495, 8.25, kCentred}, "Create Ips Patch"},
    {{"lblSourceInf", 3840, 2040, 615, 255, 9}, "Source:"},
    {{"lblTargetInf", 3840, 2520, 615, 255, 9}, "Target:"},
};

struct PictureDesign {
    const char* name;
    int left, top;          // twips; every check mark is 330 x 330
    const char* readerName; // what a screen reader says of it while it shows
};

// The row order becomes the index in checkMarks: 0 to 2 for Apply, 3 to 5 for Create. All six show
// the same picture, so a screen reader can tell them apart only by the reader name.
const PictureDesign kCheckMarks[] = {
    {"imgCheckA1", 240, 720, "Apply step 1 done"},
    {"imgCheckA2", 1440, 720, "Apply step 2 done"},
    {"imgCheckA3", 2520, 720, "Apply step 3 done"},
    {"imgCheckB1", 240, 2280, "Create step 1 done"},
    {"imgCheckB2", 1440, 2280, "Create step 2 done"},
    {"imgCheckB3", 2640, 2280, "Create step 3 done"},
};

struct LineDesign {
    const char* name;
    int left, top, right; // twips, horizontal
};

const LineDesign kLines[] = {{"Line1", 120, 1560, 7320}, {"Line2", 120, 3120, 7320}};

// Returns the exact label type, so that a caption fits its ClickableLabel slot and a name label
// still offers setEliding. With wrapping, a box 495 twips high, which is 24.75 points, has room
// for two lines of 9-point text.
template <typename Label>
Label* createWrappingLabel(QWidget* window, const LabelDesign& design, const char* text) {
    auto* label = createLabel<Label>(window, design, QString::fromUtf8(text));
    label->setWordWrap(true);
    return label;
}

void createLine(QWidget* window, const LineDesign& design) {
    auto* line = new QFrame(window);
    line->setObjectName(QLatin1String(design.name));
    // The table gives the right end, not the width: 7320 - 120 makes 7200 twips, or five inches.
    const int width = twips::toPixels(design.right - design.left);
    // Two pixels wide, centred on the line's height.
    line->setGeometry(twips::toPixels(design.left), twips::toPixels(design.top) - 1, width, 2);
    // A frame with no frame style paints nothing of its own; without this the colour set below
    // would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kNavy);
    line->setPalette(palette);
    // Decoration: a reader passes over a separator.
    setAccessibleRole(*line, QAccessible::Separator);
}

} // namespace

// Meant to be called once for a window, since each call adds a full set of widgets. The returned
// pointers are valid for as long as the window keeps its children.
MainWindowControls buildMainWindowLayout(QWidget* window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(9);
    window->setFont(font);
    QPalette palette = window->palette();
    palette.setColor(QPalette::WindowText, kNavy);
    window->setPalette(palette);

    // Value-initialised, so a field that no table row fills is null rather than indeterminate.
    MainWindowControls controls{};
    // Qt stacks a later child above its earlier siblings, so the separators come to lie lowest.
    for (const LineDesign& design : kLines)
        createLine(window, design);
    for (const TextRow& row : kTexts)
        createWrappingLabel<DesignedLabel>(window, row.design, row.text);
    for (const CaptionRow& row : kCaptions)
        controls.*row.slot = createWrappingLabel<ClickableLabel>(window, row.design, row.text);
    for (const NameRow& row : kNames) {
        auto* label = createWrappingLabel<DesignedLabel>(window, row.design, row.text);
        label->setEliding(true);
        controls.*row.slot = label;
    }
    for (const PictureDesign& design : kCheckMarks) {
        auto* mark = new PictureBox(QStringLiteral(":/main/checkmark.svg"), window);
        mark->setObjectName(QLatin1String(design.name));
        mark->setGeometry(twips::toPixels(design.left, design.top, 330, 330));
        setAccessibleRole(*mark, QAccessible::Graphic);
        mark->setAccessibleName(QString::fromUtf8(design.readerName));
        // A child that is not hidden explicitly would appear together with the window; this one
        // waits for its own show.
        mark->hide();
        controls.checkMarks << mark;
    }
    // Buttons last, so that they lie above the captions they overlap. Tab visits them in
    // the order of the steps; a toggle's caption is its label.
    QWidget* previous = nullptr;
    for (const ButtonRow& row : kButtons) {
        ImageButton* button = createButton(window, row.design);
        controls.*row.slot = button;
        // The order is chained in pairs, each starting with the button that ended the pair before;
        // the first button has no predecessor.
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
        // The caption loop has already run, so this slot is filled.
        if (row.caption)
            (controls.*row.caption)->setLabelledControl(button);
    }
    return controls;
}

} // namespace mendrel
