// How the panel shows a message: the text in a modal box with an OK button
// only, no icon and no caption of its own, returning once it is closed.
// Windows take the way to show one as a seam, so tests can read the text.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvane::panel {

using MessageBoxFn = std::function<void(QWidget* parent, const QString& text)>;
// The same with a detail under the text: what the program knows of the cause.
using DetailBoxFn = std::function<void(QWidget* parent, const QString& text, const QString& detail)>;

void ShowMessageBox(QWidget* parent, const QString& text);
void ShowMessageBoxDetail(QWidget* parent, const QString& text, const QString& detail);

}  // namespace orvane::panel
