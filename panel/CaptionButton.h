// Buttons whose caption wraps onto more lines when one line does not fit,
// as the panel's narrow buttons need ("Origin reversion starts").
#pragma once

#include <QPushButton>
#include <QRadioButton>

namespace orvane::panel {

// A push button that is never a default button: Enter presses it only while
// it has the focus, as Space does. A checkable one stands for an option
// button, which Enter leaves alone.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// An option button that takes a click anywhere in its box.
class CaptionOption : public QRadioButton {
    Q_OBJECT
public:
    explicit CaptionOption(const QString& caption, QWidget* parent = nullptr) : QRadioButton(caption, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

}  // namespace orvane::panel
