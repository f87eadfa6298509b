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

// The narrowest stretch a caption is drawn in, in percent, and how many
// pixels smaller than the control font it may be: beyond these a stand-in
// font would read worse than the clipped caption it avoids.
constexpr int kNarrowest = 75;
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

}  // namespace

CaptionFit CaptionFitted(const QFont& font, const QString& caption, QSizeF area, const QPaintDevice& device) {
    QFont last = font;
    for (int smallerBy = 0; smallerBy <= kSmallerBy; ++smallerBy) {
        bool found = false;
        CaptionFit best;
        qreal bestHeight = 0;
        // Fewer lines first, then the wider stretch: the search goes from
        // the widest, so a later one wins only with fewer lines.
        for (int stretch = 100; stretch >= kNarrowest; --stretch) {
            const QFont candidate = smallerBy == 0 && stretch == 100 ? font : Varied(font, smallerBy, stretch, device);
            last = candidate;
            const Measure m = Measured(candidate, caption, area, device);
            if (!m.fits || (found && m.height >= bestHeight)) continue;
            found = true;
            bestHeight = m.height;
            best.font = candidate;
            best.wraps = QFontMetricsF(candidate, &device).horizontalAdvance(caption) > area.width();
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
    // The margins the style keeps around a push button's caption, without
    // the least size it gives a button with a caption.
    option.text.clear();
    const QSize margins = style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), this);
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
    const int margins = style()->sizeFromContents(QStyle::CT_RadioButton, &option, QSize(0, 0), this).width();
    const QSizeF area(qMin(contents.width(), width() - margins), contents.height());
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
