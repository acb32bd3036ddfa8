#include "controls/DesignedLabel.h"

#include "platform/Fonts.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace mendrel {

namespace {

const QChar kEllipsis(0x2026);

// Lays out the text line by line on the Windows line pitch within `width`; the layout's
// lines start at the top of the first line's box.
// Designed texts wrap between words only, as on Windows; a name of any length may also
// wrap inside a word, so that it uses every line of its box.
void layOut(QTextLayout& layout, const QLabel& label, bool eliding,
            const WindowsLineMetrics& metrics, qreal width) {
    QTextOption option(label.alignment() & Qt::AlignHorizontal_Mask);
    if (!label.wordWrap())
        option.setWrapMode(QTextOption::NoWrap);
    else
        option.setWrapMode(eliding ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                   : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFont(label.font());
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Qt puts the baseline at its own ascent below the line's top; Windows at its.
        const qreal baseline = metrics.ascent + index * metrics.height();
        line.setPosition(QPointF(0, baseline - line.ascent()));
    }
    layout.endLayout();
}

// A line break in a label's text starts a new line, as it does on Windows.
QString withLineBreaks(QString text) {
    return text.replace(u'\n', QChar::LineSeparator);
}

} // namespace

DesignedLabel::DesignedLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

bool DesignedLabel::fits(const QString& text) const {
    QTextLayout layout(withLineBreaks(text));
    const WindowsLineMetrics metrics = windowsLineMetrics(font());
    layOut(layout, *this, m_eliding, metrics, width());
    return layout.lineCount() * metrics.height() <= height() + 0.5 &&
           layout.boundingRect().width() <= width();
}

QString DesignedLabel::shownText() const {
    QString whole = text();
    if (!m_eliding || fits(whole))
        return whole;
    // The most characters that fit with the ellipsis between the beginning and the end.
    qsizetype fitting = 0;
    qsizetype tooMany = whole.size();
    const auto shortened = [&whole](qsizetype kept) {
        const qsizetype end = kept / 2;
        return whole.left(kept - end) + kEllipsis + whole.right(end);
    };
    while (tooMany - fitting > 1) {
        const qsizetype middle = (fitting + tooMany) / 2;
        (fits(shortened(middle)) ? fitting : tooMany) = middle;
    }
    return shortened(fitting);
}

QSize DesignedLabel::sizeHint() const {
    QTextLayout layout(withLineBreaks(text()));
    const WindowsLineMetrics metrics = windowsLineMetrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal widest = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line is laid out, and so has a width, only once it is given one; unwrapped, it
        // takes its whole text whatever that width is.
        line.setLineWidth(0);
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return {static_cast<int>(std::ceil(widest)),
            static_cast<int>(std::ceil(std::max(lines, 1) * metrics.height()))};
}

QSize DesignedLabel::minimumSizeHint() const {
    return sizeHint();
}

bool DesignedLabel::event(QEvent* event) {
    if (m_eliding && event->type() == QEvent::ToolTip) {
        // Always the text of the moment, whoever set it.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void DesignedLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(withLineBreaks(shownText()));
    layOut(layout, *this, m_eliding, windowsLineMetrics(font()), width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setClipRect(rect());
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace mendrel
