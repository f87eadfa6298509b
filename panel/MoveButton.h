// A move button: it reports every mouse press and release, of any mouse
// button, with its index, and has no click action.
//
// A continuous move runs until the release of its button, so a lost release
// is a runaway axis. The button therefore reports exactly one release for
// each press it reported: when it loses the mouse while a mouse button is
// held on it (its window is deactivated, hidden or blocked by a modal
// window, the button is disabled or hidden, or another widget takes the
// mouse), it reports the release at once and drops the late physical one.
// A quick second press reaches a widget as a double-click: it is a press.
#pragma once

#include <QPointF>

#include "panel/CaptionButton.h"

namespace orvane::panel {

class MoveButton : public CaptionButton {
    Q_OBJECT
public:
    MoveButton(int index, const QString& caption, QWidget* parent = nullptr);
    ~MoveButton() override;

    int index() const { return index_; }
    // The mouse buttons pressed on this button whose release is still due.
    Qt::MouseButtons held() const { return held_; }
    // Reports the release of every mouse button still held, now.
    void releaseHeld();

signals:
    // After the button has taken the press (and shows itself pressed).
    void mouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);
    // After the button has taken the release (and shows itself released).
    void mouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event);
    void release(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);
    void watch(bool on);

    int index_;
    Qt::MouseButtons held_;
    // Released on loss of the mouse; their physical release is still to come and is dropped.
    Qt::MouseButtons lost_;
    QPointF lastPosition_;
    bool watching_ = false;
};

}  // namespace orvane::panel
