// Positions and sizes of the panel's windows and controls are given in twips
// (1/1440 inch): 15 twips a pixel at 96 dpi. Each value is converted on its
// own, at the widget's logical resolution.
#pragma once

#include <QWidget>

namespace orvane::panel {

inline int TwipsX(const QWidget& w, int twips) { return qRound(twips * w.logicalDpiX() / 1440.0); }
inline int TwipsY(const QWidget& w, int twips) { return qRound(twips * w.logicalDpiY() / 1440.0); }

// Gives a control its place within its parent (a window or a frame).
inline void PlaceInTwips(QWidget& w, int left, int top, int width, int height) {
    w.setGeometry(TwipsX(w, left), TwipsY(w, top), TwipsX(w, width), TwipsY(w, height));
}

// Fixes a window's client area.
inline void FixSizeInTwips(QWidget& w, int width, int height) { w.setFixedSize(TwipsX(w, width), TwipsY(w, height)); }

}  // namespace orvane::panel
