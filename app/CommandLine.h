// The command line of both programs: the options both take (--help,
// --version and --trace), and one reading of the options each program adds.
//
// --trace alone sends the trace to standard error; --trace=FILE, or --trace
// followed by an argument that does not start with "-", sends it to FILE.
// An option of a program's own that takes a value takes it as
// "OPTION VALUE" (the next argument, whatever it starts with) or as
// "OPTION=VALUE"; one without a value takes no "=".
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

struct CommonOptions {
    bool help = false;
    bool version = false;
    bool trace = false;
    std::string traceFile;  // empty: standard error
};

// One option of a program's own.
struct ProgramOption {
    std::string_view name;  // "--adapter"
    bool takesValue = false;
    // A second one is refused ("--adapter given twice"); else the last one counts.
    bool once = false;
    // Takes the value ("" for an option without one); returns why it is
    // refused, empty when it is taken. The refusal then reads
    // "--adapter VALUE: WHY", the option as it was written.
    std::function<std::string(std::string_view value)> take;
};

// Reads argv[1] on: the shared options into common, every other option
// through its entry of options, and, where operands is given, every other
// argument, and all after "--", into operands in their order. False when the
// command line is refused, with why it is ("--stage needs a value", "unknown
// option --bogus").
bool ReadOptions(int argc, char** argv, CommonOptions& common, std::span<const ProgramOption> options, std::string& why,
                 std::vector<std::string>* operands = nullptr);

// Answers --help (the usage and the shared options' lines on standard output) or --version; returns true then.
bool AnswerHelpOrVersion(const CommonOptions& options, const char* program, const char* usage);

// The usage and the shared options' lines.
void PrintUsage(std::FILE* to, const char* usage);

// For a command line that was refused: "PROGRAM: WHY" on a line of its own, then the usage, on standard error.
void PrintRefusal(const char* program, const std::string& why, const char* usage);

}  // namespace orvane::app
