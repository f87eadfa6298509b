// The status readout fed with arbitrary replies and bus faults: whatever the
// controller answers, the check writes one of the fixed status texts or
// nothing, makes no more than its three queries, sends nothing after a failed
// exchange (a reply without a byte being a failed one, and so one that fills
// the link's 255 bytes without END), and the position readout always comes
// back.
//
// Input: the first byte chooses a fault (low nibble: which driver transfer of
// the check fails, 0 for none; high nibble: which receive brings no byte), the
// rest are the replies in order, separated by NUL bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "link/GpibLink.h"
#include "protocol/Readout.h"
#include "tests/support/ScriptedDevice.h"
#include "sim/SimBus.h"

namespace {

using namespace orvane;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int failAt = data[0] & 0x0F;
    const int emptyAt = data[0] >> 4;

    sim::VirtualClock clock;
    sim::SimBus bus(clock);
    sim::ScriptedDevice device;
    bus.attach(7, device);
    std::string_view rest = input.substr(1);
    while (true) {
        const auto nul = rest.find('\0');
        device.queueReply(std::string(rest.substr(0, nul)));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }

    link::GpibLink link(bus);
    protocol::PanelState state;
    if (link.BusOpen(state.iBoard).outcome != link::BusOpenOutcome::Opened) fuzz::Fail(input, "bus did not open");
    state.iAddress = 7;
    // Transfers alternate send, receive: odd numbers are sends, even ones receives.
    if (failAt)
        bus.injectFault(failAt % 2 ? sim::Call::Send : sim::Call::Receive, (failAt + 1) / 2, sim::Fault::fail());
    if (emptyAt) bus.injectFault(sim::Call::Receive, emptyAt, sim::Fault::noBytes());
    bus.clearCalls();

    const auto text = protocol::StatusCheck(link, state);
    if (text) {
        bool known = false;
        for (auto t : protocol::kStatusTexts) known = known || *text == t;
        if (!known) fuzz::Fail(input, "unknown status text");
    }

    int sends = 0;
    bool failed = false;
    for (const auto& call : bus.calls()) {
        if (call.call != sim::Call::Send && call.call != sim::Call::Receive) continue;
        if (failed) fuzz::Fail(input, "a transfer after a failed one");
        if (call.call == sim::Call::Send) ++sends;
        // A receive that brought no byte failed as well: it carried no reply;
        // so did one that filled the link's buffer without END.
        const bool unended = call.ibcntl >= link::GpibLink::kReceiveSize && (call.ibsta & driver::End) == 0;
        failed = (call.ibsta & driver::Err) != 0 || (call.call == sim::Call::Receive && (call.ibcntl <= 0 || unended));
    }
    if (sends < 1 || sends > 3) fuzz::Fail(input, "the check made " + std::to_string(sends) + " queries");
    if (failed != (text == protocol::kStatusSendError || text == protocol::kStatusReceiveError)) {
        fuzz::Fail(input, "a failed exchange and the text disagree");
    }

    (void)protocol::PositionGet(link, state);
    return 0;
}
