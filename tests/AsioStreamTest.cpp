#include "driver/stream/AsioStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <asio.hpp>

namespace {

using namespace orvane::driver;
using asio::ip::tcp;
using std::chrono::milliseconds;

// A peer's side of a TCP connection on the loopback: the kernel completes
// the connection into the listen queue, so one thread plays both ends.
struct Loopback {
    Loopback() : acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    asio::io_context io;
    tcp::acceptor acceptor;
};

TEST(AsioStream, CarriesBytesBothWaysAndSurvivesAReadTimeOut) {
    Loopback listener;
    StreamOpening opening = OpenTcpStream("127.0.0.1", listener.port(), milliseconds(2000));
    ASSERT_NE(opening.stream, nullptr) << opening.message;
    tcp::socket peer = listener.acceptor.accept();

    ASSERT_TRUE(opening.stream->write("++ver\n", milliseconds(1000)).ok());
    std::string got(6, '\0');
    asio::read(peer, asio::buffer(got));
    EXPECT_EQ(got, "++ver\n");

    std::string in;
    EXPECT_EQ(opening.stream->read(in, milliseconds(20)).status, StreamStatus::TimedOut);
    EXPECT_EQ(in, "");
    asio::write(peer, asio::buffer(std::string("1\r\n\x04")));
    while (in.size() < 4) ASSERT_TRUE(opening.stream->read(in, milliseconds(1000)).ok());
    EXPECT_EQ(in, "1\r\n\x04");

    // The peer goes away: lost, and lost from then on.
    peer.close();
    const StreamResult closed = opening.stream->read(in, milliseconds(1000));
    EXPECT_EQ(closed.status, StreamStatus::Lost);
    EXPECT_EQ(closed.message, kPeerClosed);
    EXPECT_EQ(opening.stream->write("++ver\n", milliseconds(1000)).status, StreamStatus::Lost);
}

TEST(AsioStream, NoStreamWhereNothingListens) {
    std::uint16_t port = 0;
    {
        Loopback gone;
        port = gone.port();
    }  // the port is free again: nothing listens there
    const StreamOpening opening = OpenTcpStream("127.0.0.1", port, milliseconds(2000));
    EXPECT_EQ(opening.stream, nullptr);
    EXPECT_FALSE(opening.message.empty());
}

}  // namespace
