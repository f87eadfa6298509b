// The adapter driver against an adapter that answers anything: whatever
// bytes come back, in whatever pieces, every call ends, a Receive stores
// no more than it was asked for and reports no larger count, a Send counts
// all it was given where it did not fail, a whole Send ends within 1 s and a
// whole Receive within 4 s on the driver's clock, and the listener search
// stores only searched addresses, no more than its limit.
//
// Input: the first byte chooses the adapter (bit 0: AR488) and the size of
// the pieces the bytes come in (bits 1 to 4, 1 to 16 bytes); the rest is
// everything the adapter sends. Once it is used up, every read times out,
// and the driver's clock moves on by the time it waited.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/adapter/AdapterDriver.h"
#include "fuzz/DriverCheck.h"

namespace {

using namespace orvane;
using std::chrono::milliseconds;

class AnyAnswer final : public driver::ByteStream {
public:
    AnyAnswer(std::string_view bytes, std::size_t piece, milliseconds& now) : bytes_(bytes), piece_(piece), now_(now) {}

    driver::StreamResult write(std::string_view, milliseconds) override { return {}; }
    driver::StreamResult read(std::string& in, milliseconds timeout) override {
        if (bytes_.empty()) {
            now_ += timeout;
            return {driver::StreamStatus::TimedOut, {}};
        }
        const std::size_t n = std::min(piece_, bytes_.size());
        in.append(bytes_.substr(0, n));
        bytes_.remove_prefix(n);
        now_ += milliseconds{1};
        return {};
    }

private:
    std::string_view bytes_;
    std::size_t piece_;
    milliseconds& now_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view answers = input.substr(1);
    milliseconds now{0};

    driver::AdapterTarget target;
    target.kind = (data[0] & 1) ? driver::AdapterKind::Ar488 : driver::AdapterKind::Prologix;
    target.transport = driver::AdapterTarget::Transport::Tcp;
    target.host = "adapter";
    const std::size_t piece = 1 + ((data[0] >> 1) & 0x0F);
    driver::AdapterDriver d(
        target, {}, {},
        [&] {
            return driver::StreamOpening{std::make_unique<AnyAnswer>(answers, piece, now), {}};
        },
        [&] { return now; });

    if (d.ibfind(driver::kBoardName) < 0) return 0;
    d.ibonl(0, 1);
    d.ibsic(0);
    d.ibsre(0, 0);

    fuzz::CheckListenerSearch(d, input);

    // A piece that comes as the time runs out adds its 1 ms.
    for (const std::int32_t count : {255, 4, 0, 255}) {
        milliseconds start = now;
        fuzz::CheckSend(d, input, "Axis1:SB3?\r\n");
        fuzz::CheckWithin(input, "Send", now - start, milliseconds{1000 + 1});
        start = now;
        fuzz::CheckReceive(d, input, count, driver::STOPend);
        fuzz::CheckWithin(input, "Receive", now - start, milliseconds{3000 + 1000 + 1});
    }
    d.ibonl(0, 0);
    return 0;
}
