// A list on a motion panel changes only by a deliberate choice. The wheel
// turns a closed drop-down list under the pointer, focused or not; a notch
// over a list the operator never clicked would change the controller that
// the next jog goes to, or the direction of an origin return. Installed on a
// list, this lets the wheel turn it only while it has the focus (its open
// popup keeps it), and keeps the wheel from giving it the focus.
#pragma once

#include <QObject>

class QWidget;

namespace orvane::panel {

class FocusedWheel final : public QObject {
public:
    // Guards list, and is owned by it.
    static void Guard(QWidget& list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace orvane::panel
