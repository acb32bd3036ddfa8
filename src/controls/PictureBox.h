#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace mendrel {

// A still SVG picture drawn at the widget's size, transparent around it.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(const QString& picture, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_picture;
};

} // namespace mendrel
