#pragma once

#include "controls/DesignedLabel.h"

namespace mendrel {

// A caption that reacts to a click: the title and option captions switch what they name,
// the About window's links open. Keyboard users reach it with Tab and click it with Space
// or Enter, which runs the caption's own click, not that of the button beside it; screen
// readers see a button named by the caption, which they can press.
class ClickableLabel : public DesignedLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // The caption's click, as a mouse click, a key or a screen reader gives it.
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
