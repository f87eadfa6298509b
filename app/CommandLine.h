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
Taken TakeCommonOption(int argc, char** argv, int& i, CommonOptions& options);

// The --help lines of the shared options, in the programs' usage layout.
extern const char kCommonOptionsHelp[];

// Answers --help (the usage and the shared options' lines on standard output) or --version; returns true then.
bool AnswerHelpOrVersion(const CommonOptions& options, const char* program, const char* usage);

// The usage and the shared options' lines, for a command line that was refused.
void PrintUsage(std::FILE* to, const char* usage);

}  // namespace orvane::app
