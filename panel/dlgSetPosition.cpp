#include "panel/dlgSetPosition.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "panel/Twips.h"
#include "panel/WindowStyle.h"
#include "protocol/EntryCheck.h"

namespace orvane::panel {

dlgSetPosition::dlgSetPosition(NumberCheckFn numberCheck, MessageBoxFn messageBox, QWindow& owner)
    : QDialog(nullptr, FixedDialogBorder()),
      numberCheck_(std::move(numberCheck)),
      messageBox_(std::move(messageBox)),
      txtNewPosition(new QLineEdit(QStringLiteral("0"), this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      OKButton(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("Set position"));
    setWindowModality(Qt::ApplicationModal);
    FixSizeInTwips(*this, 2910, 1215);

    txtNewPosition->setObjectName(QStringLiteral("txtNewPosition"));
    txtNewPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceInTwips(*txtNewPosition, 840, 240, 1335, 375);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    PlaceInTwips(*CancelButton, 1560, 720, 1215, 375);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    PlaceInTwips(*OKButton, 120, 720, 1215, 375);

    // Neither button answers Enter for the dialog; a focused one takes Enter and Space.
    for (QPushButton* b : {OKButton, CancelButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, txtNewPosition);

    connect(OKButton, &QPushButton::clicked, this, &dlgSetPosition::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &dlgSetPosition::CancelButton_Click);

    OwnerSet(*this, owner);

    Form_Load();
    OKButton->setFocus(Qt::OtherFocusReason);
}

void dlgSetPosition::Form_Load() { OK = False; }

void dlgSetPosition::OKButton_Click() {
    if (numberCheck_(*txtNewPosition, protocol::kNewPositionLow, protocol::kNewPositionHigh)) {
        OK = True;
        hide();
    } else {
        const auto text = protocol::kNewPositionMessage;
        messageBox_(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void dlgSetPosition::CancelButton_Click() { hide(); }

void dlgSetPosition::keyPressEvent(QKeyEvent* event) {
    // Esc must not reject the dialog, and Enter presses no button but the
    // focused one: in the text box it presses none. A held Enter presses once.
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (event->isAutoRepeat()) return;
        if (focusWidget() == OKButton) {
            OKButton->click();
        } else if (focusWidget() == CancelButton) {
            CancelButton->click();
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

}  // namespace orvane::panel
