// The adapter driver against an adapter that answers anything: whatever
// bytes come back, in whatever pieces, every call ends, a Receive stores
// no more than it was asked for and reports no larger count, and the
// listener search stores only searched addresses, no more than its limit.
//
// Input: the first byte chooses the adapter (bit 0: AR488) and the size of
// the pieces the bytes come in (bits 1 to 4, 1 to 16 bytes); the rest is
// everything the adapter sends. Once it is used up, every read times out,
// and the driver's clock moves on by the time it waited.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/adapter/AdapterDriver.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace orvane;
using std::chrono::milliseconds;

class AnyAnswer final : public driver::AdapterStream {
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

    constexpr int kHighest = driver::kHighestAddress;
    std::array<std::uint16_t, kHighest + 1> search{}, found{};
    for (int i = 0; i < kHighest; ++i) search[i] = static_cast<std::uint16_t>(i + 1);
    search[kHighest] = driver::NOADDR;
    found.fill(driver::NOADDR);
    constexpr int kLimit = 5;
    d.FindLstn(0, search.data(), found.data(), kLimit);
    const std::int32_t stored = d.ibcntl();
    if (stored < 0 || stored > kLimit) fuzz::Fail(input, "FindLstn stored " + std::to_string(stored));
    for (int i = 0; i <= kHighest; ++i) {
        const bool searched = found[i] >= 1 && found[i] <= kHighest;
        if (i < stored && !searched) fuzz::Fail(input, "FindLstn stored " + std::to_string(found[i]));
        if (i >= stored && found[i] != driver::NOADDR) fuzz::Fail(input, "FindLstn wrote past its count");
    }

    for (const std::int32_t count : {255, 4, 0, 255}) {
        const char line[] = "Axis1:SB3?\r\n";
        d.Send(0, 7, line, sizeof line - 1, driver::DABend);
        std::array<char, 272> buffer;
        buffer.fill('\x55');
        d.Receive(0, 7, buffer.data(), count, driver::STOPend);
        const std::int32_t n = d.ibcntl();
        if (n < 0 || n > count)
            fuzz::Fail(input, "Receive of " + std::to_string(count) + " counted " + std::to_string(n));
        if (std::any_of(buffer.begin() + count, buffer.end(), [](char c) { return c != '\x55'; }))
            fuzz::Fail(input, "Receive wrote past its count");
    }
    d.ibonl(0, 0);
    return 0;
}
