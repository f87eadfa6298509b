#include "tests/support/PanelOnBus.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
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

bool PanelOnClock::clickIntoModal(const char* name, const std::function<void(QWidget& modal)>& use) {
    bool ran = false;
    // Polled from inside the modal's own event loop, which serves timers.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (ran || !modal) return;
        ran = true;
        use(*modal);
    });
    poll.start();
    click(name);
    for (int i = 0; i < 10000 && !(ran && !QApplication::activeModalWidget()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    poll.stop();
    return ran && !QApplication::activeModalWidget();
}

void PanelOnClock::settle() {
    for (int i = 0; i < 100000; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (window->idle()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (window->idle()) return;
        }
        QThread::yieldCurrentThread();
    }
}

}  // namespace orvane::support
