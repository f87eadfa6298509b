// A move button: besides clicks it reports every mouse press and release,
// of any mouse button, with its index. Qt delivers the release to the
// button that took the press even when the pointer has left it, so each
// mouseDown is followed by one mouseUp.
#pragma once

#include <QPointF>

#include "panel/CaptionButton.h"

namespace orvane::panel {

class MoveButton : public CaptionButton {
    Q_OBJECT
public:
    MoveButton(int index, const QString& caption, QWidget* parent = nullptr);

    int index() const { return index_; }

signals:
    // After the button has taken the press (and shows itself pressed).
    void mouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);
    // After the button has taken the release (and shows itself released).
    void mouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_;
};

}  // namespace orvane::panel
