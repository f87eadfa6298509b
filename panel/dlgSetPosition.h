// The set-position dialog: one text box for the new position of the
// selected axis, OK and Cancel. It is made anew for every use, shown
// modally, owned by the main window (panel/WindowStyle.h) but not its
// child, and read by the main window once it has been hidden or closed.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

#include "link/Truth.h"
#include "panel/MessageBox.h"

class QLineEdit;
class QPushButton;
class QWindow;

namespace orvane::panel {

class dlgSetPosition final : public QDialog {
    Q_OBJECT

    // Set first: the controls are made after them.
    std::function<Truth(QLineEdit&, std::int32_t, std::int32_t)> numberCheck_;
    MessageBoxFn messageBox_;

public:
    // The main window's entry check, which also selects a refused box.
    using NumberCheckFn = std::function<Truth(QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh)>;
    // owner: the window the dialog belongs to for the window system.
    dlgSetPosition(NumberCheckFn numberCheck, MessageBoxFn messageBox, QWindow& owner);

    // True once an entry has passed the check of OK; False from the load on.
    Truth OK = False;

    // The controls, by their names; the main window reads the new position from txtNewPosition.
    QLineEdit* txtNewPosition;
    QPushButton* CancelButton;
    QPushButton* OKButton;

    void Form_Load();
    void OKButton_Click();
    void CancelButton_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orvane::panel
