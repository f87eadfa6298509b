// The XDR encoding the gateway's RPC messages are made of: big-endian 32-bit
// units, variable-length opaque data and strings as a length and the bytes
// padded to a multiple of four with zero bytes.
//
// The reader never throws: a read past the end, a length beyond a bound or a
// boolean other than 0 or 1 marks it failed, and every read after that gives
// zero or nothing, so a decoder reads all its fields and looks at ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::sim::vxi11 {

class XdrReader {
public:
    explicit XdrReader(std::string_view bytes) : bytes_(bytes) {}

    // The next unsigned 32-bit unit; 0 once failed.
    std::uint32_t u32();
    // The next signed 32-bit unit; 0 once failed.
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // The next boolean; fails on a value other than 0 or 1.
    bool boolean();
    // Variable-length opaque data of at most max bytes, its padding skipped; fails on non-zero padding.
    std::string opaque(std::size_t max);
    // A string of at most max bytes; the same bytes as opaque data.
    std::string string(std::size_t max) { return opaque(max); }

    // False once a read went wrong.
    bool ok() const { return ok_; }
    // True when every byte was read and none went wrong: the arguments were exactly what they had to be.
    bool complete() const { return ok_ && at_ == bytes_.size(); }
    // The bytes not read yet.
    std::string_view rest() const { return bytes_.substr(at_); }

private:
    bool take(std::size_t n);

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

class XdrWriter {
public:
    // Appends one unsigned 32-bit unit, most significant byte first.
    void u32(std::uint32_t value);
    // Appends one signed 32-bit unit, two's complement.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    // Appends a boolean as the unit 1 or 0.
    void boolean(bool value) { u32(value ? 1 : 0); }
    // Appends variable-length opaque data: its length, its bytes, zero padding.
    void opaque(std::string_view bytes);
    // Appends a string: the same bytes as opaque data.
    void string(std::string_view text) { opaque(text); }

    // What was written so far.
    const std::string& bytes() const { return bytes_; }
    // Hands over what was written, leaving the writer empty.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

}  // namespace orvane::sim::vxi11
