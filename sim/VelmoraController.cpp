#include "sim/VelmoraController.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace orvane::sim {

namespace {

// A number field's value: blanks around it are allowed, then a sign, digits
// with one point and an E exponent; nothing may follow.
std::optional<double> FieldNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && !point) point = true;
        else break;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t first = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j == first) return std::nullopt;
        i = j;
    }
    if (i != s.size()) return std::nullopt;
    // The field is a plain ASCII number by now; strtod reads it the same in
    // any locale that keeps "." as the point, and the device has no other.
    const std::string copy(s);
    const double v = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

bool Take(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
}

std::string Answer(std::int64_t value) { return std::to_string(value) + "\r\n"; }

}  // namespace

void VelmoraController::message(std::string_view bytes) {
    input_.append(bytes);
    std::size_t lf;
    while ((lf = input_.find('\n')) != std::string::npos) {
        std::string text = input_.substr(0, lf);
        input_.erase(0, lf + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines_.push_back(text);
        line(text);
    }
}

std::int32_t VelmoraController::motionAll() const {
    std::int32_t bits = 0;
    for (int i = 0; i < kAxes; ++i) {
        if (axes_[static_cast<std::size_t>(i)].moving) bits |= 1 << i;
    }
    return bits;
}

void VelmoraController::line(std::string_view text) {
    if (text == "Stop") {
        for (auto& a : axes_) {
            a.moving = false;
            a.operationStatus &= ~kInOperation;
        }
        return;
    }
    if (text == "MotionAll?") {
        reply(Answer(motionAll()));
        return;
    }
    std::string_view rest = text;
    if (!Take(rest, "Axis") || rest.empty() || rest[0] < '1' || rest[0] > '6') return;
    const int number = rest[0] - '0';
    rest.remove_prefix(1);
    if (rest.empty() || rest[0] != ':') return;
    axisLine(axis(number), rest);
}

void VelmoraController::axisLine(Axis& a, std::string_view fields) {
    // Queries stand alone after the axis prefix.
    if (fields == ":SB3?") return reply(Answer(a.axisStatus));
    if (fields == ":SB1?") return reply(Answer(a.operationStatus));
    if (fields == ":SB2?") return reply(Answer(a.limitStatus));
    if (fields == ":Position?") return reply(Answer(a.position));

    std::string_view s = fields;
    if (Take(s, ":Memsw0 ")) {
        const auto mode = FieldNumber(s);
        if (mode && *mode == std::floor(*mode) && *mode >= 1 && *mode <= 12) a.originMode = static_cast<std::int32_t>(*mode);
        return;
    }
    if (Take(s, ":Position ")) {
        const auto value = FieldNumber(s);
        if (value && std::fabs(*value) <= 2147483647.0) a.position = static_cast<std::int32_t>(std::lround(*value));
        return;
    }

    // A move: the speed block, then the pulse count and direction, or the origin return.
    if (!Take(s, ":Unit 0:Selsp 0:LSpeed0 ")) return;
    const auto rateAt = s.find(":Rate0 ");
    const auto speedAt = s.find(":FSpeed0 ");
    if (rateAt == std::string_view::npos || speedAt == std::string_view::npos || speedAt < rateAt) return;
    const auto initial = FieldNumber(s.substr(0, rateAt));
    const auto rate = FieldNumber(s.substr(rateAt + 7, speedAt - rateAt - 7));
    s.remove_prefix(speedAt + 9);
    const auto tail = s.find(':');
    if (tail == std::string_view::npos) return;
    const auto driving = FieldNumber(s.substr(0, tail));
    s.remove_prefix(tail);
    if (!initial || !rate || !driving) return;

    if (s == ":GO ORG") {
        a.position = 0;
        a.operationStatus = kOriginDetected;
        return;
    }
    if (!Take(s, ":Pulse ")) return;
    const auto go = s.find(':');
    if (go == std::string_view::npos) return;
    const auto pulses = FieldNumber(s.substr(0, go));
    s.remove_prefix(go);
    if (!pulses || *pulses < 0) return;
    int sign = 0;
    bool continuous = false;
    if (s == ":GO CW") { sign = 1; continuous = true; }
    else if (s == ":GO CCW") { sign = -1; continuous = true; }
    else if (s == ":Go CW") sign = 1;
    else if (s == ":Go CCW") sign = -1;
    else return;
    if (continuous) {
        a.moving = true;
        a.operationStatus = kInOperation;
        return;
    }
    const double target = static_cast<double>(a.position) + sign * std::round(*pulses);
    a.position = static_cast<std::int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, target)));
    a.operationStatus = 0;
}

}  // namespace orvane::sim
