#include "panel/CaptionButton.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintDevice>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <limits>

namespace orvane::panel {

namespace {

constexpr int kPlain = Qt::TextHideMnemonic;

// How narrow a caption is drawn, in percent of its width in the font as it
// is, and how many pixels smaller than the control font: beyond these a
// stand-in font would read worse than the clipped caption it avoids. The
// stretches tried go down to kStretchTried to find that width.
constexpr int kNarrowest = 75;
constexpr int kStretchTried = 40;
constexpr int kSmallerBy = 2;

struct Measure {
    bool fits;
    qreal height;
};

// Lays caption out as it is drawn, wrapped where a line does not hold it.
// A word must fit a line of its own: Qt's line breaking would otherwise
// break it at a fullwidth sign ("Move（＋）" over "＞").
Measure Measured(const QFont& font, const QString& caption, QSizeF area, const QPaintDevice& device) {
    const QFontMetricsF metrics(font, &device);
    const QRectF room(QPointF(0, 0), QSizeF(area.width(), std::numeric_limits<int>::max()));
    const QRectF bounds = metrics.boundingRect(room, kPlain | Qt::TextWordWrap, caption);
    bool fits = bounds.width() <= area.width() && bounds.height() <= area.height();
    for (const QString& word : caption.split(u' ', Qt::SkipEmptyParts)) {
        fits = fits && metrics.horizontalAdvance(word) <= area.width();
    }
    return {fits, bounds.height()};
}

// The size and stretch a fit may change, on a copy of the control font.
QFont Varied(const QFont& font, int smallerBy, int stretch, const QPaintDevice& device) {
    QFont varied = font;
    if (smallerBy > 0) {
        if (font.pointSizeF() > 0) {
            varied.setPointSizeF(font.pointSizeF() - smallerBy * 72.0 / device.logicalDpiY());
        } else {
            varied.setPixelSize(font.pixelSize() - smallerBy);
        }
    }
    if (stretch != 100) varied.setStretch(stretch);
    return varied;
}

// What a style adds to a caption for the control around it. Asked of a
// large caption, past the least sizes styles give a button of any caption.
QSize StyleMargins(const QStyle& style, QStyle::ContentsType type, const QStyleOptionButton& option,
                   const QWidget& control) {
    const QSize large(1000, 1000);
    return style.sizeFromContents(type, &option, large, &control) - large;
}

}  // namespace

CaptionFit CaptionFitted(const QFont& font, const QString& caption, QSizeF area, const QPaintDevice& device) {
    QFont last = font;
    for (int smallerBy = 0; smallerBy <= kSmallerBy; ++smallerBy) {
        const QFont sized = Varied(font, smallerBy, 100, device);
        const qreal natural = QFontMetricsF(sized, &device).horizontalAdvance(caption);
        bool found = false;
        CaptionFit best;
        qreal bestHeight = 0;
        // Fewer lines first, then the wider stretch: the search goes from
        // the widest, so a later one wins only with fewer lines. How much a
        // stretch narrows the text is measured, not taken from its figure:
        // Windows narrows a font by its average character width, which in a
        // Japanese font is no average of these captions' letters.
        for (int stretch = 100; stretch >= kStretchTried; --stretch) {
            const QFont candidate = smallerBy == 0 && stretch == 100 ? font : Varied(font, smallerBy, stretch, device);
            const qreal advance = QFontMetricsF(candidate, &device).horizontalAdvance(caption);
            if (advance < natural * kNarrowest / 100) break;
            last = candidate;
            const Measure m = Measured(candidate, caption, area, device);
            if (!m.fits || (found && m.height >= bestHeight)) continue;
            found = true;
            bestHeight = m.height;
            best.font = candidate;
            best.wraps = advance > area.width();
            if (!best.wraps) break;
        }
        if (found) return best;
    }
    // Nothing tried holds it: the narrowest, smallest font shows the most of it.
    return {last, QFontMetricsF(last, &device).horizontalAdvance(caption) > area.width(), false};
}

const CaptionFit& CaptionFitCache::get(const QFont& font, const QString& caption, QSizeF area,
                                       const QPaintDevice& device) {
    const int dpi = device.logicalDpiY();
    if (dpi_ != dpi || area_ != area || caption_ != caption || font_ != font) {
        fit_ = CaptionFitted(font, caption, area, device);
        font_ = font;
        caption_ = caption;
        area_ = area;
        dpi_ = dpi;
    }
    return fit_;
}

CaptionButton::CaptionButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    setDefault(false);
}

void CaptionButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || isCheckable()) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // Once for each press, as with Space: a held key would otherwise open
    // the dialog again or send Stop after Stop.
    if (!event->isAutoRepeat()) click();
}

CaptionFit CaptionButton::captionFit() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize margins = StyleMargins(*style(), QStyle::CT_PushButton, option, *this);
    const QSizeF area(qMin(contents.width(), width() - margins.width()),
                      qMin(contents.height(), height() - margins.height()));
    return fit_.get(font(), text(), area, *this);
}

void CaptionButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    // A selected option button sits in, on the darker face of the system's
    // palette: a checked push button's own face differs from a raised one
    // only by a shade in some styles, and the selected axis must show at a glance.
    if (isCheckable() && isChecked()) option.palette.setBrush(QPalette::Button, option.palette.mid());
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (option.state & (QStyle::State_Sunken | QStyle::State_On)) {
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    const CaptionFit fit = captionFit();
    painter.setFont(fit.font);
    const int flags = Qt::AlignCenter | kPlain | (fit.wraps ? Qt::TextWordWrap : 0);
    painter.drawItemText(area, flags, option.palette, isEnabled(), caption, QPalette::ButtonText);
}

CaptionFit CaptionOption::captionFit() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // Beside the indicator, less what the style keeps around a caption (its
    // spacing from the indicator and the focus frame's margins).
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    const QSizeF area(
        qMin(contents.width(), width() - StyleMargins(*style(), QStyle::CT_RadioButton, option, *this).width()),
        contents.height());
    return fit_.get(font(), text(), area, *this);
}

void CaptionOption::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    const QRect area = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    const CaptionFit fit = captionFit();
    painter.setFont(fit.font);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | kPlain | (fit.wraps ? Qt::TextWordWrap : 0);
    painter.drawItemText(area, flags, option.palette, isEnabled(), option.text, QPalette::WindowText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = painter.boundingRect(area, flags, option.text).adjusted(-1, 0, 1, 0).intersected(rect());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace orvane::panel
