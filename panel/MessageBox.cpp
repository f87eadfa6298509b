#include "panel/MessageBox.h"

#include <QMessageBox>

namespace orvane::panel {

void ShowMessageBox(QWidget* parent, const QString& text) { ShowMessageBoxDetail(parent, text, QString()); }

void ShowMessageBoxDetail(QWidget* parent, const QString& text, const QString& detail) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Under the text, plain too: a reason may hold any character.
    if (!detail.isEmpty())
        box.setInformativeText(detail.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace orvane::panel
