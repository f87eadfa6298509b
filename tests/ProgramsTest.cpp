// The command lines of both programs, run as built. Every case ends before
// the bus is touched or, for the simulator, is ended once its trace shows
// the start-up exchanges: the control program on a machine without the GPIB
// library would wait on its message box for good.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kControl[] = ORVANE_CONTROL;
constexpr char kSim[] = ORVANE_CONTROL_SIM;
constexpr char kGpib[] = ORVANE_GPIB;

struct Outcome {
    bool exited = false;  // false: it was ended once `until` appeared, or at the deadline
    int status = -1;
    std::string out, err;
};

// Runs program with args in dir until it ends, or until `until` appears on
// its standard error, when it is killed; gives up after 20 s.
Outcome RunProgram(const char* program, const std::vector<std::string>& args, const fs::path& dir,
                   std::string_view until = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    Outcome run;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool seen = false;
    while (open > 0 && !seen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(fds, 2, static_cast<int>(left)) <= 0) {
            ADD_FAILURE() << program << " neither ended nor showed \"" << until << "\" within 20 s";
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            (k == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
        seen = !until.empty() && run.err.find(until) != std::string::npos;
    }
    if (open > 0) kill(pid, SIGKILL);
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exited = WIFEXITED(status);
    if (run.exited) run.status = WEXITSTATUS(status);
    return run;
}

class ProgramsTest : public testing::Test {
protected:
    static std::string Contents(const fs::path& file) { return orvane::tests::ScratchFolder::Contents(file); }

    // The programs' settings (a kept route) are the test's own, never the user's.
    void SetUp() override { setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    orvane::tests::ScratchFolder scratch_{"orvane-programs"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(ProgramsTest, HelpVersionAndRefusedCommandLines) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string outStart;  // status 0: standard output starts with it, and nothing is on standard error
        std::string refusal;   // otherwise: status 2, the first line on standard error after the program's name,
                               // the usage after it, and nothing on standard output
    };
    const std::string controlUsage =
        "usage: orvane-control [--adapter KIND:PORT | --visa GPIBn] [--keep-route] [--trace[=FILE]]\n";
    const std::string simUsage = "usage: orvane-control-sim [--listeners";
    const std::string gpibUsage = "usage: orvane-gpib [--adapter KIND:PORT | --visa GPIBn] [--trace[=FILE]] --find\n";
    const std::string notAbsolute = " is not an absolute path to a serial port";
    const std::string behind = " with --adapter-serve: the panel's own bus faults would not show behind an adapter";
    const Case cases[] = {
        {kControl, {"--help"}, controlUsage, ""},
        {kControl, {"--version"}, "orvane-control " ORVANE_VERSION "\n", ""},
        {kControl, {"--trace", "--help"}, controlUsage, ""},  // an option after --trace is no file name
        {kControl, {"--frobnicate"}, "", "unknown option --frobnicate"},
        {kControl, {"-platform", "offscreen"}, "", "unknown option -platform"},  // Qt's options are none of ours
        {kControl, {"GPIB0"}, "", "unexpected argument \"GPIB0\""},
        {kControl, {"--trace="}, "", "--trace=: no file name"},
        {kControl, {"--help", "--frobnicate"}, "", "unknown option --frobnicate"},
        // One trace, as one of any other option where only one counts.
        {kControl, {"--trace", "--trace=a.txt"}, "", "--trace given twice"},
        {kSim, {"--trace=a.txt", "--trace", "b.txt"}, "", "--trace given twice"},
        // A control byte of a refused text is shown as the trace shows it, never sent to the terminal.
        {kControl,
         {"--adapter", "prologix:tcp:ho\x1b[2Jst"},
         "",
         "--adapter prologix:tcp:ho\\x1B[2Jst: \"ho\\x1B[2Jst\" is not a host name or address"},
        {kControl, {"--fro\rbnicate"}, "", "unknown option --fro\\rbnicate"},
        {kSim, {"--listeners", "7\n8"}, "", "--listeners 7\\n8: not addresses 1 to 30 separated by commas, each once"},
        // An adapter text is read before anything is opened; a bad one is refused.
        {kControl, {"--adapter", "prologix:tcp:127.0.0.1:1", "--help"}, controlUsage, ""},
        {kControl, {"--adapter"}, "", "--adapter needs a value"},
        {kControl, {"--adapter", "prologix"}, "", "--adapter prologix: no port after the kind"},
        {kControl,
         {"--adapter=gpib:/dev/ttyUSB0"},
         "",
         "--adapter=gpib:/dev/ttyUSB0: unknown kind \"gpib\" (prologix, ar488 or vxi11)"},
        {kControl, {"--adapter", "prologix:tcp:"}, "", "--adapter prologix:tcp:: no host after \"tcp:\""},
        {kControl,
         {"--adapter", "prologix:tcp:host:0"},
         "",
         "--adapter prologix:tcp:host:0: the port is not 1 to 65535"},
        {kControl,
         {"--adapter", "prologix:tcp:host:99999"},
         "",
         "--adapter prologix:tcp:host:99999: the port is not 1 to 65535"},
        {kControl, {"--adapter", "ar488:ttyACM0"}, "", "--adapter ar488:ttyACM0: \"ttyACM0\"" + notAbsolute},
        {kControl, {"--adapter", "ar488:/dev/ttyACM0", "--adapter", "ar488:/dev/ttyACM1"}, "", "--adapter given twice"},
        // A VXI-11 gateway's text is read there too, before anything is opened.
        {kControl, {"--adapter", "vxi11:127.0.0.1:1/gpib1", "--help"}, controlUsage, ""},
        {kControl, {"--adapter", "vxi11:tcp:127.0.0.1:1/gpib1", "--help"}, controlUsage, ""},
        {kControl, {"--adapter", "vxi11:127.1"}, "", "--adapter vxi11:127.1: \"127.1\" is not a host name or address"},
        {kControl, {"--adapter", "vxi11:"}, "", "--adapter vxi11:: no host after \"vxi11:\""},
        {kControl, {"--adapter", "vxi11:gw:0"}, "", "--adapter vxi11:gw:0: the port is not 1 to 65535"},
        {kControl,
         {"--adapter=vxi11:gw/gpib-0"},
         "",
         "--adapter=vxi11:gw/gpib-0: \"gpib-0\" is not an interface name: 1 to 32 letters, digits or '_'"},
        {kControl, {"--adapter", "vxi11:gw", "--adapter", "prologix:tcp:gw"}, "", "--adapter given twice"},
        {kControl,
         {"--adapter", "vxi11:gw", "--visa", "GPIB0"},
         "",
         "--visa with --adapter: the bus is reached one way at a time"},
        // A VISA interface is GPIB and a board number, read before the library is loaded.
        {kControl, {"--visa", "GPIB31", "--help"}, controlUsage, ""},
        {kControl, {"--visa"}, "", "--visa needs a value"},
        {kControl, {"--visa", "GPIB32"}, "", "--visa GPIB32: the board number is not 0 to 31"},
        {kControl, {"--visa", "GPIB01"}, "", "--visa GPIB01: not a board number 0 to 31 after GPIB"},
        {kControl, {"--visa", "GPIB"}, "", "--visa GPIB: not a board number 0 to 31 after GPIB"},
        {kControl,
         {"--visa=TCPIP0::192.168.1.20::INSTR"},
         "",
         "--visa=TCPIP0::192.168.1.20::INSTR: not a GPIB interface: GPIB and a board number 0 to 31 (GPIB0)"},
        {kControl, {"--visa", "GPIB0", "--visa", "GPIB1"}, "", "--visa given twice"},
        {kControl,
         {"--adapter", "prologix:/dev/ttyUSB0", "--visa", "GPIB0"},
         "",
         "--visa with --adapter: the bus is reached one way at a time"},
        {kControl,
         {"--visa", "GPIB0", "--adapter", "ar488:tcp:127.0.0.1:1", "--trace"},
         "",
         "--visa with --adapter: the bus is reached one way at a time"},
        {kSim, {"--help"}, simUsage, ""},
        {kSim, {"--version"}, "orvane-control-sim " ORVANE_VERSION "\n", ""},
        {kSim, {"-reverse"}, "", "unknown option -reverse"},
        {kSim, {"--stage"}, "", "--stage needs a value"},
        {kSim, {"--trace", ""}, "", "--trace \"\": no file name"},
        {kSim, {"--listeners", "7,31"}, "", "--listeners 7,31: not addresses 1 to 30 separated by commas, each once"},
        {kSim, {"--listeners=3,3"}, "", "--listeners=3,3: not addresses 1 to 30 separated by commas, each once"},
        {kSim, {"--adapter-serve"}, "", "--adapter-serve needs a value"},
        {kSim,
         {"--adapter-serve", "tcp:127.0.0.1"},
         "",
         "--adapter-serve tcp:127.0.0.1: no port: tcp:HOST:PORT, PORT 0 for a free one"},
        {kSim,
         {"--adapter-serve", "gpib:tcp:127.0.0.1:0"},
         "",
         "--adapter-serve gpib:tcp:127.0.0.1:0: unknown kind \"gpib\" (prologix, ar488 or vxi11)"},
        {kSim,
         {"--adapter-serve", "tcp:127.0.0.1:65536"},
         "",
         "--adapter-serve tcp:127.0.0.1:65536: the port is not 0 to 65535"},
        {kSim, {"--adapter-serve", "tcp:127.0.0.1:0", "--adapter-serve", "pty"}, "", "--adapter-serve given twice"},
        {kSim,
         {"--adapter-serve", "vxi11:tcp:127.0.0.1"},
         "",
         "--adapter-serve vxi11:tcp:127.0.0.1: no port: vxi11:tcp:HOST:PORT, PORT 0 for a free one"},
        {kSim, {"--adapter-serve", "vxi11:pty"}, "", "--adapter-serve vxi11:pty: not vxi11:tcp:HOST:PORT"},
        {kSim,
         {"--adapter-serve=vxi11:tcp:[::1]:65536"},
         "",
         "--adapter-serve=vxi11:tcp:[::1]:65536: the port is not 0 to 65535"},
        {kSim,
         {"--adapter-serve", "vxi11:tcp:127.0.0.1:0", "--adapter-serve", "tcp:127.0.0.1:0"},
         "",
         "--adapter-serve given twice"},
        // Every option with a value takes it after "=" too, and twice as "given twice" where only one counts;
        // one without a value takes no "=".
        {kSim,
         {"--adapter-serve=tcp:127.0.0.1:65536"},
         "",
         "--adapter-serve=tcp:127.0.0.1:65536: the port is not 0 to 65535"},
        {kSim, {"--adapter-serve=pty", "--adapter-serve", "pty"}, "", "--adapter-serve given twice"},
        {kSim, {"--no-board=1"}, "", "unknown option --no-board=1"},
        // The panel's own bus faults would not show as such behind an adapter.
        {kSim, {"--adapter-serve", "tcp:127.0.0.1:0", "--no-board"}, "", "--no-board" + behind},
        {kSim, {"--no-listener", "--adapter-serve", "tcp:127.0.0.1:0"}, "", "--no-listener" + behind},
        {kSim, {"--adapter-serve", "vxi11:tcp:127.0.0.1:0", "--no-board"}, "", "--no-board" + behind},
        // The bus console: the control program's routes, and lines only with an address to go to.
        {kGpib, {"--help"}, gpibUsage, ""},
        {kGpib, {"--version"}, "orvane-gpib " ORVANE_VERSION "\n", ""},
        {kGpib, {"--find", "--address", "7"}, "", "--find takes no address and no LINE: it only lists the listeners"},
        {kGpib, {"--find", "MotionAll?"}, "", "--find takes no address and no LINE: it only lists the listeners"},
        {kGpib, {"MotionAll?"}, "", "a LINE needs --address N, the device it goes to"},
        {kGpib, {"--address", "31", "MotionAll?"}, "", "--address 31: the address is 1 to 30"},
        {kGpib, {"--address=0"}, "", "--address=0: the address is 1 to 30"},
        {kGpib, {"--address", "7", "--address", "8"}, "", "--address given twice"},
        {kGpib, {"--address", "7", "GO CW\nStop"}, "", "\"GO CW\\nStop\": a line holds no line end"},
        {kGpib, {"--address", "7", "--", "--x\r"}, "", "\"--x\\r\": a line holds no line end"},
        {kGpib, {"--address", "7", "-x"}, "", "unknown option -x"},
        {kGpib,
         {"--visa", "GPIB0", "--adapter", "vxi11:gw", "--find"},
         "",
         "--visa with --adapter: the bus is reached one way at a time"},
        {kGpib, {"--adapter", "vxi11:", "--find"}, "", "--adapter vxi11:: no host after \"vxi11:\""},
    };
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const auto& a : c.args) line += " '" + a + "'";
        SCOPED_TRACE(line);
        const Outcome run = RunProgram(c.program, c.args, dir_);
        ASSERT_TRUE(run.exited);
        if (c.refusal.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const std::string name = fs::path(c.program).filename().string();
        const std::string first = name + ": " + c.refusal + "\n";
        EXPECT_EQ(run.err.substr(0, first.size()), first);
        const std::string usage = c.program == std::string_view(kControl) ? controlUsage
                                  : c.program == std::string_view(kGpib)  ? gpibUsage
                                                                          : simUsage;
        EXPECT_EQ(run.err.substr(first.size(), usage.size()), usage);
    }
    // --help names every way to give the trace.
    const std::string help = RunProgram(kControl, {"--help"}, dir_).out;
    for (const char* form : {"--trace ", "--trace FILE", "--trace=FILE", "--version"}) {
        EXPECT_NE(help.find(form), std::string::npos) << form;
    }
}

// The route kept for the starts that give none: taken then, beaten by an
// option, and refused when it cannot be used. Each start ends on a box, so
// each run is ended once standard error has said what it does.
TEST_F(ProgramsTest, AKeptRouteIsTakenByAStartWithoutOneAndAnOptionWins) {
    const fs::path config = dir_ / "config";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string refused = "tcp:127.0.0.1:1";
    auto run = RunProgram(kControl, {"--adapter", "prologix:" + refused, "--keep-route"}, dir_, "127.0.0.1:1");
    EXPECT_NE(run.err.find("kept --adapter prologix:tcp:127.0.0.1:1 in " +
                           (config / "OrvaneControl" / "route.conf").string()),
              std::string::npos)
        << run.err;
    // Without an option: the kept adapter, whose connection is refused.
    run = RunProgram(kControl, {}, dir_, "127.0.0.1:1");
    EXPECT_NE(run.err.find("127.0.0.1:1"), std::string::npos) << run.err;
    // An option wins: VISA here, whose library this machine has not.
    run = RunProgram(kControl, {"--visa", "GPIB0"}, dir_, "VISA");
    EXPECT_EQ(run.err.find("127.0.0.1:1"), std::string::npos) << run.err;
    // One that cannot be used is refused, never replaced by the board.
    std::ofstream(config / "OrvaneControl" / "route.conf") << "--adapter nosuch:thing\n";
    run = RunProgram(kControl, {}, dir_, "--keep-route.");
    EXPECT_NE(run.err.find("The GPIB route kept for this program cannot be used:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unknown kind \"nosuch\""), std::string::npos) << run.err;
    // Forgotten, the start takes the board again.
    run = RunProgram(kControl, {"--forget-route"}, dir_);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(config / "OrvaneControl" / "route.conf"));
    run = RunProgram(kControl, {"--forget-route", "--visa", "GPIB0"}, dir_);
    EXPECT_EQ(run.status, 2);
    unsetenv("QT_QPA_PLATFORM");
}

// The bus console takes the route the control program kept, and refuses
// one that cannot be used, never taking the board in its place.
TEST_F(ProgramsTest, TheConsoleTakesTheKeptRoute) {
    const fs::path config = dir_ / "config";
    fs::create_directories(config / "OrvaneControl");
    std::ofstream(config / "OrvaneControl" / "route.conf") << "--adapter vxi11:127.0.0.1:1\n";
    auto run = RunProgram(kGpib, {"--find"}, dir_);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("orvane-gpib: vxi11:127.0.0.1:1/gpib0: no port mapper at port 1"), std::string::npos)
        << run.err;
    std::ofstream(config / "OrvaneControl" / "route.conf") << "--visa GPIB99\n";
    run = RunProgram(kGpib, {"--find"}, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("orvane-gpib: the GPIB route kept by orvane-control cannot be used: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--visa GPIB99: the board number is not 0 to 31"), std::string::npos) << run.err;
}

// A library planted in the working folder is never loaded: a search path
// that reaches it refuses the board's and VISA's routes, naming the entry.
TEST_F(ProgramsTest, ASearchPathThatReachesTheWorkingFolderIsRefused) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    const std::string keep = saved ? saved : "";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--visa", "GPIB0"}}) {
        setenv("LD_LIBRARY_PATH", "/usr/lib::/opt", 1);
        const auto run = RunProgram(kControl, args, dir_, "absolute folders");
        EXPECT_NE(run.err.find("LD_LIBRARY_PATH holds an empty entry"), std::string::npos) << run.err;
    }
    if (saved) {
        setenv("LD_LIBRARY_PATH", keep.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    unsetenv("QT_QPA_PLATFORM");
}

TEST_F(ProgramsTest, AnExistingTraceFileIsRefusedAndKept) {
    std::ofstream(dir_ / "kept.txt") << "an earlier trace\n";
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "link.txt");
    const std::pair<const char*, const char*> names[] = {
        {"kept.txt", ": kept.txt: exists already"},
        {"folder", ": folder: is a folder"},
        {"link.txt", ": link.txt: is a dangling symbolic link"},
    };
    for (const char* program : {kControl, kSim}) {
        for (const auto& [name, said] : names) {
            for (const auto& args : {std::vector<std::string>{"--trace", name}, {std::string("--trace=") + name}}) {
                SCOPED_TRACE(std::string(program) + " " + args.front());
                const Outcome run = RunProgram(program, args, dir_);
                ASSERT_TRUE(run.exited);
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
            }
        }
    }
    EXPECT_EQ(Contents(dir_ / "kept.txt"), "an earlier trace\n");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));
}

// An option's value that Qt would read as its own option ("-platform NAME"
// aborts without the plugin NAME) reaches the simulator only.
TEST_F(ProgramsTest, TheSimulatorsOptionValuesNeverReachQt) {
    fs::copy_file(ORVANE_SOURCE_DIR "/sim/stages/example.stage", dir_ / "-platform");
    const Outcome run = RunProgram(kSim, {"--stage", "-platform", "--trace"}, dir_, " -> 7 Axis1:SB3?\\r\\n\n");
    EXPECT_FALSE(run.exited) << "status " << run.status << ": " << run.err;
    EXPECT_NE(run.err.find(" -> 7 Axis1:SB3?\\r\\n\n"), std::string::npos) << run.err;
}

// Reads fd until `end` shows or 20 s pass.
std::string ReadUntil(int fd, std::string_view end) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (got.find(end) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// What the simulator program says it serves at, after its kind, is what the
// control program takes after that kind: for every kind and transport.
TEST_F(ProgramsTest, WhereTheSimulatorServesIsWhatTheControlProgramTakes) {
    const std::pair<std::string, std::string> cases[] = {
        {"prologix:tcp:127.0.0.1:0", "prologix:"},
        {"ar488:tcp:[::1]:0", "ar488:"},
        {"ar488:pty", "ar488:"},
        {"prologix:pty", "prologix:"},
        {"vxi11:tcp:127.0.0.1:0", "vxi11:"},
    };
    for (const auto& [serve, kind] : cases) {
        SCOPED_TRACE(serve);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(kSim, kSim, "--adapter-serve", serve.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        const std::string said = ReadUntil(out[0], "\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out[0]);
        const auto at = said.find(" at ");
        ASSERT_NE(at, std::string::npos) << said;
        const std::string where = said.substr(at + 4, said.find_first_of(" \n", at + 4) - at - 4);
        // Read before --help is answered: a text the program does not take is refused with status 2.
        const Outcome run = RunProgram(kControl, {"--adapter", kind + where, "--help"}, dir_);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << kind + where << ": " << run.err;
    }
}

// Serving a simulated adapter: the program says where, answers there with
// the controller lines on its trace, and ends with status 0 at SIGTERM. Its
// standard input is closed from the start, as for a program a script starts
// in the background: that does not end it.
TEST_F(ProgramsTest, TheSimulatorServesAnAdapterUntilItIsTerminated) {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execl(kSim, kSim, "--adapter-serve", "ar488:tcp:127.0.0.1:0", "--trace", "--listeners", "3", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(in[1]);
    close(out[1]);
    close(err[1]);
    const auto readUntil = ReadUntil;
    const std::string said = readUntil(out[0], "\n");
    const std::string prefix = "orvane-control-sim: serving a simulated ar488 adapter at tcp:127.0.0.1:";
    ASSERT_EQ(said.substr(0, prefix.size()), prefix);
    const int port = std::stoi(said.substr(prefix.size()));
    EXPECT_NE(port, 0);

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const std::string host =
        "++findlstn\n++addr 3\n++eos 3\n++eot_enable 1\n++eot_char 4\nMotionAll?\x1b\r\x1b\n\n++read eoi\n";
    ASSERT_EQ(write(client, host.data(), host.size()), static_cast<ssize_t>(host.size()));
    EXPECT_EQ(readUntil(client, "\x04"), "3\r\n0\r\n\x04");
    close(client);
    const std::string trace = readUntil(err[0], "<- 3 0\\r\\n\n");
    EXPECT_NE(trace.find(" -> 3 MotionAll?\\r\\n\n"), std::string::npos) << trace;

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(out[0]);
    close(err[0]);
}

}  // namespace
