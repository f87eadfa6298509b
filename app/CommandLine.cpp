#include "app/CommandLine.h"

namespace orvane::app {

const char kCommonOptionsHelp[] =
    "  --trace              write every transfer on the bus to standard error\n"
    "  --trace FILE         write it to FILE instead, which must not exist yet\n"
    "  --trace=FILE         the same, also for a FILE that starts with \"-\"\n"
    "  --help               show this text and end\n"
    "  --version            show the version and end\n";

Taken TakeCommonOption(int argc, char** argv, int& i, CommonOptions& options, std::string& why) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
        options.help = true;
    } else if (arg == "--version") {
        options.version = true;
    } else if (arg == "--trace") {
        options.trace = true;
        options.traceFile.clear();
        // An argument of its own that is not an option names the file.
        if (i + 1 < argc && argv[i + 1][0] != '-') {
            options.traceFile = argv[++i];
            if (options.traceFile.empty()) {
                why = "--trace \"\": no file name";
                return Taken::Bad;
            }
        }
    } else if (arg.substr(0, 8) == "--trace=") {
        options.trace = true;
        options.traceFile = arg.substr(8);
        if (options.traceFile.empty()) {
            why = "--trace=: no file name";
            return Taken::Bad;
        }
    } else {
        return Taken::NotCommon;
    }
    return Taken::Taken;
}

std::string NotAnOption(std::string_view arg) {
    if (!arg.empty() && arg.front() == '-') return "unknown option " + std::string(arg);
    return "unexpected argument \"" + std::string(arg) + "\"";
}

bool AnswerHelpOrVersion(const CommonOptions& options, const char* program, const char* usage) {
    if (options.help) {
        PrintUsage(stdout, usage);
    } else if (options.version) {
        std::printf("%s %s\n", program, ORVANE_VERSION);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

void PrintUsage(std::FILE* to, const char* usage) {
    std::fputs(usage, to);
    std::fputs(kCommonOptionsHelp, to);
}

void PrintRefusal(const char* program, const std::string& why, const char* usage) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    PrintUsage(stderr, usage);
}

}  // namespace orvane::app
