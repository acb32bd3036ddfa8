#pragma once

#include "controls/DesignedLabel.h"

namespace mendrel {

// A caption that reacts to a click: the title and option captions switch what they name,
// the About window's links open. A caption of a control is that control's label: keyboard
// users and screen readers reach the control. A link stands alone: keyboard users reach it
// with Tab and open it with Space or Enter, and screen readers see a link they can press.
class ClickableLabel : public DesignedLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // Makes the caption the label of `control`, which it names.
    void setLabelledControl(QWidget* control);

    // The caption's click, as a mouse click or a key gives it.
    void click();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace mendrel
