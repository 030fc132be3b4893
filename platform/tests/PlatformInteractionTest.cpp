/*
 * Exercises alerts, file panels, password, colour and font choices, both against scripted answers
 * and against the real Qt dialogs. Scripted tests queue their answers first, make the calls, then
 * read back the requests that the script recorded. Tests of the real provider queue a zero-delay
 * timer before the call, because a modal dialog blocks the caller and only its own event loop can
 * run the step that presses a button. Application title and working folder are set through static
 * calls, so tests that change them reset them at the end.
 */
#include "PlatformAlert.h"
#include "PlatformColorPanel.h"
#include "PlatformFontPanel.h"
#include "PlatformPanels.h"
#include "PlatformPassword.h"
#include "WidgetTest.h"

#include "Dispatch.h"
#include "PlatformRunLoop.h"
#include "core/tests/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <thread>

using InteractionTest = WidgetTest;

TEST_F(InteractionTest, AlertsAnswerTheirButtonCodeAndCarryTheApplicationTitle)
{
    PlatformAlert::SetApplicationTitle("Vistrel");
    const std::vector<std::string> overwrite = {"Yes", "Yes To All", "No", "No To All"};
    // A button's code is 1000 plus its index, so the four labels answer 1000 for "Yes" up to 1003
    // for "No To All".
    for (int code = 1000; code <= 1003; ++code)
    {
        Script().AnswerAlert(code);
        EXPECT_EQ(PlatformAlert::Run(AlertStyle::Warning, "Overwrite the existing file?", "/tmp/a.dcm", overwrite),
                  code);
    }
    Script().AnswerAlert(1000);
    EXPECT_EQ(PlatformAlert::ShowInformation("The series was exported"), 1000);

    // Four overwrite questions and one information alert; the last brings its own single "OK"
    // button.
    ASSERT_EQ(Script().Alerts().size(), 5u);
    const AlertRequest& asked = Script().Alerts().front();
    EXPECT_EQ(asked.title, "Vistrel");
    EXPECT_EQ(asked.style, AlertStyle::Warning);
    EXPECT_EQ(asked.informative, "/tmp/a.dcm");
    EXPECT_EQ(asked.buttons, overwrite);
    EXPECT_EQ(Script().Alerts().back().buttons, std::vector<std::string>{"OK"});
    PlatformAlert::SetApplicationTitle("");
}

// A surprise never hangs: it fails and is answered as cancelled.
TEST(InteractionSurprises, UnexpectedOrMismatchedInteractionsFailAndAnswerCancel)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    ScriptedInteraction script;
    std::vector<std::string> reported;
    // The hook collects the reports here so that the test can count the failures it provokes on
    // purpose.
    script.SetFailureHook([&](const std::string& what) { reported.push_back(what); });

    // Nothing is queued, so the answer is cancel, the last button: with two buttons that is 1001.
    EXPECT_EQ(PlatformAlert::Run(AlertStyle::Warning, "Surprise", "", {"Yes", "No"}), 1001);
    script.AnswerPanel({"/tmp/x"});
    EXPECT_FALSE(PlatformPassword::Ask({"", "Password"}).ok); // a panel was expected
    EXPECT_EQ(script.Remaining(), 1u);                        // the surprise left the panel's answer queued
    EXPECT_EQ(PlatformPanels::RunOpen({}).Path(), "/tmp/x");
    script.AnswerAlert(1005); // no such button
    EXPECT_EQ(PlatformAlert::ShowWarning("Only OK"), 1000);
    // One report each for the unplanned alert, the password asked while a panel was queued, and
    // the code 1005 that fits no button. The rejected 1005 is used up as well, which is why
    // nothing remains.
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(script.Failures(), reported);
    EXPECT_EQ(script.Remaining(), 0u);
    PlatformPanels::SetWorkingFolder("");
}

TEST_F(InteractionTest, PanelsAnswerPathsAndRememberTheFolder)
{
    PlatformPanels::SetWorkingFolder("/srv/start");
    Script().AnswerPanel({"/data/out/Frame 1.png"});
    PanelRequest save;
    save.nameField = "Frame 1";
    save.allowedTypes = {"jpg", "png", "tif", "bmp"};
    const PanelResult saved = PlatformPanels::RunSave(save);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.Path(), "/data/out/Frame 1.png");
    ASSERT_EQ(Script().Panels().size(), 1u);
    EXPECT_EQ(Script().Panels()[0].kind, PanelKind::Save);
    EXPECT_EQ(Script().Panels()[0].directory, "/srv/start");
    // The folder of the chosen file becomes the working folder, replacing "/srv/start".
    EXPECT_EQ(PlatformPanels::WorkingFolder(), "/data/out");

    Script().CancelPanel();
    PanelRequest open;
    open.canChooseFiles = false;
    open.canChooseDirectories = true;
    const PanelResult cancelled = PlatformPanels::RunOpen(open);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.Path(), "");
    EXPECT_EQ(Script().Panels()[1].kind, PanelKind::Open);
    // The request named no directory, so the panel starts where the save ended.
    EXPECT_EQ(Script().Panels()[1].directory, "/data/out");
    PlatformPanels::SetWorkingFolder("");
}

// A panel begun as a sheet returns at once; its completion runs from the main queue.
TEST_F(InteractionTest, SheetPanelsCompleteLater)
{
    Script().AnswerPanel({"/data/a.dcm", "/data/b.dcm"});
    // The completion writes to these locals by reference, so the queue has to be pumped before the
    // test returns.
    std::vector<std::string> chosen;
    bool completed = false;
    PanelRequest request;
    request.allowsMultipleSelection = true;
    PlatformPanels::Begin(request,
                          [&](const PanelResult& result)
                          {
                              completed = true;
                              chosen = result.paths;
                          });
    EXPECT_FALSE(completed);
    PlatformRunLoop::PumpEvents();
    EXPECT_TRUE(completed);
    EXPECT_EQ(chosen, (std::vector<std::string>{"/data/a.dcm", "/data/b.dcm"}));
}

TEST_F(InteractionTest, PasswordColourAndFontChoices)
{
    // Answers are used in the order they were queued, so the calls below must ask for password,
    // colour and font in this same sequence.
    Script().AnswerPassword("s3cret");
    Script().CancelPassword();
    Script().AnswerColor(PlatformColor::FromRgb(1.0, 0.5, 0.0));
    Script().CancelColor();
    Script().AnswerFont(FontChoice{"DejaVu Sans", 14.0, true, false});
    Script().CancelFont();

    const PasswordResult entered = PlatformPassword::Ask({"", "Enter the password"});
    EXPECT_TRUE(entered.ok);
    EXPECT_EQ(entered.password, "s3cret");
    EXPECT_FALSE(PlatformPassword::Ask({"", "Enter the password"}).ok);
    const ColorResult colour = PlatformColorPanel::Choose({"Arrow", PlatformColor::White(), false});
    EXPECT_TRUE(colour.ok);
    EXPECT_EQ(colour.color, PlatformColor::FromRgb(1.0, 0.5, 0.0));
    EXPECT_FALSE(PlatformColorPanel::Choose({}).ok);
    const FontResult font = PlatformFontPanel::Choose({"Annotation font", {}});
    EXPECT_TRUE(font.ok);
    EXPECT_EQ(font.font.family, "DejaVu Sans");
    EXPECT_TRUE(font.font.bold);
    EXPECT_FALSE(PlatformFontPanel::Choose({}).ok);
    using Kind = ScriptedInteraction::Kind;
    // Cancelled questions are logged just like answered ones, which gives two entries of each
    // kind.
    EXPECT_EQ(Script().Log(),
              (std::vector<Kind>{Kind::Password, Kind::Password, Kind::Color, Kind::Color, Kind::Font, Kind::Font}));
}

// The real alert: its buttons map to 1000, 1001, ... and Esc answers the last one. A provider
// passes the request to the real dialogs and presses a button as a person would.
TEST(RealAlert, ButtonsAnswerTheirCodes)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    struct Case
    {
        int press; // button index, -1 for Esc
        int expected;
    };
    // Esc and the last button share the code 1003, so both cases are needed to tell that each of
    // them works.
    for (const Case& c : {Case{0, 1000}, Case{2, 1002}, Case{3, 1003}, Case{-1, 1003}})
    {
        // Queued before RunAlert, which does not return until the box closes; the timer fires
        // inside the box's event loop.
        QTimer::singleShot(0,
                           [c]
                           {
                               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                               ASSERT_NE(box, nullptr);
                               EXPECT_EQ(box->windowTitle(), "Vistrel");
                               if (c.press < 0)
                               {
                                   box->reject();
                                   return;
                               }
                               const QList<QAbstractButton*> buttons = box->buttons();
                               // Buttons are matched by label, so the test does not depend on the
                               // order in which Qt lists them. Press 2 looks for "No" and expects
                               // 1002.
                               for (QAbstractButton* button : buttons)
                                   if (button->text() == QString::fromStdString(std::vector<std::string>{
                                                             "Yes", "Yes To All", "No", "No To All"}[c.press]))
                                       button->click();
                           });
        AlertRequest request;
        request.title = "Vistrel";
        request.message = "Overwrite the existing file?";
        request.buttons = {"Yes", "Yes To All", "No", "No To All"};
        EXPECT_EQ(Interaction::RealProvider().RunAlert(request), c.expected) << "press " << c.press;
    }
}

// Off the main thread no dialog can show: the answer is the last button, never the first.
TEST(RealAlert, OffTheMainThreadAnswersTheLastButton)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    // Zero is no button code, so a 1003 afterwards can only come from the worker.
    int answer = 0;
    // A thread of its own: a group's waiter may run the task itself, on the main thread.
    std::thread worker(
        [&]
        {
            AlertRequest request;
            request.buttons = {"Yes", "Yes To All", "No", "No To All"};
            answer = Interaction::RealProvider().RunAlert(request);
        });
    // The join also makes the worker's write to the answer visible to this thread before it is
    // read.
    worker.join();
    EXPECT_EQ(answer, 1003);
}

// The real panels are Qt's own dialog (never the desktop's), set up from the request.
TEST(RealPanel, SavePanelIsQtsOwnAndAnswersTheChosenPath)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    const testsupport::TempFolder temp("lumora-panel");
    const std::string folder = temp.Path();
    ASSERT_FALSE(folder.empty());
    // Set inside the timer step, after the dialog has been found; without it, checks that never
    // ran would go unnoticed.
    bool sawDialog = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           sawDialog = true;
                           EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
                           EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
                           EXPECT_EQ(dialog->windowTitle(), "Save Image");
                           EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder);
                           EXPECT_EQ(dialog->defaultSuffix(), "png");
                           // The name is given without an extension. The default suffix, taken
                           // from the first allowed type, completes "Frame 2" to "Frame 2.png",
                           // and this choice overrides the proposed "Frame 1".
                           dialog->selectFile(QString::fromStdString(folder + "/Frame 2"));
                           // QFileDialog keeps accept() protected, so it is called by name through
                           // the meta-object.
                           QMetaObject::invokeMethod(dialog, "accept");
                       });
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.title = "Save Image";
    request.directory = folder;
    request.nameField = "Frame 1";
    request.allowedTypes = {"png", "jpg"};
    const PanelResult result = Interaction::RealProvider().RunPanel(request);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.Path(), folder + "/Frame 2.png");

    // Closing the dialog without accepting counts as cancelling, even though the request proposes
    // a name.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(Interaction::RealProvider().RunPanel(request).ok);
}

TEST(SharedPanels, ColourPanelReportsChangesAndFontListHasTheDejaVuFamily)
{
    ASSERT_TRUE(EnsureWidgetApplication());
    // The panel's callback holds a reference to this vector, so it must outlive every colour
    // change made below.
    std::vector<PlatformColor> changes;
    PlatformColorPanel::Show(PlatformColor::FromRgb(1, 0, 0), [&](const PlatformColor& c) { changes.push_back(c); });
    EXPECT_TRUE(PlatformColorPanel::IsVisible());
    EXPECT_EQ(PlatformColorPanel::Color(), PlatformColor::FromRgb(1, 0, 0));
    EXPECT_TRUE(changes.empty()); // the start colour is not a change
    QColorDialog* panel = nullptr;
    // PlatformColorPanel does not hand out its dialog here, so it is looked up among the
    // application's top-level windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QColorDialog*>(widget))
            panel = dialog;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->testOption(QColorDialog::DontUseNativeDialog));
    panel->setCurrentColor(QColor(0, 0, 255));
    // No events are pumped in between: the change has to be reported during setCurrentColor
    // itself, and exactly once.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], PlatformColor::FromRgb(0, 0, 1));
    PlatformColorPanel::Hide();
    EXPECT_FALSE(PlatformColorPanel::IsVisible());

    const std::vector<std::string> families = PlatformFontPanel::AvailableFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // The family must be installed on the machine that runs the test; the comparison is by exact
    // name.
    EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
}
