#include "app/RunPanel.h"

#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <optional>

#include "driver/TraceDriver.h"
#include "panel/MessageBox.h"
#include "panel/OrvaneControl.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mutex>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#endif

namespace orvane::app {

namespace {

#ifdef _WIN32
// The panel that the console's events go to, while it runs; the console
// calls its handler on a thread of its own.
std::mutex g_panelMutex;
panel::OrvaneControl* g_panel = nullptr;
// Set once the panel has ended, for a handler that must not return before.
HANDLE g_panelEnded = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    {
        std::lock_guard lock(g_panelMutex);
        if (g_panel == nullptr) return FALSE;
        QMetaObject::invokeMethod(
            g_panel, [panel = g_panel] { panel->EndRequest(); }, Qt::QueuedConnection);
    }
    // After Ctrl+C or Ctrl+Break the program goes on, and the GUI thread
    // ends it. After a close (of the console, the session) the system ends
    // the program as soon as this returns: Stop and the close get their time.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(g_panelEnded, 4000);
    return TRUE;
}
#else
// The self-pipe's write end while a panel runs. A signal handler may do
// next to nothing; it writes a byte, which the GUI thread's notifier reads.
volatile std::sig_atomic_t g_endPipe = -1;

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 0;
    // A full pipe holds a request already.
    if (::write(g_endPipe, &byte, 1) < 0) {
    }
    errno = saved;
}

constexpr std::array<int, 3> kEndSignals{SIGINT, SIGTERM, SIGHUP};
#endif

// Hands the program's termination requests to the window on the GUI thread
// while it lives, its start-up included.
class EndRequests {
public:
    explicit EndRequests(panel::OrvaneControl& window) {
#ifdef _WIN32
        if (g_panelEnded == nullptr) g_panelEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(g_panelEnded);
        {
            std::lock_guard lock(g_panelMutex);
            g_panel = &window;
        }
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#ifndef QT_NO_SESSIONMANAGER
        // Windows asks every window program before the session ends; the
        // answer comes after Stop has gone out.
        QObject::connect(
            qApp, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) { window.EndRequest(); },
            Qt::DirectConnection);
#endif
#else
        if (::pipe(pipe_.data()) != 0) return;
        for (int fd : pipe_) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
            char bytes[64];
            while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
            }
            window.EndRequest();
        });
        g_endPipe = pipe_[1];
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // The drivers' blocking calls go on where they were.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
            installed_[i] = ::sigaction(kEndSignals[i], &action, &previous_[i]) == 0;
        }
#endif
    }

    ~EndRequests() {
#ifdef _WIN32
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        {
            std::lock_guard lock(g_panelMutex);
            g_panel = nullptr;
        }
        SetEvent(g_panelEnded);
#else
        if (!notifier_) return;
        for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
            if (installed_[i]) ::sigaction(kEndSignals[i], &previous_[i], nullptr);
        }
        g_endPipe = -1;
        notifier_.reset();
        for (int fd : pipe_) ::close(fd);
#endif
    }

    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

private:
#ifndef _WIN32
    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kEndSignals.size()> previous_{};
    std::array<bool, kEndSignals.size()> installed_{};
#endif
};

}  // namespace

int RefuseInBox(const char* name, char* program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", name, text.c_str());
    std::fflush(stderr);
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    panel::ShowMessageBox(nullptr, QString::fromStdString(text));
    return 1;
}

int RunPanel(driver::Driver& driver, TraceOutput* trace, const char* name, char* program, const RouteStart& route) {
    // Qt sees the program's name only: it takes options of its own from its
    // arguments ("-platform", "-reverse"), which the values of ours may look like.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    // The caption, the task bar and the window switcher take theirs from
    // here on Linux and on Windows alike; the icon in the Windows program
    // file is Explorer's only. The message boxes of the start-up bear it too.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/orvane-control/icon-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    std::optional<driver::TraceDriver> traced;
    if (trace) {
        traced.emplace(driver, trace->stream(), driver::TraceDriver::SystemMicros,
                       [trace, name] { trace->sayFailure(name); });
    }
    panel::OrvaneControl window(traced ? static_cast<driver::Driver&>(*traced) : driver);
    if (route.reason) window.StartReasonSet([&route] { return QString::fromStdString(route.reason()); });
    if (!route.name.empty()) window.StartRouteSet(QString::fromStdString(route.name));
    // Taken from the start on: a request while the bus comes up ends the
    // program once that is over, with status 0, as it would with the panel up.
    const EndRequests endRequests(window);
    if (!window.Start()) return window.ending() ? 0 : 1;
    return app.exec();
}

}  // namespace orvane::app
