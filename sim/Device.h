// A device on the simulated bus, seen from the bus: it takes the messages
// that the controller in charge sends to its address and holds the reply
// that the next reads take bytes from.
#pragma once

#include <string>
#include <string_view>

namespace orvane::sim {

class Device {
public:
    virtual ~Device() = default;

    // The bytes of one Send to this device; the last of them came with EOI.
    virtual void message(std::string_view bytes) = 0;

    // The reply waiting to be read; reads take bytes from its front, and END
    // goes with the byte that empties it. Empty: the device has nothing to say.
    std::string& output() { return output_; }

protected:
    // A new reply replaces whatever was left unread, as a query interrupts
    // the answer to the one before it.
    void reply(std::string bytes) { output_ = std::move(bytes); }

private:
    std::string output_;
};

}  // namespace orvane::sim
