#include "panel/WindowStyle.h"

#include <QWidget>
#include <QWindow>

namespace orvane::panel {

Qt::WindowFlags FixedDialogBorder() {
#ifdef Q_OS_WIN
    // A dialog with a close box and no system-menu hint gets the modal dialog frame: a normal caption without an
    // icon. A tool window would get the small caption and the task bar would still be decided by the owner.
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowCloseButtonHint;
#else
    // A utility window: the window managers give it a caption with the close box asked for, and with a fixed size
    // no resizing.
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
#endif
}

void OwnerSet(QWidget& window, QWindow& owner) {
    owner.create();
    // Qt passes a transient parent on to the window system as the owner of the window.
    window.winId();
    window.windowHandle()->setTransientParent(&owner);
}

}  // namespace orvane::panel
