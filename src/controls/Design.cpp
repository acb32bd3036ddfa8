/*
 * Turns constant design records into live widgets: positions and sizes go from twips to pixels,
 * and the record's name becomes the object name, by which WindowHarness finds controls to click.
 */
#include "controls/Design.h"

#include "platform/Twips.h"

#include <QLabel>

namespace mendrel {

void applyDesign(QLabel& label, const LabelDesign& design, const QString& text) {
    label.setObjectName(QLatin1String(design.name));
    // Set before the text, so that markup characters in a caption are shown as they stand.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    label.setGeometry(twips::toPixels(design.left, design.top, design.width, design.height));
    label.setAlignment(design.alignment | Qt::AlignTop);
    label.setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label.font();
    font.setPointSizeF(design.pointSize);
    font.setBold(design.bold);
    font.setUnderline(design.underlined);
    label.setFont(font);
    // A design without a colour leaves the palette alone, so the label keeps following its
    // parent's.
    if (design.colour.isValid()) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, design.colour);
        label.setPalette(palette);
    }
}

// The button belongs to `window`, its parent, which deletes it; callers must not.
ImageButton* createButton(QWidget* window, const ButtonDesign& design) {
    auto* button = new ImageButton(design.kind, window);
    button->setObjectName(QLatin1String(design.name));
    button->setGeometry(twips::toPixels(design.left, design.top, design.width, design.height));
    button->setPictures(ImageButton::Pictures::named(QLatin1String(design.pictures)));
    button->setChecked(design.checked);
    button->setToolTip(QString::fromUtf8(design.toolTip));
    button->setAccessibleName(QString::fromUtf8(design.accessibleName));
    return button;
}

} // namespace mendrel
