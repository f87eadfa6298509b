#include "panel/BusThread.h"

#include <QEventLoop>
#include <QMetaObject>

namespace orvane::panel {

BusThread::BusThread(std::function<void()> afterRun) : afterRun_(std::move(afterRun)), worker_([this] { Serve(); }) {}

BusThread::~BusThread() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void BusThread::Run(const std::function<void()>& exchange) {
    QEventLoop loop;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &exchange;
        waiting_ = &loop;
        done_ = false;
    }
    wake_.notify_all();
    // The bus thread ends the loop once the exchange is over; its quit is
    // queued, so it is not lost if it comes before the loop has started.
    loop.exec();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return done_; });
        waiting_ = nullptr;
    }
    if (afterRun_) afterRun_();
}

void BusThread::Serve() {
    for (;;) {
        const std::function<void()>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return job_ != nullptr || quit_; });
            if (!job_) return;
            job = job_;
        }
        (*job)();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_ = nullptr;
            done_ = true;
            // Posted under the lock: Run cannot have let the loop go before.
            QMetaObject::invokeMethod(waiting_, "quit", Qt::QueuedConnection);
        }
        wake_.notify_all();
    }
}

}  // namespace orvane::panel
