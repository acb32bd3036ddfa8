#include "about/AboutWindow.h"

#include "Version.h"
#include "about/ProductInfo.h"
#include "controls/Accessibility.h"
#include "controls/ClickableLabel.h"
#include "controls/Design.h"
#include "controls/DesignedLabel.h"
#include "controls/ImageButton.h"
#include "platform/DesktopLauncher.h"
#include "platform/Twips.h"
#include "platform/WindowFrame.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace mendrel {

namespace {

const QSize kClientSizeTwips(4800, 3585);

const QColor kWhite(255, 255, 255);
const QColor kOrange(255, 64, 0);
const QColor kNavy(0, 0, 128);
const QColor kYellow(255, 255, 0);

// The product name, split between the white and the orange title label.
const QString kTitleFirst = QStringLiteral("Mend");
const QString kTitleRest = QStringLiteral("rel");
// Middle of the designed title pair: lblTitle1 starts at 1755 twips, lblTitle2 (2445 + 555)
// ends at 3000.
constexpr int kTitlePairMiddle = (1755 + 3000) / 2;

constexpr auto kPush = ImageButton::Kind::Push;

const ButtonDesign kHomepageButton{
    "fbnHomepage",   188, 2160, 720, 720, kPush, ":/about/homepage", false, "Go to Homepage",
    "Go to Homepage"};
const ButtonDesign kEmailButton{"fbnEmail",      968,   2760,       720,       720, kPush,
                                ":/about/email", false, "Email me", "Email me"};

const LabelDesign kTitle1{"lblTitle1",      1755,  480,   825,   735, 26.25,
                          Qt::AlignHCenter, false, false, kWhite};
const LabelDesign kTitle2{"lblTitle2",      2445,  480,   555,    615, 20.25,
                          Qt::AlignHCenter, false, false, kOrange};
const LabelDesign kCopyright{"lblCopyright",   960,  1200,  2880, 375, 14.25,
                             Qt::AlignHCenter, true, false, kNavy};
const LabelDesign kVersionLine{"lblVersion",     1605, 1560,  1560, 255, 12,
                               Qt::AlignHCenter, true, false, kNavy};
const LabelDesign kHomepageLink{"lblHomepage", 1013,          2280,  3600, 255,
                                9.75,          Qt::AlignLeft, false, true, kYellow};
const LabelDesign kEmailLink{"lblEmail", 1793,          2880,  2040, 255,
                             9.75,       Qt::AlignLeft, false, true, kYellow};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString picture(const QString& name) {
    return QStringLiteral(":/about/") + name + QStringLiteral(".svg");
}

// The pointing hand of the links, with its hotspot on the fingertip.
QCursor linkPointer() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(picture(QStringLiteral("pointer"))).render(&painter, QRectF(pixmap.rect()));
    painter.end();
    return QCursor(pixmap, 11, 1);
}

// A label never cuts its text: where the text needs more room than designed (a longer
// address chosen at build time, a wider substitute font), the label grows to the right and
// down, as far as the window reaches.
void growToText(QLabel* label) {
    const QSize needed = label->sizeHint();
    const QSize window = label->parentWidget()->size();
    QRect place = label->geometry();
    place.setWidth(std::min(std::max(place.width(), needed.width()), window.width() - place.x()));
    place.setHeight(
        std::min(std::max(place.height(), needed.height()), window.height() - place.y()));
    label->setGeometry(place);
}

// The copyright and version lines stand on the window's centre line, where the design
// centres them, as wide as their texts need.
void centreOnWindow(QLabel* label) {
    growToText(label);
    const int width = std::min(label->width(), label->parentWidget()->width());
    label->setGeometry((label->parentWidget()->width() - width) / 2, label->y(), width,
                       label->height());
}

// The designed title labels are narrower than their parts of the name at these font sizes,
// so each is as wide as its text and the two stand side by side, centred where the designed
// pair stands, at their designed tops.
void placeTitlePair(QLabel* first, QLabel* rest) {
    const QSize firstSize = first->sizeHint();
    const QSize restSize = rest->sizeHint();
    const int left = twips::toPixels(kTitlePairMiddle) - (firstSize.width() + restSize.width()) / 2;
    first->setGeometry(left, first->y(), firstSize.width(),
                       std::max(first->height(), firstSize.height()));
    rest->setGeometry(left + firstSize.width(), rest->y(), restSize.width(),
                      std::max(rest->height(), restSize.height()));
}

ImageButton* addLinkButton(QWidget* window, const ButtonDesign& design, const QCursor& pointer) {
    ImageButton* button = createButton(window, design);
    button->setCursor(pointer);
    return button;
}

} // namespace

AboutTexts AboutTexts::ofThisBuild() {
    return {fromUtf8(ProductInfo::copyrightLine()), fromUtf8(ProductInfo::homepage()),
            fromUtf8(ProductInfo::email())};
}

AboutWindow::AboutWindow(DesktopLauncher& launcher, const QWidget& mainWindow,
                         const AboutTexts& texts)
    // A tool window keeps out of the taskbar but, unlike a popup, can take the activation,
    // whose loss hides it.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_launcher(launcher)
    , m_mainWindow(mainWindow)
    , m_homepage(texts.homepage)
    , m_email(texts.email)
    , m_background(picture(QStringLiteral("background"))) {
    setObjectName(QStringLiteral("frmAbout"));
    setAccessibleRole(*this, QAccessible::Window);
    setAccessibleName(QStringLiteral("About Mendrel"));
    setFixedSize(twips::toPixels(kClientSizeTwips));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(12);
    setFont(font);
    buildControls(texts);
}

void AboutWindow::buildControls(const AboutTexts& texts) {
    // Only the links take clicks; a click on any other label falls through to the window,
    // which hides.
    auto* title1 = createLabel<DesignedLabel>(this, kTitle1, kTitleFirst);
    auto* title2 = createLabel<DesignedLabel>(this, kTitle2, kTitleRest);
    placeTitlePair(title1, title2);
    centreOnWindow(createLabel<DesignedLabel>(this, kCopyright, texts.copyright));
    centreOnWindow(createLabel<DesignedLabel>(this, kVersionLine,
                                              QStringLiteral("Version ") + fromUtf8(kVersion)));

    const QCursor pointer = linkPointer();
    auto* homepageButton = addLinkButton(this, kHomepageButton, pointer);
    auto* homepageLabel = createLabel<ClickableLabel>(this, kHomepageLink, texts.homepage);
    auto* emailButton = addLinkButton(this, kEmailButton, pointer);
    auto* emailLabel = createLabel<ClickableLabel>(this, kEmailLink, texts.email);
    for (ClickableLabel* link : {homepageLabel, emailLabel}) {
        growToText(link);
        link->setCursor(pointer);
        // A link's click opens the link only; it must not reach the window, which would hide.
        link->setAttribute(Qt::WA_NoMousePropagation);
    }
    homepageLabel->setToolTip(homepageButton->toolTip());
    emailLabel->setToolTip(emailButton->toolTip());

    connect(homepageButton, &ImageButton::clicked, this, &AboutWindow::openHomepage);
    connect(homepageLabel, &ClickableLabel::clicked, this, &AboutWindow::openHomepage);
    connect(emailButton, &ImageButton::clicked, this, &AboutWindow::openMail);
    connect(emailLabel, &ClickableLabel::clicked, this, &AboutWindow::openMail);
}

void AboutWindow::showOverMainWindow() {
    show();
    raise();
    activateWindow();
}

void AboutWindow::placeOverMainWindow() {
    // Centred on the main window's outer edges. Only the left edge is kept on the screen:
    // a main window pushed above the top edge takes the About window with it.
    const QRect main = outerGeometry(m_mainWindow);
    const QRect own = outerGeometry(*this);
    const int top = twips::fromPixels(main.y()) +
                    (twips::fromPixels(main.height()) - twips::fromPixels(own.height())) / 2;
    const int left = twips::fromPixels(main.x()) +
                     (twips::fromPixels(main.width()) - twips::fromPixels(own.width())) / 2;
    move(twips::toPixels(std::max(left, 0)), twips::toPixels(top));
}

void AboutWindow::openHomepage() {
    m_launcher.open(QUrl::fromUserInput(m_homepage));
}

void AboutWindow::openMail() {
    m_launcher.open(QUrl(QStringLiteral("mailto:") + m_email + QStringLiteral("?subject=Mendrel")));
}

bool AboutWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        placeOverMainWindow();
    else if (event->type() == QEvent::WindowDeactivate)
        hide();
    return QWidget::event(event);
}

void AboutWindow::showEvent(QShowEvent* event) {
    // Placed before it appears, so that it never shows where it stood last time; the
    // activation that follows places it again.
    placeOverMainWindow();
    QWidget::showEvent(event);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
}

void AboutWindow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        hide();
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AboutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_background.render(&painter, QRectF(rect()));
}

} // namespace mendrel
