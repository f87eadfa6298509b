#include "panel/MessageBox.h"

#include <QMessageBox>

namespace orvane::panel {

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace orvane::panel
