// Buttons whose caption is drawn whole within the button: it wraps onto more
// lines, between its words, where the button is tall enough and one line
// does not hold it, as the panel's narrow buttons need ("Origin reversion
// starts"); and where the font stands in for the control font, whose
// metrics the layout was drawn for, the font is narrowed or made a little
// smaller until the caption fits (CaptionFitted).
#pragma once

#include <QFont>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeF>

class QPaintDevice;

namespace orvane::panel {

// A caption laid out to fit its area.
struct CaptionFit {
    // The font it is drawn in: the one given where the caption fits in it.
    QFont font;
    // It takes more than one line; a caption of one line is drawn unwrapped.
    bool wraps = false;
    // False where even the narrowest and smallest font tried overflows the area.
    bool fits = true;
};

// The font in which caption fits area on device, whole: no word broken,
// nothing beyond the area. First at font's own size, then one pixel smaller
// at a time (two at most), the caption takes the fewest lines it can, in the
// widest stretch that holds it (down to three quarters of the width); font
// itself where the caption fits in it on one line.
CaptionFit CaptionFitted(const QFont& font, const QString& caption, QSizeF area, const QPaintDevice& device);

// The last fit of a control's caption, kept until its font, caption, area or resolution changes.
class CaptionFitCache {
public:
    const CaptionFit& get(const QFont& font, const QString& caption, QSizeF area, const QPaintDevice& device);

private:
    QFont font_;
    QString caption_;
    QSizeF area_;
    int dpi_ = 0;
    CaptionFit fit_;
};

// A push button that is never a default button: Enter presses it only while
// it has the focus, as Space does. A checkable one stands for an option
// button, which Enter leaves alone, and looks pressed while checked.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

    // The caption as it is drawn now, in the button's font fitted to the button.
    CaptionFit captionFit() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    mutable CaptionFitCache fit_;
};

// An option button that takes a click anywhere in its box.
class CaptionOption : public QRadioButton {
    Q_OBJECT
public:
    explicit CaptionOption(const QString& caption, QWidget* parent = nullptr) : QRadioButton(caption, parent) {}

    // The caption as it is drawn now, in the button's font fitted to the room beside the indicator.
    CaptionFit captionFit() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    mutable CaptionFitCache fit_;
};

}  // namespace orvane::panel
