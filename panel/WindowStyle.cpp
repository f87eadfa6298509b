#include "panel/WindowStyle.h"

#include <QWidget>
#include <QWindow>

namespace orvane::panel {

Qt::WindowFlags FixedDialogBorder() {
#ifdef Q_OS_WIN
    // A dialog with a close box and no system-menu hint gets the modal dialog frame, a normal caption without an
    // icon; the fixed-size hint takes the sizing border away. Not a tool window, whose caption is the small one:
    // the owner keeps the window out of the task bar.
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowCloseButtonHint;
#else
    // A utility window: window managers give it a caption with the close box asked for and, at its fixed size,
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
