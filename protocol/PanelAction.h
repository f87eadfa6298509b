// What the operator did, as the window hands it to the session: every press,
// release and click that may reach the bus, every choice the exchanges
// depend on, and the ticks of the refresh timer. An action owns everything
// it needs: the texts typed and the method chosen are taken when the operator
// acts, never read again later, when the window may show something else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "protocol/Commands.h"

namespace orvane::protocol {

// The three speed entries of a move as typed, kept for as long as the action waits.
struct TypedSpeeds {
    std::string initial, rate, driving;
    SpeedTexts texts() const { return {initial, rate, driving}; }
};

namespace action {

// A press of a move button. jog: continuous movement was selected and its
// entries passed their check, so the press starts a jog with these speeds.
struct Press {
    std::int16_t index;
    int mouseButton;
    std::optional<TypedSpeeds> jog;
    // A Stop came after this press while it waited, and went ahead of it:
    // the press no longer clears bStop, which the Stop has set since.
    bool stoppedAfter = false;
};

// The release of a move button that was pressed with continuous movement
// selected: it stops the jog of that press, or performs Stop when it held none.
struct JogRelease {
    std::int16_t index;
    int mouseButton;
};

// A step move or an origin return that the operator's release starts; its
// entries passed their check. A release the operator did not make (the mouse
// was taken from the button) starts none and is never posted.
struct StepStart {
    std::int16_t index;
    TypedSpeeds speeds;
    std::string amount;
};
struct OriginStart {
    std::int16_t index;
    TypedSpeeds speeds;
    std::int32_t originMode;
};

struct Stop {};          // the Stop button, and a release in continuous movement with no jog pressed
struct Close {};         // the Close button: Stop, then the unload
struct CloseRequest {};  // the close box or the window system: the unload rule alone
struct End {};           // the program is asked to end: Stop, the teardown, nothing else
struct AxisChange {      // an axis button: iAxis, then a refresh
    std::int16_t index;
};
struct AddressChange {  // the address list: the address of every later exchange
    std::int16_t address;
};
struct Tick {};             // Timer1 fell due
struct Refresh {};          // one refresh, asked for by the start-up
struct PositionSetting {};  // the Position setting button: the dialog, if nothing moves
struct PositionEntered {    // the dialog was closed; the value when it was accepted
    std::optional<std::int32_t> position;
};
struct BoxShown {};  // the window shows a message box, which the operator must answer first

}  // namespace action

using Action =
    std::variant<action::Press, action::JogRelease, action::StepStart, action::OriginStart, action::Stop, action::Close,
                 action::CloseRequest, action::End, action::AxisChange, action::AddressChange, action::Tick,
                 action::Refresh, action::PositionSetting, action::PositionEntered, action::BoxShown>;

}  // namespace orvane::protocol
