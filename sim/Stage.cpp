#include "sim/Stage.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <tuple>
#include <system_error>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver/WholeNumber.h"

namespace orvane::sim {

namespace {

const char* const kAxisNames = "XYZUVW";

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next run of non-blank characters, taken off the front of s.
std::string_view NextWord(std::string_view& s) {
    std::size_t i = 0;
    while (i < s.size() && Blank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !Blank(s[j])) ++j;
    const std::string_view word = s.substr(i, j - i);
    s.remove_prefix(j);
    return word;
}

std::optional<std::int32_t> Integer(std::string_view s) {
    return driver::SignedWholeNumber(s, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
}

std::optional<bool> YesNo(std::string_view s) {
    if (s == "yes") return true;
    if (s == "no") return false;
    return std::nullopt;
}

std::optional<int> AxisIndex(std::string_view s) {
    if (s.size() != 1) return std::nullopt;
    if (s[0] >= '1' && s[0] <= '6') return s[0] - '1';
    for (int i = 0; i < 6; ++i) {
        if (s[0] == kAxisNames[i]) return i;
    }
    return std::nullopt;
}

// Quotes a piece of the input for a message, keeping it short and printable.
std::string Quoted(std::string_view s) {
    std::string out = "'";
    std::size_t n = 0;
    for (const char c : s) {
        if (++n > 40) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    return out + "'";
}

// The positions whose agreement StageProblem checks.
enum Position { kCwLimit, kCcwLimit, kSoftCw, kSoftCcw, kOrigin, kStart, kPositions };

// Per position of an axis, the number of the file line that last set it; 0 where none did.
using SetOn = std::array<std::size_t, kPositions>;

// The first pair of positions of an axis that do not agree.
struct Disagreement {
    std::size_t axis;
    Position first;
    Position second;
    const char* what;
};

std::optional<Disagreement> FirstDisagreement(const StageDescription& stage) {
    for (std::size_t i = 0; i < stage.axes.size(); ++i) {
        const AxisDescription& a = stage.axes[i];
        if (a.ccwLimit >= a.cwLimit) return Disagreement{i, kCcwLimit, kCwLimit, "ccw-limit must lie below cw-limit"};
        constexpr const char* kOriginOutside = "origin must lie between the limits";
        if (a.origin < a.ccwLimit) return Disagreement{i, kOrigin, kCcwLimit, kOriginOutside};
        if (a.origin > a.cwLimit) return Disagreement{i, kOrigin, kCwLimit, kOriginOutside};
        constexpr const char* kStartOutside = "start must lie between the limits";
        if (a.start < a.ccwLimit) return Disagreement{i, kStart, kCcwLimit, kStartOutside};
        if (a.start > a.cwLimit) return Disagreement{i, kStart, kCwLimit, kStartOutside};
        if (a.softCw && a.softCcw && *a.softCcw >= *a.softCw) {
            return Disagreement{i, kSoftCcw, kSoftCw, "soft-ccw must lie below soft-cw"};
        }
    }
    return std::nullopt;
}

std::string AxisName(std::size_t index) { return std::string("axis ") + static_cast<char>('1' + index) + ": "; }

// One key=value setting of file line `line` applied to an axis; the message when it is wrong.
std::optional<std::string> Apply(AxisDescription& axis, SetOn& setOn, std::size_t line, std::string_view setting) {
    const std::size_t eq = setting.find('=');
    if (eq == std::string_view::npos) return "expected key=value, found " + Quoted(setting);
    const std::string_view key = setting.substr(0, eq);
    const std::string_view value = setting.substr(eq + 1);

    if (key == "connected" || key == "selectable") {
        const auto flag = YesNo(value);
        if (!flag) return std::string(key) + " takes yes or no, not " + Quoted(value);
        (key == "connected" ? axis.connected : axis.selectable) = *flag;
        return std::nullopt;
    }
    if (key == "soft-cw" || key == "soft-ccw") {
        const bool cw = key == "soft-cw";
        auto& limit = cw ? axis.softCw : axis.softCcw;
        if (value == "none") {
            limit.reset();
        } else {
            const auto parsed = Integer(value);
            if (!parsed) return std::string(key) + " takes a 32-bit integer or none, not " + Quoted(value);
            limit = *parsed;
        }
        setOn[cw ? kSoftCw : kSoftCcw] = line;
        return std::nullopt;
    }
    struct IntegerKey {
        std::string_view key;
        std::int32_t AxisDescription::*field;
        Position position;
    };
    static constexpr IntegerKey kIntegerKeys[] = {
        {"cw-limit", &AxisDescription::cwLimit, kCwLimit},
        {"ccw-limit", &AxisDescription::ccwLimit, kCcwLimit},
        {"origin", &AxisDescription::origin, kOrigin},
        {"start", &AxisDescription::start, kStart},
    };
    const auto* entry = std::find_if(std::begin(kIntegerKeys), std::end(kIntegerKeys),
                                     [key](const IntegerKey& k) { return k.key == key; });
    if (entry == std::end(kIntegerKeys)) return "unknown key " + Quoted(key);
    const auto parsed = Integer(value);
    if (!parsed) return std::string(key) + " takes a 32-bit integer, not " + Quoted(value);
    axis.*entry->field = *parsed;
    setOn[entry->position] = line;
    return std::nullopt;
}

// The whole content of a regular file, at most limit + 1 bytes of it, so a
// caller sees that it is larger; otherwise nothing and why in `why`.
#ifdef _WIN32
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, std::string& why) {
    std::error_code failure;
    const auto status = std::filesystem::status(path, failure);
    if (failure) {
        why = "cannot be opened: " + failure.message();
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = std::filesystem::is_directory(status) ? "is a directory" : "is not a regular file";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot be opened";
        return std::nullopt;
    }
    std::string text(limit + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        why = "cannot be read";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}
#else
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, std::string& why) {
    auto failed = [&why](const char* what) -> std::optional<std::string> {
        const int code = errno;
        why = std::string(what) + ": " + std::generic_category().message(code);
        return std::nullopt;
    };
    // Without O_NONBLOCK opening a FIFO would wait for a writer; the type is
    // checked on what was opened, so nothing can be swapped in between.
    // A terminal opened here must not become the program's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed("cannot be opened");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed("cannot be read");
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
        return std::nullopt;
    }
    std::string text(limit + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("cannot be read");
        }
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    return text;
}
#endif

}  // namespace

StageDescription PlainStage() { return StageDescription{}; }

StageDescription DefaultStage() {
    StageDescription stage;
    auto& x = stage.axes[0];
    x.cwLimit = 5000;
    x.ccwLimit = -5000;
    x.softCw = 4000;
    x.softCcw = -4000;
    auto& y = stage.axes[1];
    y.cwLimit = 1500;
    y.ccwLimit = -1500;
    y.origin = 200;
    stage.axes[2].connected = false;
    stage.axes[3].selectable = false;
    auto& v = stage.axes[4];
    v.cwLimit = 20000;
    v.ccwLimit = -20000;
    v.softCw = 15000;
    v.softCcw = -15000;
    v.origin = -2500;
    v.start = 1000;
    auto& w = stage.axes[5];
    w.cwLimit = 3000;
    w.ccwLimit = -3000;
    w.start = -3000;
    return stage;
}

std::optional<std::string> StageProblem(const StageDescription& stage) {
    const auto disagreement = FirstDisagreement(stage);
    if (!disagreement) return std::nullopt;
    return AxisName(disagreement->axis) + disagreement->what;
}

std::optional<StageDescription> ParseStage(std::string_view text, std::string* error) {
    auto fail = [error](std::string message) -> std::optional<StageDescription> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    StageDescription stage = PlainStage();
    std::array<SetOn, std::tuple_size_v<decltype(StageDescription::axes)>> setOn{};
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));

        const std::string where = "line " + std::to_string(number) + ": ";
        const std::string_view keyword = NextWord(line);
        if (keyword.empty()) continue;
        if (keyword != "axis") return fail(where + "expected axis, found " + Quoted(keyword));
        const std::string_view name = NextWord(line);
        const auto index = AxisIndex(name);
        if (!index) return fail(where + "expected an axis 1 to 6 or X, Y, Z, U, V, W, found " + Quoted(name));
        const auto i = static_cast<std::size_t>(*index);
        for (std::string_view setting = NextWord(line); !setting.empty(); setting = NextWord(line)) {
            if (auto problem = Apply(stage.axes[i], setOn[i], number, setting)) return fail(where + *problem);
        }
    }
    if (const auto disagreement = FirstDisagreement(stage)) {
        // The later of the two settings is the one that broke the agreement. The plain
        // axis agrees with itself, so at least one of them came from the file.
        const SetOn& lines = setOn[disagreement->axis];
        const std::size_t line = std::max(lines[disagreement->first], lines[disagreement->second]);
        return fail("line " + std::to_string(line) + ": " + AxisName(disagreement->axis) + disagreement->what);
    }
    return stage;
}

std::optional<StageDescription> ReadStageFile(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<StageDescription> {
        if (error) *error = "stage file \"" + path + "\": " + why;
        return std::nullopt;
    };
    if (path.empty()) return fail("no file name given");
    std::string why;
    const auto text = ReadRegularFile(path, kStageFileLimit, why);
    if (!text) return fail(why);
    if (text->size() > kStageFileLimit) return fail("is larger than 1 MiB; a stage file is a few lines");
    auto stage = ParseStage(*text, &why);
    if (!stage) return fail(why);
    return stage;
}

}  // namespace orvane::sim
