// The control program's path, end to end, on the simulated GPIB library: the
// driver loads the library the way the control program does (by the dynamic
// loader's search, which CTest points at the library's folder through
// LD_LIBRARY_PATH), and the real window's start-up, a refresh and a jog,
// driven by mouse events through the window system's routing, reach the
// simulated controller. The driver's pauses are its own real ones.
#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/vendor/VendorDriver.h"
#include "tests/QtPrint.h"
#include "tests/sim_gpib/SimGpibRecord.h"

namespace {

using orvane::panel::OrvaneControl;
using Lines = std::vector<std::string>;

const std::string kJogPlus = "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";

QPoint Centre(OrvaneControl& window, const char* name) {
    QWidget* control = window.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control ? control->mapTo(&window, control->rect().center()) : QPoint();
}

QString Text(OrvaneControl& window, const char* name) {
    auto* box = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    return box ? box->text() : QString("<no %1>").arg(QString::fromLatin1(name));
}

TEST(SimGpibPanelTest, StartUpARefreshAndAJogReachTheController) {
    const auto record = sim_gpib::Configure("7");
    orvane::driver::VendorDriver driver;  // the control program's loader, not the test seam
    std::vector<QString> shown;
    OrvaneControl window(driver, [&](QWidget*, const QString& text) { shown.push_back(text); });
    ASSERT_TRUE(window.Start()) << "the library was not found: "
                                << (shown.empty() ? std::string() : shown[0].toStdString());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Start-up: the bus came up with the listener at 7, and the refresh of
    // axis X went out and its replies came back.
    EXPECT_EQ(sim_gpib::LinesSent(sim_gpib::Record(record)), (Lines{"Axis1:SB3?", "Axis1:SB1?", "Axis1:Position?"}));
    EXPECT_EQ(Text(window, "txtStatus"), "Stoppage");
    EXPECT_EQ(Text(window, "txtPosition"), "0");

    // The session serves on its own thread: what a click asks for has gone
    // out once it is idle again, and what it shows once the window's loop has come round.
    const auto settled = [&](std::size_t lines) {
        return QTest::qWaitFor(
            [&] { return window.idle() && sim_gpib::LinesSent(sim_gpib::Record(record)).size() >= lines; });
    };

    // Choosing axis Y refreshes it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, Centre(window, "optAxis1"));
    ASSERT_TRUE(settled(6));
    auto sent = sim_gpib::LinesSent(sim_gpib::Record(record));
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(Lines(sent.begin() + 3, sent.end()), (Lines{"Axis2:SB3?", "Axis2:SB1?", "Axis2:Position?"}));

    // A jog in continuous movement: the press sends the move, the release
    // Stop and a refresh (ticks of the refresh timer may come between).
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, Centre(window, "btnMove0"));
    // Let go once the jog went out: a release before then drops it, and only stops.
    ASSERT_TRUE(settled(7));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, Centre(window, "btnMove0"));
    ASSERT_TRUE(settled(11));
    sent = sim_gpib::LinesSent(sim_gpib::Record(record));
    ASSERT_GT(sent.size(), 7u);
    EXPECT_EQ(sent[6], kJogPlus);
    const auto stop = std::find(sent.begin() + 7, sent.end(), "Stop");
    ASSERT_NE(stop, sent.end());
    EXPECT_EQ(Lines(stop, sent.end()), (Lines{"Stop", "Axis2:SB3?", "Axis2:SB1?", "Axis2:Position?"}));

    for (const auto& line : sim_gpib::Record(record)) EXPECT_EQ(line.find(" ERR"), std::string::npos) << line;
    EXPECT_TRUE(shown.empty());
}

}  // namespace
