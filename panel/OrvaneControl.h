// The main window: the whole operator panel and the life of the program.
// It owns every control and the refresh timer, and the session that owns
// the bus and the panel state: it reads and checks what the operator typed,
// hands each action to the session, and shows what the session hands back.
//
// Controls carry their names as object names; indexed groups are named with
// the index appended: optAxis0 to optAxis5, btnMove0 and btnMove1,
// optMoveStyle0 to optMoveStyle2.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "link/Truth.h"
#include "panel/MessageBox.h"
#include "protocol/Commands.h"
#include "protocol/EntryCheck.h"
#include "protocol/MotionWait.h"
#include "protocol/PanelAction.h"
#include "protocol/PanelSession.h"
#include "protocol/PanelState.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QEventLoopLocker;
class QTimer;
class QWindow;

namespace orvane::panel {

class CaptionButton;
class CaptionOption;
class MoveButton;

class OrvaneControl : public QWidget, private protocol::PanelOutput {
    Q_OBJECT
public:
    // Where the session serves the operator's actions once the start-up is
    // through: on a thread of its own, as the programs run it, or on the
    // window's thread, at once, for tests on a virtual clock.
    enum class Serving { SessionThread, WindowThread };
    explicit OrvaneControl(driver::Driver& driver, MessageBoxFn messageBox = ShowMessageBox,
                           Serving serving = Serving::SessionThread);
    ~OrvaneControl() override;

    // What the program knows of why the bus did not come up (a route's own
    // reports), shown under the start-up's box; and how that box is shown.
    void StartReasonSet(std::function<QString()> reason, DetailBoxFn box = ShowMessageBoxDetail);
    // The route the bus is brought up on, as the start window names it; and
    // how long a start goes before that window shows that it is working.
    void StartRouteSet(QString route, int windowAfterMs = 1000);
    // The program was asked to end (a signal) before or while it started:
    // the start ended there, and the program ends with status 0.
    bool ending() const { return ending_; }

    // Runs Form_Load and shows the window when it succeeded. False: start-up
    // ended the program; the window was never shown and the caller exits
    // with a non-zero status.
    bool Start();

    // Start-up. False when the bus could not be brought up (its message has
    // been shown, and the board taken offline where that is due).
    bool Form_Load();
    // Every close request; sets cancel to refuse it. The unload rule is the
    // session's: the request goes to it, and the window goes once the
    // session has taken the board offline.
    void Form_Unload(Truth& cancel);
    void cmbAddress_Change();
    void optAxis_Click(std::int16_t index);
    void optMoveStyle_Click(std::int16_t index);
    void ControlsEnable(Truth enabled);
    // The refresh: status, then position, of the selected axis.
    void Timer1_Timer();

    // True when the box holds a number without "." between lLow and lHigh;
    // otherwise the box gets the focus with its whole text selected (where it
    // can take the focus) and the caller shows its message.
    Truth NumberCheck(QLineEdit& ctlText, std::int32_t lLow, std::int32_t lHigh);

    // A press and its release carry the same mouse button, which pairs them
    // and nothing more: every mouse button acts alike.
    void btnMove_MouseDown(std::int16_t index, Qt::MouseButton button);
    // lost: the mouse was taken from the button, the operator did not let go;
    // such a release ends a jog and never starts a step or an origin return.
    void btnMove_MouseUp(std::int16_t index, Qt::MouseButton button, bool lost);
    void btnStop_Click();
    void btnClose_Click();
    // The set-position dialog, once the session has let it open.
    void btnSetPosition_Click();

    // The program is asked to end (a signal, the end of the session): Stop
    // goes to every controller that may be moving, then the window closes,
    // with the board offline, once a wait under way has come back out.
    void EndRequest();

    // The session's state; read it where the session is served, or while it is idle.
    const protocol::PanelState& state() const { return session_->state(); }
    // Nothing is queued for the bus or under way.
    bool idle() const { return session_->idle(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct OrvaneControlTestAccess;

    // What the session shows (protocol::PanelOutput). Each reaches the
    // window on its own thread, in the order the session gave them.
    void StatusShow(std::string_view text) override;
    void PositionShow(std::string_view text) override;
    void TimerStart(int intervalMs) override;
    void TimerStop() override;
    void MotionControlsEnable(Truth enabled) override;
    void CloseEnable(bool enabled) override;
    void StopFailureTell(const std::vector<std::int16_t>& addresses) override;
    void PositionDialogShow() override;
    void Unload() override;
    // Runs f on the window's thread: at once when called there, else queued.
    void Deliver(std::function<void()> f);
    // Runs f once the window's loop comes round: a box, the dialog and the
    // unload never open inside the session's serving.
    void Later(std::function<void()> f);

    // Writes a readout box from its first character, with its whole text as the tool tip.
    static void ReadoutShow(QLineEdit& box, const QString& text);
    // Checks the entries of a move in their order; at the first refusal
    // shows that box's message (worded for the press or for the release).
    bool EntriesCheck(bool onPress);
    // A message box over the window; the session first drops the moves queued before it.
    void MessageShow(const QString& text);
    protocol::TypedSpeeds SpeedsTyped() const;
    QLineEdit* EntryField(protocol::EntryBox box) const;

    // The window's look and layout (OrvaneControlLayout.cpp).
    // Caption, border, font and client area of the window itself.
    void WindowDesign();
    // Every control in its place, in the order the window holds them, with its groups and the tab order.
    void CreateControls();
    // Gives a box or list the background of a system colour role, and
    // again whenever the system palette changes.
    static void BackgroundSet(QWidget* control, QPalette::ColorRole role);
    static void BackgroundApply(QWidget* control);

    void ConnectHandlers();

    // Never shown: it owns the window for the window system (panel/WindowStyle.h).
    std::unique_ptr<QWindow> owner_;
    // Held from the show to the accepted close: closing the window ends the
    // program, which Qt's quit-on-close no longer does for an owned window.
    std::unique_ptr<QEventLoopLocker> programRuns_;

    MessageBoxFn messageBox_;
    std::function<QString()> startReason_;
    QString startRoute_ = QStringLiteral("the GPIB board \"GPIB0\"");
    int startWindowAfterMs_ = 1000;
    // Brings the bus up on a thread of its own, the window's events served
    // meanwhile: a start that takes long shows a small window that names the
    // route and the address being searched, and a termination request is taken.
    link::BusOpenResult BusOpenShown();
    DetailBoxFn detailBox_;
    // The start-up's box: its text as the operator knows it, and the reason under it where one is known.
    void StartFailureShow(const QString& text);
    Serving serving_;
    std::unique_ptr<protocol::PanelSession> session_;
    // The presses made with continuous movement selected, by button index
    // and mouse button: their releases stop, whatever the method is by then.
    std::vector<std::pair<std::int16_t, int>> jogPresses_;
    // The move button whose release started the wait: it takes the focus back after.
    int waitButton_ = 0;
    // The start-up is through: the bus is up with a controller on it.
    bool loaded_ = false;
    // The program is asked to end: Stop has been asked for, the window closes.
    bool ending_ = false;
    // The session has taken the board offline: the close goes through.
    bool unloaded_ = false;
    // A close request is being handed to the session.
    bool closing_ = false;

    // The controls, in the order the window holds them.
    QComboBox* cmbAddress = nullptr;
    std::array<CaptionButton*, 6> optAxis{};
    QTimer* Timer1 = nullptr;
    QLineEdit* txtStatus = nullptr;
    QLineEdit* txtPosition = nullptr;
    CaptionButton* btnClose = nullptr;
    CaptionButton* btnSetPosition = nullptr;
    std::array<MoveButton*, 2> btnMove{};
    CaptionButton* btnStop = nullptr;
    QGroupBox* Frame3 = nullptr;
    QComboBox* cmbOrg = nullptr;
    QLineEdit* txtStep = nullptr;
    std::array<CaptionOption*, 3> optMoveStyle{};
    QLabel* Label10 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* txtSpeed = nullptr;
    QLineEdit* txtRate = nullptr;
    QLineEdit* txtLSpeed = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label11 = nullptr;

    QButtonGroup* axisGroup_ = nullptr;
    QButtonGroup* moveStyleGroup_ = nullptr;
};

}  // namespace orvane::panel
