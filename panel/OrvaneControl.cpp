#include "panel/OrvaneControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "panel/CaptionButton.h"
#include "panel/MoveButton.h"
#include "panel/Twips.h"
#include "panel/dlgSetPosition.h"
#include "protocol/Commands.h"
#include "protocol/EntryCheck.h"
#include "protocol/MotionWait.h"
#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::panel {

namespace {

const QString kControlFamily = QStringLiteral("\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
// Metric-compatible stand-in where the family is not installed (Debian: fonts-ipafont-gothic).
const QString kControlFamilyStandIn = QStringLiteral("IPAPGothic");

// Marks the controls whose background this window keeps.
constexpr char kBackgroundSet[] = "orvaneBackground";

const QString kMovePlus = QStringLiteral("Move\uFF08\uFF0B\uFF09\uFF1E");
const QString kMoveMinus = QStringLiteral("\uFF1C\uFF08\uFF0D\uFF09Move");
const QString kOriginStart = QStringLiteral("Origin reversion starts");

QFont ControlFont() {
    static const bool substituted = [] {
        if (!QFontDatabase::hasFamily(kControlFamily) && QFont::substitutes(kControlFamily).isEmpty()) {
            QFont::insertSubstitution(kControlFamily, kControlFamilyStandIn);
        }
        return true;
    }();
    (void)substituted;
    QFont font(kControlFamily);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont WindowFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

template <typename T>
T* Control(QWidget* parent, const char* name) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setFont(ControlFont());
    return control;
}

QLineEdit* TextBox(QWidget* parent, const char* name, Qt::Alignment alignment) {
    auto* box = Control<QLineEdit>(parent, name);
    box->setAlignment(alignment | Qt::AlignVCenter);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption) {
    auto* label = Control<QLabel>(parent, name);
    label->setText(caption);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

template <typename T, typename... Args>
T* Button(QWidget* parent, const char* name, const QString& caption, Args... args) {
    auto* button = new T(args..., caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(ControlFont());
    return button;
}

QComboBox* ListOnly(QWidget* parent, const char* name) {
    auto* list = Control<QComboBox>(parent, name);
    list->setEditable(false);
    return list;
}

}  // namespace

OrvaneControl::OrvaneControl(driver::Driver& driver, MessageBoxFn messageBox)
    : QWidget(nullptr), link_(driver), messageBox_(std::move(messageBox)) {
    setObjectName(QStringLiteral("OrvaneControl"));
    setWindowTitle(QStringLiteral("Velmora Controller sample program"));
    // A tool window has no task-bar entry; with a close box only, it cannot be minimised or maximised.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Qt takes quit-on-close from tool windows, but closing this one ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFont(WindowFont());
    FixSizeInTwips(*this, 6750, 4680);

    CreateControls();
    ConnectHandlers();
}

OrvaneControl::~OrvaneControl() {
    // Tearing the window down hides it, and a move button still held then
    // reports its release: no handler may run on a window half destroyed.
    for (MoveButton* button : btnMove) {
        if (button) button->disconnect(this);
    }
}

void OrvaneControl::BackgroundSet(QWidget* control, QPalette::ColorRole role) {
    control->setBackgroundRole(role);
    control->setProperty(kBackgroundSet, true);
    BackgroundApply(control);
}

void OrvaneControl::BackgroundApply(QWidget* control) {
    // The system colour of the role, the same in every state: a disabled
    // box keeps the background it was given.
    const QBrush brush = QApplication::palette(control).brush(QPalette::Active, control->backgroundRole());
    QPalette palette = control->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, brush);
        // A list without typing is drawn as a button: its face is its background.
        if (qobject_cast<QComboBox*>(control)) palette.setBrush(group, QPalette::Button, brush);
    }
    control->setPalette(palette);
}

void OrvaneControl::changeEvent(QEvent* event) {
    // The system palette changed: the boxes take the new colours of their roles.
    if (event->type() == QEvent::PaletteChange) {
        for (QWidget* control : findChildren<QWidget*>()) {
            if (control->property(kBackgroundSet).toBool()) BackgroundApply(control);
        }
    }
    QWidget::changeEvent(event);
}

void OrvaneControl::CreateControls() {
    cmbAddress = ListOnly(this, "cmbAddress");
    PlaceInTwips(*cmbAddress, 1560, 600, 1455, 300);
    BackgroundSet(cmbAddress, QPalette::Base);

    const char* axisNames[] = {"optAxis0", "optAxis1", "optAxis2", "optAxis3", "optAxis4", "optAxis5"};
    const char* axisCaptions[] = {"X", "Y", "Z", "U", "V", "W"};
    axisGroup_ = new QButtonGroup(this);
    axisGroup_->setExclusive(true);
    for (int i = 5; i >= 0; --i) {
        auto* button = Button<CaptionButton>(this, axisNames[i], QString::fromLatin1(axisCaptions[i]));
        button->setCheckable(true);
        PlaceInTwips(*button, 240 + 480 * i, 120, 495, 375);
        axisGroup_->addButton(button, i);
        optAxis[static_cast<std::size_t>(i)] = button;
    }
    optAxis[0]->setChecked(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(0);

    txtStatus = TextBox(this, "txtStatus", Qt::AlignHCenter);
    txtStatus->setReadOnly(true);
    PlaceInTwips(*txtStatus, 4200, 2640, 2415, 375);
    BackgroundSet(txtStatus, QPalette::Button);

    txtPosition = TextBox(this, "txtPosition", Qt::AlignRight);
    txtPosition->setReadOnly(true);
    PlaceInTwips(*txtPosition, 4080, 2040, 1095, 375);
    BackgroundSet(txtPosition, QPalette::Button);

    btnClose = Button<CaptionButton>(this, "btnClose", QStringLiteral("Close"));
    PlaceInTwips(*btnClose, 5280, 120, 1335, 375);
    btnSetPosition = Button<CaptionButton>(this, "btnSetPosition", QStringLiteral("Position setting"));
    PlaceInTwips(*btnSetPosition, 5280, 2040, 1455, 375);
    btnMove[0] = Button<MoveButton>(this, "btnMove0", QStringLiteral(">>>"), 0);
    PlaceInTwips(*btnMove[0], 5400, 3360, 1215, 855);
    btnStop = Button<CaptionButton>(this, "btnStop", QStringLiteral("Stop"));
    PlaceInTwips(*btnStop, 4320, 3360, 1095, 855);
    btnMove[1] = Button<MoveButton>(this, "btnMove1", QStringLiteral("<<<"), 1);
    PlaceInTwips(*btnMove[1], 3120, 3360, 1215, 855);

    Frame3 = Control<QGroupBox>(this, "Frame3");
    Frame3->setTitle(QStringLiteral("Driving method setting"));
    PlaceInTwips(*Frame3, 120, 2880, 2895, 1695);
    cmbOrg = ListOnly(Frame3, "cmbOrg");
    for (int mode = 1; mode <= 12; ++mode) cmbOrg->addItem(QStringLiteral("ORG %1").arg(mode), mode);
    PlaceInTwips(*cmbOrg, 1320, 1200, 1455, 300);
    BackgroundSet(cmbOrg, QPalette::Base);
    txtStep = TextBox(Frame3, "txtStep", Qt::AlignRight);
    PlaceInTwips(*txtStep, 1320, 600, 975, 390);
    const char* styleNames[] = {"optMoveStyle0", "optMoveStyle1", "optMoveStyle2"};
    const QString styleCaptions[] = {QStringLiteral("Continuous movement"), QStringLiteral("Step movement"),
                                     QStringLiteral("Origin reversion")};
    moveStyleGroup_ = new QButtonGroup(this);
    moveStyleGroup_->setExclusive(true);
    for (int i = 2; i >= 0; --i) {
        auto* option = Button<CaptionOption>(Frame3, styleNames[i], styleCaptions[i]);
        moveStyleGroup_->addButton(option, i);
        optMoveStyle[static_cast<std::size_t>(i)] = option;
    }
    PlaceInTwips(*optMoveStyle[2], 120, 1200, 1215, 375);
    PlaceInTwips(*optMoveStyle[1], 120, 600, 1215, 495);
    PlaceInTwips(*optMoveStyle[0], 120, 240, 2655, 255);
    Label10 = Label(Frame3, "Label10", QStringLiteral("pulse"));
    PlaceInTwips(*Label10, 2355, 720, 495, 255);

    Frame2 = Control<QGroupBox>(this, "Frame2");
    Frame2->setTitle(QStringLiteral("Driving speed stting"));
    PlaceInTwips(*Frame2, 120, 960, 3015, 1815);
    txtSpeed = TextBox(Frame2, "txtSpeed", Qt::AlignRight);
    PlaceInTwips(*txtSpeed, 1440, 1200, 1095, 375);
    txtRate = TextBox(Frame2, "txtRate", Qt::AlignRight);
    PlaceInTwips(*txtRate, 1440, 720, 1095, 375);
    txtLSpeed = TextBox(Frame2, "txtLSpeed", Qt::AlignRight);
    PlaceInTwips(*txtLSpeed, 1440, 240, 1095, 375);
    Label9 = Label(Frame2, "Label9", QStringLiteral("pps"));
    PlaceInTwips(*Label9, 2640, 1320, 255, 255);
    Label8 = Label(Frame2, "Label8", QStringLiteral("pps"));
    PlaceInTwips(*Label8, 2640, 480, 255, 255);
    Label6 = Label(Frame2, "Label6", QStringLiteral("Driving speed\uFF08F)\uFF1A"));
    PlaceInTwips(*Label6, 120, 1200, 1095, 495);
    Label5 = Label(Frame2, "Label5", QStringLiteral("Acceleration(R)\uFF1A"));
    PlaceInTwips(*Label5, 120, 840, 1215, 255);
    Label4 = Label(Frame2, "Label4", QStringLiteral("Initial speed(L)\uFF1A"));
    PlaceInTwips(*Label4, 120, 240, 855, 375);

    Label1 = Label(this, "Label1", QStringLiteral("GPIB Address\uFF1A"));
    PlaceInTwips(*Label1, 240, 720, 1455, 255);
    Label12 = Label(this, "Label12", QStringLiteral("Status\uFF1A"));
    PlaceInTwips(*Label12, 3240, 2760, 975, 255);
    Label11 = Label(this, "Label11", QStringLiteral("Position\uFF1A"));
    PlaceInTwips(*Label11, 3240, 2160, 975, 255);

    // Labels and frames hold places in the tab order but never take the focus.
    const QWidget* order[] = {btnMove[1], btnStop,         btnMove[0],      btnSetPosition,  btnClose,
                              optMoveStyle[0], optMoveStyle[1], optMoveStyle[2], txtStep,   txtLSpeed,
                              txtRate,         txtSpeed,        cmbOrg,          txtPosition, txtStatus,
                              optAxis[0],      optAxis[1],      optAxis[2],      optAxis[3], optAxis[4],
                              optAxis[5],      cmbAddress};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
    }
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
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    // The move buttons are locked while a step move or an origin return is
    // under way; the only press or release that still reaches here then is
    // the release a button reports as it is locked, and it must not start a
    // move inside the one that is running.
    for (MoveButton* button : btnMove) {
        connect(button, &MoveButton::mouseDown, this, [this](int index, Qt::MouseButton mouse) {
            if (!waitRunning_) btnMove_MouseDown(static_cast<std::int16_t>(index), mouse);
        });
        connect(button, &MoveButton::mouseUp, this, [this](int index, Qt::MouseButton mouse, bool lost) {
            if (!waitRunning_) btnMove_MouseUp(static_cast<std::int16_t>(index), mouse, lost);
        });
    }
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStop_Click(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnClose_Click(); });
    connect(btnSetPosition, &QPushButton::clicked, this, [this] { btnSetPosition_Click(); });
}

bool OrvaneControl::Start() {
    if (!Form_Load()) return false;
    show();
    return true;
}

bool OrvaneControl::Form_Load() {
    state_.bStop = False;
    state_.bMoving = False;
    state_.iAxis = 1;

    const link::BusOpenResult bus = link_.BusOpen(state_.iBoard);
    if (bus.outcome == link::BusOpenOutcome::BoardMissing) {
        messageBox_(nullptr, QStringLiteral("GPIB board is notthing"));
        return false;
    }
    // With no listener every exchange would go to an address nobody holds:
    // that is no listener found.
    if (bus.outcome == link::BusOpenOutcome::ListenerMissing || bus.listeners.empty()) {
        messageBox_(nullptr, QStringLiteral("Can not find listener."));
        link_.BusClose(state_.iBoard);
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
    return true;
}

void OrvaneControl::Form_Unload(Truth& cancel) {
    if (state_.bMoving) {
        cancel = True;
        return;
    }
    link_.BusClose(state_.iBoard);
}

void OrvaneControl::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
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
}

void OrvaneControl::cmbAddress_Change() {
    state_.iAddress = protocol::Int16Round(protocol::NumberParse(cmbAddress->currentText().toStdString()));
}

void OrvaneControl::optAxis_Click(std::int16_t index) {
    state_.iAxis = static_cast<std::int16_t>(index + 1);
    Timer1_Timer();
}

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
    for (QRadioButton* option : optMoveStyle) option->setEnabled(on);
    if (optMoveStyle[1]->isChecked()) txtStep->setEnabled(on);
    btnMove[0]->setEnabled(on);
    btnMove[1]->setEnabled(on);
    btnSetPosition->setEnabled(on);
    if (optMoveStyle[2]->isChecked()) cmbOrg->setEnabled(on);
}

void OrvaneControl::Timer1_Timer() {
    StatusCheck();
    ReadoutShow(*txtPosition, QString::fromStdString(protocol::PlainDecimal(PositionGet())));
}

void OrvaneControl::StatusCheck() {
    if (const auto text = protocol::StatusCheck(link_, state_)) {
        ReadoutShow(*txtStatus, QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())));
    }
}

void OrvaneControl::ReadoutShow(QLineEdit& box, const QString& text) {
    box.setText(text);
    // A box scrolls to its cursor, which setText leaves at the end: a text
    // wider than the box would show its end, a position without its sign.
    box.setCursorPosition(0);
    // Some status texts are wider than their box; the tip shows them whole.
    box.setToolTip(text);
}

std::int32_t OrvaneControl::PositionGet() { return protocol::PositionGet(link_, state_); }

void OrvaneControl::PositionSet(std::int32_t position) { protocol::PositionSet(link_, state_, position); }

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
    state_.bStop = False;
    // Step moves and origin returns start on the release.
    if (!optMoveStyle[0]->isChecked()) return;
    if (!EntriesCheck(true)) return;

    const TypedSpeeds typed = SpeedsTyped();
    link_.CommandSend(state_.iAddress, protocol::ContinuousMoveCommand(state_.iAxis, typed.texts(), index));
    jogs_.push_back({index, button, state_.iAddress});
    Timer1->setInterval(50);
    Timer1->start();
}

void OrvaneControl::btnMove_MouseUp(std::int16_t index, Qt::MouseButton button, bool lost) {
    // A jog ends with its Stop at the controller that got it, even when the
    // address or the method was changed while the button was held.
    const auto jog = std::find_if(jogs_.begin(), jogs_.end(),
                                  [&](const Jog& j) { return j.index == index && j.button == button; });
    if (jog != jogs_.end()) {
        const std::int16_t address = jog->address;
        jogs_.erase(jog);
        link_.CommandSend(address, protocol::StopCommand());
        StopFinish();
        return;
    }
    // The release does not know whether its press started a move: it stops in any case.
    if (optMoveStyle[0]->isChecked()) {
        btnStop_Click();
        return;
    }
    // Only the operator letting go starts a step or an origin return; a close
    // request, a dialog or another window taking the mouse never does. Nor
    // does a release while a jog is still held: the controller would ignore
    // the move, and the wait would hold back the jog's own release.
    if (lost || !jogs_.empty()) return;
    if (!EntriesCheck(false)) return;

    const TypedSpeeds typed = SpeedsTyped();
    const protocol::SpeedTexts speeds = typed.texts();
    if (optMoveStyle[1]->isChecked()) {
        link_.CommandSend(state_.iAddress,
                          protocol::StepMoveCommand(state_.iAxis, speeds, txtStep->text().toStdString(), index));
    } else {
        link_.CommandSend(state_.iAddress, protocol::OriginModeCommand(state_.iAxis, cmbOrg->currentData().toInt()));
        link_.CommandSend(state_.iAddress, protocol::OriginReturnCommand(state_.iAxis, speeds));
    }

    waitRunning_ = true;
    // Locking the control that has the focus would pass the focus on down the
    // tab order, into a speed box with its text selected for the next key to
    // overwrite. It is let go instead, and the move button takes it back after.
    if (QWidget* focus = focusWidget()) focus->clearFocus();
    state_.bMoving = True;
    ControlsEnable(False);
    Timer1->setInterval(200);
    Timer1->start();
    MotionWait();
    state_.bMoving = False;
    ControlsEnable(True);
    Timer1->stop();
    waitRunning_ = false;
    // Unless the operator has put the focus somewhere during the wait.
    if (!focusWidget()) btnMove[index == 0 ? 0 : 1]->setFocus(Qt::OtherFocusReason);
    // A close request served by the wait after a Stop has taken the board
    // offline already: there is no controller left to ask.
    if (!unloaded_) Timer1_Timer();
}

void OrvaneControl::MotionWait() {
    btnClose->setEnabled(false);
    protocol::MotionWait(link_, state_, [] {
        // Twice: a click that comes in while the first round serves a tick
        // (a refresh of up to four exchanges) is served by the second, not
        // one poll later. Each round returns at once when nothing is pending.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    btnClose->setEnabled(true);
}

void OrvaneControl::btnStop_Click() {
    link_.CommandSend(state_.iAddress, protocol::StopCommand());
    StopFinish();
}

void OrvaneControl::StopFinish() {
    state_.bStop = True;
    state_.bMoving = False;
    Timer1->stop();
    Timer1_Timer();
}

void OrvaneControl::btnClose_Click() {
    btnStop_Click();
    close();
}

void OrvaneControl::btnSetPosition_Click() {
    // A new dialog for every use, shown with no owner; it is read once hidden
    // or closed, and let go whatever it answered.
    auto dialog = std::make_unique<dlgSetPosition>(
        [this](QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh) { return NumberCheck(ctlText, lLow, lHigh); },
        messageBox_);
    dialog->exec();
    if (dialog->OK) {
        const std::int32_t position =
            protocol::Int32Round(protocol::NumberParse(dialog->txtNewPosition().text().toStdString()));
        PositionSet(position);
        Timer1_Timer();
    }
}

}  // namespace orvane::panel
