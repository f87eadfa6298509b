// The bus's exchanges on a thread of their own: the window goes on being
// drawn and taking the operator's clicks while a controller or an adapter is
// slow to answer, so that a Stop clicked then goes out as soon as the
// exchange under way has ended.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "protocol/PanelSession.h"

class QEventLoop;

namespace orvane::panel {

class BusThread final : public protocol::BusRunner {
public:
    // afterRun runs on the window's thread after each exchange.
    explicit BusThread(std::function<void()> afterRun = nullptr);
    ~BusThread() override;
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Hands exchange to the bus thread and serves the window's events until it has ended.
    void Run(const std::function<void()>& exchange) override;

private:
    void Serve();

    std::function<void()> afterRun_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* job_ = nullptr;
    QEventLoop* waiting_ = nullptr;  // the loop that Run serves the window in
    bool done_ = false;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace orvane::panel
