// The main window's life and handlers; its look and layout are in
// OrvaneControlLayout.cpp.
#include "panel/OrvaneControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "panel/BusThread.h"
#include "panel/CaptionButton.h"
#include "panel/MoveButton.h"
#include "panel/WindowStyle.h"
#include "panel/dlgSetPosition.h"
#include "protocol/Commands.h"
#include "protocol/EntryCheck.h"
#include "protocol/MotionWait.h"
#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::panel {

namespace {

// The captions of the move buttons by driving method.
const QString kMovePlus = QStringLiteral("Move\uFF08\uFF0B\uFF09\uFF1E");   // Move（＋）＞
const QString kMoveMinus = QStringLiteral("\uFF1C\uFF08\uFF0D\uFF09Move");  // ＜（－）Move
const QString kOriginStart = QStringLiteral("Origin reversion starts");

}  // namespace

OrvaneControl::OrvaneControl(driver::Driver& driver, MessageBoxFn messageBox,
                             std::unique_ptr<protocol::BusRunner> runner)
    : QWidget(nullptr),
      owner_(std::make_unique<QWindow>()),
      messageBox_(std::move(messageBox)),
      runner_(runner ? std::move(runner) : std::make_unique<BusThread>([this] {
          // What was kept during the exchange runs once the window's loop comes round.
          if (!later_.empty()) QTimer::singleShot(0, this, [this] { LaterRun(); });
      })),
      session_(driver, *this, runner_.get()) {
    WindowDesign();
    CreateControls();
    ConnectHandlers();
    OwnerSet(*this, *owner_);
}

OrvaneControl::~OrvaneControl() {
    // Tearing the window down hides it, and a move button still held then
    // reports its release: no handler may run on a window half destroyed.
    for (MoveButton* button : btnMove) {
        if (button) button->disconnect(this);
    }
    // The owner goes before the window does; on Windows an owner takes the
    // windows it owns with it, behind Qt's back.
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
}

void OrvaneControl::ConnectHandlers() {
    connect(cmbAddress, &QComboBox::currentIndexChanged, this, [this] { cmbAddress_Change(); });
    // Toggled, not clicked: selecting a button from code runs its handler too.
    connect(axisGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked) return;
        const auto index = static_cast<std::int16_t>(id);
        if (session_.busy()) {
            Later(false, [this, index] { optAxis_Click(index); });
            return;
        }
        optAxis_Click(index);
    });
    connect(moveStyleGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) optMoveStyle_Click(static_cast<std::int16_t>(id));
    });
    // A tick during a wait is left to the wait, which serves the input that
    // came with it first: a Stop clicked then goes out ahead of the refresh.
    connect(Timer1, &QTimer::timeout, this, [this] { session_.Tick(); });
    // The move buttons are locked while a step move or an origin return is
    // under way; the only press or release that still reaches here then is
    // the release a button reports as it is locked, and it must not start a
    // move inside the one that is running.
    for (MoveButton* button : btnMove) {
        connect(button, &MoveButton::mouseDown, this, &OrvaneControl::MoveDown);
        connect(button, &MoveButton::mouseUp, this, &OrvaneControl::MoveUp);
    }
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStop_Click(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnClose_Click(); });
    connect(btnSetPosition, &QPushButton::clicked, this, [this] {
        if (session_.busy()) {
            Later(false, [this] { btnSetPosition_Click(); });
            return;
        }
        btnSetPosition_Click();
    });
}

void OrvaneControl::MoveDown(int index, Qt::MouseButton mouse) {
    if (session_.waiting()) return;
    if (session_.busy()) {
        Later(true, [this, index, mouse] { MoveDown(index, mouse); });
        return;
    }
    btnMove_MouseDown(static_cast<std::int16_t>(index), mouse);
}

void OrvaneControl::MoveUp(int index, Qt::MouseButton mouse, bool lost) {
    // A release is taken at once, during an exchange too: its Stop is what must not wait.
    if (!session_.waiting()) btnMove_MouseUp(static_cast<std::int16_t>(index), mouse, lost);
}

void OrvaneControl::Later(bool moveStart, std::function<void()> handler) {
    later_.push_back({moveStart, std::move(handler)});
}

void OrvaneControl::LaterRun() {
    while (!later_.empty() && !session_.busy() && !unloaded_) {
        // Input a box or dialog would have kept from the window never starts motion from under it.
        if (later_.front().moveStart && QApplication::activeModalWidget()) {
            later_.erase(later_.begin());
            continue;
        }
        const std::function<void()> handler = std::move(later_.front().handler);
        later_.erase(later_.begin());
        handler();
    }
}

void OrvaneControl::MoveStartsDrop() {
    later_.erase(std::remove_if(later_.begin(), later_.end(), [](const Kept& kept) { return kept.moveStart; }),
                 later_.end());
}

bool OrvaneControl::Start() {
    if (!Form_Load()) return false;
    programRuns_ = std::make_unique<QEventLoopLocker>();
    show();
    return true;
}

bool OrvaneControl::Form_Load() {
    const link::BusOpenResult bus = session_.BusOpen();
    if (bus.outcome == link::BusOpenOutcome::BoardMissing) {
        // "notthing", without a full stop, as the operator knows the message: kept word for word.
        messageBox_(nullptr, QStringLiteral("GPIB board is notthing"));
        return false;
    }
    // With no listener every exchange would go to an address nobody holds:
    // that is no listener found.
    if (bus.outcome == link::BusOpenOutcome::ListenerMissing || bus.listeners.empty()) {
        // "Can not", as the operator knows the message: kept word for word.
        messageBox_(nullptr, QStringLiteral("Can not find listener."));
        session_.BusClose();
        return false;
    }

    {
        // Filling the list selects its first entry; the change is run once, below.
        const QSignalBlocker blocker(cmbAddress);
        for (std::int16_t address : bus.listeners) {
            cmbAddress->addItem(QString::fromStdString(protocol::PlainDecimal(address)));
        }
        cmbAddress->setCurrentIndex(0);
    }
    cmbAddress_Change();

    optAxis[0]->setChecked(true);
    txtLSpeed->setText(QStringLiteral("100"));
    txtRate->setText(QStringLiteral("200"));
    txtSpeed->setText(QStringLiteral("1000"));
    optMoveStyle[0]->setChecked(true);
    txtStep->setText(QStringLiteral("100"));
    cmbOrg->setCurrentIndex(0);
    Timer1->stop();
    Timer1_Timer();

    btnMove[1]->setFocus();
    loaded_ = true;
    return true;
}

void OrvaneControl::Form_Unload(Truth& cancel) {
    if (session_.state().bMoving) {
        cancel = True;
        return;
    }
    session_.BusClose();
}

void OrvaneControl::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    // The board is not taken offline under an exchange: the request is taken up once it has ended.
    if (session_.busy()) {
        event->ignore();
        Later(false, [this] { close(); });
        return;
    }
    // A move button still held is let go before the unload rule can take the
    // board offline, so that the Stop of its release still reaches the controller.
    for (MoveButton* button : btnMove) button->releaseHeld();
    Truth cancel = False;
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    unloaded_ = true;
    event->accept();
    // Ends the program's event loop where one runs; it is not let go with a
    // refused close, nor by a window that was never shown.
    programRuns_.reset();
}

void OrvaneControl::cmbAddress_Change() {
    session_.AddressChange(protocol::Int16Round(protocol::NumberParse(cmbAddress->currentText().toStdString())));
}

void OrvaneControl::optAxis_Click(std::int16_t index) { session_.AxisChange(index); }

void OrvaneControl::optMoveStyle_Click(std::int16_t index) {
    struct Row {
        const QString& plus;
        const QString& minus;
        bool step;
        bool org;
    };
    static const Row rows[] = {
        {kMovePlus, kMoveMinus, false, false},
        {kMovePlus, kMoveMinus, true, false},
        {kOriginStart, kOriginStart, false, true},
    };
    if (index < 0 || index > 2) return;
    const Row& row = rows[index];
    btnMove[0]->setText(row.plus);
    btnMove[1]->setText(row.minus);
    txtStep->setEnabled(row.step);
    BackgroundSet(txtStep, row.step ? QPalette::Base : QPalette::Button);
    cmbOrg->setEnabled(row.org);
    BackgroundSet(cmbOrg, row.org ? QPalette::Base : QPalette::Button);
}

void OrvaneControl::ControlsEnable(Truth enabled) {
    // The lock of a wait is in three places: the controls here, btnClose in
    // MotionWait, and the guard on the move buttons (session_.waiting()), which
    // drops the release a move button reports as it is disabled here.
    const bool on = enabled != False;
    for (CaptionOption* option : optMoveStyle) option->setEnabled(on);
    if (optMoveStyle[1]->isChecked()) txtStep->setEnabled(on);
    btnMove[0]->setEnabled(on);
    btnMove[1]->setEnabled(on);
    btnSetPosition->setEnabled(on);
    if (optMoveStyle[2]->isChecked()) cmbOrg->setEnabled(on);
}

void OrvaneControl::Timer1_Timer() { session_.Refresh(); }

void OrvaneControl::StatusShow(std::string_view text) {
    ReadoutShow(*txtStatus, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void OrvaneControl::PositionShow(std::string_view text) {
    ReadoutShow(*txtPosition, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void OrvaneControl::TimerStart(int intervalMs) {
    Timer1->setInterval(intervalMs);
    Timer1->start();
}

void OrvaneControl::TimerStop() { Timer1->stop(); }

void OrvaneControl::ReadoutShow(QLineEdit& box, const QString& text) {
    box.setText(text);
    // A box scrolls to its cursor, which setText leaves at the end: a text
    // wider than the box would show its end, a position without its sign.
    box.setCursorPosition(0);
    // Some status texts are wider than their box; the tip shows them whole.
    box.setToolTip(text);
}

Truth OrvaneControl::NumberCheck(QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh) {
    const QString text = ctlText.text();
    // Any character outside ASCII turns into bytes the number test refuses.
    if (protocol::NumberAccepted(text.toStdString(), lLow, lHigh)) return True;
    // The movement amount is checked in origin return too, where its box is
    // disabled: it is refused without the focus it cannot take.
    if (ctlText.isEnabled()) {
        ctlText.setFocus(Qt::OtherFocusReason);
        ctlText.setSelection(0, static_cast<int>(text.size()));
    }
    return False;
}

QLineEdit* OrvaneControl::EntryField(protocol::EntryBox box) const {
    switch (box) {
    case protocol::EntryBox::InitialSpeed:
        return txtLSpeed;
    case protocol::EntryBox::Rate:
        return txtRate;
    case protocol::EntryBox::DrivingSpeed:
        return txtSpeed;
    case protocol::EntryBox::MovementAmount:
        return txtStep;
    }
    return nullptr;
}

bool OrvaneControl::EntriesCheck(bool onPress) {
    for (const protocol::EntryRule& rule : protocol::kMoveEntries) {
        if (onPress && !rule.checkedOnPress()) continue;
        if (!NumberCheck(*EntryField(rule.box), rule.lLow, rule.lHigh)) {
            const std::string_view message = onPress ? rule.pressMessage : rule.releaseMessage;
            messageBox_(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
            return false;
        }
    }
    return true;
}

OrvaneControl::TypedSpeeds OrvaneControl::SpeedsTyped() const {
    return {txtLSpeed->text().toStdString(), txtRate->text().toStdString(), txtSpeed->text().toStdString()};
}

void OrvaneControl::btnMove_MouseDown(std::int16_t index, Qt::MouseButton button) {
    session_.PressBegin();
    // Step moves and origin returns start on the release.
    if (!optMoveStyle[0]->isChecked()) return;
    if (!EntriesCheck(true)) return;
    const TypedSpeeds typed = SpeedsTyped();
    session_.JogStart(index, static_cast<int>(button), typed.texts());
}

void OrvaneControl::btnMove_MouseUp(std::int16_t index, Qt::MouseButton button, bool lost) {
    if (session_.JogRelease(index, static_cast<int>(button))) return;
    // The release does not know whether its press started a move: it stops in any case.
    if (optMoveStyle[0]->isChecked()) {
        btnStop_Click();
        return;
    }
    // A move is not started under an exchange under way, but once it has ended.
    if (session_.busy()) {
        Later(true, [this, index, button, lost] { MoveUp(index, button, lost); });
        return;
    }
    // Only the operator letting go starts a step or an origin return; a close
    // request, a dialog or another window taking the mouse never does.
    if (!session_.MoveMayStart(lost)) return;
    if (!EntriesCheck(false)) return;

    const TypedSpeeds typed = SpeedsTyped();
    if (optMoveStyle[1]->isChecked()) {
        session_.StepMoveSend(index, typed.texts(), txtStep->text().toStdString());
    } else {
        session_.OriginReturnSend(cmbOrg->currentData().toInt(), typed.texts());
    }

    // Locking the control that has the focus would pass the focus on down the
    // tab order, into a speed box with its text selected for the next key to
    // overwrite. It is let go instead, and the move button takes it back after.
    if (QWidget* focus = focusWidget()) focus->clearFocus();
    session_.state().bMoving = True;
    ControlsEnable(False);
    TimerStart(200);
    const protocol::WaitEnd end = MotionWait();
    session_.state().bMoving = False;
    ControlsEnable(True);
    session_.WaitFinish(end);
    // Unless the operator has put the focus somewhere during the wait.
    if (!focusWidget()) btnMove[index == 0 ? 0 : 1]->setFocus(Qt::OtherFocusReason);
    if (endAfterWait_) {
        close();
        return;
    }
    // A close request served by the wait after a Stop has taken the board
    // offline already: there is no controller left to ask.
    if (unloaded_) return;
    session_.WaitRefresh(end);
}

protocol::WaitEnd OrvaneControl::MotionWait() {
    btnClose->setEnabled(false);
    const protocol::WaitEnd end = session_.MotionWait([] {
        // Twice: a click that comes in while the first round serves a handler
        // is served by the second, not one poll later. Each round returns at
        // once when nothing is pending.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    btnClose->setEnabled(true);
    return end;
}

void OrvaneControl::btnStop_Click() {
    // A press or a release kept for later would start motion after this Stop.
    MoveStartsDrop();
    session_.Stop();
}

void OrvaneControl::StopFailureTell(const std::vector<std::int16_t>& addresses) {
    // The status box shows only that a transfer failed; an axis left running
    // must be stopped by hand. Not while the program ends: a box would hold
    // the end back, and the driver has said on standard error what it knows.
    if (addresses.empty() || ending_ || unloaded_) return;
    // Nothing kept from before the box starts motion after the operator was told the axis may still run.
    MoveStartsDrop();
    QString list;
    for (std::int16_t address : addresses) {
        if (!list.isEmpty()) list += QStringLiteral(", ");
        list += QString::fromStdString(protocol::PlainDecimal(address));
    }
    messageBox_(this, QStringLiteral("Stop could not be sent to GPIB address %1.\n"
                                     "The axis there may still be moving: stop it at the controller.")
                          .arg(list));
}

void OrvaneControl::EndRequest() {
    if (unloaded_) return;
    if (!ending_) {
        ending_ = true;
        // Before the start-up is through nothing can move: only its box, if one
        // is up, is closed, and the start-up ends the program as it would then.
        if (loaded_) {
            MoveStartsDrop();
            session_.StopForEnd();
        }
        // A box or the position dialog open is answered as by its close box:
        // nothing is sent for it, and its caller goes on as after Cancel.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->isModal()) continue;
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            } else {
                widget->close();
            }
        }
    }
    if (!loaded_) return;
    // Under an exchange its Stop goes out as soon as the exchange has ended; the window closes after.
    if (session_.busy()) {
        Later(false, [this] { EndRequest(); });
        return;
    }
    // The wait ends at its next test, Stop having been sent; its release closes the window.
    if (session_.waiting()) {
        endAfterWait_ = true;
        return;
    }
    close();
}

void OrvaneControl::btnClose_Click() {
    btnStop_Click();
    close();
}

void OrvaneControl::btnSetPosition_Click() {
    // A press or release kept from before the dialog never starts motion from under it or after it.
    MoveStartsDrop();
    // A new dialog for every use, owned by this window, which it blocks while
    // shown; it is read once hidden or closed, and let go whatever it answered.
    auto dialog = std::make_unique<dlgSetPosition>(
        [this](QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh) { return NumberCheck(ctlText, lLow, lHigh); },
        messageBox_, *windowHandle());
    dialog->exec();
    // The program may have been asked to end while the dialog was open.
    if (dialog->OK && !unloaded_) {
        const std::int32_t position =
            protocol::Int32Round(protocol::NumberParse(dialog->txtNewPosition->text().toStdString()));
        session_.PositionSet(position);
        Timer1_Timer();
    }
}

}  // namespace orvane::panel
