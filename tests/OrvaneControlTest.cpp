#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "driver/PassThroughDriver.h"
#include "driver/vendor/VendorDriver.h"
#include "panel/MoveButton.h"
#include "sim/SimBus.h"
#include "tests/QtPrint.h"
#include "tests/support/PanelOnBus.h"
#include "sim/VelmoraController.h"

namespace {

using orvane::panel::CaptionButton;
using orvane::panel::CaptionFit;
using orvane::panel::CaptionOption;
using orvane::panel::MoveButton;
using orvane::panel::OrvaneControl;
using orvane::sim::Call;
using orvane::sim::Fault;

// The sign, brackets and arrows are full-width characters, written as escapes so that the text
// does not depend on the source encoding. A caption with plain ASCII brackets would compare
// unequal.
const QString kMovePlus = QStringLiteral("Move\uFF08\uFF0B\uFF09\uFF1E");
const QString kMoveMinus = QStringLiteral("\uFF1C\uFF08\uFF0D\uFF09Move");
const QString kControlFamily = QStringLiteral("\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");

// Records what the window looked like whenever it was shown.
class ShowWatch : public QObject {
public:
    int shows = 0;
    std::vector<QString> captionsAtShow;

protected:
    // An event filter sees the Show event before the window handles it, so the captions are those
    // in place at the moment of showing, not ones set later. The watched object must contain both
    // move buttons. Each show appends two captions.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
            for (const char* name : {"btnMove0", "btnMove1"}) {
                captionsAtShow.push_back(watched->findChild<QPushButton*>(name)->text());
            }
        }
        // False lets the event go on to the window; true would swallow it.
        return false;
    }
};

// The board-level calls and transfers, without status reads and pauses.
std::vector<std::string> BoardCalls(const orvane::sim::SimBus& bus) {
    // Turns the bus log into text that can be compared with a literal list. Status reads, count
    // reads and sleeps are dropped, since their number says nothing about the order of the
    // transfers. FindLstn keeps just its name and Receive just the address, so a read from
    // controller 3 becomes "Receive 3"; other calls keep their full text.
    std::vector<std::string> out;
    for (const auto& c : bus.calls()) {
        if (c.call == Call::ThreadIbsta || c.call == Call::ibcntl || c.call == Call::Sleep) continue;
        if (c.call == Call::FindLstn) out.push_back("FindLstn");
        else if (c.call == Call::Receive) out.push_back("Receive " + std::to_string(c.args[1]));
        else out.push_back(c.str());
    }
    return out;
}

// Controllers at 3 and 7, on the plain stage.
orvane::support::BusSetup AtThreeAndSeven() { return {.listeners = {3, 7}}; }

// The bus, controller, message and window members are references into panel, so panel has to stay
// declared before them. Members are destroyed in reverse order, which means the watch goes before
// the window it filters.
class OrvaneControlTest : public testing::Test {
protected:
    orvane::support::PanelOnBus<> panel{AtThreeAndSeven()};
    orvane::sim::SimBus& bus = panel.bus;
    orvane::sim::VelmoraController& at3 = panel.controller(3);
    orvane::sim::VelmoraController& at7 = panel.controller(7);
    std::vector<QString>& messages = panel.messages;
    std::vector<std::vector<std::string>> callsAtMessage;
    std::unique_ptr<OrvaneControl>& window = panel.window;
    ShowWatch watch;

    // The window already exists here but has not been started. Both hooks must be in place before
    // Start(), because Start() itself can raise a message and shows the window.
    void SetUp() override {
        panel.onMessage = [this](QWidget*, const QString&) { callsAtMessage.push_back(busCalls()); };
        window->installEventFilter(&watch);
    }

    // For tests that are not about starting up: afterwards the log is empty, and several tests
    // rely on that by expecting no calls at all. Tests that inspect the start itself call
    // window->Start() instead, which keeps its calls in the log.
    void start() { ASSERT_TRUE(panel.start()); }

    template <typename T>
    T* find(const char* name) {
        return panel.find<T>(name);
    }
    QLineEdit* box(const char* name) { return find<QLineEdit>(name); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QRadioButton* option(const char* name) { return find<QRadioButton>(name); }
    QComboBox* list(const char* name) { return find<QComboBox>(name); }

    std::vector<std::string> busCalls() const { return BoardCalls(bus); }

    // The lines sent, as "<address> <line>".
    std::vector<std::string> sent() const { return panel.linesTo(); }

    // Reads the application palette at the time of the call, so an expectation follows a palette
    // change.
    static QColor system(QPalette::ColorRole role) { return QApplication::palette().color(role); }
    // The colour behind a field is its own Base role. A greyed field is therefore one whose Base
    // holds the system's Button colour, and that is how the tests tell grey from white.
    static QColor background(QWidget* control) { return control->palette().color(QPalette::Base); }
};

TEST_F(OrvaneControlTest, StartsInItsStartStateAfterOneRefresh) {
    // Set before Start() so that the first refresh reads it. A negative value other than 0 proves
    // that the box shows what came over the bus, sign included.
    at3.axis(1).position = -120;
    ASSERT_TRUE(window->Start());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(watch.shows, 1);
    EXPECT_EQ(watch.captionsAtShow, (std::vector<QString>{kMovePlus, kMoveMinus}));  // ">>>" and "<<<" never seen

    auto* addresses = list("cmbAddress");
    ASSERT_EQ(addresses->count(), 2);
    EXPECT_EQ(addresses->itemText(0), "3");
    EXPECT_EQ(addresses->itemText(1), "7");
    EXPECT_EQ(addresses->currentIndex(), 0);
    EXPECT_EQ(window->state().iAddress, 3);
    // Axes count from 1 and the axis buttons from 0: optAxis0 stands for axis 1 and optAxis5 for
    // axis 6.
    EXPECT_EQ(window->state().iAxis, 1);
    EXPECT_FALSE(window->state().bMoving);
    EXPECT_FALSE(window->state().bStop);

    EXPECT_TRUE(button("optAxis0")->isChecked());
    EXPECT_EQ(box("txtLSpeed")->text(), "100");
    EXPECT_EQ(box("txtRate")->text(), "200");
    EXPECT_EQ(box("txtSpeed")->text(), "1000");
    EXPECT_TRUE(option("optMoveStyle0")->isChecked());
    EXPECT_EQ(button("btnMove0")->text(), kMovePlus);
    EXPECT_EQ(button("btnMove1")->text(), kMoveMinus);

    auto* step = box("txtStep");
    auto* org = list("cmbOrg");
    EXPECT_EQ(step->text(), "100");
    EXPECT_FALSE(step->isEnabled());
    EXPECT_EQ(org->currentText(), "ORG 1");
    EXPECT_FALSE(org->isEnabled());
    // The casts give the list one element type; a braced list of different pointer types cannot be
    // deduced.
    for (QWidget* control : {static_cast<QWidget*>(step), static_cast<QWidget*>(org),
                             static_cast<QWidget*>(box("txtStatus")), static_cast<QWidget*>(box("txtPosition"))}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_EQ(control->backgroundRole(), QPalette::Button);
        EXPECT_EQ(background(control), system(QPalette::Button));
    }
    EXPECT_EQ(background(addresses), system(QPalette::Base));

    ASSERT_EQ(org->count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(org->itemText(i), QStringLiteral("ORG %1").arg(i + 1));
        // The item data carries the ORG number, not the row: row 0 holds 1 and row 11 holds 12.
        EXPECT_EQ(org->itemData(i).toInt(), i + 1);
    }

    EXPECT_FALSE(window->findChild<QTimer*>("Timer1")->isActive());
    EXPECT_EQ(box("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(box("txtPosition")->text(), "-120");
    // The window's own focus widget is asked, not the application's, because it is known even
    // while the window is not the active one.
    EXPECT_EQ(window->focusWidget(), button("btnMove1"));
}

TEST_F(OrvaneControlTest, StartUpRunsExactlyOneRefreshAfterTheBusIsUp) {
    ASSERT_TRUE(window->Start());
    // The board is brought up and searched first, then axis 1 of the first listener is asked three
    // questions, each a Send followed by its Receive. The count in a Send includes the line end:
    // "Axis1:SB3?" is 10 characters plus CR and LF, which makes 12, and the position query is 15
    // plus 2, which makes 17. Comparing the whole list also proves that controller 7 is not
    // contacted.
    const std::vector<std::string> expected{"ibfind GPIB0", "ibonl 0 1",
                                            "ibsic 0",      "ibsre 0 0",
                                            "FindLstn",     "Send 0 3 \"Axis1:SB3?\\r\\n\" 12 2",
                                            "Receive 3",    "Send 0 3 \"Axis1:SB1?\\r\\n\" 12 2",
                                            "Receive 3",    "Send 0 3 \"Axis1:Position?\\r\\n\" 17 2",
                                            "Receive 3"};
    EXPECT_EQ(busCalls(), expected);
}

TEST_F(OrvaneControlTest, StartUpFailuresShowTheirMessageAndEndBeforeTheWindowIsShown) {
    // Two logs are kept for each case, one taken while the message is up and one after Start() has
    // returned. Their difference shows what is done after the message.
    struct Case {
        const char* name;
        std::function<void(orvane::sim::SimBus&)> arrange;
        QString message;
        std::vector<std::string> callsAtMessage;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> opened{"ibfind GPIB0", "ibonl 0 1", "ibsic 0", "ibsre 0 0", "FindLstn"};
    std::vector<std::string> closed = opened;
    // Once the board has been opened, a failed start has to take it offline again. With the board
    // missing, ibfind is the last call, so that case has the same list for both moments.
    closed.push_back("ibonl 0 0");
    const Case cases[] = {
        {"board missing",
         [](auto& b) { b.setBoardPresent(false); },
         "GPIB board is notthing",
         {"ibfind GPIB0"},
         {"ibfind GPIB0"}},
        {"search failed", [](auto& b) { b.injectFault(Call::FindLstn, 1, Fault::fail()); }, "Can not find listener.",
         opened, closed},
        // No listener at all: every exchange would go nowhere.
        {"empty list",
         [](auto& b) {
             b.detach(3);
             b.detach(7);
         },
         "Can not find listener.", opened, closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window and a bus of its own for each case.
        orvane::support::PanelOnBus<> fresh{AtThreeAndSeven()};
        // Declared after the fresh panel, so the watch is destroyed before the window it is
        // installed on.
        ShowWatch shows;
        fresh.window->installEventFilter(&shows);
        std::vector<std::vector<std::string>> callsAtBox;
        fresh.onMessage = [&](QWidget*, const QString&) { callsAtBox.push_back(BoardCalls(fresh.bus)); };
        // The fault goes in after the panel is built and before Start(), which is the call that
        // meets it.
        c.arrange(fresh.bus);

        EXPECT_FALSE(fresh.window->Start());
        EXPECT_EQ(fresh.messages, std::vector<QString>{c.message});
        // An ASSERT, because the next line indexes the first entry.
        ASSERT_EQ(callsAtBox.size(), 1u);
        EXPECT_EQ(callsAtBox[0], c.callsAtMessage);  // the board goes offline only after the box
        EXPECT_EQ(BoardCalls(fresh.bus), c.calls);
        EXPECT_EQ(shows.shows, 0);
        EXPECT_FALSE(fresh.window->isVisible());
        EXPECT_EQ(fresh.find<QComboBox>("cmbAddress")->count(), 0);
    }
}

// Uses the real driver class with a library path that does not exist, in place of the simulated
// bus. A library that cannot be loaded has to end in the same message as a board that is not
// there, with Start() returning false. The callback collects the text, so the test can read it
// back.
TEST(OrvaneControlOnVendorDriverTest, WithoutTheVendorLibraryTheBoardIsMissing) {
    auto driver = orvane::driver::VendorDriver::ForTesting("no-such-dir/no-such-library");
    std::vector<QString> shown;
    OrvaneControl window(driver, [&](QWidget*, const QString& text) { shown.push_back(text); });
    EXPECT_FALSE(window.Start());
    EXPECT_EQ(shown, std::vector<QString>{"GPIB board is notthing"});
    EXPECT_FALSE(window.isVisible());
}

// What the route reported as the bus failed to come up goes under the box's
// text, which stays word for word; with nothing reported the box is as ever.
TEST(OrvaneControlStartTest, AFailedStartShowsTheRoutesReasonUnderItsBox) {
    for (const bool listenerMissing : {false, true}) {
        SCOPED_TRACE(listenerMissing ? "no listener" : "no board");
        orvane::support::PanelOnBus<> fresh{{.listeners = {}}};
        if (!listenerMissing) fresh.bus.setBoardPresent(false);
        std::vector<std::pair<QString, QString>> boxes;
        fresh.window->StartReasonSet(
            [] { return QStringLiteral("tcp:127.0.0.1:9: the connection was refused"); },
            [&](QWidget*, const QString& text, const QString& detail) { boxes.emplace_back(text, detail); });
        EXPECT_FALSE(fresh.window->Start());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, listenerMissing ? "Can not find listener." : "GPIB board is notthing");
        EXPECT_EQ(boxes[0].second, "tcp:127.0.0.1:9: the connection was refused");
        EXPECT_TRUE(fresh.messages.empty());
    }
    orvane::support::PanelOnBus<> quiet{{.listeners = {}}};
    quiet.window->StartReasonSet([] { return QString(); },
                                 [](QWidget*, const QString&, const QString&) { ADD_FAILURE() << "a detail box"; });
    EXPECT_FALSE(quiet.window->Start());
    EXPECT_EQ(quiet.messages, std::vector<QString>{"Can not find listener."});
}

TEST_F(OrvaneControlTest, ChoosingAnAddressMakesItCurrentWithoutARefresh) {
    start();
    auto* addresses = list("cmbAddress");
    addresses->setFocus();
    QTest::keyClick(addresses, Qt::Key_Down);
    EXPECT_EQ(addresses->currentText(), "7");
    EXPECT_EQ(window->state().iAddress, 7);
    EXPECT_TRUE(bus.calls().empty());

    // The chosen address shows up in the traffic with the next refresh: selecting the second axis
    // button sends its three queries to 7 and none to 3.
    QTest::mouseClick(button("optAxis1"), Qt::LeftButton);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis2:SB3?", "7 Axis2:SB1?", "7 Axis2:Position?"}));
}

// The handler has to follow the change of selection, not the click. Clicking a button that is
// already checked still emits clicked, which would cause a second refresh, while setChecked() from
// code emits toggled but no clicked, which would cause none.
TEST_F(OrvaneControlTest, SelectingAnAxisButtonRefreshesThatAxisOnce) {
    start();
    at3.axis(6).position = 4321;
    QTest::mouseClick(button("optAxis5"), Qt::LeftButton);
    EXPECT_EQ(window->state().iAxis, 6);
    EXPECT_TRUE(button("optAxis5")->isChecked());
    EXPECT_FALSE(button("optAxis0")->isChecked());
    EXPECT_EQ(sent(), (std::vector<std::string>{"3 Axis6:SB3?", "3 Axis6:SB1?", "3 Axis6:Position?"}));
    EXPECT_EQ(box("txtPosition")->text(), "4321");

    // The selected button stays pressed; clicking it again changes nothing.
    bus.clearCalls();
    QTest::mouseClick(button("optAxis5"), Qt::LeftButton);
    EXPECT_TRUE(button("optAxis5")->isChecked());
    EXPECT_TRUE(bus.calls().empty());

    // Selecting from code runs the handler as well.
    button("optAxis2")->setChecked(true);
    EXPECT_EQ(window->state().iAxis, 3);
    EXPECT_EQ(sent().back(), "3 Axis3:Position?");
}

TEST_F(OrvaneControlTest, TheStatusBoxShowsTheRefreshResult) {
    start();
    struct Case {
        std::int32_t operation;
        std::int32_t limit;
        const char* status;
    };
    const Case cases[] = {
        {0x50, 0, "In operation"},
        {0x12, 3, "Origin detection"},
        {0x02, 3, "The stage has not been connected."},
        {0x02, 5, "CW limit detection"},
        {0x04, 2, "CCW limit detection."},
        {0x02, 12, "CW software limit detection"},
        {0x02, 8, "CCW software limit detection."},
        {0x02, 16, "CCW software limit detection."},  // no limit bit: the last text stays
        {0x20, 0, "Stoppage"},
    };
    QTest::mouseClick(button("optAxis1"), Qt::LeftButton);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        at3.axis(2).operationStatus = c.operation;
        at3.axis(2).limitStatus = c.limit;
        at3.axis(2).position = c.operation;
        panel.refresh();
        EXPECT_EQ(box("txtStatus")->text(), c.status);
        EXPECT_EQ(box("txtPosition")->text(), QString::number(c.operation));
    }

    // A bus failure shows its text and asks nothing more; the position, not
    // read, is shown as none rather than as 0, the origin.
    at3.axis(1).position = 77;
    bus.clearCalls();
    bus.injectFault(Call::Receive, 1, Fault::fail());
    panel.refresh();
    EXPECT_EQ(box("txtStatus")->text(), "GPIB receiving error has occurred.");
    EXPECT_EQ(box("txtPosition")->text(), "");
    EXPECT_EQ(panel.lines(), std::vector<std::string>{"Axis2:SB3?"});
    // A failed position read alone empties the box as well.
    bus.injectFault(Call::Receive, 3, Fault::fail());
    panel.refresh();
    EXPECT_EQ(box("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(box("txtPosition")->text(), "");
}

TEST_F(OrvaneControlTest, TheReadoutsShowTheirTextsFromTheFirstCharacterAndWholeInTheirTips) {
    start();
    struct Case {
        std::int32_t operation;
        std::int32_t limit;
        std::int32_t position;
        const char* status;
    };
    const Case cases[] = {
        {0x02, 8, -100000004, "CCW software limit detection."},
        {0x02, 3, 2147483647, "The stage has not been connected."},
        {0x20, 0, -2147483647 - 1, "Stoppage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        at3.axis(1).operationStatus = c.operation;
        at3.axis(1).limitStatus = c.limit;
        at3.axis(1).position = c.position;
        panel.refresh();
        for (auto [name, text] : {std::pair{"txtStatus", QString::fromLatin1(c.status)},
                                  std::pair{"txtPosition", QString::number(c.position)}}) {
            SCOPED_TRACE(name);
            QLineEdit* readout = box(name);
            EXPECT_EQ(readout->text(), text);
            EXPECT_EQ(readout->toolTip(), text);
            EXPECT_EQ(readout->cursorPosition(), 0);
            // Wider than its box, the text is shown from the box's left edge.
            if (readout->fontMetrics().horizontalAdvance(text) > readout->contentsRect().width()) {
                EXPECT_LT(readout->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
                          readout->contentsRect().left() + 8);
            }
        }
    }
}

TEST_F(OrvaneControlTest, TheDrivingMethodSetsCaptionsAndTheFieldOfTheMethod) {
    start();
    struct Case {
        const char* option;
        QString plus;
        QString minus;
        bool step;
        bool org;
    };
    const QString origin = QStringLiteral("Origin reversion starts");
    // Style 0 is selected after the start, so the rows walk 0, 1, 2, 0, 2, 1. Each click changes
    // the selection, and style 2 is entered from both of the others.
    const Case cases[] = {
        {"optMoveStyle1", kMovePlus, kMoveMinus, true, false},  {"optMoveStyle2", origin, origin, false, true},
        {"optMoveStyle0", kMovePlus, kMoveMinus, false, false}, {"optMoveStyle2", origin, origin, false, true},
        {"optMoveStyle1", kMovePlus, kMoveMinus, true, false},
    };
    auto* step = box("txtStep");
    auto* org = list("cmbOrg");
    // Row 4 is "ORG 5", which differs from the starting entry. A switch of method that reset the
    // list would be caught by the check in the loop.
    org->setCurrentIndex(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // A radio button reacts just on its indicator and text, not on its whole rectangle. A
        // point near the left edge hits it however wide the widget is.
        QTest::mouseClick(option(c.option), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_TRUE(option(c.option)->isChecked());
        EXPECT_EQ(button("btnMove0")->text(), c.plus);
        EXPECT_EQ(button("btnMove1")->text(), c.minus);
        EXPECT_EQ(step->isEnabled(), c.step);
        EXPECT_EQ(background(step), system(c.step ? QPalette::Base : QPalette::Button));
        EXPECT_EQ(org->isEnabled(), c.org);
        EXPECT_EQ(background(org), system(c.org ? QPalette::Base : QPalette::Button));
        EXPECT_EQ(step->text(), "100");
        EXPECT_EQ(org->currentText(), "ORG 5");
    }
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(OrvaneControlTest, ControlsEnableLocksTheMotionControlsAndUnlocksOnlyTheSelectedField) {
    start();
    const char* locked[] = {"optMoveStyle0", "optMoveStyle1", "optMoveStyle2",
                            "btnMove0",      "btnMove1",      "btnSetPosition"};
    // The stop button has to remain usable while a move is waited for. The close button stays
    // enabled too, since a close during the wait is refused by the window itself.
    const char* untouched[] = {"optAxis0", "optAxis5",  "cmbAddress",  "txtLSpeed", "txtRate",
                               "txtSpeed", "txtStatus", "txtPosition", "btnStop",   "btnClose"};
    struct Case {
        const char* method;
        const char* field;  // unlocked again after the wait
        const char* other;  // stays disabled throughout
    };
    for (const Case& c : {Case{"optMoveStyle1", "txtStep", "cmbOrg"}, Case{"optMoveStyle2", "cmbOrg", "txtStep"}}) {
        SCOPED_TRACE(c.method);
        option(c.method)->setChecked(true);
        auto* field = find<QWidget>(c.field);
        auto* other = find<QWidget>(c.other);

        window->ControlsEnable(orvane::False);
        for (const char* name : locked) EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
        for (const char* name : untouched) EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
        EXPECT_FALSE(field->isEnabled());
        EXPECT_FALSE(other->isEnabled());

        // Unlocking must look at the selected method again. Enabling everything that was locked
        // would also open the field of the other method, which was disabled before the wait began.
        window->ControlsEnable(orvane::True);
        for (const char* name : locked) EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
        EXPECT_TRUE(field->isEnabled());
        EXPECT_FALSE(other->isEnabled());
        EXPECT_EQ(background(field), system(QPalette::Base));
        EXPECT_EQ(background(other), system(QPalette::Button));
    }
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(OrvaneControlTest, CloseIsRefusedSilentlyDuringAWaitAndOtherwiseTakesTheBoardOffline) {
    start();
    panel.click("optMoveStyle1");
    box("txtStep")->setText(QStringLiteral("99999999"));
    int polls = 0;
    // The close box, clicked while the step is awaited, then Stop.
    panel.tap.beforeSend = [&](std::string_view line) {
        if (line != "MotionAll?") return;
        ++polls;
        if (polls == 2) {
            window->close();
            EXPECT_TRUE(window->isVisible());
        } else if (polls == 3) {
            panel.click("btnStop");
        }
    };
    panel.press("btnMove0");
    panel.release("btnMove0");
    panel.tap.beforeSend = nullptr;
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(bus.online());
    EXPECT_TRUE(messages.empty());

    bus.clearCalls();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(busCalls(), (std::vector<std::string>{"ibonl 0 0"}));  // no Stop
    EXPECT_FALSE(bus.online());

    window->close();  // a closed window unloads once
    EXPECT_EQ(busCalls().size(), 1u);
}

TEST_F(OrvaneControlTest, ClosingTheWindowEndsTheProgram) {
    start();
    // Qt clears this attribute by default for tool windows, the type the layout test expects
    // outside Windows. Without it, closing the last window would leave exec() running.
    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose));
    // A zero timer waits for the event loop, so the close happens inside exec() and not before it.
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    QTimer guard;  // only fires when the event loop would not end
    guard.setSingleShot(true);
    // The exit code tells the two endings apart: 0 when closing the window ended the loop, 99 when
    // the guard had to do so after 10 seconds.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(busCalls(), (std::vector<std::string>{"ibonl 0 0"}));
}

TEST_F(OrvaneControlTest, TabOrderAndNoDefaultButton) {
    start();
    // txtStep and cmbOrg are disabled in continuous movement and are passed over; a
    // group of option buttons is one stop, at its selected button.
    const std::vector<QString> expected{"btnMove1",      "btnStop",   "btnMove0",   "btnSetPosition", "btnClose",
                                        "optMoveStyle0", "txtLSpeed", "txtRate",    "txtSpeed",       "txtPosition",
                                        "txtStatus",     "optAxis0",  "cmbAddress", "btnMove1"};
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::vector<QString> order{QApplication::focusWidget()->objectName()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(order, expected);

    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    }
    // Enter in a text box presses no button.
    bus.clearCalls();
    box("txtLSpeed")->setFocus();
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) panel.key(key);
    EXPECT_TRUE(panel.lines().empty());
    // Esc is the panel's abort key: Stop, whatever has the focus, and the window stays.
    for (const char* focused : {"txtLSpeed", "cmbAddress", "btnClose"}) {
        SCOPED_TRACE(focused);
        bus.clearCalls();
        find<QWidget>(focused)->setFocus();
        panel.key(Qt::Key_Escape);
        const auto lines = panel.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Stop");
        EXPECT_TRUE(window->isVisible());
    }
}

// Enter, on the main keys or the keypad, and Space press the focused
// button once for each press.
TEST_F(OrvaneControlTest, EnterAndSpacePressTheFocusedButton) {
    start();
    ASSERT_TRUE(panel.activate());
    // Counts over the whole log, which is not cleared in between, so the expected number rises by
    // one with each press and stays at 3 for the repeat.
    const auto stops = [this] {
        const auto lines = panel.lines();
        return std::count(lines.begin(), lines.end(), "Stop");
    };
    button("btnStop")->setFocus();
    panel.key(Qt::Key_Return);
    EXPECT_EQ(stops(), 1);
    QTest::keyClick(panel.handle(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(stops(), 2);
    panel.key(Qt::Key_Space);
    EXPECT_EQ(stops(), 3);
    // A held Enter: its repeats press nothing more.
    QTest::simulateEvent(panel.handle(), true, Qt::Key_Return, {}, {}, true);
    EXPECT_EQ(stops(), 3);

    // Space presses on its release: the dialog is closed once it is there.
    int dialogs = 0;
    QTimer closer;
    // A zero timer fires in whichever event loop is running, a modal dialog's own loop included,
    // so the dialog is dismissed even while the key press that opened it has not returned. Once
    // hidden it is no longer the active modal widget, so each dialog is counted once and the two
    // keys give 2.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            ++dialogs;
            dialog->hide();
        }
    });
    closer.start(0);
    for (auto key : {Qt::Key_Return, Qt::Key_Space}) {
        button("btnSetPosition")->setFocus();
        panel.key(key);
    }
    closer.stop();
    EXPECT_EQ(dialogs, 2);

    // Comes last, because this press closes the window.
    button("btnClose")->setFocus();
    QTest::keyClick(panel.handle(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(window->isVisible());
}

// A move runs only under the mouse: the keys that press a focused button
// neither start one nor end a jog that is held.
TEST_F(OrvaneControlTest, KeysLeaveTheMoveButtonsAlone) {
    start();
    ASSERT_TRUE(panel.activate());
    auto* plus = find<MoveButton>("btnMove0");
    QSignalSpy downs(plus, &MoveButton::mouseDown);
    QSignalSpy ups(plus, &MoveButton::mouseUp);
    plus->setFocus();
    for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        QTest::keyPress(panel.handle(), key);
        // Looked at between press and release, since an ordinary push button is held down by Space
        // until the key comes up.
        EXPECT_FALSE(plus->isDown());
        QTest::keyRelease(panel.handle(), key);
    }
    EXPECT_TRUE(panel.lines().empty());

    panel.press("btnMove0");
    ASSERT_EQ(panel.lines().size(), 1u);  // the jog
    // The keys go to the focused widget. If the mouse press had left the focus elsewhere, the loop
    // below would prove nothing about this button.
    ASSERT_EQ(QApplication::focusWidget(), plus);
    for (auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) panel.key(key);
    // On an ordinary button the release of Space would also lift the held state and end the jog
    // early. The button must still be down and the log must still hold the one line.
    EXPECT_TRUE(plus->isDown());
    EXPECT_EQ(panel.lines().size(), 1u);
    panel.release("btnMove0");
    EXPECT_EQ(panel.lines()[1], "Stop");
    // One each, from the mouse alone: none of the keys before or during the jog reached these
    // signals.
    EXPECT_EQ(downs.count(), 1);
    EXPECT_EQ(ups.count(), 1);
}

// Label1 reaches over the left of the address list and Label11 over the left
// of the position box; the operator's click there is the control's.
TEST_F(OrvaneControlTest, AClickWhereALabelOverlapsAControlReachesTheControl) {
    start();
    ASSERT_TRUE(panel.activate());
    for (const auto& [label, control] : {std::pair{"Label1", "cmbAddress"}, std::pair{"Label11", "txtPosition"}}) {
        SCOPED_TRACE(control);
        QWidget* target = find<QWidget>(control);
        // Three pixels in from the control's left edge, given in window coordinates, which is what
        // the label's geometry and childAt() use.
        const QPoint point = panel.at(control, QPoint(3, target->height() / 2));
        // Guards the premise: if the layout changed and the label no longer covered the point, the
        // click would succeed without testing the overlap.
        ASSERT_TRUE(find<QLabel>(label)->geometry().contains(point));
        EXPECT_EQ(window->childAt(point), target);
        QTest::mouseClick(panel.handle(), Qt::LeftButton, {}, point);
        // The window's focus: an open list has the keyboard in its popup.
        EXPECT_EQ(window->focusWidget(), target);
        if (auto* addresses = qobject_cast<QComboBox*>(target)) {
            EXPECT_TRUE(addresses->view()->isVisible());  // the list opened
            // An open popup takes the mouse, so it has to be gone before the next control is
            // clicked.
            addresses->hidePopup();
        }
    }
}

TEST_F(OrvaneControlTest, MoveButtonsReportEveryPressAndItsRelease) {
    start();
    auto* plus = find<MoveButton>("btnMove0");
    QSignalSpy downs(plus, &MoveButton::mouseDown);
    QSignalSpy ups(plus, &MoveButton::mouseUp);
    // A plain push button answers to the left mouse button alone, so the right one is tried as
    // well.
    for (auto mouse : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mousePress(plus, mouse);
        // The release comes to the button even with the pointer outside it.
        QTest::mouseRelease(plus, mouse, {}, QPoint(-40, -40));
    }
    ASSERT_EQ(downs.count(), 2);
    ASSERT_EQ(ups.count(), 2);
    // The first argument is the number of the move button, 0 for btnMove0, and the second is the
    // mouse button. Entry 1 of each spy belongs to the second pass, made with the right button.
    EXPECT_EQ(downs[0][0].toInt(), 0);
    EXPECT_EQ(downs[1][1].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(ups[1][1].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_FALSE(plus->isDown());
}

TEST_F(OrvaneControlTest, BackgroundsFollowTheSystemPalette) {
    start();
    // The palette belongs to the application and outlives this test, so it is put back at the end.
    // The checks in between are EXPECTs, which do not leave the function before that line.
    const QPalette original = QApplication::palette();
    QPalette changed = original;
    changed.setColor(QPalette::Button, QColor(200, 120, 40));
    changed.setColor(QPalette::Base, QColor(250, 250, 200));
    QApplication::setPalette(changed);
    // Lets pending palette change events reach the controls before their colours are read.
    QCoreApplication::processEvents();
    // Greyed fields follow the Button role and the open list follows Base. A colour copied once at
    // the start would still show the old value here.
    EXPECT_EQ(background(box("txtStatus")), QColor(200, 120, 40));
    EXPECT_EQ(background(box("txtStep")), QColor(200, 120, 40));
    EXPECT_EQ(background(list("cmbAddress")), QColor(250, 250, 200));
    QApplication::setPalette(original);
}

// The design is in twips; at 96 dpi 15 twips make a pixel.
TEST_F(OrvaneControlTest, LayoutKeepsTheDesignAt96Dpi) {
    if (window->logicalDpiX() != 96 || window->logicalDpiY() != 96) GTEST_SKIP() << "not at 96 dpi";
    start();
    EXPECT_EQ(window->windowTitle(), "Velmora Controller sample program");
    // The client area, 6750 x 4680 twips, fixed.
    const QSize client(450, 312);
    EXPECT_EQ(window->minimumSize(), client);
    EXPECT_EQ(window->maximumSize(), client);
    const Qt::WindowFlags flags = window->windowFlags();
#ifdef Q_OS_WIN
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
#else
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
#endif
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->font().family(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(window->font().pointSizeF(), 8.25);
    // Where the control font is missing, the first installed family it is substituted by stands in (Qt keeps
    // substitutes in lower case; families match without regard to case).
    // Qt's offscreen platform under Wine has no fonts but the stand-in the build puts beside the test program; the
    // Windows lane measures this case once more on the windows platform, where Wine has its own.
    const bool fontsInstalled = !QFontDatabase::families().isEmpty();
    const bool controlFamilyInstalled = QFontDatabase::hasFamily(kControlFamily);
    const QStringList substitutes = QFont::substitutes(kControlFamily);
    const auto standIn = std::find_if(substitutes.begin(), substitutes.end(),
                                      [](const QString& family) { return QFontDatabase::hasFamily(family); });
    if (fontsInstalled) {
        ASSERT_TRUE(controlFamilyInstalled || standIn != substitutes.end()) << substitutes.join(", ").toStdString();
    }

    // A few controls of the design, in pixels within their parent.
    struct Place {
        const char* name;
        const char* parent;
        QRect geometry;
    };
    const Place places[] = {
        {"cmbAddress", "OrvaneControl", QRect(104, 40, 97, 20)},   // 1560,600 1455x300 twips
        {"btnMove0", "OrvaneControl", QRect(360, 224, 81, 57)},    // 5400,3360 1215x855
        {"txtStatus", "OrvaneControl", QRect(280, 176, 161, 25)},  // 4200,2640 2415x375
        {"txtStep", "Frame3", QRect(88, 40, 65, 26)},              // 1320,600 975x390, inside its frame
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        auto* control = find<QWidget>(p.name);
        EXPECT_EQ(control->parentWidget()->objectName(), p.parent);
        EXPECT_EQ(control->geometry(), p.geometry);
    }

    // Every control of the window is placed where it can be seen, in the control font; a label only made smaller
    // where its caption needs it (EveryCaptionIsDrawnWholeWithinItsControl).
    int named = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith("qt_")) continue;
        SCOPED_TRACE(name.toStdString());
        ++named;
        EXPECT_TRUE(control->isVisible());
        EXPECT_FALSE(control->geometry().isEmpty());
        const QRect inWindow(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(inWindow))
            << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
        EXPECT_EQ(control->font().family(), kControlFamily);
        if (qobject_cast<QLabel*>(control)) {
            EXPECT_LE(control->font().pointSizeF(), 9);
        } else {
            EXPECT_EQ(control->font().pointSize(), 9);
        }
        EXPECT_EQ(control->font().weight(), QFont::Normal);
        if (fontsInstalled && controlFamilyInstalled) {
            EXPECT_TRUE(QFontInfo(control->font()).exactMatch());
        } else if (fontsInstalled) {
            EXPECT_EQ(QFontInfo(control->font()).family().toCaseFolded(), standIn->toCaseFolded());
        }
    }
    // 6 axis buttons, 3 method buttons, 3 push buttons and the 2 move buttons,
    // 6 boxes, 2 lists, 2 frames and 9 labels.
    EXPECT_EQ(named, 33);

    struct Box {
        const char* name;
        Qt::Alignment alignment;
        bool readOnly;
    };
    for (const Box& b : {Box{"txtStatus", Qt::AlignHCenter, true}, Box{"txtPosition", Qt::AlignRight, true},
                         Box{"txtStep", Qt::AlignRight, false}, Box{"txtSpeed", Qt::AlignRight, false},
                         Box{"txtRate", Qt::AlignRight, false}, Box{"txtLSpeed", Qt::AlignRight, false}}) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(box(b.name)->alignment() & Qt::AlignHorizontal_Mask, b.alignment);
        EXPECT_EQ(box(b.name)->isReadOnly(), b.readOnly);
    }
    EXPECT_FALSE(list("cmbAddress")->isEditable());
    EXPECT_FALSE(list("cmbOrg")->isEditable());
    EXPECT_EQ(find<QGroupBox>("Frame3")->title(), "Driving method setting");
    EXPECT_EQ(find<QGroupBox>("Frame2")->title(), "Driving speed stting");
    EXPECT_EQ(find<QLabel>("Label6")->text(), QStringLiteral("Driving speed\uFF08F)\uFF1A"));
    EXPECT_EQ(find<QLabel>("Label1")->text(), QStringLiteral("GPIB Address\uFF1A"));
}

// The selected axis shows at a glance: a checked axis button's face, beside
// its caption, is darker than an unchecked one's, in the system palette as it
// is and as it changes.
TEST_F(OrvaneControlTest, TheSelectedAxisButtonLooksPressed) {
    start();
    const auto face = [&](const char* name) {
        QWidget* b = button(name);
        // Left of the centred caption, away from the frame.
        return b->grab().toImage().pixelColor(b->width() / 5, b->height() / 2);
    };
    const QPalette original = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{original};
    QPalette warm = original;
    warm.setColor(QPalette::Button, QColor(230, 200, 160));
    warm.setColor(QPalette::Mid, QColor(150, 110, 60));
    for (const QPalette& palette : {original, warm}) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        // Against one never checked: some styles fade a button out of its checked look.
        for (const char* checked : {"optAxis0", "optAxis4"}) {
            SCOPED_TRACE(checked);
            QTest::mouseClick(button(checked), Qt::LeftButton);
            const char* unchecked = "optAxis1";
            ASSERT_TRUE(button(checked)->isChecked());
            ASSERT_FALSE(button(unchecked)->isChecked());
            const QColor on = face(checked);
            const QColor off = face(unchecked);
            EXPECT_GE(off.lightness() - on.lightness(), 32)
                << on.name().toStdString() << " against " << off.name().toStdString();
        }
    }
}

// What a control needs to show its caption whole, against what it has.
struct CaptionRoom {
    QString caption;
    QFont font;   // the font the control draws it in
    bool wraps;   // the control wraps it
    QSizeF room;  // the room for its lines: the control, less its style's margins around a caption
};

CaptionRoom RoomOf(QWidget& control) {
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        return {label->text(), label->font(), label->wordWrap(), label->contentsRect().size()};
    }
    auto* button = qobject_cast<QAbstractButton*>(&control);
    if (!button) return {};
    QStyleOptionButton option;
    option.initFrom(&control);
    option.text = button->text();
    // The style's margins around a caption: what it adds to a large one (a small one it may give a least size).
    const QSize large(1000, 1000);
    const auto margins = [&](QStyle::ContentsType type) {
        return control.style()->sizeFromContents(type, &option, large, &control) - large;
    };
    if (auto* push = qobject_cast<CaptionButton*>(&control)) {
        const CaptionFit fit = push->captionFit();
        return {push->text(), fit.font, fit.wraps, QSizeF(control.size() - margins(QStyle::CT_PushButton))};
    }
    auto* radio = qobject_cast<CaptionOption*>(&control);
    if (!radio) return {};
    // Beside the indicator, in the height of the button.
    const QRect beside = control.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &control);
    const CaptionFit fit = radio->captionFit();
    return {radio->text(), fit.font, fit.wraps,
            QSizeF(control.width() - margins(QStyle::CT_RadioButton).width(), beside.height())};
}

// Each caption of the window is drawn whole, in the font its control draws
// it in (a label's own, a button's fitted to the button): its lines within
// the control less its style's margins, and no word broken over two lines
// (Qt breaks at fullwidth signs: "Move（＋）" over "＞"). A caption that fits
// the control font on one line is drawn in it unchanged; the others only
// narrowed or made smaller, in the control font's family.
TEST_F(OrvaneControlTest, EveryCaptionIsDrawnWholeWithinItsControl) {
    start();
    const QFont controlFont = button("btnClose")->font();
    // The control font, or a stand-in for it: Linux has IPA's proportional Gothic installed (scripts/setup.sh),
    // Windows carries it beside the program, as the build does beside the test program. Qt's offscreen platform
    // under Wine has no other font.
    const QString used = QFontInfo(controlFont).family();
    ASSERT_TRUE(used == kControlFamily || QFont::substitutes(kControlFamily).contains(used, Qt::CaseInsensitive))
        << used.toStdString() << " for " << QFont::substitutes(kControlFamily).join(", ").toStdString();
    int captions = 0;
    // The move buttons' captions follow the driving method: each is measured.
    for (const char* method : {"optMoveStyle0", "optMoveStyle2"}) {
        panel.click(method);
        for (QWidget* control : window->findChildren<QWidget*>()) {
            const CaptionRoom c = RoomOf(*control);
            if (c.caption.isEmpty()) continue;
            SCOPED_TRACE((control->objectName() + ": " + c.caption).toStdString());
            ++captions;
            const QFontMetricsF metrics(c.font, control);
            const QRectF lines =
                metrics.boundingRect(QRectF(0, 0, c.room.width(), 1e6), c.wraps ? Qt::TextWordWrap : 0, c.caption);
            EXPECT_LE(lines.width(), c.room.width()) << "room " << c.room.width() << "x" << c.room.height();
            EXPECT_LE(lines.height(), c.room.height()) << "room " << c.room.width() << "x" << c.room.height();
            for (const QString& word : c.caption.split(' ', Qt::SkipEmptyParts)) {
                EXPECT_LE(metrics.horizontalAdvance(word), c.room.width()) << word.toStdString();
            }
            EXPECT_EQ(c.font.family(), controlFont.family());
            const QFontMetricsF plain(controlFont, control);
            if (plain.horizontalAdvance(c.caption) <= c.room.width() && plain.height() <= c.room.height()) {
                EXPECT_EQ(c.font, controlFont);
                EXPECT_FALSE(c.wraps);
            } else {
                EXPECT_LE(c.font.pointSizeF(), controlFont.pointSizeF());
            }
        }
    }
    // 2 x (6 axis buttons, 3 method buttons, 3 push buttons, 2 move buttons, 9 labels).
    EXPECT_EQ(captions, 46);
}

#ifdef Q_OS_WIN
TEST_F(OrvaneControlTest, OnWindowsTheWindowHasAFixedDialogBorderAndNoTaskBarEntry) {
    if (QGuiApplication::platformName() != "windows") GTEST_SKIP() << "window styles need the windows platform";
    start();
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), 0);
    // An owned window stays out of the task bar; this one's owner is never shown.
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(IsWindowVisible(owner));
}
#endif

// A wheel notch over a list the operator never clicked changes nothing: not
// the controller the next jog goes to, not the origin mode. Focused, the list turns.
TEST_F(OrvaneControlTest, AWheelNotchTurnsAListOnlyWhileItHasTheFocus) {
    start();
    panel.click("optMoveStyle2");  // cmbOrg enabled
    box("txtLSpeed")->setFocus();
    const auto notch = [&](const char* name) {
        const QPointF over = panel.at(name);
        QWheelEvent wheel(over, panel.handle()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.handle(), &wheel);
    };
    for (const char* name : {"cmbAddress", "cmbOrg"}) {
        SCOPED_TRACE(name);
        bus.clearCalls();
        notch(name);
        EXPECT_EQ(list(name)->currentIndex(), 0);
        EXPECT_NE(QApplication::focusWidget(), list(name));  // the wheel gives no focus either
        list(name)->setFocus(Qt::TabFocusReason);
        notch(name);
        EXPECT_EQ(list(name)->currentIndex(), 1);
        EXPECT_TRUE(panel.lines().empty());
        box("txtLSpeed")->setFocus();
    }
    EXPECT_EQ(window->state().iAddress, 7);
}

// A route that searches address by address and is slow at it, held at one
// address until the test lets it go.
class SlowSearch final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    std::atomic<bool> go{false};
    void SearchWatchSet(SearchWatch watch) override { watch_ = std::move(watch); }
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) override {
        for (const std::uint16_t* p = padlist; *p != orvane::driver::NOADDR; ++p) {
            if (watch_) watch_(*p);
            // Held in real time: the window's own loop is what is tested, and it runs on the real clock.
            while (*p == 7 && !go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PassThroughDriver::FindLstn(board, padlist, resultlist, limit);
    }

private:
    SearchWatch watch_;
};

struct SlowSearchHolder {
    SlowSearch* search = nullptr;
};

struct SlowStartPanel : SlowSearchHolder, orvane::support::PanelOnBus<> {
    SlowStartPanel()
        : PanelOnBus({.route = [this](orvane::sim::SimBus& bus, orvane::sim::Clock&) {
              auto made = std::make_unique<SlowSearch>(bus);
              search = made.get();
              return made;
          }}) {}
};

// A slow start shows that it is working: a small window names the route and
// the address being searched, and goes when the panel comes; a termination
// request during it ends the start once the search is over, the board offline.
TEST(OrvaneControlStartTest, ASlowStartShowsWhereItIsAndTakesAnEndRequest) {
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "asked to end" : "let run");
        SlowStartPanel p;
        p.window->StartRouteSet(QStringLiteral("--adapter prologix:tcp:192.0.2.1"), 0);
        QString seen;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* label = qobject_cast<QLabel*>(w);
                if (!label || w->objectName() != "StartWindow" || !w->isVisible()) continue;
                if (!label->text().contains("address 7")) return;
                seen = label->text();
                watch.stop();
                if (end) p.window->EndRequest();
                p.search->go = true;
            }
        });
        watch.start();
        const bool started = p.window->Start();
        EXPECT_TRUE(seen.contains("--adapter prologix:tcp:192.0.2.1")) << seen.toStdString();
        EXPECT_TRUE(seen.contains("Searching GPIB address 7 of 30")) << seen.toStdString();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(w->objectName() == "StartWindow" && w->isVisible());
        }
        EXPECT_EQ(started, !end);
        EXPECT_EQ(p.window->isVisible(), !end);
        EXPECT_EQ(p.window->ending(), end);
        if (end) {
            EXPECT_FALSE(p.bus.online());
            for (const auto& c : p.bus.calls()) EXPECT_NE(c.call, Call::Send) << c.str();
        }
        p.search->go = true;
    }
}

}  // namespace
