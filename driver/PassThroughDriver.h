// A driver that hands every call on to another one. Decorators (a trace,
// a test's watch on the bus) derive from it and override only the calls
// they look at.
#pragma once

#include <utility>

#include "driver/Driver.h"

namespace orvane::driver {

class PassThroughDriver : public Driver {
public:
    explicit PassThroughDriver(Driver& inner) : inner_(inner) {}
    // A decorator of a decorator would otherwise take the copy, not the
    // wrapping, and pass its calls by the other's overrides.
    PassThroughDriver(const PassThroughDriver&) = delete;
    PassThroughDriver& operator=(const PassThroughDriver&) = delete;

    std::int32_t ibfind(const char* name) override { return inner_.ibfind(name); }
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) override { return inner_.ibonl(ud, v); }
    std::int32_t ibsic(std::int32_t ud) override { return inner_.ibsic(ud); }
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) override { return inner_.ibsre(ud, v); }
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) override {
        inner_.FindLstn(board, padlist, resultlist, limit);
    }
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override {
        inner_.Send(board, addr, buffer, count, eotmode);
    }
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        inner_.Receive(board, addr, buffer, count, termination);
    }
    std::int32_t ThreadIbsta() override { return inner_.ThreadIbsta(); }
    std::int32_t ibcntl() override { return inner_.ibcntl(); }
    void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
    void SearchWatchSet(SearchWatch watch) override { inner_.SearchWatchSet(std::move(watch)); }

protected:
    Driver& inner() { return inner_; }

private:
    Driver& inner_;
};

}  // namespace orvane::driver
