#include "sim/VelmoraController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::sim {

namespace {

constexpr double kMinSpeed = 1;
constexpr double kMaxSpeed = 10'000'000;
constexpr double kMaxRampMs = 1'000'000;
constexpr std::int64_t kMaxPulses = 99'999'999;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A number field's value: blanks around it, then a sign, digits with at most
// one point (which may come first) and an E exponent; nothing else.
std::optional<double> FieldNumber(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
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

// A whole number field within [low, high]; the bounds keep the conversion exact.
std::optional<std::int64_t> WholeField(std::string_view s, double low, double high) {
    const auto v = FieldNumber(s);
    if (!v || *v != std::floor(*v) || *v < low || *v > high) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

// The value after "keyword " when the field is exactly that keyword with one.
std::optional<std::string_view> Value(std::string_view field, std::string_view keyword) {
    if (field.size() <= keyword.size() || field.substr(0, keyword.size()) != keyword || field[keyword.size()] != ' ') {
        return std::nullopt;
    }
    return field.substr(keyword.size() + 1);
}

std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        s.remove_prefix(1);  // the ':'
        const std::size_t next = s.find(':');
        out.push_back(s.substr(0, next));
        s.remove_prefix(next == std::string_view::npos ? s.size() : next);
    }
    return out;
}

std::string Answer(std::int64_t value) { return std::to_string(value) + "\r\n"; }

// The counter is a 32-bit register: it wraps. Both conversions are modular.
std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

std::int64_t Micros(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<std::int64_t>(std::ceil(std::min(seconds, 1e12) * 1e6));
}

AxisDescription MadeSafe(AxisDescription a) {
    if (a.ccwLimit > a.cwLimit) std::swap(a.ccwLimit, a.cwLimit);
    if (a.ccwLimit == a.cwLimit) {
        if (a.cwLimit < std::numeric_limits<std::int32_t>::max()) ++a.cwLimit;
        else --a.ccwLimit;
    }
    a.origin = std::clamp(a.origin, a.ccwLimit, a.cwLimit);
    a.start = std::clamp(a.start, a.ccwLimit, a.cwLimit);
    if (a.softCw && a.softCcw && *a.softCcw >= *a.softCw) {
        a.softCw.reset();
        a.softCcw.reset();
    }
    return a;
}

}  // namespace

VelmoraController::VelmoraController(const Clock& clock) : VelmoraController(clock, PlainStage()) {}

VelmoraController::VelmoraController(const Clock& clock, const StageDescription& stage) : clock_(clock) {
    for (int i = 0; i < kAxes; ++i) {
        Model& m = models_[static_cast<std::size_t>(i)];
        m.stage = MadeSafe(stage.axes[static_cast<std::size_t>(i)]);
        m.physical = m.stage.start;
        Axis& a = axes_[static_cast<std::size_t>(i)];
        a.axisStatus = m.stage.selectable ? kSelectable : 0;
        showPosition(i);
        updateRegisters(i);
    }
}

// --- The profile -----------------------------------------------------------

double VelmoraController::rampDistance(const Speeds& s) {
    if (s.accel <= 0) return 0;
    return (s.driving * s.driving - s.initial * s.initial) / (2 * s.accel);
}

void VelmoraController::shape(Leg& leg, double speed, double endSpeed, double topSpeed, double accel, double distance) {
    leg.segmentCount = 0;
    auto add = [&leg](double seconds, double from, double a) {
        if (seconds > 0) leg.segments[static_cast<std::size_t>(leg.segmentCount++)] = {seconds, from, a};
    };
    if (!(distance > 0)) return;
    if (accel <= 0) {
        add(distance / topSpeed, topSpeed, 0);
        return;
    }
    // The peak where a ramp up from `speed` meets a ramp down to `endSpeed`.
    const double peak2 = (speed * speed + endSpeed * endSpeed) / 2 + accel * distance;
    double peak = topSpeed;
    double cruise = 0;
    if (peak2 >= topSpeed * topSpeed) {
        cruise = distance - (2 * topSpeed * topSpeed - speed * speed - endSpeed * endSpeed) / (2 * accel);
    } else {
        peak = std::sqrt(peak2);
    }
    if (peak < speed) {
        // Too little room to ramp down at the rate: ramp down harder, over the distance.
        add(2 * distance / (speed + endSpeed), speed, (endSpeed * endSpeed - speed * speed) / (2 * distance));
        return;
    }
    add((peak - speed) / accel, speed, accel);
    if (cruise > 0) add(cruise / peak, peak, 0);
    add((peak - endSpeed) / accel, peak, -accel);
}

double VelmoraController::distanceAt(const Leg& leg, double t) {
    double done = leg.base;
    for (int i = 0; i < leg.segmentCount; ++i) {
        const Segment& s = leg.segments[static_cast<std::size_t>(i)];
        const double span = std::min(t, s.seconds);
        done += s.speed * span + s.accel * span * span / 2;
        if (t <= s.seconds) break;
        t -= s.seconds;
    }
    return done;
}

double VelmoraController::speedAt(const Leg& leg, double t) {
    double speed = leg.speeds.initial;
    for (int i = 0; i < leg.segmentCount; ++i) {
        const Segment& s = leg.segments[static_cast<std::size_t>(i)];
        speed = s.speed + s.accel * std::min(t, s.seconds);
        if (t <= s.seconds) break;
        t -= s.seconds;
    }
    return std::max(speed, 0.0);
}

double VelmoraController::secondsTo(const Leg& leg, double distance) {
    double rest = distance - leg.base;
    double elapsed = 0;
    for (int i = 0; i < leg.segmentCount && rest > 0; ++i) {
        const Segment& s = leg.segments[static_cast<std::size_t>(i)];
        const double span = s.speed * s.seconds + s.accel * s.seconds * s.seconds / 2;
        if (rest <= span) {
            // The root of speed*t + accel*t^2/2 = rest in the form that stays exact for small accel.
            const double root = std::sqrt(std::max(0.0, s.speed * s.speed + 2 * s.accel * rest));
            const double sum = s.speed + root;
            return elapsed + (sum > 0 ? std::min(s.seconds, 2 * rest / sum) : s.seconds);
        }
        rest -= span;
        elapsed += s.seconds;
    }
    return elapsed;
}

VelmoraController::Leg VelmoraController::plan(const Model& m, std::int64_t from, int direction, std::int64_t distance,
                                               const Speeds& speeds, std::int64_t startUs) const {
    Leg leg;
    leg.from = from;
    leg.direction = direction;
    leg.speeds = speeds;
    leg.startUs = startUs;
    shape(leg, speeds.initial, speeds.initial, speeds.driving, speeds.accel, static_cast<double>(distance));
    const std::int64_t room = direction > 0 ? m.stage.cwLimit - from : from - m.stage.ccwLimit;
    leg.length = std::clamp<std::int64_t>(distance, 0, std::max<std::int64_t>(room, 0));
    leg.endUs = startUs + Micros(secondsTo(leg, static_cast<double>(leg.length)));
    return leg;
}

// --- Time --------------------------------------------------------------------

void VelmoraController::advance(std::int64_t nowUs) {
    for (int i = 0; i < kAxes; ++i) advanceAxis(i, nowUs);
}

void VelmoraController::showPosition(int index) {
    Model& m = models_[static_cast<std::size_t>(index)];
    m.shown = Wrap32(counter(m));
    axes_[static_cast<std::size_t>(index)].position = m.shown;
}

void VelmoraController::advanceAxis(int index, std::int64_t nowUs) {
    Model& m = models_[static_cast<std::size_t>(index)];
    Axis& a = axes_[static_cast<std::size_t>(index)];
    if (a.position != m.shown) {
        // Written by hand: the counter takes it, the mechanics stay where they are.
        m.offset = std::int64_t{a.position} - m.physical;
        m.shown = a.position;
    }
    if (!m.motion) return;

    auto& legs = m.motion->legs;
    while (!legs.empty()) {
        const Leg& leg = legs.front();
        if (nowUs >= leg.endUs) {
            m.physical = leg.from + leg.direction * leg.length;
            legs.erase(legs.begin());
            continue;
        }
        const double t = static_cast<double>(std::max<std::int64_t>(nowUs - leg.startUs, 0)) / 1e6;
        // The small allowance keeps a pulse that the arithmetic lands a hair short of.
        const double covered = std::floor(distanceAt(leg, t) + 1e-6);
        const auto whole = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(covered, 0.0)), 0, leg.length);
        m.physical = leg.from + leg.direction * whole;
        break;
    }
    if (legs.empty()) {
        if (m.motion->originReturn && !m.motion->stopping) {
            m.offset = -std::int64_t{m.stage.origin};
            m.originLatched = true;
        }
        m.motion.reset();
    }
    a.moving = m.motion.has_value();
    showPosition(index);
    updateRegisters(index);
}

void VelmoraController::updateRegisters(int index) {
    const Model& m = models_[static_cast<std::size_t>(index)];
    Axis& a = axes_[static_cast<std::size_t>(index)];
    if (!m.stage.connected) {
        a.operationStatus = kLimitStop;
        a.limitStatus = kCwLimit | kCcwLimit;
        return;
    }
    const std::int64_t c = counter(m);
    std::int32_t limits = 0;
    if (m.physical >= m.stage.cwLimit) limits |= kCwLimit;
    if (m.physical <= m.stage.ccwLimit) limits |= kCcwLimit;
    if (m.stage.softCw && c >= *m.stage.softCw) limits |= kCwSoftLimit;
    if (m.stage.softCcw && c <= *m.stage.softCcw) limits |= kCcwSoftLimit;
    std::int32_t operation = 0;
    if (m.motion) operation |= kInOperation;
    if (m.originLatched) operation |= kOriginDetected;
    if (limits & (kCwLimit | kCcwLimit)) operation |= kLimitStop;
    if (limits & (kCwSoftLimit | kCcwSoftLimit)) operation |= kLimitHold;
    a.operationStatus = operation;
    a.limitStatus = limits;
}

// --- Motion --------------------------------------------------------------------

void VelmoraController::startMove(int index, int direction, std::int64_t pulses, const Speeds& speeds,
                                  std::int64_t nowUs) {
    Model& m = models_[static_cast<std::size_t>(index)];
    Axis& a = axes_[static_cast<std::size_t>(index)];
    if (m.motion || !(a.axisStatus & kSelectable) || !m.stage.connected) return;
    const std::int64_t c = counter(m);
    const auto soft = direction > 0 ? m.stage.softCw : m.stage.softCcw;
    const bool onLimit = direction > 0 ? m.physical >= m.stage.cwLimit : m.physical <= m.stage.ccwLimit;
    const bool onSoft = soft && (direction > 0 ? c >= *soft : c <= *soft);
    if (pulses > 0 && (onLimit || onSoft)) {
        updateRegisters(index);
        return;
    }
    m.originLatched = false;
    std::int64_t distance = pulses;
    if (soft) distance = std::min(distance, direction > 0 ? *soft - c : c - *soft);
    if (distance > 0) {
        m.motion = Motion{};
        m.motion->legs.push_back(plan(m, m.physical, direction, distance, speeds, nowUs));
    }
    a.moving = m.motion.has_value();
    updateRegisters(index);
}

void VelmoraController::startOriginReturn(int index, const Speeds& speeds, std::int64_t nowUs) {
    Model& m = models_[static_cast<std::size_t>(index)];
    Axis& a = axes_[static_cast<std::size_t>(index)];
    if (m.motion || !(a.axisStatus & kSelectable) || !m.stage.connected) return;
    m.originLatched = false;

    const int mode = a.originMode >= 1 && a.originMode <= 12 ? a.originMode : 1;
    const int first = mode % 2 == 1 ? -1 : 1;
    const int group = (mode + 1) / 2;  // 1 to 6
    const bool limitFirst = group >= 4;
    const int approach = (group - 1) % 3;  // 0: at F; 1: at L; 2: past at F, back at L
    const Speeds slow{speeds.initial, speeds.initial, 0};
    const Speeds& search = approach == 1 ? slow : speeds;
    const std::int64_t origin = m.stage.origin;

    Motion motion;
    motion.originReturn = true;
    std::int64_t at = m.physical;
    std::int64_t t = nowUs;
    auto run = [&](int direction, std::int64_t distance, const Speeds& s) {
        if (distance <= 0) return;
        motion.legs.push_back(plan(m, at, direction, distance, s, t));
        at += direction * motion.legs.back().length;
        t = motion.legs.back().endUs;
    };
    auto toLimit = [&](int direction, const Speeds& s) {
        const std::int64_t room = direction > 0 ? m.stage.cwLimit - at : at - m.stage.ccwLimit;
        // Planned past the sensor so that the axis meets it still at speed and stops there at once.
        if (room > 0) run(direction, room + static_cast<std::int64_t>(std::ceil(rampDistance(s))) + 1, s);
    };
    auto toward = [&](std::int64_t target, const Speeds& s) {
        run(target >= at ? 1 : -1, target >= at ? target - at : at - target, s);
    };

    int direction = first;
    if (limitFirst || first * (origin - at) < 0) {
        toLimit(first, limitFirst ? speeds : search);
        direction = -first;
    }
    if (approach == 2 && origin != at) {
        const auto overrun = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(rampDistance(speeds))));
        toward(origin + direction * overrun, speeds);
        toward(origin, slow);
    } else {
        toward(origin, search);
    }

    if (motion.legs.empty()) {
        m.offset = -origin;
        m.originLatched = true;
        showPosition(index);
    } else {
        m.motion = std::move(motion);
    }
    a.moving = m.motion.has_value();
    updateRegisters(index);
}

void VelmoraController::stopAll(std::int64_t nowUs) {
    for (int i = 0; i < kAxes; ++i) {
        Model& m = models_[static_cast<std::size_t>(i)];
        Axis& a = axes_[static_cast<std::size_t>(i)];
        if (!m.motion) {
            a.moving = false;
            a.operationStatus &= ~kInOperation;
            continue;
        }
        auto& legs = m.motion->legs;
        m.motion->stopping = true;
        legs.resize(1);
        const Leg& leg = legs.front();
        const double t = static_cast<double>(std::max<std::int64_t>(nowUs - leg.startUs, 0)) / 1e6;
        int segment = 0;
        for (double left = t; segment < leg.segmentCount; ++segment) {
            const double seconds = leg.segments[static_cast<std::size_t>(segment)].seconds;
            if (left < seconds) break;
            left -= seconds;
        }
        if (segment < leg.segmentCount && leg.segments[static_cast<std::size_t>(segment)].accel < 0) continue;

        // Ramp down from the present speed at the move's rate, to the end of the pulse under way.
        const double at = distanceAt(leg, t);
        const double speed = std::max(speedAt(leg, t), kMinSpeed);
        const double end = std::min(speed, leg.speeds.initial);
        const double ramp = leg.speeds.accel > 0 ? (speed * speed - end * end) / (2 * leg.speeds.accel) : 0;
        // A leg cut short at a hardware limit stays cut there: the ramp meets the sensor and stops at once.
        const auto wanted = static_cast<std::int64_t>(std::ceil(at + ramp));
        Leg stop = leg;
        stop.base = at;
        stop.startUs = nowUs;
        shape(stop, speed, end, speed, leg.speeds.accel, static_cast<double>(wanted) - at);
        stop.length = std::min(wanted, leg.length);
        stop.endUs = nowUs + Micros(secondsTo(stop, static_cast<double>(stop.length)));
        legs.front() = stop;
    }
}

std::int32_t VelmoraController::motionAll() const {
    std::int32_t bits = 0;
    for (int i = 0; i < kAxes; ++i) {
        if (axes_[static_cast<std::size_t>(i)].moving) bits |= 1 << i;
    }
    return bits;
}

// --- Lines ---------------------------------------------------------------------

void VelmoraController::message(std::string_view bytes) {
    input_.append(bytes);
    std::size_t lf;
    while ((lf = input_.find('\n')) != std::string::npos) {
        std::string text = input_.substr(0, lf);
        input_.erase(0, lf + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (recording_) lines_.push_back(text);
        const std::int64_t now = clock_.nowUs();
        advance(now);
        line(text, now);
    }
}

void VelmoraController::line(std::string_view text, std::int64_t now) {
    if (text == "Stop") return stopAll(now);
    if (text == "MotionAll?") return reply(Answer(motionAll()));
    if (text.size() < 6 || text.substr(0, 4) != "Axis" || text[4] < '1' || text[4] > '6' || text[5] != ':') return;
    axisLine(text[4] - '1', text.substr(5), now);
}

void VelmoraController::axisLine(int index, std::string_view text, std::int64_t nowUs) {
    Model& m = models_[static_cast<std::size_t>(index)];
    Axis& a = axes_[static_cast<std::size_t>(index)];
    const std::vector<std::string_view> f = Fields(text);

    if (f.size() == 1) {
        if (f[0] == "SB3?") return reply(Answer(a.axisStatus));
        if (f[0] == "SB1?") return reply(Answer(a.operationStatus));
        if (f[0] == "SB2?") return reply(Answer(a.limitStatus));
        if (f[0] == "Position?") return reply(Answer(a.position));
        if (const auto v = Value(f[0], "Memsw0")) {
            if (const auto mode = WholeField(*v, 1, 12)) a.originMode = static_cast<std::int32_t>(*mode);
            return;
        }
        if (const auto v = Value(f[0], "Position")) {
            const auto value =
                WholeField(*v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
            if (value && !m.motion) {
                m.offset = *value - m.physical;
                showPosition(index);
            }
            return;
        }
        return;
    }

    // A move: the speed block, then the pulse count and direction, or the origin return.
    if (f.size() != 6 && f.size() != 7) return;
    if (f[0] != "Unit 0" || f[1] != "Selsp 0") return;
    const auto l = Value(f[2], "LSpeed0");
    const auto r = Value(f[3], "Rate0");
    const auto fs = Value(f[4], "FSpeed0");
    if (!l || !r || !fs) return;
    const auto initial = FieldNumber(*l);
    const auto rate = FieldNumber(*r);
    const auto driving = FieldNumber(*fs);
    if (!initial || !rate || !driving) return;
    if (*initial < kMinSpeed || *initial > kMaxSpeed || *driving < kMinSpeed || *driving > kMaxSpeed) return;
    if (*rate < 0 || *rate > kMaxRampMs) return;
    Speeds speeds;
    speeds.driving = *driving;
    speeds.initial = std::min(*initial, *driving);
    if (*rate > 0 && speeds.driving > speeds.initial) speeds.accel = (speeds.driving - speeds.initial) / (*rate / 1000);
    if (!std::isfinite(speeds.accel)) speeds.accel = 0;  // a ramp too short to express is no ramp

    if (f.size() == 6) {
        if (f[5] == "GO ORG") startOriginReturn(index, speeds, nowUs);
        return;
    }
    const auto p = Value(f[5], "Pulse");
    if (!p) return;
    const auto pulses = WholeField(*p, 0, static_cast<double>(kMaxPulses));
    if (!pulses) return;
    int direction = 0;
    if (f[6] == "GO CW" || f[6] == "Go CW") direction = 1;
    else if (f[6] == "GO CCW" || f[6] == "Go CCW") direction = -1;
    else return;
    startMove(index, direction, *pulses, speeds, nowUs);
}

}  // namespace orvane::sim
