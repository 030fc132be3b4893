// Menu and toolbar items by tag: a table of states and tags against the rules, and the rules
// as the delegate's menus apply them.

#include "CommandsFixture.h"

#include "commands/CommandValidation.h"
#include "shell/MainToolbar.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <functional>

using namespace commands_test;

namespace
{
// Returns the state with nothing set on top of the defaults CommandState gives itself. Those
// defaults are not all false: the rows for 4010 and 9010 expect a tick from this bare state, so
// changing a default in CommandState can change results here.
CommandState NoSeries()
{
    return CommandState{};
}

// One active series of n frames at frame a, with a monochrome image.
CommandState Series(unsigned long n, int a = 0)
{
    // Only the fields below are set; the rest keep their defaults. That is why rows built on
    // Series(1) or Series(2) expect no undo step, pixel spacing, ultrasound regions or 16-bit data
    // until a row switches them on.
    CommandState s;
    s.seriesCount = 1;
    s.activeIndex = 0;
    s.activeSeries = s.frameworkSeries = true;
    s.frames = s.allFrames = n;
    // Frames count from 0, so Series(5, 4) stands on the last frame and Series(5, 0) on the first.
    // Nothing checks a against n, so the caller must keep a below n.
    s.activeFrame = a;
    s.image = s.uiImage = s.activeFile = s.monoImage = true;
    return s;
}

// The state comes in by value, so a row changes its own copy. The lambda must take CommandState&
// as its parameter; taken by value, its changes would be lost and the row would test the unchanged
// state.
template <typename F> CommandState With(CommandState s, F change)
{
    change(s);
    return s;
}

struct MenuCase
{
    // Printed with a failure. All rows run inside one test, so this text tells which row went
    // wrong.
    const char* what;
    CommandState state;
    int tag;
    // Not compared for the row with tag 4242, where having no rule is itself the expected result.
    bool enabled;
    int checked; // -1: the rule leaves the check state alone
};
} // namespace

// Asks the rules directly with hand-made states, so no document, delegate or QAction takes part.
// MenusFollowTheDocument repeats some of the same tags through the real menus.
TEST(CommandValidationRules, MenuItemsByTag)
{
    // Many tags appear on both sides of a condition. For 3160, one ruler alone expects 0 and both
    // rulers expect 1; for 7060, frame 0 expects disabled and frame 3 enabled. When a rule
    // changes, check both rows of its pair.
    const MenuCase cases[] = {
        // Nothing open: opening, range switches, rulers, overlay switches, tools enabled.
        {"open file", NoSeries(), 1012, true, -1},
        {"close without series", NoSeries(), 1020, false, -1},
        {"close all without series", NoSeries(), 1030, false, -1},
        {"revert without series", NoSeries(), 1040, false, -1},
        {"export without series", NoSeries(), 1083, false, -1},
        {"print without series", NoSeries(), 1200, false, -1},
        {"apply range processing", With(NoSeries(), [](CommandState& s) { s.applyProcessing = true; }), 2041, true, 1},
        {"apply range zoom off", NoSeries(), 2044, true, 0},
        {"rulers need both", With(NoSeries(), [](CommandState& s) { s.showHorizontalRuler = true; }), 3160, true, 0},
        {"rulers on", With(NoSeries(), [](CommandState& s) { s.showHorizontalRuler = s.showVerticalRuler = true; }),
         3160, true, 1},
        {"sync frames", With(NoSeries(), [](CommandState& s) { s.syncFrames = true; }), 3080, true, 1},
        {"sync level/window needs a series", With(NoSeries(), [](CommandState& s) { s.syncLevelWindow = true; }), 3090,
         true, 0},
        {"annotations switch", NoSeries(), 4010, true, 1},
        {"image commands without series", NoSeries(), 5040, false, -1},
        {"filter without series", NoSeries(), 6010, false, -1},
        {"play without series", NoSeries(), 7010, false, -1},
        {"select all without image", NoSeries(), 10010, false, -1},
        {"tool pan current", NoSeries(), 9010, true, 1},
        {"tool text not current", NoSeries(), 9150, true, 0},
        {"empty pasteboard, empty", NoSeries(), 2170, false, -1},
        {"empty pasteboard, full", With(NoSeries(), [](CommandState& s) { s.pasteboardHasItems = true; }), 2170, true,
         -1},
        {"an unknown tag has no rule", NoSeries(), 4242, true, -1},
        // Busy loading a DICOMDIR.
        {"open while busy", With(Series(3), [](CommandState& s) { s.busy = true; }), 1010, false, -1},
        {"close while busy", With(Series(3), [](CommandState& s) { s.busy = true; }), 1020, false, -1},
        {"close all while busy", With(Series(3), [](CommandState& s) { s.busy = true; }), 1030, false, -1},
        // Tools force the overlays they draw.
        {"texts forced by text tool",
         With(Series(1), [](CommandState& s) { s.tool = 21, s.viewTextsAndArrows = false; }), 4020, false, 1},
        {"texts follow switch", With(Series(1), [](CommandState& s) { s.viewTextsAndArrows = false; }), 4020, true, 0},
        {"measurements forced by eraser", With(Series(1), [](CommandState& s) { s.tool = 24; }), 4030, false, 1},
        {"selections forced by wand", With(Series(1), [](CommandState& s) { s.tool = 9; }), 4040, false, 1},
        {"selection tool ticked", With(Series(1), [](CommandState& s) { s.tool = 9; }), 9076, true, 1},
        // One frame.
        {"movie export one frame", Series(1), 1082, false, -1},
        {"frame range one frame", Series(1), 2030, false, -1},
        {"play one frame", Series(1), 7010, false, -1},
        {"rewind one frame", Series(1), 7060, false, -1},
        {"frame order one frame", Series(1), 5200, false, -1},
        {"next image one frame", Series(1), 5012, false, -1},
        {"last image one frame", Series(1), 5013, false, -1},
        {"grid one frame", With(Series(1), [](CommandState& s) { s.showGrid = true; }), 3170, true, 1},
        {"grid without series is off", With(NoSeries(), [](CommandState& s) { s.showGrid = true; }), 3170, false, 0},
        // Stepping at the ends.
        {"first image at 0", Series(5, 0), 5010, false, -1},
        {"previous image at 2", Series(5, 2), 5011, true, -1},
        {"next image at last", Series(5, 4), 5012, false, -1},
        {"rewind at 0", Series(5, 0), 7060, false, -1},
        {"rewind at 3", Series(5, 3), 7060, true, -1},
        {"play 5 frames", Series(5), 7010, true, -1},
        {"sweep 5 frames", Series(5), 7050, true, -1},
        // Units.
        {"pixels ticked", Series(2), 5241, true, 1},
        {"mm without spacing", Series(2), 5242, false, 0},
        {"mm with spacing", With(Series(2), [](CommandState& s) { s.pixelSpacing = true, s.unit = 1; }), 5242, true, 1},
        {"cm with spacing, unit mm", With(Series(2), [](CommandState& s) { s.pixelSpacing = true, s.unit = 1; }), 5243,
         true, 0},
        {"us units without regions", Series(2), 5244, false, 0},
        {"us units with regions", With(Series(2), [](CommandState& s) { s.usRegions = true, s.unit = 3; }), 5244, true,
         1},
        // Image kinds and files.
        {"palette on mono", Series(1), 5250, true, -1},
        {"palette on colour", With(Series(1), [](CommandState& s) { s.monoImage = false; }), 5255, false, -1},
        {"palette viewer on grey", Series(1), 5270, false, -1},
        {"palette viewer", With(Series(1), [](CommandState& s) { s.paletteImageWithPalette = true; }), 5270, true, -1},
        {"tiff16 export 8-bit", Series(1), 1087, false, -1},
        {"tiff16 export 16-bit", With(Series(1), [](CommandState& s) { s.firstFile16BitGrey = true; }), 1087, true, -1},
        {"save tiff16 8-bit", Series(1), 5310, false, -1},
        {"save tiff16 16-bit", With(Series(1), [](CommandState& s) { s.activeFrameFile16BitGrey = true; }), 5310, true,
         -1},
        {"save as image", Series(1), 5290, true, -1},
        {"level/window preset", Series(1), 5091, true, -1},
        {"region commands on CT", Series(3), 3140, false, -1},
        {"region commands on US", With(Series(3), [](CommandState& s) { s.ultrasound = true; }), 3143, true, -1},
        // Copies of study and patient.
        {"copy study alone", With(Series(1), [](CommandState& s) { s.seriesCount = 2; }), 1062, false, -1},
        {"copy study with another", With(Series(1), [](CommandState& s) { s.sameStudyOther = true; }), 1062, true, -1},
        {"copy all series of one", Series(1), 1064, false, -1},
        // Undo and selections.
        {"undo without steps", Series(2), 2010, false, -1},
        {"undo with a step", With(Series(2), [](CommandState& s) { s.canUndo = true; }), 2010, true, -1},
        {"deselect without selection", Series(2), 10030, false, -1},
        {"deselect with selection", With(Series(2), [](CommandState& s) { s.regionExists = true; }), 10030, true, -1},
        {"kept selection info", With(Series(2), [](CommandState& s) { s.keptSelections = 1; }), 10130, true, -1},
        {"volumes", With(Series(5), [](CommandState& s) { s.volumeSeries = true; }), 15010, true, -1},
        {"volumes of a small series", Series(4), 15020, false, -1},
        {"delete all annotations, none", Series(3), 2091, false, -1},
        {"delete all annotations", With(Series(3), [](CommandState& s) { s.annotationsRoisOrPolylines = true; }), 2091,
         true, -1},
        {"reconstruction with MPR shown", With(Series(3), [](CommandState& s) { s.mprViewHidden = false; }), 14010,
         false, -1},
    };
    for (const MenuCase& c : cases)
    {
        // The result is an optional: empty means the tag has no rule, which differs from a rule
        // that says disabled.
        const std::optional<ItemValidation> rule = CommandValidation::menuRule(c.tag, c.state);
        // Handled before the assertion below, which would otherwise stop on this tag because its
        // result must be empty.
        if (c.tag == 4242)
        {
            EXPECT_FALSE(rule.has_value()) << c.what;
            continue;
        }
        // Fatal, because the lines below dereference the optional, which must not be done when it
        // is empty. A failure here ends the test, so the remaining rows do not run.
        ASSERT_TRUE(rule.has_value()) << c.what;
        // Non-fatal, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(rule->enabled, c.enabled) << c.what;
        // The column has three values: -1 demands an empty check state, 0 an explicit false and 1
        // an explicit true. A rule that leaves the state empty where 0 is expected fails, since an
        // empty optional does not equal one holding false.
        if (c.checked < 0)
            EXPECT_FALSE(rule->checked.has_value()) << c.what;
        else
            EXPECT_EQ(rule->checked, std::optional<bool>(c.checked == 1)) << c.what;
    }
}

// Unlike menuRule, toolbarRule returns a plain value even for 4242, which has no menu rule.
// Besides the enabled state, the result carries a picture name, the identifier of the item to
// highlight and a palette tag.
TEST(CommandValidationRules, ToolbarItemsByTag)
{
    // During cine playback every toolbar item is disabled, whatever the menus say.
    const CommandState playing = With(Series(5), [](CommandState& s) { s.tool = 19; });
    // The tool is what makes the difference: the menu table expects 7010 to be enabled for the
    // same five frames, and 1012 even with nothing open.
    for (int tag : {1012, 2010, 5012, 7010, 9010, 4242})
        EXPECT_FALSE(CommandValidation::toolbarRule(tag, "", playing).enabled) << tag;

    // The copies need no study on the toolbar.
    EXPECT_TRUE(CommandValidation::toolbarRule(1062, "", Series(1)).enabled);
    // Pictures follow the switches.
    EXPECT_EQ(CommandValidation::toolbarRule(3080, "", Series(1)).image, "frames-sync");
    EXPECT_EQ(
        CommandValidation::toolbarRule(3080, "", With(Series(1), [](CommandState& s) { s.syncFrames = true; })).image,
        "frames-sync-on");
    // The switch is on but no series is open, and the expected name is the one without the "-on"
    // ending.
    EXPECT_EQ(CommandValidation::toolbarRule(3130, "",
                                             With(NoSeries(), [](CommandState& s) { s.crossReferenceLines = true; }))
                  .image,
              "scout-lines");
    // The result is kept because both its picture and its enabled state are checked.
    const ToolbarValidation localizer = CommandValidation::toolbarRule(
        3120, "", With(Series(1), [](CommandState& s) { s.allLocalizerLines = true, s.seriesViewHidden = false; }));
    EXPECT_EQ(localizer.image, "localizer-on");
    EXPECT_TRUE(localizer.enabled);
    // A selection tool highlights "Selection"; the current tool its own item.
    EXPECT_EQ(CommandValidation::toolbarRule(9010, "", With(Series(1), [](CommandState& s) { s.tool = 6; }))
                  .selectedIdentifier,
              "Selection");
    // The highlighted identifier follows the tool in the state, not the tag asked about: above,
    // 9010 is the pan item's tag, yet tool 6 yields "Selection".
    EXPECT_EQ(CommandValidation::toolbarRule(9120, "", With(Series(1), [](CommandState& s) { s.tool = 13; }))
                  .selectedIdentifier,
              "Distance Tool");
    // The palette pop-up follows the series' palette.
    EXPECT_EQ(
        CommandValidation::toolbarRule(6010, "", With(Series(1), [](CommandState& s) { s.palette = 8; })).paletteTag,
        5158);
    EXPECT_EQ(CommandValidation::toolbarRule(5141, "", Series(1)).enabled, false);
}

// Runs in stages that build on each other: nothing open, a one-frame document, a five-frame
// document, then a change of tool. Each Open changes what the following checks see, so the blocks
// cannot be reordered.
TEST_F(CommandsTest, MenusFollowTheDocument)
{
    // Nothing open.
    EXPECT_TRUE(Enabled(1012));
    EXPECT_FALSE(Enabled(1020));
    EXPECT_FALSE(Enabled(2050));
    EXPECT_FALSE(Enabled(5040));
    EXPECT_FALSE(Enabled(7010));
    // This and the next command are switches rather than actions on an image, so they stay
    // available with nothing open.
    EXPECT_TRUE(Enabled(3160));
    EXPECT_TRUE(Enabled(2041));

    // Fatal, since the checks that follow mean nothing without the document.
    ASSERT_NE(Open(MakeFrames(m_dir, "one", 1)), nullptr);
    EXPECT_TRUE(Enabled(1020));
    EXPECT_TRUE(Enabled(2050));
    EXPECT_TRUE(Enabled(5040));
    EXPECT_TRUE(Enabled(5310)); // a 16-bit grey file
    EXPECT_FALSE(Enabled(7010));
    EXPECT_FALSE(Enabled(5012));
    EXPECT_FALSE(Enabled(5242)); // no pixel spacing

    // The extra line gives the files the DICOM Pixel Spacing element. In the C++ literal the
    // doubled backslash stands for one, which DICOM uses to separate values, so the spacing is 0.5
    // by 0.5 mm and tag 5242 becomes enabled.
    ASSERT_NE(Open(MakeFrames(m_dir, "five", 5, "(0028,0030) DS [0.5\\0.5]\n")), nullptr);
    EXPECT_TRUE(Enabled(7010));
    EXPECT_TRUE(Enabled(5012));
    // The document opens on its first frame, so First Image is off while Next Image is on. The
    // last check of this test relies on that too.
    EXPECT_FALSE(Enabled(5010));
    EXPECT_TRUE(Enabled(5242));

    // With the text tool current, Texts and Arrows is ticked and disabled.
    ASSERT_TRUE(Perform("onMenuToolsAnnotationText:"));
    QAction* texts = m_delegate->mainMenu()->ItemWithTag(4020);
    // With the switch off, the tick expected below can only come from the text tool.
    bViewTextAndArrows = false;
    // The return value is the enabled state, while the tick is written to the action itself, so
    // the action has to be read after this call.
    EXPECT_FALSE(m_delegate->validateMenuItem(texts));
    EXPECT_TRUE(texts->isChecked());
    // The switch is put back before going on. The two checks above are non-fatal, so this line
    // runs even when they fail.
    bViewTextAndArrows = true;
    ASSERT_TRUE(Perform("onMenuToolsPanHand:"));
    // A disabled command does not run through the delegate.
    EXPECT_FALSE(Perform("onMenuImageViewFirstImage:"));
}

// The main toolbar as a person uses it: its tool buttons set the tool and show which one is
// current, its command buttons follow the document, and while a movie plays every button is off.
TEST_F(CommandsTest, ToolbarFollowsTheToolAndTheDocument)
{
    MainToolbar& toolbar = *m_delegate->mainToolbar();
    // Looks up a button by identifier. It uses EXPECT because the ASSERT macros return without a
    // value, which does not compile in a lambda that returns a pointer.
    const auto item = [&toolbar](const char* identifier)
    {
        QAction* action = toolbar.itemWithIdentifier(identifier);
        EXPECT_NE(action, nullptr) << identifier;
        return action;
    };
    // Reads the state the action has now and does not validate first, so it shows whether the
    // toolbar was already up to date.
    const auto enabled = [&](const char* identifier) { return item(identifier)->isEnabled(); };
    // The only explicit validation in this test. From here on, triggering a button, opening a
    // document and stopping the movie must each bring the buttons up to date by themselves.
    toolbar.validate();
    EXPECT_TRUE(enabled("Open File"));
    EXPECT_FALSE(enabled("Close"));
    EXPECT_FALSE(enabled("Play"));
    EXPECT_TRUE(item("Pan Hand")->isChecked());

    // The test starts with the pan tool, so the first row is a real change. The last row goes back
    // to pan, and the final check after the movie depends on that, so keep it last.
    const struct
    {
        const char* identifier;
        int tool;
        const char* shown; // the item shown as current
    } tools[] = {
        {"Distance Tool", 13, "Distance Tool"},
        {"Selection", 4, "Selection"},
        {"Text Tool", 21, "Text Tool"},
        {"Pan Hand", 1, "Pan Hand"},
    };
    for (const auto& t : tools)
    {
        item(t.identifier)->trigger();
        EXPECT_EQ(NSTool::getTool(), t.tool) << t.identifier;
        for (QAction* each : toolbar.items())
        {
            // Tags from 9000 up mark the tool buttons. An action without a tag property reads as 0
            // and counts as a command button.
            const bool bTool = each->property("tag").toInt() >= 9000;
            // Command buttons pass unchecked. For tool buttons the two sides must agree: after
            // "Distance Tool", the button with that text must be ticked and every other tool
            // button unticked. The comparison uses the visible text, whereas item() looks up by
            // identifier.
            EXPECT_TRUE(!bTool || each->isChecked() == (each->text() == t.shown))
                << t.identifier << " " << each->text().toStdString();
        }
    }

    // Several frames are needed here, since Play stays disabled for a single one.
    ASSERT_NE(Open(MakeFrames(m_dir, "five", 5)), nullptr);
    EXPECT_TRUE(enabled("Close"));
    EXPECT_TRUE(enabled("Play"));
    item("Play")->trigger();
    // Playback is itself a tool, and that is what the toolbar rule looks at to switch everything
    // off. Fatal, because the loop below only makes sense while the movie plays.
    ASSERT_EQ(NSTool::getTool(), NSTool::kMoviePlayback);
    for (QAction* each : toolbar.items())
        EXPECT_FALSE(each->isEnabled()) << each->text().toStdString();
    // Stopped through the menu command, as no toolbar button is enabled now. Perform returns false
    // for a disabled command, so this also shows that the menu's stop command stays available
    // during playback.
    ASSERT_TRUE(Perform("onMenuMovieStop:"));
    EXPECT_TRUE(enabled("Close"));
    // Stopping brings back the tool that was current before Play, here the pan tool left by the
    // last table row.
    EXPECT_TRUE(item("Pan Hand")->isChecked());
}
