#include "app/MainWindowLayout.h"

#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"
#include "controls/PictureBox.h"
#include "platform/Twips.h"

#include <QFrame>

namespace mendrel {

namespace {

const QColor kNavy(0, 0, 128);

struct ButtonDesign {
    const char* name;
    int left, top, width, height; // twips
    ImageButton::Kind kind;
    const char* picture; // base name of the three pictures
    bool checked;
    const char* toolTip;
};

struct LabelDesign {
    const char* name;
    int left, top, width, height; // twips
    const char* text;
    qreal pointSize;
    bool centred;
    bool clickable;
};

constexpr auto kPush = ImageButton::Kind::Push;
constexpr auto kToggle = ImageButton::Kind::Toggle;

const ButtonDesign kButtons[] = {
    {"fbnApplyTitle", 0, 0, 360, 360, kToggle, "mode", true, ""},
    {"fbnFile", 480, 360, 720, 720, kPush, "file", false, ""},
    {"fbnPatch", 1680, 360, 720, 720, kPush, "patch", false, ""},
    {"fbnApply", 2880, 360, 720, 720, kPush, "apply", false, ""},
    {"fbnBackup", 3840, 0, 330, 330, kToggle, "option", true, ""},
    {"fbnCreateTitle", 0, 1560, 360, 360, kToggle, "mode", true, ""},
    {"fbnSource", 480, 1920, 720, 720, kPush, "source", false, ""},
    {"fbnTarget", 1680, 1920, 720, 720, kPush, "target", false, ""},
    {"fbnCreate", 2880, 1920, 720, 720, kPush, "create", false, ""},
    {"fbnMulti", 3840, 1560, 330, 330, kToggle, "option", false, ""},
    {"fbnInfo", 120, 3240, 720, 720, kPush, "info", false, "View ReadMe"},
    {"fbnAbout", 6480, 3240, 825, 825, kPush, "about", false, "About"},
    {"fbnAssoc", 960, 3720, 330, 330, kToggle, "option", true, ""},
};

const LabelDesign kLabels[] = {
    {"lblApplyTitle", 480, 0, 2055, 375, "Apply Ips Patch", 14.25, false, true},
    {"lblA1", 240, 360, 255, 375, "1.", 15.75, false, false},
    {"lblA2", 1440, 360, 255, 375, "2.", 15.75, false, false},
    {"lblA3", 2520, 360, 255, 375, "3.", 15.75, false, false},
    {"lblfile", 480, 1080, 735, 495, "Select file to patch", 8.25, true, false},
    {"lblPatch", 1680, 1080, 735, 495, "Ips Patch to use", 8.25, true, false},
    {"lblApply", 2760, 1080, 975, 375, "Apply Patch to file", 8.25, true, false},
    {"lblBackup", 4200, 120, 1335, 255, "make a Backup", 9, false, true},
    {"lblfileInf", 3840, 480, 495, 255, "File:", 9, false, false},
    {"lblFileName", 4320, 480, 3015, 495, kFilePrompt, 9, false, false},
    {"lblIpsInf", 3840, 960, 855, 255, "Ips:", 9.75, false, false},
    {"lblIpsName", 4320, 960, 3015, 495, kIpsPrompt, 9, false, false},
    {"lblCreateTitle", 480, 1560, 2175, 375, "Create Ips Patch", 14.25, false, true},
    {"lblB1", 240, 1920, 255, 375, "1.", 15.75, false, false},
    {"lblB2", 1440, 1920, 255, 375, "2.", 15.75, false, false},
    {"lblB3", 2640, 1920, 255, 375, "3.", 15.75, false, false},
    {"lblSource", 360, 2640, 975, 495, "Select the source file(s)", 8.25, true, false},
    {"lblTarget", 1560, 2640, 975, 495, "Select the target file", 8.25, true, false},
    {"lblCreate", 2760, 2640, 975, 495, "Create Ips Patch", 8.25, true, false},
    {"lblMulti", 4200, 1680, 3135, 255, "create multi-source-file Ips Patch", 9, false, true},
    {"lblSourceInf", 3840, 2040, 615, 255, "Source:", 9, false, false},
    {"lblSourceName", 4560, 2040, 2775, 495, kSourcePrompt, 9, false, false},
    {"lblTargetInf", 3840, 2520, 615, 255, "Target:", 9, false, false},
    {"lblTargetName", 4560, 2520, 2775, 495, kTargetPrompt, 9, false, false},
    {"lblInfo", 960, 3240, 5415, 495, "First, select the file to patch.", 9.75, false, false},
    {"lblAssoc", 1320, 3840, 5055, 255,
     "Make Mendrel the default handler of .ips files (recommended)", 9, false, true},
};

struct PictureDesign {
    const char* name;
    int left, top; // twips; every check mark is 330 x 330
};

const PictureDesign kCheckMarks[] = {
    {"imgCheckA1", 240, 720},  {"imgCheckA2", 1440, 720},  {"imgCheckA3", 2520, 720},
    {"imgCheckB1", 240, 2280}, {"imgCheckB2", 1440, 2280}, {"imgCheckB3", 2640, 2280},
};

struct LineDesign {
    const char* name;
    int left, top, right; // twips, horizontal
};

const LineDesign kLines[] = {{"Line1", 120, 1560, 7320}, {"Line2", 120, 3120, 7320}};

QString picture(const QString& name) {
    return QStringLiteral(":/main/") + name + QStringLiteral(".svg");
}

void createButton(QWidget* window, const ButtonDesign& design) {
    auto* button = new ImageButton(design.kind, window);
    button->setObjectName(QLatin1String(design.name));
    button->setGeometry(twips::toPixels(design.left, design.top, design.width, design.height));
    button->setPictures(
        ImageButton::Pictures::named(QStringLiteral(":/main/") + QLatin1String(design.picture)));
    button->setChecked(design.checked);
    button->setToolTip(QString::fromUtf8(design.toolTip));
}

void createLabel(QWidget* window, const LabelDesign& design) {
    QLabel* label = design.clickable ? new ClickableLabel({}, window) : new QLabel(window);
    label->setObjectName(QLatin1String(design.name));
    label->setText(QString::fromUtf8(design.text));
    label->setGeometry(twips::toPixels(design.left, design.top, design.width, design.height));
    QFont font = label->font();
    font.setPointSizeF(design.pointSize);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(design.centred ? Qt::AlignHCenter | Qt::AlignTop
                                       : Qt::AlignLeft | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setTextFormat(Qt::PlainText);
}

void createLine(QWidget* window, const LineDesign& design) {
    auto* line = new QFrame(window);
    line->setObjectName(QLatin1String(design.name));
    const int width = twips::toPixels(design.right - design.left);
    // Two pixels wide, centred on the line's height.
    line->setGeometry(twips::toPixels(design.left), twips::toPixels(design.top) - 1, width, 2);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kNavy);
    line->setPalette(palette);
}

template <typename T>
T* control(QWidget* window, const char* name) {
    auto* widget = window->findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT(widget);
    return widget;
}

} // namespace

MainWindowControls buildMainWindowLayout(QWidget* window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(9);
    window->setFont(font);
    QPalette palette = window->palette();
    palette.setColor(QPalette::WindowText, kNavy);
    window->setPalette(palette);

    for (const LineDesign& design : kLines)
        createLine(window, design);
    for (const LabelDesign& design : kLabels)
        createLabel(window, design);
    QList<PictureBox*> checkMarks;
    for (const PictureDesign& design : kCheckMarks) {
        auto* mark = new PictureBox(picture(QStringLiteral("checkmark")), window);
        mark->setObjectName(QLatin1String(design.name));
        mark->setGeometry(twips::toPixels(design.left, design.top, 330, 330));
        mark->hide();
        checkMarks << mark;
    }
    // Buttons last, so that they lie above the captions they overlap and Tab visits them
    // in the order of the steps.
    for (const ButtonDesign& design : kButtons)
        createButton(window, design);

    return {
        control<ImageButton>(window, "fbnApplyTitle"),
        control<ImageButton>(window, "fbnFile"),
        control<ImageButton>(window, "fbnPatch"),
        control<ImageButton>(window, "fbnApply"),
        control<ImageButton>(window, "fbnBackup"),
        control<ImageButton>(window, "fbnCreateTitle"),
        control<ImageButton>(window, "fbnSource"),
        control<ImageButton>(window, "fbnTarget"),
        control<ImageButton>(window, "fbnCreate"),
        control<ImageButton>(window, "fbnMulti"),
        control<ImageButton>(window, "fbnInfo"),
        control<ImageButton>(window, "fbnAbout"),
        control<ImageButton>(window, "fbnAssoc"),
        control<ClickableLabel>(window, "lblApplyTitle"),
        control<ClickableLabel>(window, "lblCreateTitle"),
        control<ClickableLabel>(window, "lblBackup"),
        control<ClickableLabel>(window, "lblMulti"),
        control<ClickableLabel>(window, "lblAssoc"),
        control<QLabel>(window, "lblFileName"),
        control<QLabel>(window, "lblIpsName"),
        control<QLabel>(window, "lblSourceName"),
        control<QLabel>(window, "lblTargetName"),
        control<QLabel>(window, "lblInfo"),
        checkMarks,
    };
}

} // namespace mendrel
