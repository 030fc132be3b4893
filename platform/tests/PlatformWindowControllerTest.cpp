#include "PlatformRunLoop.h"
#include "PlatformTimer.h"
#include "PlatformWindowController.h"
#include "WidgetTest.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace
{

// A window with a field, OK and Cancel that counts its life-cycle calls.
class NameWindow : public PlatformWindowController
{
public:
    NameWindow() : PlatformWindowController("NameWindow") {}

    int loads = 0;
    int closes = 0;
    QLineEdit* field = nullptr;

protected:
    void buildWindow(QDialog& window) override
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        auto* ok = new QPushButton("OK", &window);
        auto* cancel = new QPushButton("Cancel", &window);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        setStandardButtons(ok, cancel);
    }
    void windowDidLoad() override { ++loads; }
    void windowWillClose() override
    {
        ++closes;
        PlatformWindowController::windowWillClose();
    }
};

struct Gesture
{
    const char* name;
    std::function<void(PlatformWindowController&)> act;
    int code;
};

} // namespace

class ModalGestureTest : public WidgetTest, public testing::WithParamInterface<Gesture>
{
};

// Whichever way the window closes, the run ends with the gesture's code through one close path.
TEST_P(ModalGestureTest, EndsTheRunWithTheCloseCode)
{
    NameWindow window;
    window.setCloseCode(7); // not what any gesture leaves
    Script().AnswerWindow(GetParam().act);
    EXPECT_EQ(window.runModal(), GetParam().code);
    EXPECT_EQ(window.closeCode(), GetParam().code);
    EXPECT_EQ(window.loads, 1);
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.window()->isVisible());
    EXPECT_FALSE(window.isInModalRun());

    // A second run uses the loaded window again.
    Script().AnswerWindow(GetParam().act);
    EXPECT_EQ(window.runModal(), GetParam().code);
    EXPECT_EQ(window.loads, 1);
    EXPECT_EQ(window.closes, 2);
}

INSTANTIATE_TEST_SUITE_P(Gestures, ModalGestureTest,
                         testing::Values(Gesture{"OK", [](PlatformWindowController& w) { w.PressOK(); }, 1},
                                         Gesture{"Cancel", [](PlatformWindowController& w) { w.PressCancel(); }, 0},
                                         Gesture{"Escape", [](PlatformWindowController& w) { w.PressEscape(); }, 0},
                                         Gesture{"CloseBox", [](PlatformWindowController& w) { w.PressCloseBox(); }, 0},
                                         Gesture{"Return",
                                                 [](PlatformWindowController& w)
                                                 {
                                                     QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                                                     QCoreApplication::sendEvent(w.window(), &press);
                                                 },
                                                 1}),
                         [](const testing::TestParamInfo<Gesture>& info) { return std::string(info.param.name); });

using ModalRunTest = WidgetTest;

// The script fills the field inside the real run, as a person would type.
TEST_F(ModalRunTest, ScriptsTypeIntoTheWindow)
{
    NameWindow window;
    Script().AnswerWindow(
        [](PlatformWindowController& w)
        {
            static_cast<NameWindow&>(w).field->setText("CT Head");
            w.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    EXPECT_EQ(window.field->text(), "CT Head");
}

// A script that leaves the window open fails the test instead of hanging it.
TEST(ModalRunSurprises, AWindowLeftOpenOrUnscriptedEndsAsCancel)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    ScriptedInteraction script;
    NameWindow window;
    script.AnswerWindow([](PlatformWindowController&) {});
    EXPECT_EQ(window.runModal(), 0);
    EXPECT_EQ(window.runModal(), 0); // nothing queued
    EXPECT_EQ(script.Failures().size(), 2u);
    EXPECT_FALSE(window.window()->isVisible());
}

// Timers hold their ticks inside a blocking run and fire once when it ends; pumps of a stepped
// session let them fire.
TEST_F(ModalRunTest, TimersHoldTheirTicksDuringABlockingRun)
{
    int repeating = 0;
    int single = 0;
    PlatformTimer poll;
    PlatformTimer once;
    poll.Start(0.0, true, [&] { ++repeating; });
    once.Start(0.0, false, [&] { ++single; });

    NameWindow window;
    int ticksInside = -1;
    Script().AnswerWindow(
        [&](PlatformWindowController& w)
        {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            poll.Fire(); // a tick that falls due now is held as well
            ticksInside = repeating + single;
            w.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    EXPECT_EQ(ticksInside, 0);
    EXPECT_EQ(repeating, 1); // however many fell due
    EXPECT_EQ(single, 1);

    NameWindow progress;
    progress.beginModalSession();
    const int before = repeating;
    EXPECT_TRUE(progress.runModalSession());
    EXPECT_GT(repeating, before);
    poll.Stop();
    progress.endModalSession();
    EXPECT_FALSE(progress.window()->isVisible());
    EXPECT_EQ(progress.closes, 0); // ending a session is not a close
}

// A stepped session: a click the person made reaches the window when the job pumps.
TEST_F(ModalRunTest, SteppedSessionSeesTheCloseBox)
{
    NameWindow window;
    window.beginModalSession();
    EXPECT_TRUE(window.isInModalSession());
    QCoreApplication::postEvent(window.window(), new QCloseEvent());
    int units = 0;
    while (window.runModalSession() && units < 100)
        ++units;
    EXPECT_EQ(units, 0);
    EXPECT_EQ(window.closeCode(), 0);
    EXPECT_EQ(window.closes, 1);
    window.endModalSession();
}
