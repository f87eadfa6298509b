#include "panel/MoveButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace orvane::panel {

namespace {

bool IsMouseButtonEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

// The keys with which a focused button is pressed.
bool IsPressKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

Qt::MouseButton LowestButton(Qt::MouseButtons buttons) {
    const auto bits = static_cast<unsigned>(buttons.toInt());
    return static_cast<Qt::MouseButton>(bits & (~bits + 1u));
}

}  // namespace

MoveButton::MoveButton(int index, const QString& caption, QWidget* parent)
    : CaptionButton(caption, parent), index_(index) {}

MoveButton::~MoveButton() { watch(false); }

// The button's own press and release handling is left out: it shows the
// button up and down again as the pointer leaves and re-enters, and it
// clicks. The down look follows the held mouse buttons instead.

void MoveButton::mousePressEvent(QMouseEvent* event) { press(event); }

void MoveButton::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void MoveButton::press(QMouseEvent* event) {
    event->accept();
    const Qt::MouseButton button = event->button();
    // A press of a button still held means its release went elsewhere: it is due first.
    if (held_ & button) release(button, true);
    held_ |= button;
    setDown(true);
    watch(true);
    emit mouseDown(index_, button);
}

void MoveButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const Qt::MouseButton button = event->button();
    // A button not held was reported already, when the mouse was lost: its
    // late release is dropped. Dragged off before letting go, the operator
    // took the click back: the release is not one over this button.
    if (held_ & button) release(button, !rect().contains(event->position().toPoint()));
}

void MoveButton::mouseMoveEvent(QMouseEvent* event) {
    // Taken here, so that no move goes on to the window while a button is held.
    event->accept();
    // A held button that is no longer down was let go where this button did not see it.
    if (const Qt::MouseButtons gone = held_ & ~event->buttons()) {
        for (Qt::MouseButtons rest = gone; rest;) {
            const Qt::MouseButton button = LowestButton(rest);
            rest &= ~button;
            if (held_ & button) release(button, true);
        }
    }
}

// A key would click the button, which shows it up under a held mouse
// button while its move runs. It goes on to the window as a key the button does not take.
void MoveButton::keyPressEvent(QKeyEvent* event) {
    if (IsPressKey(event->key())) {
        event->ignore();
        return;
    }
    CaptionButton::keyPressEvent(event);
}

void MoveButton::keyReleaseEvent(QKeyEvent* event) {
    if (IsPressKey(event->key())) {
        event->ignore();
        return;
    }
    CaptionButton::keyReleaseEvent(event);
}

void MoveButton::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse events: the release would never come.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) releaseHeld();
    CaptionButton::changeEvent(event);
}

void MoveButton::hideEvent(QHideEvent* event) {
    releaseHeld();
    CaptionButton::hideEvent(event);
}

bool MoveButton::eventFilter(QObject* watched, QEvent* event) {
    if (held_) {
        const QEvent::Type type = event->type();
        if (watched == window() &&
            (type == QEvent::WindowDeactivate || type == QEvent::WindowBlocked || type == QEvent::Hide)) {
            releaseHeld();
        } else if (IsMouseButtonEvent(type) && watched != this && watched->isWidgetType()) {
            // While a button is held every mouse event comes here; one that goes to
            // another widget means that widget has the mouse now.
            releaseHeld();
        }
    }
    return false;
}

void MoveButton::releaseHeld() {
    // A handler run by mouseUp may come back here: each release is reported once.
    while (held_) {
        release(LowestButton(held_), true);
    }
}

void MoveButton::release(Qt::MouseButton button, bool lost) {
    held_ &= ~button;
    if (!held_) {
        setDown(false);
        watch(false);
    }
    emit mouseUp(index_, button, lost);
}

void MoveButton::watch(bool on) {
    // The whole application, while a button is held: the mouse can go to any window.
    if (on == watching_ || !qApp) return;
    watching_ = on;
    if (on) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

}  // namespace orvane::panel
