#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace mendrel {

class DesktopLauncher;

// What the About window shows and where its links lead.
struct AboutTexts {
    QString copyright;
    QString homepage;
    QString email;

    static AboutTexts ofThisBuild();
};

// frmAbout: a borderless picture window with the product's title, version, copyright line
// and two links. It is a transient popup: a click on it outside the links, Escape, or the
// loss of the activation hides it; every activation places it over the main window again.
class AboutWindow final : public QWidget {
    Q_OBJECT

public:
    AboutWindow(DesktopLauncher& launcher, const QWidget& mainWindow,
                const AboutTexts& texts = AboutTexts::ofThisBuild());

    // Shows the window over the main window and hands it the activation.
    void showOverMainWindow();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls(const AboutTexts& texts);
    void placeOverMainWindow();
    void openHomepage();
    void openMail();

    DesktopLauncher& m_launcher;
    const QWidget& m_mainWindow;
    QString m_homepage;
    QString m_email;
    QSvgRenderer m_background;
    bool m_pressed = false;
};

} // namespace mendrel
