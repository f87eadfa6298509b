// What a fuzz target does when a property fails: print the input and abort,
// so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane::fuzz {

// The text with every byte outside printable ASCII written as \xHH.
inline std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(std::string_view text, const std::string& what) {
    std::fprintf(stderr, "property failed for \"%s\": %s\n", Printable(text).c_str(), what.c_str());
    std::abort();
}

}  // namespace orvane::fuzz
