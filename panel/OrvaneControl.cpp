// The main window's life and handlers; its look and layout are in
// OrvaneControlLayout.cpp.
#include "panel/OrvaneControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QEventLoop>
#include <QEventLoopLocker>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <string_view>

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

OrvaneControl::OrvaneControl(driver::Driver& driver, MessageBoxFn messageBox, Serving serving)
    : QWidget(nullptr),
      owner_(std::make_unique<QWindow>()),
      messageBox_(std::move(messageBox)),
      serving_(serving),
      session_(std::make_unique<protocol::PanelSession>(driver, static_cast<protocol::PanelOutput&>(*this))) {
    WindowDesign();
    CreateControls();
    ConnectHandlers();
    OwnerSet(*this, *owner_);
    // Served on the window's thread, a wait serves the window's events
    // between its polls, as the operator's clicks come from there. Twice: a
    // click that comes in while the first round serves a handler is served
    // by the second, not one poll later. Each round returns at once when
    // nothing is pending.
    session_->PumpSet([] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
}

OrvaneControl::~OrvaneControl() {
    // Tearing the window down hides it, and a move button still held then
    // reports its release: no handler may run on a window half destroyed.
    for (MoveButton* button : btnMove) {
        if (button) button->disconnect(this);
    }
    // The session's thread ends before the controls it reports to go.
    session_.reset();
    // The owner goes before the window does; on Windows an owner takes the
    // windows it owns with it, behind Qt's back.
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
}

void OrvaneControl::ConnectHandlers() {
    connect(cmbAddress, &QComboBox::currentIndexChanged, this, [this] { cmbAddress_Change(); });
    // Toggled, not clicked: selecting a button from code runs its handler too.
    connect(axisGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) optAxis_Click(static_cast<std::int16_t>(id));
    });
    connect(moveStyleGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) optMoveStyle_Click(static_cast<std::int16_t>(id));
    });
    // A tick is the session's to serve or to drop: it knows whether the timer
    // still runs for it, and keeps a tick that falls due during an exchange once.
    connect(Timer1, &QTimer::timeout, this, [this] { session_->Post(protocol::action::Tick{}); });
    for (MoveButton* button : btnMove) {
        connect(button, &MoveButton::mouseDown, this, [this](int index, Qt::MouseButton mouse) {
            btnMove_MouseDown(static_cast<std::int16_t>(index), mouse);
        });
        connect(button, &MoveButton::mouseUp, this, [this](int index, Qt::MouseButton mouse, bool lost) {
            btnMove_MouseUp(static_cast<std::int16_t>(index), mouse, lost);
        });
    }
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStop_Click(); });
    // The abort key of a motion panel: Esc stops, whatever has the focus in
    // the window, as the Stop button does. A box or the dialog keep their own Esc.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setContext(Qt::WindowShortcut);
    connect(stopKey, &QShortcut::activated, this, [this] { btnStop_Click(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnClose_Click(); });
    // The dialog opens once the session has let it: never during a wait, never twice.
    connect(btnSetPosition, &QPushButton::clicked, this,
            [this] { session_->Post(protocol::action::PositionSetting{}); });
}

void OrvaneControl::StartReasonSet(std::function<QString()> reason, DetailBoxFn box) {
    startReason_ = std::move(reason);
    detailBox_ = std::move(box);
}

void OrvaneControl::StartFailureShow(const QString& text) {
    // A start from a menu shows no standard error: the reason goes in the box too.
    const QString reason = startReason_ ? startReason_() : QString();
    if (reason.isEmpty() || !detailBox_) {
        messageBox_(nullptr, text);
        return;
    }
    detailBox_(nullptr, text, reason);
}

bool OrvaneControl::Start() {
    if (!Form_Load()) return false;
    programRuns_ = std::make_unique<QEventLoopLocker>();
    show();
    return true;
}

void OrvaneControl::StartRouteSet(QString route, int windowAfterMs) {
    startRoute_ = std::move(route);
    startWindowAfterMs_ = windowAfterMs;
}

link::BusOpenResult OrvaneControl::BusOpenShown() {
    std::atomic<int> searching{0};
    link::BusOpenResult bus;
    QEventLoop loop;
    std::thread opener([&] {
        bus = session_->BusOpen([&searching](std::uint16_t address) { searching = address; });
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Told nothing of the panel: it shows only that the start is under way,
    // and goes when the panel or the start-up's box comes.
    QLabel starting;
    starting.setObjectName(QStringLiteral("StartWindow"));
    // A title of its own: it is not the panel, and it goes as the panel comes.
    starting.setWindowTitle(QStringLiteral("OrvaneControl: starting"));
    starting.setMargin(12);
    const auto say = [&] {
        QString text = QStringLiteral("Starting on %1.").arg(startRoute_);
        if (const int address = searching.load()) {
            text += QStringLiteral("\nSearching GPIB address %1 of %2 for a listener.")
                        .arg(address)
                        .arg(driver::kHighestAddress);
        }
        starting.setText(text);
    };
    QTimer shown;
    shown.setSingleShot(true);
    connect(&shown, &QTimer::timeout, &starting, [&] {
        say();
        starting.show();
    });
    shown.start(startWindowAfterMs_);
    QTimer progress;
    connect(&progress, &QTimer::timeout, &starting, [&] {
        if (starting.isVisible()) say();
    });
    progress.start(100);
    // Its quit is queued: it is not lost if the bring-up is over before the loop runs.
    loop.exec();
    opener.join();
    return bus;
}

bool OrvaneControl::Form_Load() {
    const link::BusOpenResult bus = BusOpenShown();
    // Asked to end while the bus came up: nothing moves yet, and the board goes offline at once.
    if (ending_) {
        if (bus.outcome != link::BusOpenOutcome::BoardMissing) session_->BusClose();
        return false;
    }
    if (bus.outcome == link::BusOpenOutcome::BoardMissing) {
        // "notthing", without a full stop, as the operator knows the message: kept word for word.
        StartFailureShow(QStringLiteral("GPIB board is notthing"));
        return false;
    }
    // With no listener every exchange would go to an address nobody holds:
    // that is no listener found.
    if (bus.outcome == link::BusOpenOutcome::ListenerMissing || bus.listeners.empty()) {
        // "Can not", as the operator knows the message: kept word for word.
        StartFailureShow(QStringLiteral("Can not find listener."));
        session_->BusClose();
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
    // Until the session's thread starts, each action is served at once: the
    // window is shown with the refresh's status and position.
    Timer1_Timer();

    btnMove[1]->setFocus();
    loaded_ = true;
    if (serving_ == Serving::SessionThread) session_->ThreadStart();
    return true;
}

void OrvaneControl::Form_Unload(Truth& cancel) {
    cancel = True;
    session_->Post(protocol::action::CloseRequest{});
}

void OrvaneControl::closeEvent(QCloseEvent* event) {
    // A window whose start-up did not go through holds no bus; one the session has unloaded holds it no longer.
    if (unloaded_ || !loaded_) {
        event->accept();
        programRuns_.reset();
        return;
    }
    // A move button still held is let go first, so that the Stop of its
    // release goes out ahead of the unload.
    for (MoveButton* button : btnMove) button->releaseHeld();
    Truth cancel = False;
    closing_ = true;
    Form_Unload(cancel);
    closing_ = false;
    // Served on the window's thread, the session has answered already.
    if (unloaded_) {
        event->accept();
        programRuns_.reset();
        return;
    }
    if (cancel) event->ignore();
}

void OrvaneControl::cmbAddress_Change() {
    session_->Post(protocol::action::AddressChange{
        protocol::Int16Round(protocol::NumberParse(cmbAddress->currentText().toStdString()))});
}

void OrvaneControl::optAxis_Click(std::int16_t index) { session_->Post(protocol::action::AxisChange{index}); }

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
    const bool on = enabled != False;
    // Locking the control that has the focus would pass the focus on down
    // the tab order, into a speed box with its text selected for the next key
    // to overwrite. It is let go instead, and the move button takes it back after.
    if (!on) {
        if (QWidget* focus = focusWidget()) focus->clearFocus();
    }
    for (CaptionOption* option : optMoveStyle) option->setEnabled(on);
    if (optMoveStyle[1]->isChecked()) txtStep->setEnabled(on);
    btnMove[0]->setEnabled(on);
    btnMove[1]->setEnabled(on);
    btnSetPosition->setEnabled(on);
    if (optMoveStyle[2]->isChecked()) cmbOrg->setEnabled(on);
    // Unless the operator has put the focus somewhere during the wait.
    if (on && !focusWidget()) btnMove[waitButton_ == 0 ? 0 : 1]->setFocus(Qt::OtherFocusReason);
}

void OrvaneControl::Timer1_Timer() { session_->Post(protocol::action::Refresh{}); }

void OrvaneControl::Deliver(std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void OrvaneControl::Later(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void OrvaneControl::StatusShow(std::string_view text) {
    const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    Deliver([this, shown] { ReadoutShow(*txtStatus, shown); });
}

void OrvaneControl::PositionShow(std::string_view text) {
    const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    Deliver([this, shown] { ReadoutShow(*txtPosition, shown); });
}

void OrvaneControl::TimerStart(int intervalMs) {
    Deliver([this, intervalMs] {
        Timer1->setInterval(intervalMs);
        Timer1->start();
    });
}

void OrvaneControl::TimerStop() {
    Deliver([this] { Timer1->stop(); });
}

void OrvaneControl::MotionControlsEnable(Truth enabled) {
    Deliver([this, enabled] { ControlsEnable(enabled); });
}

void OrvaneControl::CloseEnable(bool enabled) {
    Deliver([this, enabled] { btnClose->setEnabled(enabled); });
}

void OrvaneControl::StopFailureTell(const std::vector<std::int16_t>& addresses) {
    // The status box shows only that a transfer failed; an axis left running
    // must be stopped by hand. Not while the program ends: a box would hold
    // the end back, and the driver has said on standard error what it knows.
    if (addresses.empty()) return;
    QString list;
    for (std::int16_t address : addresses) {
        if (!list.isEmpty()) list += QStringLiteral(", ");
        list += QString::fromStdString(protocol::PlainDecimal(address));
    }
    Later([this, list] {
        if (ending_ || unloaded_) return;
        MessageShow(QStringLiteral("Stop could not be sent to GPIB address %1.\n"
                                   "The axis there may still be moving: stop it at the controller.")
                        .arg(list));
    });
}

void OrvaneControl::PositionDialogShow() {
    Later([this] {
        // The end came first: the dialog is answered as by its close box.
        if (ending_ || unloaded_) {
            session_->Post(protocol::action::PositionEntered{});
            return;
        }
        btnSetPosition_Click();
    });
}

void OrvaneControl::Unload() {
    Deliver([this] {
        unloaded_ = true;
        // A close request under way takes the answer itself.
        if (!closing_) close();
    });
}

void OrvaneControl::MessageShow(const QString& text) {
    // Nothing asked for before the box starts motion while the operator reads it.
    session_->Post(protocol::action::BoxShown{});
    messageBox_(this, text);
}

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
            MessageShow(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
            return false;
        }
    }
    return true;
}

protocol::TypedSpeeds OrvaneControl::SpeedsTyped() const {
    return {txtLSpeed->text().toStdString(), txtRate->text().toStdString(), txtSpeed->text().toStdString()};
}

void OrvaneControl::btnMove_MouseDown(std::int16_t index, Qt::MouseButton button) {
    const std::pair<std::int16_t, int> press{index, static_cast<int>(button)};
    std::erase(jogPresses_, press);
    // Step moves and origin returns start on the release; the press only clears bStop.
    if (!optMoveStyle[0]->isChecked()) {
        session_->Post(protocol::action::Press{index, press.second, std::nullopt});
        return;
    }
    // The release of a press made in continuous movement stops, whatever comes between.
    jogPresses_.push_back(press);
    if (!EntriesCheck(true)) {
        session_->Post(protocol::action::Press{index, press.second, std::nullopt});
        return;
    }
    session_->Post(protocol::action::Press{index, press.second, SpeedsTyped()});
}

void OrvaneControl::btnMove_MouseUp(std::int16_t index, Qt::MouseButton button, bool lost) {
    const std::pair<std::int16_t, int> press{index, static_cast<int>(button)};
    const bool jogPress = std::erase(jogPresses_, press) > 0;
    // The release does not know whether its press started a move: it stops in any case.
    if (jogPress || optMoveStyle[0]->isChecked()) {
        session_->Post(protocol::action::JogRelease{index, press.second});
        return;
    }
    // Only the operator letting go starts a step or an origin return; a close
    // request, a dialog or another window taking the mouse never does.
    if (lost) return;
    if (!EntriesCheck(false)) return;
    waitButton_ = index;
    if (optMoveStyle[1]->isChecked()) {
        session_->Post(protocol::action::StepStart{index, SpeedsTyped(), txtStep->text().toStdString()});
    } else {
        session_->Post(protocol::action::OriginStart{index, SpeedsTyped(), cmbOrg->currentData().toInt()});
    }
}

void OrvaneControl::btnStop_Click() { session_->Post(protocol::action::Stop{}); }

void OrvaneControl::EndRequest() {
    if (unloaded_ || ending_) return;
    ending_ = true;
    // Before the start-up is through nothing can move, and the session is not
    // serving yet: only its box, if one is up, is closed, and the start-up
    // ends the program as it would then.
    if (loaded_) session_->Post(protocol::action::End{});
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

void OrvaneControl::btnClose_Click() { session_->Post(protocol::action::Close{}); }

void OrvaneControl::btnSetPosition_Click() {
    // A new dialog for every use, owned by this window, which it blocks while
    // shown; it is read once hidden or closed, and let go whatever it answered.
    auto dialog = std::make_unique<dlgSetPosition>(
        [this](QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh) { return NumberCheck(ctlText, lLow, lHigh); },
        messageBox_, *windowHandle());
    dialog->exec();
    std::optional<std::int32_t> position;
    // The program may have been asked to end while the dialog was open.
    if (dialog->OK && !ending_ && !unloaded_) {
        position = protocol::Int32Round(protocol::NumberParse(dialog->txtNewPosition->text().toStdString()));
    }
    session_->Post(protocol::action::PositionEntered{position});
}

}  // namespace orvane::panel
