#include "tests/support/PanelOnBus.h"

#include <QTest>
#include <QWindow>

namespace orvane::support {

bool PanelOnClock::activate() {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}

void PanelOnClock::press(const char* name, Qt::MouseButton button) {
    QTest::mousePress(handle(), button, {}, at(name));
}

void PanelOnClock::release(const char* name, Qt::MouseButton button) {
    QTest::mouseRelease(handle(), button, {}, at(name));
}

void PanelOnClock::click(const char* name) { QTest::mouseClick(handle(), Qt::LeftButton, {}, at(name)); }

void PanelOnClock::key(Qt::Key key) { QTest::keyClick(handle(), key); }

}  // namespace orvane::support
