// How much the panel spends on top of the pauses the bus makes it take, and
// how fast an operator's Stop reaches the bus. It runs the real window
// (offscreen) on the simulated bus with the real clock, prints one line per
// figure, "name value", and exits 0.
//
// Every send and every receive waits 10 ms before its transfer, so the
// figures are given against that: a ratio of 1.00 means the panel costs
// nothing beyond the pauses.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "panel/OrvaneControl.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using orvane::panel::OrvaneControl;

constexpr double kPauseMs = 10.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void Print(const std::string& name, double value) { std::printf("%s %.3f\n", name.c_str(), value); }

void PrintSpread(const std::string& name, const std::vector<double>& values) {
    Print(name + "_p50", Percentile(values, 50));
    Print(name + "_p99", Percentile(values, 99));
}

// Passes every call on and notes the transfers: how many, and each line
// just before it is handed to the driver.
class Watch final : public orvane::driver::Driver {
public:
    explicit Watch(orvane::driver::Driver& inner) : inner_(inner) {}

    int transfers = 0;
    std::function<void(std::string_view line)> onSend;

    std::int32_t ibfind(const char* name) override { return inner_.ibfind(name); }
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) override { return inner_.ibonl(ud, v); }
    std::int32_t ibsic(std::int32_t ud) override { return inner_.ibsic(ud); }
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) override { return inner_.ibsre(ud, v); }
    void FindLstn(std::int32_t board, const std::uint16_t* pad, std::uint16_t* result, std::int32_t limit) override {
        inner_.FindLstn(board, pad, result, limit);
    }
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count, std::int32_t eot) override {
        ++transfers;
        if (onSend && count >= 2) {
            onSend(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count - 2)));
        }
        inner_.Send(board, addr, buffer, count, eot);
    }
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count, std::int32_t term) override {
        ++transfers;
        inner_.Receive(board, addr, buffer, count, term);
    }
    std::int32_t ThreadIbsta() override { return inner_.ThreadIbsta(); }
    std::int32_t ibcntl() override { return inner_.ibcntl(); }
    void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }

private:
    orvane::driver::Driver& inner_;
};

// One panel on its own simulated bus with a controller at address 7.
struct Panel {
    orvane::sim::RealClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::VelmoraController controller;
    Watch watch{bus};
    std::vector<QString> messages;
    std::unique_ptr<OrvaneControl> window;

    explicit Panel(const orvane::sim::StageDescription& stage) : controller(clock, stage) {
        bus.setRecording(false);
        controller.setRecording(false);
        bus.attach(7, controller);
        window = std::make_unique<OrvaneControl>(watch, [this](QWidget*, const QString& text) { messages.push_back(text); });
        if (!window->Start()) {
            std::fprintf(stderr, "the panel did not start\n");
            std::exit(1);
        }
    }

    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

// Wall time of a refresh over the pauses it must spend.
void RefreshRatio() {
    Panel panel(orvane::sim::DefaultStage());
    struct Case {
        const char* name;
        const char* axis;
        int exchanges;
    };
    // X stands still; W stands on its CCW limit, so the limit status is asked too.
    for (const Case& c : {Case{"refresh_ratio_stopped", "optAxis0", 3}, Case{"refresh_ratio_limit", "optAxis5", 4}}) {
        QTest::mouseClick(panel.find<QPushButton>(c.axis), Qt::LeftButton);
        std::vector<double> ratios;
        for (int i = 0; i < 40; ++i) {
            panel.watch.transfers = 0;
            const auto start = Clock::now();
            panel.window->Timer1_Timer();
            const double ms = Ms(Clock::now() - start);
            if (panel.watch.transfers != 2 * c.exchanges) {
                std::fprintf(stderr, "%s: %d transfers, expected %d\n", c.name, panel.watch.transfers, 2 * c.exchanges);
                std::exit(1);
            }
            ratios.push_back(ms / (panel.watch.transfers * kPauseMs));
        }
        PrintSpread(c.name, ratios);
    }
}

// The child side of the start-up figure: start, say so once shown, and end.
int StartOnce(int argc, char** argv) {
    QApplication app(argc, argv);
    Panel panel(orvane::sim::DefaultStage());
    std::fputs(panel.window->isVisible() ? "shown\n" : "hidden\n", stdout);
    std::fflush(stdout);
    return 0;
}

// From the start of a fresh process of this program to its window shown.
void Startup(const char* self) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        int out[2];
        if (pipe(out) != 0) std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char flag[] = "--start-once";
        char* argv[] = {const_cast<char*>(self), flag, nullptr};
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) std::exit(1);
        close(out[1]);
        char line[16] = {};
        const auto n = read(out[0], line, sizeof line - 1);
        const auto shown = Clock::now();
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (n <= 0 || std::strncmp(line, "shown", 5) != 0) {
            std::fprintf(stderr, "the start-up child did not show its window\n");
            std::exit(1);
        }
        ms.push_back(Ms(shown - start));
    }
    // Bring-up: 100 ms after interface clear and 10 ms before the search;
    // then one refresh of a standing axis, three exchanges of two pauses.
    const double mandated = 100 + 10 + 3 * 2 * kPauseMs;
    Print("startup_ms", Percentile(ms, 50));
    Print("startup_over_mandated_ms", Percentile(ms, 50) - mandated);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0) return StartOnce(argc, argv);
    QApplication app(argc, argv);
    RefreshRatio();
    Startup(argv[0]);
    return 0;
}
