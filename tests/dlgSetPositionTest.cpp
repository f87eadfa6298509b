// The set-position dialog, opened from the main window's Position setting
// button on the simulated bus.
#include "panel/dlgSetPosition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "panel/OrvaneControl.h"
#include "sim/SimBus.h"
#include "tests/QtPrint.h"
#include "tests/support/PanelOnBus.h"
#include "sim/VelmoraController.h"

namespace {

using orvane::panel::dlgSetPosition;
using orvane::panel::OrvaneControl;

const QString kImproper = QStringLiteral("The value is improper to the position input");

class SetPositionTest : public testing::Test {
protected:
    orvane::support::PanelOnBus<> panel;
    orvane::sim::SimBus& bus = panel.bus;
    orvane::sim::VelmoraController& controller = panel.controller();
    std::vector<QString>& messages = panel.messages;
    // What the dialog looked like when a message was shown over it.
    std::vector<bool> dialogOpenAtMessage;
    std::vector<QString> selectedAtMessage;
    std::unique_ptr<OrvaneControl>& window = panel.window;

    void SetUp() override {
        panel.onMessage = [this](QWidget* parent, const QString&) {
            auto* dialog = qobject_cast<dlgSetPosition*>(parent);
            dialogOpenAtMessage.push_back(dialog && dialog->isVisible());
            selectedAtMessage.push_back(dialog ? dialog->txtNewPosition->selectedText() : QString());
        };
        ASSERT_TRUE(panel.start());
    }

    // Clicks Position setting and, inside the modal display, runs each step
    // on the dialog; the last step must hide or close it.
    void useDialog(std::vector<std::function<void(dlgSetPosition&)>> steps) {
        const bool used = panel.clickIntoModal("btnSetPosition", [&](QWidget& modal) {
            auto* dialog = qobject_cast<dlgSetPosition*>(&modal);
            ASSERT_NE(dialog, nullptr);
            for (auto& step : steps) step(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->hide();
            }
        });
        EXPECT_TRUE(used);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    static void type(dlgSetPosition& d, const QString& text) {
        QLineEdit& box = *d.txtNewPosition;
        box.setFocus();
        box.selectAll();
        QTest::keyClick(&box, Qt::Key_Backspace);
        for (QChar c : text) {
            // Key events carry ASCII only; other characters arrive as input.
            if (c.unicode() < 0x80) QTest::keyClick(&box, c.toLatin1());
            else box.insert(QString(c));
        }
        EXPECT_EQ(box.text(), text);
    }
    static void clickOk(dlgSetPosition& d) { QTest::mouseClick(d.findChild<QPushButton*>("OKButton"), Qt::LeftButton); }
    static void clickCancel(dlgSetPosition& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    }

    std::vector<std::string> sent() const { return panel.lines(); }
    QString position() const { return panel.box("txtPosition")->text(); }
};

const std::vector<std::string> kRefreshAfterSet = {"Axis1:SB3?", "Axis1:SB1?", "Axis1:Position?"};

TEST_F(SetPositionTest, AnAcceptedEntrySetsTheCounterAndTheRefreshShowsIt) {
    struct Case {
        QString typed;  // empty: OK without typing
        std::string line;
        QString shown;
    };
    const Case cases[] = {
        {"", "Axis1:Position 0", "0"},
        {"-250", "Axis1:Position -250", "-250"},
        {"99999999", "Axis1:Position 99999999", "99999999"},
        {"-99999999", "Axis1:Position -99999999", "-99999999"},
        {" 7 ", "Axis1:Position 7", "7"},
        {"25E-1", "Axis1:Position 2", "2"},  // 2.5 goes to the even neighbour
        {"+0035", "Axis1:Position 35", "35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        controller.axis(1).position = 123;
        bus.clearCalls();
        useDialog({[&](dlgSetPosition& d) {
                       if (!c.typed.isEmpty()) type(d, c.typed);
                   },
                   clickOk});
        std::vector<std::string> expected{c.line};
        expected.insert(expected.end(), kRefreshAfterSet.begin(), kRefreshAfterSet.end());
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(position(), c.shown);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SetPositionTest, TheSelectedAxisIsSet) {
    QTest::mouseClick(panel.find<QPushButton>("optAxis4"), Qt::LeftButton);
    bus.clearCalls();
    useDialog({[](dlgSetPosition& d) { type(d, "12"); }, clickOk});
    EXPECT_EQ(sent().front(), "Axis5:Position 12");
    EXPECT_EQ(controller.axis(5).position, 12);
}

TEST_F(SetPositionTest, ARefusedEntryKeepsTheDialogOpenWithItsTextSelected) {
    for (const QString typed : {"100000000", "-100000000", "12.5", "12abc", "", "\uFF11"}) {
        SCOPED_TRACE(typed.toStdString());
        messages.clear();
        dialogOpenAtMessage.clear();
        selectedAtMessage.clear();
        useDialog({[&](dlgSetPosition& d) { type(d, typed); }, clickOk,
                   [&](dlgSetPosition& d) {
                       EXPECT_TRUE(d.isVisible());
                       EXPECT_EQ(d.OK, orvane::False);
                   },
                   clickCancel});
        EXPECT_EQ(messages, std::vector<QString>{kImproper});
        EXPECT_EQ(dialogOpenAtMessage, std::vector<bool>{true});
        EXPECT_EQ(selectedAtMessage, std::vector<QString>{typed});
        EXPECT_TRUE(sent().empty());  // nothing set, no refresh
    }
}

TEST_F(SetPositionTest, CancelAndTheCloseBoxSendNothing) {
    const std::vector<std::function<void(dlgSetPosition&)>> endings[] = {
        {[](dlgSetPosition& d) { type(d, "500"); }, clickCancel},
        {[](dlgSetPosition& d) { type(d, "500"); }, [](dlgSetPosition& d) { d.close(); }},
        {[](dlgSetPosition& d) { type(d, "1.5"); }, clickOk, [](dlgSetPosition& d) { d.close(); }},
    };
    for (const auto& steps : endings) {
        useDialog(steps);
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(SetPositionTest, EnterAndEscInTheBoxPressNothing) {
    useDialog({[](dlgSetPosition& d) {
                   QLineEdit& box = *d.txtNewPosition;
                   box.setFocus();
                   QTest::keyClick(&box, Qt::Key_Return);
                   QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
                   QTest::keyClick(&box, Qt::Key_Escape);
                   EXPECT_TRUE(d.isVisible());
                   EXPECT_EQ(d.OK, orvane::False);
                   auto* ok = d.findChild<QPushButton*>("OKButton");
                   ok->setFocus();
                   QTest::keyClick(ok, Qt::Key_Escape);
                   EXPECT_TRUE(d.isVisible());
                   // A held Enter presses nothing beyond its first press.
                   QTest::simulateEvent(d.windowHandle(), true, Qt::Key_Return, {}, {}, true);
                   EXPECT_TRUE(d.isVisible());
               },
               clickCancel});
    EXPECT_TRUE(sent().empty());
}

TEST_F(SetPositionTest, EnterAndSpacePressTheFocusedButton) {
    struct Case {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sets;
    };
    const Case cases[] = {
        {"OKButton", Qt::Key_Return, {}, true},
        {"OKButton", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"OKButton", Qt::Key_Space, {}, true},
        {"CancelButton", Qt::Key_Return, {}, false},
        {"CancelButton", Qt::Key_Enter, Qt::KeypadModifier, false},
        {"CancelButton", Qt::Key_Space, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.key));
        bus.clearCalls();
        useDialog({[&](dlgSetPosition& d) {
            type(d, "42");
            auto* button = d.findChild<QPushButton*>(c.button);
            button->setFocus();
            QTest::keyClick(button, c.key, c.modifiers);
        }});
        EXPECT_EQ(sent().empty(), !c.sets);
        if (c.sets) {
            EXPECT_EQ(sent().front(), "Axis1:Position 42");
        }
    }
}

TEST_F(SetPositionTest, EveryOpeningStartsAfreshWithZeroAndTheFocusOnOk) {
    useDialog({[](dlgSetPosition& d) { type(d, "500"); }, clickOk});
    ASSERT_EQ(controller.axis(1).position, 500);
    useDialog({[](dlgSetPosition& d) {
                   EXPECT_EQ(d.txtNewPosition->text(), "0");
                   EXPECT_EQ(d.OK, orvane::False);
                   EXPECT_EQ(d.focusWidget(), d.findChild<QPushButton*>("OKButton"));
               },
               clickCancel});
}

TEST_F(SetPositionTest, TheDialogIsLaidOutAsDesigned) {
    useDialog({[](dlgSetPosition& d) {
                   EXPECT_EQ(d.windowTitle(), "Set position");
                   EXPECT_EQ(d.parentWidget(), nullptr);
                   EXPECT_TRUE(d.isModal());
                   EXPECT_EQ(d.size(), QSize(194, 81));
                   EXPECT_EQ(d.minimumSize(), d.maximumSize());
                   const Qt::WindowFlags flags = d.windowFlags();
                   EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
                   EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
                   struct Place {
                       const char* name;
                       QRect rect;
                   };
                   for (const Place& p :
                        {Place{"txtNewPosition", {56, 16, 89, 25}}, Place{"CancelButton", {104, 48, 81, 25}},
                         Place{"OKButton", {8, 48, 81, 25}}}) {
                       EXPECT_EQ(d.findChild<QWidget*>(p.name)->geometry(), p.rect) << p.name;
                   }
                   EXPECT_EQ(d.txtNewPosition->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
                   auto* ok = d.findChild<QPushButton*>("OKButton");
                   auto* cancel = d.findChild<QPushButton*>("CancelButton");
                   EXPECT_FALSE(ok->isDefault() || ok->autoDefault() || cancel->isDefault() || cancel->autoDefault());
                   // Tab goes OK, Cancel, the text box.
                   EXPECT_EQ(d.focusWidget(), ok);
                   QTest::keyClick(ok, Qt::Key_Tab);
                   EXPECT_EQ(d.focusWidget(), cancel);
                   QTest::keyClick(cancel, Qt::Key_Tab);
                   EXPECT_EQ(d.focusWidget(), d.txtNewPosition);
                   EXPECT_EQ(d.font(), QApplication::font(&d));
               },
               clickCancel});
}

#ifdef Q_OS_WIN
TEST_F(SetPositionTest, OnWindowsTheDialogHasAFixedDialogBorderAndNoTaskBarEntry) {
    if (QGuiApplication::platformName() != "windows") GTEST_SKIP() << "window styles need the windows platform";
    const auto mainWindow = reinterpret_cast<HWND>(window->winId());
    useDialog({[mainWindow](dlgSetPosition& d) {
                   const auto hwnd = reinterpret_cast<HWND>(d.winId());
                   const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
                   const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
                   EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
                   EXPECT_NE(style & WS_SYSMENU, 0);
                   EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
                   EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), 0);
                   // Owned by the main window, which keeps it out of the task bar.
                   EXPECT_EQ(GetWindow(hwnd, GW_OWNER), mainWindow);
               },
               clickCancel});
}
#endif

}  // namespace
