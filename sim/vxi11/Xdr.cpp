#include "sim/vxi11/Xdr.h"

namespace orvane::sim::vxi11 {

namespace {

constexpr std::size_t Padding(std::size_t n) { return (4 - n % 4) % 4; }

}  // namespace

bool XdrReader::take(std::size_t n) {
    if (!ok_ || bytes_.size() - at_ < n) {
        ok_ = false;
        return false;
    }
    at_ += n;
    return true;
}

std::uint32_t XdrReader::u32() {
    const std::size_t at = at_;
    if (!take(4)) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[at + i]);
    return value;
}

bool XdrReader::boolean() {
    const std::uint32_t value = u32();
    if (value > 1) ok_ = false;
    return ok_ && value == 1;
}

std::string XdrReader::opaque(std::size_t max) {
    const std::uint32_t length = u32();
    if (!ok_ || length > max) {
        ok_ = false;
        return {};
    }
    const std::size_t at = at_;
    const std::size_t padding = Padding(length);
    if (!take(length + padding)) return {};
    for (std::size_t i = 0; i < padding; ++i) {
        if (bytes_[at + length + i] != 0) {
            ok_ = false;
            return {};
        }
    }
    return std::string(bytes_.substr(at, length));
}

void XdrWriter::u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>((value >> shift) & 0xFF);
}

void XdrWriter::opaque(std::string_view bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    bytes_ += bytes;
    bytes_.append(Padding(bytes.size()), '\0');
}

}  // namespace orvane::sim::vxi11
