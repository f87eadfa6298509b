// The simulated Velmora stage controller: six axes driven by the lines of
// its command set, read by a parser of its own.
//
// Each line ends in CR LF (a bare LF is taken too). A query is answered with
// its number in plain decimal followed by CR LF; a line that is not of the
// command set is ignored and gets no reply, as the real controller gives
// none, so a query the panel gets wrong shows as a receive time-out.
//
// The registers tests set by hand live in Axis; a move ends at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Clock.h"
#include "sim/Device.h"

namespace orvane::sim {

class VelmoraController final : public Device {
public:
    static constexpr int kAxes = 6;

    // Operation status bits (SB1?).
    static constexpr std::int32_t kInOperation = 0x40;
    static constexpr std::int32_t kOriginDetected = 0x10;
    static constexpr std::int32_t kLimitStop = 0x02;
    static constexpr std::int32_t kLimitHold = 0x04;
    // Limit status bits (SB2?).
    static constexpr std::int32_t kCwLimit = 0x01;
    static constexpr std::int32_t kCcwLimit = 0x02;
    static constexpr std::int32_t kCwSoftLimit = 0x04;
    static constexpr std::int32_t kCcwSoftLimit = 0x08;
    // Axis status bits (SB3?).
    static constexpr std::int32_t kSelectable = 0x01;

    struct Axis {
        std::int32_t position = 0;
        std::int32_t axisStatus = kSelectable;
        std::int32_t operationStatus = 0;
        std::int32_t limitStatus = 0;
        std::int32_t originMode = 1;
        bool moving = false;
    };

    explicit VelmoraController(const Clock& clock) : clock_(clock) {}

    // Axis 1 to 6.
    Axis& axis(int number) { return axes_.at(static_cast<std::size_t>(number - 1)); }
    const Axis& axis(int number) const { return axes_.at(static_cast<std::size_t>(number - 1)); }

    // Every line received, without its line end, accepted or not.
    const std::vector<std::string>& lines() const { return lines_; }

    void message(std::string_view bytes) override;

private:
    void line(std::string_view text);
    void axisLine(Axis& axis, std::string_view fields);
    std::int32_t motionAll() const;

    const Clock& clock_;
    std::array<Axis, kAxes> axes_{};
    std::string input_;
    std::vector<std::string> lines_;
};

}  // namespace orvane::sim
