// How the panel's windows stand to the window system: both have a fixed
// dialog border (a normal caption, a close box only, no resizing) and no
// task-bar entry. On Windows a window stays out of the task bar when it has
// an owner, so each window is given one: the main window a window of its
// own that is never shown, the set-position dialog the main window.
#pragma once

#include <Qt>

class QWidget;
class QWindow;

namespace orvane::panel {

// The window flags of a fixed dialog border with a close box only, for both windows.
Qt::WindowFlags FixedDialogBorder();

// Makes owner the window that window belongs to, creating both native windows; the owner neither deletes nor places
// the window's controls.
void OwnerSet(QWidget& window, QWindow& owner);

}  // namespace orvane::panel
