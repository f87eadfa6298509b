#include "panel/MoveButton.h"

#include <QMouseEvent>

namespace orvane::panel {

MoveButton::MoveButton(int index, const QString& caption, QWidget* parent)
    : CaptionButton(caption, parent), index_(index) {}

void MoveButton::mousePressEvent(QMouseEvent* event) {
    // QPushButton ignores other buttons than the left one, and an ignored
    // press would reach the window instead: take every press here.
    if (event->button() == Qt::LeftButton) QPushButton::mousePressEvent(event);
    event->accept();
    emit mouseDown(index_, event->button(), event->modifiers(), event->position());
}

void MoveButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) QPushButton::mouseReleaseEvent(event);
    event->accept();
    emit mouseUp(index_, event->button(), event->modifiers(), event->position());
}

}  // namespace orvane::panel
