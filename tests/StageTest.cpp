// Stage descriptions: the file format, its errors, and the stages we ship.
#include "sim/Stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sim/Clock.h"
#include "sim/VelmoraController.h"
#include "tests/support/ScratchFolder.h"

namespace {

using orvane::sim::AxisDescription;
using orvane::sim::ParseStage;
using orvane::sim::ReadStageFile;
using orvane::sim::StageDescription;

// The adjacent literals join into one text, so the settings are read across several lines. "axis
// 2" and "axis Y" name the same axis, stored at index 1, and W is axis 6 at index 5. The text also
// mixes tabs, a CRLF ending, an indented line and a last line with no line end, and the parser has
// to take them all.
TEST(StageFile, SettingsLandOnTheirAxisAndLaterOnesWin) {
    const auto stage = ParseStage(
        "# a comment line\n"
        "\n"
        "axis 2 cw-limit=5000 ccw-limit=-5000\tsoft-cw=4000 soft-ccw=-4000   # trailing comment\r\n"
        "  axis Y origin=+200 start=-100 soft-cw=none\n"
        "axis W connected=no selectable=no cw-limit=2147483647 ccw-limit=-2147483648",
        nullptr);
    ASSERT_TRUE(stage);
    const AxisDescription& y = stage->axes[1];
    EXPECT_EQ(y.cwLimit, 5000);
    EXPECT_EQ(y.ccwLimit, -5000);
    // The first line for this axis set soft-cw to 4000 and the later "none" clears it. soft-ccw
    // keeps its -4000, because a later line replaces just the keys it names.
    EXPECT_FALSE(y.softCw);
    EXPECT_EQ(y.softCcw, -4000);
    EXPECT_EQ(y.origin, 200);
    EXPECT_EQ(y.start, -100);
    const AxisDescription& w = stage->axes[5];
    EXPECT_FALSE(w.connected);
    EXPECT_FALSE(w.selectable);
    EXPECT_EQ(w.cwLimit, 2147483647);
    // The LL suffix gives the literal a 64-bit type before the minus is applied, since 2147483648
    // does not fit a 32-bit int.
    EXPECT_EQ(w.ccwLimit, -2147483648LL);
    // These axes appear nowhere in the text, so they must still equal a default-made description.
    // The printed i is the index, one less than the axis number.
    for (int i : {0, 2, 3, 4}) EXPECT_TRUE(stage->axes[static_cast<std::size_t>(i)] == AxisDescription{}) << i;

    // Text without settings is a valid stage with defaults throughout, not an error.
    const auto empty = ParseStage("", nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, StageDescription{});
}

TEST(StageFile, FaultsAreRefusedWithTheLineAndTheReason) {
    // Each message is a fragment to be found somewhere in the error. Comment lines count towards
    // the line number, as the "# ok" case shows. The out-of-range cases lie one past the bounds
    // accepted in the test above. In the last case both unprintable bytes come back as question
    // marks; its literal is split because two question marks followed by a quote would form a
    // trigraph.
    const std::pair<const char*, const char*> cases[] = {
        {"axes 1 start=0", "line 1: expected axis, found 'axes'"},
        {"# ok\naxis 7 start=0", "line 2: expected an axis 1 to 6"},
        {"axis", "line 1: expected an axis"},
        {"axis x start=0", "expected an axis"},
        {"axis 1 start", "line 1: expected key=value, found 'start'"},
        {"axis 1 speed=5", "unknown key 'speed'"},
        {"axis 1 start=", "start takes a 32-bit integer, not ''"},
        {"axis 1 start=1.5", "start takes a 32-bit integer"},
        {"axis 1 cw-limit=2147483648", "cw-limit takes a 32-bit integer"},
        {"axis 1 ccw-limit=-2147483649", "ccw-limit takes a 32-bit integer"},
        {"axis 1 start=99999999999999999999999999", "start takes a 32-bit integer"},
        {"axis 1 origin=1e3", "origin takes a 32-bit integer"},
        {"axis 1 soft-cw=off", "soft-cw takes a 32-bit integer or none"},
        {"axis 1 connected=true", "connected takes yes or no, not 'true'"},
        {"axis 1 start=\x01\xff",
         "start takes a 32-bit integer, not '?"
         "?'"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseStage(text, &error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
        // A caller may pass no error string, and the text must be refused all the same.
        EXPECT_FALSE(ParseStage(text, nullptr));
    }
}

// A file whose settings do not agree names the line of the later of the two
// settings that disagree: the one that broke the agreement.
TEST(StageFile, SettingsThatDisagreeAreRefusedWithTheLineThatBrokeTheAgreement) {
    const std::pair<const char*, const char*> cases[] = {
        {"axis 1 cw-limit=10 ccw-limit=10", "line 1: axis 1: ccw-limit must lie below cw-limit"},
        {"axis 2 ccw-limit=5\n# cw-limit follows\naxis 2 cw-limit=-5", "line 3: axis 2: ccw-limit must lie below"},
        {"axis 3 cw-limit=10 ccw-limit=-10\n\naxis 3 start=11", "line 3: axis 3: start must lie between the limits"},
        {"axis 3 start=-20\naxis 3 cw-limit=10 ccw-limit=-10", "line 2: axis 3: start must lie between the limits"},
        {"axis 4 origin=-11\naxis 4 cw-limit=10 ccw-limit=-10\naxis 4 start=0", "line 2: axis 4: origin must lie"},
        {"axis V cw-limit=10 ccw-limit=-10\naxis 5 origin=11\naxis 5 origin=12", "line 3: axis 5: origin must lie"},
        // origin is never written: the limits that leave its 0 outside are the fault
        {"axis 6 start=1\naxis 6 ccw-limit=1", "line 2: axis 6: origin must lie between the limits"},
        {"axis 6 soft-cw=5\naxis 1 start=0\naxis 6 soft-ccw=5", "line 3: axis 6: soft-ccw must lie below soft-cw"},
        // a later line on another axis does not move the blame
        {"axis X cw-limit=5 ccw-limit=5\naxis Y start=3", "line 1: axis 1: ccw-limit must lie below cw-limit"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseStage(text, &error)) << text;
        // rfind from position 0 can match just at the very start, so the error has to begin with
        // the expected line number, which is stricter than the search in the test above.
        EXPECT_EQ(error.rfind(message, 0), 0u) << text << " -> " << error;
    }
}

TEST(StageFile, AnyInputGivesAStageThatHoldsTogetherOrAnError) {
    // Fragments, valid and broken, are strung together at random; the last piece is a whole valid
    // line. The zero byte is built by length because a plain "\0" literal would convert to an
    // empty string.
    const std::string pieces[] = {"axis ",       "1 ",
                                  "X ",          "7 ",
                                  "cw-limit=",   "ccw-limit=",
                                  "soft-cw=",    "origin=",
                                  "start=",      "connected=",
                                  "yes",         "none",
                                  "-",           "9",
                                  "99999999999", "=",
                                  " ",           "\t",
                                  "\n",          "\r",
                                  "#",           std::string(1, '\0'),
                                  "\xff",        "axis 1 cw-limit=5 ccw-limit=-5\n"};
    // The fixed seed and the plain remainders below give the same texts on each run, so a failing
    // round can be repeated.
    std::mt19937 random(6);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        std::string error;
        const auto stage = ParseStage(text, &error);
        if (stage) {
            // A stage that was accepted must also pass the separate consistency check; the parser
            // may not let a disagreement through.
            EXPECT_FALSE(orvane::sim::StageProblem(*stage)) << text;
        } else {
            EXPECT_FALSE(error.empty()) << text;
        }
    }
}

TEST(StageFile, TheExampleFileDescribesTheDefaultStage) {
    std::string error;
    const auto stage = ReadStageFile(ORVANE_SOURCE_DIR "/sim/stages/example.stage", &error);
    ASSERT_TRUE(stage) << error;
    const StageDescription fallback = orvane::sim::DefaultStage();
    EXPECT_FALSE(orvane::sim::StageProblem(fallback));
    // The example file and DefaultStage() are tied together here: a change to an axis in one needs
    // the same change in the other.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(stage->axes[i], fallback.axes[i]) << "axis " << i + 1;
}

// Files of our own in a fresh folder, removed afterwards.
class StageFileOnDisk : public testing::Test {
protected:
    // Must stay declared before folder, which is initialised from it; members are initialised in
    // the order of their declaration.
    orvane::tests::ScratchFolder scratch{"orvane-stage-test"};
    const std::filesystem::path& folder = scratch.path();

    std::string write(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        // Binary mode keeps "\n" from growing to "\r\n" on Windows, so the file is exactly as long
        // as the text, which the size-limit tests rely on. The temporary stream closes at the end
        // of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Reads the file twice, with and without an error string, expects a refusal both times and
    // returns the text from the first read.
    static std::string refusal(const std::string& path) {
        std::string error;
        EXPECT_FALSE(ReadStageFile(path, &error)) << path;
        EXPECT_FALSE(ReadStageFile(path, nullptr)) << path;
        return error;
    }
};

TEST_F(StageFileOnDisk, WhatIsNotASmallRegularStageFileIsRefusedNamingTheFile) {
    // The oversized file holds nothing but line ends, so its size, one byte past the limit, is the
    // one thing to refuse. Most fragments begin with the quote that closes the path, which pins
    // the reason to directly after the file name.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", "stage file \"\": no file name given"},
        {folder.string(), "\": is a directory"},
        {(folder / "missing.stage").string(), "\": cannot be opened"},
        {write("big.stage", std::string(orvane::sim::kStageFileLimit + 1, '\n')), "\": is larger than 1 MiB"},
        {write("bad.stage", "axis 1 start=0\naxis 1 speed=5\n"), "\": line 2: unknown key 'speed'"},
    };
#ifndef _WIN32
    // Opening either the usual way would wait for a writer or read for ever.
    const std::string fifo = (folder / "fifo.stage").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.emplace_back(fifo, "\": is not a regular file");
    cases.emplace_back("/dev/zero", "stage file \"/dev/zero\": is not a regular file");
#endif
    for (const auto& [path, message] : cases) {
        const std::string error = refusal(path);
        EXPECT_NE(error.find(message), std::string::npos) << path << " -> " << error;
        EXPECT_NE(error.find("stage file \"" + path + "\""), std::string::npos) << error;
    }
}

TEST_F(StageFileOnDisk, AFileOfTheLimitIsReadWhole) {
    std::string text(orvane::sim::kStageFileLimit, ' ');
    const std::string last = "\naxis Z connected=no";
    // Overwrites the tail with a string of equal length, so the text stays exactly at the limit.
    // The setting ends on the last byte: a read cut short by one byte would see "connected=n" and
    // fail.
    text.replace(text.size() - last.size(), last.size(), last);
    std::string error;
    const auto stage = ReadStageFile(write("full.stage", text), &error);
    ASSERT_TRUE(stage) << error;
    EXPECT_FALSE(stage->axes[2].connected);
}

TEST(StageFile, AControllerMakesAStageThatDoesNotHoldTogetherSafe) {
    // Filled in directly rather than parsed, so the parser's agreement checks never run and the
    // controller has to cope by itself.
    StageDescription stage;
    stage.axes[0].cwLimit = -100;  // crossed limits, start and origin outside them
    stage.axes[0].ccwLimit = 100;
    stage.axes[0].start = 5000;
    stage.axes[0].origin = -5000;
    stage.axes[0].softCw = 0;
    stage.axes[0].softCcw = 0;
    orvane::sim::VirtualClock clock;
    orvane::sim::VelmoraController ctl(clock, stage);
    // The limits act as the range -100 to 100 despite being crossed, and the start of 5000 is
    // pulled to its nearer end, 100.
    EXPECT_EQ(ctl.axis(1).position, 100);
    ctl.message("Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CCW\r\n");
    // Ten seconds of virtual time; the test itself does not wait.
    clock.advanceUs(10'000'000);
    ctl.message("Axis1:Position?\r\n");
    // The move asked for far more pulses than the range holds and ended at the lower limit. It
    // also passed 0, so the two equal soft limits set there did not stop it.
    EXPECT_EQ(ctl.output(), "-100\r\n");
}

}  // namespace
