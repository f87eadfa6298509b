#include "app/LibrarySearch.h"

namespace orvane::app {

std::optional<std::string> UnsafeLibraryPathEntry(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string_view entry = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (entry.empty()) return std::string("an empty entry, which stands for the working folder");
        if (entry.front() != '/')
            return "the relative entry \"" + std::string(entry) + "\", taken from the working folder";
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace orvane::app
