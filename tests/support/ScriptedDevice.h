// A device for the tests and the fuzz targets: it records every message and
// answers each one with the next reply of its queue (or not at all once the
// queue is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/Device.h"

namespace orvane::sim {

class ScriptedDevice final : public Device {
public:
    // Queues the bytes that answer one later message.
    void queueReply(std::string bytes) { replies_.push_back(std::move(bytes)); }

    // Every message received, bytes as sent (line end included).
    const std::vector<std::string>& messages() const { return messages_; }

    void message(std::string_view bytes) override {
        messages_.emplace_back(bytes);
        if (!replies_.empty()) {
            reply(std::move(replies_.front()));
            replies_.pop_front();
        }
    }

private:
    std::deque<std::string> replies_;
    std::vector<std::string> messages_;
};

}  // namespace orvane::sim
