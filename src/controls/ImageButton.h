#pragma once

#include <QAbstractButton>
#include <QSvgRenderer>

namespace mendrel {

// The picture button of both windows. A push button shows its normal picture, and where it
// has them the pointer-over picture while the pointer is on it and the pressed picture while
// held down.
// A toggle keeps a checked state: checked it shows the pressed picture, and while the pointer
// is on it the pressed pointer-over picture where it has one. The user's click
// flips a toggle before `clicked` is emitted; setChecked() from code changes only the look.
// The button draws nothing but its pictures, so the window's background shows around them.
class ImageButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { Push, Toggle };

    // Pictures as SVG resource paths. Without a pointer-over picture the button keeps its normal
    // one under the pointer; without a pressed one, held down it looks as under the pointer.
    struct Pictures {
        QString normal;
        QString over;
        QString down;
        QString downOver;

        // The pictures drawn as "<base>.svg" and, where they exist, "<base>-over.svg",
        // "<base>-down.svg" and "<base>-down-over.svg".
        static Pictures named(const QString& base);
    };

    explicit ImageButton(Kind kind = Kind::Push, QWidget* parent = nullptr);

    void setPictures(const Pictures& pictures);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSvgRenderer* currentPicture();

    QSvgRenderer m_normal;
    QSvgRenderer m_over;
    QSvgRenderer m_down;
    QSvgRenderer m_downOver;
};

} // namespace mendrel
