/*
 * Opens a TraceOutput with an empty name, a fresh file name, names already taken and a path whose
 * folder is absent, and checks which stream results and what lands on disk. The fixture gives the
 * tests a scratch folder to build paths in and to read files back from. open() comes before
 * stream() in each test; a failed call must leave an exact or prefixed message in the error
 * string, and after a refused existing name the stream is still std::cerr.
 */
#include "app/TraceOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

class TraceOutputTest : public testing::Test {
protected:
    static std::string Contents(const fs::path& file) { return orvane::tests::ScratchFolder::Contents(file); }

    orvane::tests::ScratchFolder scratch_{"orvane-trace-output"};
    // Members are initialised in declaration order, so scratch_ must stay above this reference,
    // which is bound from it.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(TraceOutputTest, WithoutANameTheTraceGoesToStandardError) {
    orvane::app::TraceOutput trace;
    std::string error;
    ASSERT_TRUE(trace.open("", error));
    EXPECT_EQ(&trace.stream(), &std::cerr);
}

TEST_F(TraceOutputTest, CreatesTheFileAndWritesTheBytesAsGiven) {
    const fs::path file = dir_ / "trace.txt";
    {
        orvane::app::TraceOutput trace;
        std::string error;
        ASSERT_TRUE(trace.open(file.string(), error)) << error;
        trace.stream() << "1.000000 -> 7 Stop\\r\\n\n" << std::flush;
        EXPECT_EQ(Contents(file), "1.000000 -> 7 Stop\\r\\n\n");  // a flush reaches the file
        // This line is not flushed; it is checked only after the block has destroyed trace, which
        // shows that closing the output writes what is still buffered.
        trace.stream() << "2.000000 <- 7  ERR\n";
    }
    EXPECT_EQ(Contents(file), "1.000000 -> 7 Stop\\r\\n\n2.000000 <- 7  ERR\n");
}

// Whatever has the name already stays as it is, a link to nowhere included:
// following it would create a file elsewhere. The refusal says what it is.
TEST_F(TraceOutputTest, RefusesEveryNameThatExistsAndSaysWhatItIs) {
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // open() is tried.
    std::ofstream(dir_ / "kept.txt", std::ios::binary) << "an earlier trace\n";
    fs::create_directory(dir_ / "folder");
    const std::string notNew = "; a trace goes to a new file only";
    struct Case {
        std::string name, error;
    };
    std::vector<Case> cases{
        {"kept.txt", "exists already; a trace never writes over a file"},
        {"folder", "is a folder" + notNew},
    };
#ifndef _WIN32
    fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "dangling.txt");
    fs::create_symlink(dir_ / "kept.txt", dir_ / "link.txt");
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    cases.push_back({"dangling.txt", "is a dangling symbolic link" + notNew});
    cases.push_back({"link.txt", "is a symbolic link" + notNew});
    cases.push_back({"pipe", "is a named pipe" + notNew});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::app::TraceOutput trace;
        std::string error;
        EXPECT_FALSE(trace.open((dir_ / c.name).string(), error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(&trace.stream(), &std::cerr);
    }
    EXPECT_EQ(Contents(dir_ / "kept.txt"), "an earlier trace\n");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));
}

TEST_F(TraceOutputTest, SaysWhyAFileCannotBeCreated) {
    orvane::app::TraceOutput trace;
    std::string error;
    EXPECT_FALSE(trace.open((dir_ / "no-such-folder" / "trace.txt").string(), error));
    // rfind with start 0 can match only at the front, so this is a prefix test; the reason after
    // the colon is left open.
    EXPECT_EQ(error.rfind("cannot be created: ", 0), 0u) << error;
}

}  // namespace
