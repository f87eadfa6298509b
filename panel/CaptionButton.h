// Buttons whose caption wraps onto more lines when one line does not fit,
// as the panel's narrow buttons need ("Origin reversion starts").
#pragma once

#include <QPushButton>
#include <QRadioButton>

namespace orvane::panel {

// A push button that is never a default button: Enter presses nothing.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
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
