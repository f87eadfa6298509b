// The route table against what the users read: the manual pages name every
// route in the form the usage gives it, and the README's list of routes is
// the table's.
#include "app/Routes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A manual page's text as it reads, on one line: the font macros' words
// joined as man joins them, font changes and escapes undone, every other
// request a break.
std::string ManualText(const std::string& source) {
    std::string text;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '.') {
            text += line + ' ';
            continue;
        }
        const auto blank = line.find(' ');
        const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        const bool alternating = macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                                 std::string("BIR").find(macro[1]) != std::string::npos;
        if (macro != "B" && macro != "I" && !alternating) {
            text += ' ';
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        bool quoted = false, any = false;
        for (std::size_t i = blank == std::string::npos ? line.size() : blank + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
                any = true;
            }
        }
        if (any) words.push_back(word);
        for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 && !alternating ? " " : "") + words[i];
        text += ' ';
    }
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&"}) ReplaceAll(text, font, "");
    ReplaceAll(text, "\\-", "-");
    std::string flat;
    for (const char c : text) {
        if (c == ' ' && (flat.empty() || flat.back() == ' ')) continue;
        flat += c;
    }
    return flat;
}

TEST(Routes, TheManualPagesNameEveryRouteAsTheUsageDoes) {
    const std::string control = ManualText(Contents(ORVANE_SOURCE_DIR "/packaging/orvane-control.1.in"));
    const std::string sim = ManualText(Contents(ORVANE_SOURCE_DIR "/packaging/orvane-control-sim.1.in"));
    // The bus console takes the control program's routes.
    const std::string console = ManualText(Contents(ORVANE_SOURCE_DIR "/packaging/orvane-gpib.1.in"));
    ASSERT_NE(control.find("orvane-control"), std::string::npos);
    ASSERT_NE(console.find("orvane-gpib"), std::string::npos);
    for (const auto& route : orvane::app::Routes()) {
        SCOPED_TRACE(std::string(route.name));
        if (!route.option.empty()) {
            const std::string given = std::string(route.option) + " " + std::string(route.form);
            EXPECT_NE(control.find(given), std::string::npos) << given << " in\n" << control;
            EXPECT_NE(console.find(given), std::string::npos) << given << " in\n" << console;
        }
        for (const auto& [form, what] : route.served)
            EXPECT_NE(sim.find(form), std::string::npos) << form << " in\n" << sim;
    }
}

TEST(Routes, TheReadmesListOfRoutesIsTheTables) {
    const std::string readme = Contents(ORVANE_SOURCE_DIR "/README.md");
    // The paragraph that lists the routes.
    const auto start = readme.find("Without options it does only that.");
    ASSERT_NE(start, std::string::npos);
    const std::string list = readme.substr(start, readme.find("\n\n", start) - start);
    std::set<std::string> listed, routes;
    for (auto open = list.find('`'); open != std::string::npos; open = list.find('`', open + 1)) {
        const auto close = list.find('`', open + 1);
        ASSERT_NE(close, std::string::npos);
        const std::string span = list.substr(open + 1, close - open - 1);
        open = close;
        for (const std::string_view option : orvane::app::RouteOptionNames()) {
            if (span.starts_with(std::string(option) + " ")) listed.insert(span);
        }
    }
    for (const auto& route : orvane::app::Routes()) {
        if (!route.option.empty()) routes.insert(std::string(route.option) + " " + std::string(route.form));
    }
    EXPECT_EQ(listed, routes);
}

}  // namespace
