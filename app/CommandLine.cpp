#include "app/CommandLine.h"

#include "driver/Escape.h"

namespace orvane::app {

namespace {

// The --help lines of the shared options, in the programs' usage layout.
constexpr char kCommonOptionsHelp[] =
    "  --trace              write every transfer on the bus to standard error\n"
    "  --trace FILE         write it to FILE instead, which must not exist yet\n"
    "  --trace=FILE         the same, also for a FILE that starts with \"-\"\n"
    "  --help               show this text and end\n"
    "  --version            show the version and end\n";

enum class Taken { NotCommon, Taken, Bad };

// Takes the shared option at argv[i], and its value (moving i onto it); NotCommon leaves i alone.
// Bad: why holds the argument and what is wrong with it.
Taken TakeCommonOption(int argc, char** argv, int& i, CommonOptions& options, std::string& why) {
    const std::string_view arg = argv[i];
    const bool trace = arg == "--trace" || arg.substr(0, 8) == "--trace=";
    // One trace: a second would leave it open where the trace goes.
    if (trace && options.trace) {
        why = "--trace given twice";
        return Taken::Bad;
    }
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

// Why an argument that no option took is refused: "unknown option --bogus".
std::string NotAnOption(std::string_view arg) {
    if (!arg.empty() && arg.front() == '-') return "unknown option " + driver::EscapeBytes(arg);
    return "unexpected argument \"" + driver::EscapeBytes(arg) + "\"";
}

}  // namespace

bool ReadOptions(int argc, char** argv, CommonOptions& common, std::span<const ProgramOption> options, std::string& why,
                 std::vector<std::string>* operands) {
    std::vector<bool> seen(options.size(), false);
    for (int i = 1; i < argc; ++i) {
        if (operands != nullptr && std::string_view(argv[i]) == "--") {
            operands->insert(operands->end(), argv + i + 1, argv + argc);
            return true;
        }
        const Taken taken = TakeCommonOption(argc, argv, i, common, why);
        if (taken == Taken::Bad) return false;
        if (taken == Taken::Taken) continue;
        const std::string_view arg = argv[i];
        std::size_t n = 0;
        std::string_view value;
        std::string given;  // the option as written, for the message
        for (; n < options.size(); ++n) {
            const std::string_view name = options[n].name;
            if (arg == name) break;
            if (options[n].takesValue && arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
                value = arg.substr(name.size() + 1);
                given = arg;
                break;
            }
        }
        if (n == options.size() && operands != nullptr && (arg.empty() || arg.front() != '-')) {
            operands->emplace_back(arg);
            continue;
        }
        if (n == options.size()) {
            why = NotAnOption(arg);
            return false;
        }
        const ProgramOption& option = options[n];
        if (!option.takesValue) given = arg;
        if (option.takesValue && given.empty()) {
            if (i + 1 == argc) {
                why = std::string(option.name) + " needs a value";
                return false;
            }
            value = argv[++i];
            given = std::string(option.name) + " " + std::string(value);
        }
        // One of them: a second would leave it open which one counts.
        if (option.once && seen[n]) {
            why = std::string(option.name) + " given twice";
            return false;
        }
        seen[n] = true;
        if (std::string wrong = option.take(value); !wrong.empty()) {
            // The text as written may hold control bytes, shown as the trace shows them.
            why = driver::EscapeBytes(given + ": " + wrong);
            return false;
        }
    }
    return true;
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
