#pragma once

#include <QLabel>

namespace mendrel {

// A label that sets its plain text as the window's design draws it: each line as tall as
// Windows makes it, the first one starting at the top of the box with the font's internal
// leading above the letters, words wrapped within the box's width.
//
// An eliding label keeps its box: a text too long for it is shortened in the middle, so
// that both its beginning and its end (a file name's extension) stay readable, and its
// tooltip shows the whole text. text() always gives the whole text.
class DesignedLabel : public QLabel {
    Q_OBJECT

public:
    explicit DesignedLabel(QWidget* parent = nullptr);

    void setEliding(bool eliding) { m_eliding = eliding; }

    // The text as it is drawn: the whole text when it fits.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool fits(const QString& text) const;

    bool m_eliding = false;
};

} // namespace mendrel
