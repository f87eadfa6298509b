// The tests' side of the simulated GPIB library: its settings, given through
// the environment before the library makes its bus, and its record.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sim_gpib {

inline void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Settles the library's settings before it makes its bus: controllers at
// `listeners`, and a record file of this test process's own, empty at first.
// Returns the record file.
inline std::filesystem::path Configure(const std::string& listeners) {
#if defined(_WIN32)
    const int pid = ::_getpid();
#else
    const int pid = static_cast<int>(::getpid());
#endif
    const auto file = std::filesystem::temp_directory_path() / ("orvane-sim-gpib-" + std::to_string(pid) + ".record");
    std::filesystem::remove(file);
    SetEnvironment("ORVANE_SIM_GPIB_LISTENERS", listeners);
    SetEnvironment("ORVANE_SIM_GPIB_RECORD", file.string());
    return file;
}

// The record's lines without their time stamps: "-> 7 Axis1:SB3?\r\n", "<- 7 1\r\n".
inline std::vector<std::string> Record(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find(' ');
        lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return lines;
}

// The lines sent, in order, without their line ends.
inline std::vector<std::string> LinesSent(const std::vector<std::string>& record) {
    std::vector<std::string> sent;
    for (const auto& line : record) {
        if (line.rfind("-> ", 0) != 0) continue;
        const auto text = line.find(' ', 3) + 1;
        const auto end = line.rfind("\\r\\n");
        sent.push_back(line.substr(text, end == std::string::npos ? std::string::npos : end - text));
    }
    return sent;
}

}  // namespace sim_gpib
