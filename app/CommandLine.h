// The options both programs take: --help, --version and --trace.
//
// --trace alone sends the trace to standard error; --trace=FILE, or --trace
// followed by an argument that does not start with "-", sends it to FILE.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace orvane::app {

struct CommonOptions {
    bool help = false;
    bool version = false;
    bool trace = false;
    std::string traceFile;  // empty: standard error
};

enum class Taken { NotCommon, Taken, Bad };

// Takes the shared option at argv[i], and its value (moving i onto it); NotCommon leaves i alone.
// Bad: why holds the argument and what is wrong with it.
Taken TakeCommonOption(int argc, char** argv, int& i, CommonOptions& options, std::string& why);

// Why an argument that no option took is refused: "unknown option --bogus".
std::string NotAnOption(std::string_view arg);

// The --help lines of the shared options, in the programs' usage layout.
extern const char kCommonOptionsHelp[];

// Answers --help (the usage and the shared options' lines on standard output) or --version; returns true then.
bool AnswerHelpOrVersion(const CommonOptions& options, const char* program, const char* usage);

// The usage and the shared options' lines.
void PrintUsage(std::FILE* to, const char* usage);

// For a command line that was refused: "PROGRAM: WHY" on a line of its own, then the usage, on standard error.
void PrintRefusal(const char* program, const std::string& why, const char* usage);

}  // namespace orvane::app
