// The loader's search path as the control program judges it before it
// loads the GPIB or VISA library.
#include "app/LibrarySearch.h"

#include <gtest/gtest.h>

namespace {

using orvane::app::UnsafeLibraryPathEntry;

TEST(LibrarySearchTest, AnEmptyOrRelativeEntryIsNamedAndAbsoluteFoldersPass) {
    for (const char* safe : {"/opt/visa/lib", "/a:/b", "/usr/lib/x86_64-linux-gnu:/opt/gpib/lib"}) {
        EXPECT_EQ(UnsafeLibraryPathEntry(safe), std::nullopt) << safe;
    }
    for (const char* empty : {"", ":/x", "/x:", "/x::/y", ":"}) {
        const auto why = UnsafeLibraryPathEntry(empty);
        ASSERT_TRUE(why) << empty;
        EXPECT_NE(why->find("empty entry"), std::string::npos) << empty;
    }
    const auto relative = UnsafeLibraryPathEntry("/opt/lib:lib");
    ASSERT_TRUE(relative);
    EXPECT_NE(relative->find("\"lib\""), std::string::npos);
    EXPECT_TRUE(UnsafeLibraryPathEntry("./x"));
}

}  // namespace
