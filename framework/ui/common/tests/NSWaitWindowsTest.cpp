#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSWaitCancel.h"
#include "ui/common/NSWaitMessage.h"
#include "ui/common/NSWaitProgressCancel.h"
#include "ui/common/PeekEvent.h"

#include "Dispatch.h"
#include "PlatformInteraction.h"
#include "PlatformNotice.h"
#include "QtSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Headless widgets; any dialog that would wait for a person fails the test instead.
class WaitWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureWidgetApplication());
        m_script = std::make_unique<ScriptedInteraction>();
        m_script->SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override { m_script.reset(); }

    ScriptedInteraction& Script() { return *m_script; }

private:
    std::unique_ptr<ScriptedInteraction> m_script;
};

// A click as the person makes it: press and release queued for the button, delivered only when
// someone pumps events.
void QueueClick(QPushButton* button)
{
    const QPointF centre = QRectF(button->rect()).center();
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

} // namespace

// A long job steps a progress session; the person's click on Cancel reaches it at the next
// message, and the window stays up with Cancel disabled until the job ends the session.
TEST_F(WaitWindowTest, ASteppedProgressSessionSeesCancel)
{
    NSWaitProgressCancel wait;
    wait.setMessageString("Copying files...");
    wait.setProgressMaxValue(10);
    wait.beginModalSession();
    EXPECT_EQ(wait.textFieldMessage->text(), "Copying files...");
    EXPECT_EQ(wait.progressBar->maximum(), 10);
    EXPECT_EQ(wait.progressBar->value(), 0);
    EXPECT_FALSE(wait.isCanceled());

    QueueClick(wait.buttonCancel);
    int done = 0;
    for (uint64_t unit = 0; unit < 10; ++unit)
    {
        wait.setMessageString("File " + std::to_string(unit + 1));
        wait.setProgressPosition(unit);
        if (wait.isCanceled())
            break;
        ++done;
    }
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(wait.isCanceled());
    EXPECT_FALSE(wait.buttonCancel->isEnabled());
    EXPECT_TRUE(wait.window()->isVisible());
    wait.endModalSession();
    EXPECT_FALSE(wait.window()->isVisible());
    EXPECT_TRUE(wait.isCanceled()); // cleared only by a new load
}

// Settings made after the window loaded do not change it; positions past the end fill the bar.
TEST_F(WaitWindowTest, TheProgressWindowKeepsWhatItLoadedWith)
{
    NSWaitProgressCancel wait;
    wait.setProgressMaxValue(4);
    wait.beginModalSession();
    wait.setProgressMaxValue(100);
    wait.hideCancelButton();
    PeekEvent();
    EXPECT_EQ(wait.progressBar->maximum(), 4);
    EXPECT_FALSE(wait.buttonCancel->isHidden());
    wait.setProgressPosition(3);
    EXPECT_EQ(wait.progressBar->value(), 3);
    wait.setProgressPosition(9);
    EXPECT_EQ(wait.progressBar->value(), 4);
    wait.endModalSession();

    // A maximum beyond the bar's range is shown in proportion.
    NSWaitProgressCancel big;
    big.setProgressMaxValue(uint64_t(1) << 40);
    big.hideCancelButton();
    big.beginModalSession();
    EXPECT_TRUE(big.buttonCancel->isHidden());
    big.setProgressPosition(uint64_t(1) << 39);
    EXPECT_NEAR(double(big.progressBar->value()) / big.progressBar->maximum(), 0.5, 1e-6);
    big.endModalSession();
}

// The close box and Esc of a wait window press its Cancel; the window stays up, since the work
// it shows goes on until the caller ends the session. Without a Cancel they do nothing.
TEST_F(WaitWindowTest, CloseBoxAndEscPressCancelAndKeepTheWindowUp)
{
    struct Case
    {
        const char* name;
        std::function<void(PlatformWindowController&)> gesture;
    };
    for (const Case& c : {Case{"close box", [](PlatformWindowController& w) { w.PressCloseBox(); }},
                          Case{"Esc", [](PlatformWindowController& w) { w.PressEscape(); }}})
    {
        NSWaitProgressCancel progress;
        progress.beginModalSession();
        c.gesture(progress);
        EXPECT_TRUE(progress.isCanceled()) << c.name;
        EXPECT_TRUE(progress.window()->isVisible()) << c.name;
        progress.endModalSession();

        NSWaitProgressCancel uncancellable;
        uncancellable.hideCancelButton();
        uncancellable.beginModalSession();
        c.gesture(uncancellable);
        EXPECT_FALSE(uncancellable.isCanceled()) << c.name;
        EXPECT_TRUE(uncancellable.window()->isVisible()) << c.name;
        uncancellable.endModalSession();

        NSWaitCancel wait;
        wait.beginModalSession();
        c.gesture(wait);
        EXPECT_TRUE(wait.isCanceled()) << c.name;
        EXPECT_TRUE(wait.window()->isVisible()) << c.name;
        wait.endModalSession();

        NSWaitMessage message;
        message.beginModalSession();
        c.gesture(message);
        EXPECT_TRUE(message.window()->isVisible()) << c.name;
        message.endModalSession();
    }
}

// Closing the progress window ends an application-modal run with code 1.
TEST_F(WaitWindowTest, ClosingTheProgressWindowEndsTheRunWithOne)
{
    NSWaitProgressCancel wait;
    Script().AnswerWindow([](PlatformWindowController& w) { w.closeWindow(PlatformWindowController::CloseCancel); });
    EXPECT_EQ(wait.runModal(), 1);
}

// NSWaitCancel: the caller pumps; the message shows at once without pumping.
TEST_F(WaitWindowTest, TheCancelWindowIsPumpedByItsCaller)
{
    NSWaitCancel wait;
    wait.setMessageString("Sending...");
    wait.beginModalSession();
    EXPECT_EQ(wait.textFieldMessage->text(), "Sending...");
    QueueClick(wait.buttonCancel);
    wait.setMessageString("Sending 2 of 3");
    EXPECT_EQ(wait.textFieldMessage->text(), "Sending 2 of 3");
    EXPECT_FALSE(wait.isCanceled()); // no pump yet
    PeekEvent();
    EXPECT_TRUE(wait.isCanceled());
    EXPECT_FALSE(wait.buttonCancel->isEnabled());
    wait.endModalSession();

    NSWaitCancel stopped;
    stopped.setCancel();
    EXPECT_TRUE(stopped.isCanceled());
    stopped.beginModalSession(); // loading clears the flag
    EXPECT_FALSE(stopped.isCanceled());
    stopped.endModalSession();
}

TEST_F(WaitWindowTest, TheMessageWindowChangesOnlyThroughUpdate)
{
    NSWaitMessage wait;
    wait.setMessageString("Reading DICOMDIR...");
    wait.beginModalSession();
    EXPECT_EQ(wait.textFieldMessage->text(), "Reading DICOMDIR...");
    wait.setMessageString("ignored once loaded");
    EXPECT_EQ(wait.textFieldMessage->text(), "Reading DICOMDIR...");
    wait.updateMessageString("Importing 3 files...");
    EXPECT_EQ(wait.textFieldMessage->text(), "Importing 3 files...");
    wait.endModalSession();
}

TEST_F(WaitWindowTest, ThePumpRunsWhatIsQueuedAndReturnsWhenNothingIs)
{
    PeekEvent();
    int ran = 0;
    Dispatch::AsyncMain([&] { ++ran; });
    PeekEvent();
    EXPECT_EQ(ran, 1);
    PeekEvent();
    EXPECT_EQ(ran, 1);
}

namespace
{

std::vector<QWidget*> VisiblePopUps()
{
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "NSPopUpHUD" && widget->isVisible())
            found.push_back(widget);
    return found;
}

} // namespace

class PopUpTest : public WaitWindowTest
{
protected:
    void SetUp() override
    {
        WaitWindowTest::SetUp();
        steps = std::make_unique<HeldNoticeDelays>();
    }
    void TearDown() override
    {
        steps.reset();
        WaitWindowTest::TearDown();
    }

    std::unique_ptr<HeldNoticeDelays> steps;
};

// The pop-up shows without blocking, one at a time, and goes when its time is up.
TEST_F(PopUpTest, ShowsWithoutBlockingAndReplacesTheOneShowing)
{
    NSPopUpHUD::showWithDelay(2, "The series was exported successfully", 0.75);
    EXPECT_TRUE(VisiblePopUps().empty()); // deferred to the main queue
    PeekEvent();
    std::vector<QWidget*> shown = VisiblePopUps();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(thePopUpMessage, "The series was exported successfully");
    EXPECT_NEAR(shown[0]->windowOpacity(), 0.75, 1.0 / 255); // kept in 8 bits
    EXPECT_TRUE(shown[0]->windowFlags() & Qt::FramelessWindowHint);

    NSPopUpHUD::showWithDelay(2, "The file has been saved successfully", 1.0);
    PeekEvent();
    ASSERT_EQ(VisiblePopUps().size(), 1u);
    EXPECT_EQ(thePopUpMessage, "The file has been saved successfully");
    ASSERT_EQ(steps->Count(), 2u);
    EXPECT_EQ(steps->Seconds(1), 2.0);
    steps->Run(0); // the replaced one's time
    EXPECT_EQ(VisiblePopUps().size(), 1u);
    steps->Run(1);
    EXPECT_TRUE(VisiblePopUps().empty());
}

// Zero (or a negative count of) seconds: on and off within one pass of the main queue.
TEST_F(PopUpTest, ZeroSecondsComesAndGoesInOnePass)
{
    for (int64_t seconds : {int64_t(0), int64_t(-5)})
    {
        const size_t before = PlatformNotice::ShownCount();
        NSPopUpHUD::showWithDelay(seconds, "brief", 1.0);
        PeekEvent();
        EXPECT_EQ(PlatformNotice::ShownCount(), before + 1);
        EXPECT_TRUE(VisiblePopUps().empty());
    }
    EXPECT_EQ(steps->Count(), 0u);
}

// The panel: grey with rounded corners, the text in white in its middle.
TEST_F(WaitWindowTest, ThePopUpViewDrawsAGreyPanelWithWhiteText)
{
    NSPopUpView::setMessage("Saved");
    NSPopUpView view;
    view.resize(200, 60);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // outside the rounded corner
    EXPECT_EQ(image.pixelColor(5, 30), QColor(128, 128, 128));
    int white = 0;
    for (int y = 15; y < 45; ++y)
        for (int x = 60; x < 140; ++x)
            white += image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(white, 20);
}
