#pragma once

#include "controls/ImageButton.h"

#include <QColor>

class QLabel;
class QWidget;

namespace mendrel {

// A label as a window's design gives it: name, place and size in twips, font size and style.
// Its font family and, unless the design names a colour, its colour come from the window.
struct LabelDesign {
    const char* name;
    int left, top, width, height; // twips
    qreal pointSize;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool bold = false;
    bool underlined = false;
    QColor colour = {};
};

// A picture button as a window's design gives it. The accessible name is what a screen
// reader says for it: the caption beside or under it, or its tooltip.
struct ButtonDesign {
    const char* name;
    int left, top, width, height; // twips
    ImageButton::Kind kind;
    const char* pictures; // resource path of the pictures without ".svg"
    bool checked;
    const char* toolTip;
    const char* accessibleName;
};

// Names, places and styles a label of a window as designed.
void applyDesign(QLabel& label, const LabelDesign& design, const QString& text);

template <typename Label>
Label* createLabel(QWidget* window, const LabelDesign& design, const QString& text) {
    auto* label = new Label(window);
    applyDesign(*label, design, text);
    return label;
}

ImageButton* createButton(QWidget* window, const ButtonDesign& design);

} // namespace mendrel
