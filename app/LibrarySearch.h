// Whether the dynamic loader's search path can make the program load a
// library from wherever it is started. An empty entry of LD_LIBRARY_PATH
// (":/x", "/x:", "/x::/y", or the variable set but empty) stands for the
// working folder, and a relative one is taken from it: a GPIB or VISA
// library planted there would be loaded in place of the real one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

// The first entry of path that is empty or relative, described for the
// operator; none when every entry is an absolute folder.
std::optional<std::string> UnsafeLibraryPathEntry(std::string_view path);

}  // namespace orvane::app
