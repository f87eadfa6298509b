// A move button: it reports every mouse press and release, of any mouse
// button, with its index, and has no click action.
//
// A continuous move runs until the release of its button, so a lost release
// is a runaway axis. The button therefore reports exactly one release for
// each press it reported: when it loses the mouse while a mouse button is
// held on it (its window is deactivated, hidden or blocked by a modal
// window, the button is disabled or hidden, or another widget takes the
// mouse), it reports the release at once, marked lost, and drops the late
// physical one. A release it only learns of later (the button was let go
// where this button did not see it) is reported then, marked lost too: the
// operator did not let go at that moment, so it must not start a move. So
// is a release away from the button: dragging off before letting go is how
// a person takes a click back.
// A quick second press reaches a widget as a double-click: it is a press.
//
// The keys that press a focused button leave it alone: a move runs only
// while the operator holds the mouse on it.
#pragma once

#include "panel/CaptionButton.h"

namespace orvane::panel {

class MoveButton : public CaptionButton {
    Q_OBJECT
public:
    MoveButton(int index, const QString& caption, QWidget* parent = nullptr);
    ~MoveButton() override;

    // Reports the release of every mouse button still held, now, as lost.
    void releaseHeld();

signals:
    // After the button has taken the press (and shows itself pressed).
    void mouseDown(int index, Qt::MouseButton button);
    // After the button has taken the release (and shows itself released).
    // lost: the operator did not let go here and now: the mouse was taken
    // from the button, or let go away from it.
    void mouseUp(int index, Qt::MouseButton button, bool lost);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event);
    void release(Qt::MouseButton button, bool lost);
    void watch(bool on);

    int index_;
    // The mouse buttons pressed on this button whose release is still due.
    Qt::MouseButtons held_;
    bool watching_ = false;
};

}  // namespace orvane::panel
