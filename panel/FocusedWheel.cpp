#include "panel/FocusedWheel.h"

#include <QEvent>
#include <QWidget>

namespace orvane::panel {

void FocusedWheel::Guard(QWidget& list) {
    list.setFocusPolicy(Qt::StrongFocus);
    list.installEventFilter(new FocusedWheel(&list));
}

bool FocusedWheel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    auto* list = qobject_cast<QWidget*>(watched);
    if (!list || list->hasFocus()) return false;
    // Dropped, not passed on: the window under it has nothing to scroll either.
    event->accept();
    return true;
}

}  // namespace orvane::panel
