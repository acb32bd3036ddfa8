#include "about/AboutWindow.h"

#include "about/ProductInfo.h"
#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"
#include "platform/DesktopLauncher.h"
#include "platform/Twips.h"
#include "platform/WindowFrame.h"

#include <QEvent>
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

struct LabelDesign {
    const char* name;
    int left, top, width, height; // twips
    QColor colour;
    qreal pointSize;
    bool bold;
    bool underlined;
};

struct ButtonDesign {
    const char* name;
    int left, top;       // twips; both buttons are 720 x 720
    const char* picture; // base name of the three pictures
    const char* toolTip;
};

const ButtonDesign kHomepageButton{"fbnHomepage", 188, 2160, "homepage", "Go to Homepage"};
const ButtonDesign kEmailButton{"fbnEmail", 968, 2760, "email", "Email me"};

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

template <typename Label>
Label* addLabel(QWidget* window, const LabelDesign& design, const QString& text) {
    auto* label = new Label(QString(), window);
    label->setObjectName(QLatin1String(design.name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(twips::toPixels(design.left, design.top, design.width, design.height));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label->font();
    font.setPointSizeF(design.pointSize);
    font.setBold(design.bold);
    font.setUnderline(design.underlined);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, design.colour);
    label->setPalette(palette);
    return label;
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
    auto* button = new ImageButton(ImageButton::Kind::Push, window);
    button->setObjectName(QLatin1String(design.name));
    button->setGeometry(twips::toPixels(design.left, design.top, 720, 720));
    button->setPictures(
        ImageButton::Pictures::named(QStringLiteral(":/about/") + QLatin1String(design.picture)));
    button->setToolTip(QLatin1String(design.toolTip));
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
    setFixedSize(twips::toPixels(kClientSizeTwips));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(12);
    setFont(font);
    buildControls(texts);
}

void AboutWindow::buildControls(const AboutTexts& texts) {
    // Only the links take clicks; a click on any other label falls through to the window,
    // which hides.
    auto* title1 = addLabel<QLabel>(
        this, {"lblTitle1", 1755, 480, 825, 735, kWhite, 26.25, false, false}, kTitleFirst);
    auto* title2 = addLabel<QLabel>(
        this, {"lblTitle2", 2445, 480, 555, 615, kOrange, 20.25, false, false}, kTitleRest);
    placeTitlePair(title1, title2);
    growToText(addLabel<QLabel>(
        this, {"lblCopyright", 960, 1200, 2880, 375, kNavy, 14.25, true, false}, texts.copyright));
    growToText(addLabel<QLabel>(this, {"lblVersion", 1605, 1560, 1560, 255, kNavy, 12, true, false},
                                QStringLiteral("Version 1.11")));

    const QCursor pointer = linkPointer();
    auto* homepageButton = addLinkButton(this, kHomepageButton, pointer);
    auto* homepageLabel = addLabel<ClickableLabel>(
        this, {"lblHomepage", 1013, 2280, 3600, 255, kYellow, 9.75, false, true}, texts.homepage);
    auto* emailButton = addLinkButton(this, kEmailButton, pointer);
    auto* emailLabel = addLabel<ClickableLabel>(
        this, {"lblEmail", 1793, 2880, 2040, 255, kYellow, 9.75, false, true}, texts.email);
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

void AboutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_background.render(&painter, QRectF(rect()));
}

} // namespace mendrel
