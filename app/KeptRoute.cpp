#include "app/KeptRoute.h"

#include "app/Routes.h"

#include <algorithm>

#include <QStandardPaths>
#include <QString>

#include <fstream>
#include <sstream>
#include <system_error>

namespace orvane::app {

namespace {

// Longer than any route text: a file beyond it is no route of ours.
constexpr std::size_t kLongest = 1024;

}  // namespace

std::filesystem::path KeptRouteFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(folder.toStdWString()) / "OrvaneControl" / "route.conf";
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string KeptRouteText(const KeptRoute& route) {
    return route.option.empty() ? std::string("board") : route.option + " " + route.value;
}

bool KeptRouteSave(const std::filesystem::path& file, const KeptRoute& route, std::string& why) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        why = PathText(file.parent_path()) + ": " + error.message();
        return false;
    }
    // Written beside it and renamed over it: a start never reads half a file.
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << KeptRouteText(route) << '\n';
        out.close();
        if (!out) {
            why = PathText(temporary) + ": cannot be written";
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        why = PathText(file) + ": " + error.message();
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool KeptRouteForget(const std::filesystem::path& file, std::string& why) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) {
        why = PathText(file) + ": " + error.message();
        return false;
    }
    return true;
}

KeptRouteLoad KeptRouteRead(const std::filesystem::path& file) {
    KeptRouteLoad load;
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return load;
    load.found = true;
    if (error || status.type() != std::filesystem::file_type::regular) {
        load.why = PathText(file) + ": not a file that can be read";
        return load;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    if (!in || text.size() > kLongest) {
        load.why = PathText(file) + ": cannot be read";
        return load;
    }
    // One line, its end optional; nothing else is a kept route.
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos) {
        load.why = PathText(file) + ": more than one line";
        return load;
    }
    if (text == "board") {
        load.route = KeptRoute{};
        return load;
    }
    const std::size_t blank = text.find(' ');
    const std::string option = text.substr(0, blank);
    const auto names = RouteOptionNames();
    if (std::find(names.begin(), names.end(), option) == names.end() || blank == std::string::npos ||
        blank + 1 == text.size()) {
        load.why = PathText(file) + ": \"" + text + "\" is no route (board, --adapter TARGET or --visa INTERFACE)";
        return load;
    }
    load.route = KeptRoute{option, text.substr(blank + 1)};
    return load;
}

}  // namespace orvane::app
