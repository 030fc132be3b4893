// The option dialogs and panels as a person uses them, each answered through the scripting
// seam: what OK stores, what Cancel puts back, and what the views and the series show.

#include "commands/tests/CommandsFixture.h"

#include "commands/UtilityCommands.h"
#include "dialogs/NSAboutPanel.h"
#include "dialogs/NSAnnotationFontSetup.h"
#include "dialogs/NSDefaultAnnotations.h"
#include "commands/SelectionCommands.h"
#include "dialogs/NSDefineUIDRoots.h"
#include "dialogs/NSHistogramView.h"
#include "dialogs/NSInsertLevelWindow.h"
#include "dialogs/NSLevelWindowPresets.h"
#include "dialogs/NSLevelWindowPanel.h"
#include "dialogs/NSMouseOptions.h"
#include "dialogs/NSOtherOptions.h"
#include "dialogs/NSSelectionTolerance.h"
#include "dialogs/NSTilesLayout.h"
#include "shell/MainMenu.h"
#include "views/NSViewSeries.h"

#include "PlatformColorPanel.h"
#include "PlatformDesktop.h"
#include "PlatformFontPanel.h"
#include "PlatformImageQt.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "image/MCRegion.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSButtonColor.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUserOptions.h"
#include "ui/editors/NSTagDictionary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>
#include <fstream>

using namespace commands_test;

namespace
{
class OptionDialogs : public CommandsTest
{
protected:
    // Makes a file of the given number of frames, opens it and returns the fixture's active
    // series, or null when opening fails, so callers assert on the result before using it. The
    // extra text is handed on to MakeFrames as further data set lines, such as those of
    // ThreeVoiLuts.
    CDicomSeries* OpenFrames(int frames, const std::string& extra = "")
    {
        // The counter goes into the name (options0, options1, ...), so a second call in the same
        // test writes a new file and leaves the one an open series came from as it is.
        return Open(MakeFrames(m_dir, "options" + std::to_string(m_nFiles++), frames, extra)) ? series() : nullptr;
    }

    // Every tile of the frames view that shows a frame shows that frame's display image.
    void ExpectFramesViewShowsTheModel()
    {
        // Compares a grab of the widget with the frames' own images. Both sides are converted to
        // RGB32 first, because the pixel comparison needs the same format on both.
        NSViewFrames& view = *m_delegate->getFramesView();
        view.repaint();
        const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int nCompared = 0;
        for (unsigned int t = 0; t < view.getTilesCount(); ++t)
        {
            QRect dest, source;
            // Tiles beyond the last frame have no image rectangle and are passed over; the count
            // at the end makes sure that not every tile was.
            if (!view.imageRectsOfTile(t, dest, source) || source.isEmpty())
                continue;
            const int nFrame = view.getFrameOfTile(t);
            const QImage model = ToQImage(*series()->GetFrame(static_cast<unsigned long>(nFrame))->GetUIImage())
                                     .convertToFormat(QImage::Format_RGB32);
            // Samples at 2, 6, 10, ... in both directions. With test images made of 4 x 4 blocks
            // this falls inside each block and not on its first row or column, where scaling could
            // mix in the neighbour.
            for (int by = 2; by < source.height(); by += 4)
                for (int bx = 2; bx < source.width(); bx += 4)
                {
                    // Maps an image point to its place in the tile. Multiplying before the integer
                    // division keeps the scale: with a source 16 wide drawn 320 wide, the point 2
                    // lands 2 * 320 / 16 = 40 to the right of the tile image's left edge, while
                    // 320 / 16 taken first would lose any fraction of the scale.
                    const int sx = dest.x() + (bx - source.x()) * dest.width() / source.width();
                    const int sy = dest.y() + (by - source.y()) * dest.height() / source.height();
                    // A failed ASSERT returns from this helper only; the calling test goes on
                    // after it.
                    ASSERT_EQ(grab.pixel(sx, sy), model.pixel(bx, by)) << "tile " << t << " at " << bx << "," << by;
                    ++nCompared;
                }
        }
        // Without this the helper would pass when no tile shows an image, since the loops would
        // then compare nothing.
        EXPECT_GT(nCompared, 0);
    }

    // Counts the cells of the grid from the layout the view reports, including cells without a
    // frame. The first tile is asked for only because the call returns it as well. The series view
    // can be passed too, as it is used as a frames view here.
    unsigned int TileCount(NSViewFrames& view)
    {
        unsigned int nRows = 0, nColumns = 0, nFirst = 0;
        view.getTilesLayoutWithRows(nRows, nColumns, nFirst);
        return nRows * nColumns;
    }

    // Number of files made so far by OpenFrames in this test; it only serves to keep their names
    // apart.
    int m_nFiles = 0;
};

// Three VOI LUTs of four entries from the value 50 on: the darkest pixels dark and the rest
// light, the other way round, and all alike.
std::string ThreeVoiLuts()
{
    // The descriptor 4\50\16 means four entries, the first for the pixel value 50, with 16 bits
    // each. Values below the first take the first entry and values past the last take the last
    // one. With the data 0\0\0\4000 a pixel of 50 gives 0, and a pixel of 150, beyond the entry
    // for 53, gives 4000.
    std::string lut = "(0028,3010) SQ (Sequence with undefined length)\n";
    for (const char* data : {"0\\0\\0\\4000", "4000\\0\\0\\0", "1000\\1000\\1000\\1000"})
        lut += std::string("(fffe,e000) na (Item with undefined length)\n(0028,3002) US 4\\50\\16\n(0028,3006) US ") +
               data + "\n(fffe,e00d) na (ItemDelimitationItem)\n";
    // Sequence and items are written with undefined length, so each item needs its own delimiter
    // and the sequence this closing one; an item added to the loop must keep that pairing.
    return lut + "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// The toolkit's roots as a test found them, put back when it ends.
struct SavedRoots
{
    // The copies are taken when the object is constructed, so a test has to declare it before it
    // opens the dialog or changes a root. The roots are static members of CDicom and outlive the
    // test; restoring them in the destructor also covers a test that a failed ASSERT leaves early.
    CStringA sop = CDicom::m_strSOPInstanceUIDRoot;
    CStringA series = CDicom::m_strSeriesUIDRoot;
    CStringA study = CDicom::m_strStudyUIDRoot;
    ~SavedRoots()
    {
        CDicom::m_strSOPInstanceUIDRoot = sop;
        CDicom::m_strSeriesUIDRoot = series;
        CDicom::m_strStudyUIDRoot = study;
    }
};
} // namespace

// --- tile layout ---------------------------------------------------------------------------------

TEST_F(OptionDialogs, TileLayoutShowsEachChoiceAndOKStoresTheSixKeys)
{
    // The layout dialog works on the view that is showing, so the frames view is brought up first.
    // Otherwise the clicks below would change the series view and the counts would not move.
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    ASSERT_EQ(TileCount(view), 1u);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
            // With nothing stored: 1 x 1 and a user grid of 1 x 1.
            EXPECT_TRUE(dialog.bnLayout[0]->isChecked());
            EXPECT_EQ(dialog.edRows->text().toStdString(), "1");
            EXPECT_EQ(dialog.edColumns->text().toStdString(), "1");
            dialog.bnLayout[5]->click(); // 2 x 3
            EXPECT_EQ(TileCount(view), 6u);
            EXPECT_EQ(view.getTilesCount(), 6u);
            // A stepper turns the user grid on; a fixed layout turns it off again.
            dialog.stRows->stepUp();
            EXPECT_TRUE(dialog.bnUserDefined->isChecked());
            EXPECT_EQ(TileCount(view), 2u);
            dialog.bnLayout[10]->click(); // 2 x 4
            EXPECT_FALSE(dialog.bnUserDefined->isChecked());
            EXPECT_EQ(TileCount(view), 8u);
            // Two steps take the user columns from 1 to 3. The rows are still 2 from the step made
            // before the 2 x 4 click, which shows that choosing a fixed layout keeps the user
            // grid's numbers.
            dialog.stColumns->stepUp();
            dialog.stColumns->stepUp();
            EXPECT_EQ(TileCount(view), 6u); // the user grid 2 x 3
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
    // The fixed layout and the user grid are stored side by side. Layout is the button's index
    // plus 1, so button 10 is stored as 11, and Rows and Columns keep its 2 x 4, while the user
    // keys hold 2 x 3 and the first flag says that the user grid is the one in use.
    const struct
    {
        const char* key;
        long long value;
    } stored[] = {{"FramesView User Defined", 1}, {"FramesView Layout", 11}, {"FramesView User Rows", 2},
                  {"FramesView User Columns", 3}, {"FramesView Rows", 2},    {"FramesView Columns", 4}};
    for (const auto& each : stored)
        EXPECT_EQ(UserDefaults::GetInteger(each.key), each.value) << each.key;
    // Six tiles, not eight: after OK the user grid stays in force over the fixed 2 x 4 that was
    // stored with it.
    EXPECT_EQ(TileCount(view), 6u);
}

TEST_F(OptionDialogs, TileLayoutCancelPutsTheStoredGridBack)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    // The three keys and the grid set on the view have to describe the same 2 x 2 layout: the
    // stored 4 stands for button 3. If they disagreed, Cancel would have two different grids to go
    // back to and the check below would not tell which one it took.
    UserDefaults::SetInteger("FramesView Layout", 4);
    UserDefaults::SetInteger("FramesView Rows", 2);
    UserDefaults::SetInteger("FramesView Columns", 2);
    view.setTilesLayoutWithRows(2, 2, 1);
    // Escape and the Cancel button are both tried. The second pass sets nothing up again, so it
    // also relies on the first having put back both the view and the keys.
    for (bool bEscape : {false, true})
    {
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
                EXPECT_TRUE(dialog.bnLayout[3]->isChecked());
                EXPECT_FALSE(dialog.isNoChangeView());
                // The last fixed layout, 4 x 4, is applied to the view at once, so there is a real
                // change for Cancel to undo, from 16 tiles back to 4.
                dialog.bnLayout[15]->click();
                EXPECT_EQ(TileCount(view), 16u);
                bEscape ? controller.PressEscape() : controller.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
        EXPECT_EQ(TileCount(view), 4u) << bEscape;
        EXPECT_EQ(UserDefaults::GetInteger("FramesView Layout"), 4);
    }
}

// A grid the frames view's own chooser applies is stored with all three of its keys: the
// dialog opens on that fixed layout, and Cancel keeps the grid.
TEST_F(OptionDialogs, TileLayoutAfterTheViewsOwnChooserOpensOnItsGridAndCancelKeepsIt)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    // The layout here is the button's index from 0, and the stored key is one higher, so 3 x 3 is
    // button 8 and key 9. The grids 2 x 3 and 2 x 1 are not square, so exchanged rows and columns
    // would show up in the stored keys and the chosen button.
    const struct
    {
        unsigned int rows, columns;
        unsigned int layout;
    } grids[] = {{3, 3, 8}, {2, 3, 5}, {1, 1, 0}, {4, 4, 15}, {2, 1, 2}};
    for (const auto& g : grids)
    {
        SCOPED_TRACE(g.layout);
        // Applies the grid the way the view's chooser does, without the dialog. The preference
        // checks after it prove that this path alone stores the layout, before the dialog has any
        // chance to.
        m_delegate->setFramesLayout(g.rows, g.columns);
        ASSERT_EQ(TileCount(view), g.rows * g.columns);
        EXPECT_EQ(UserDefaults::GetInteger("FramesView Layout"), g.layout + 1);
        EXPECT_EQ(UserDefaults::GetInteger("FramesView Rows"), g.rows);
        EXPECT_EQ(UserDefaults::GetInteger("FramesView Columns"), g.columns);
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
                EXPECT_TRUE(dialog.bnLayout[g.layout]->isChecked());
                EXPECT_FALSE(dialog.bnUserDefined->isChecked());
                EXPECT_FALSE(dialog.isNoChangeView());
                controller.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
        EXPECT_EQ(TileCount(view), g.rows * g.columns);
    }
}

TEST_F(OptionDialogs, TileLayoutOfAGridTheViewGrewKeepsItOnCancel)
{
    // The series tab is shown: the dialog edits the series view, which shows 1 x 2 unstored.
    NSViewSeries& view = *m_delegate->getSeriesView();
    ASSERT_FALSE(view.isHidden());
    // Kept to show afterwards that the four tiles at the end come from the click in the dialog and
    // were not there to begin with.
    const unsigned int nBefore = TileCount(view);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
            // Nothing is stored for this view and its grid fits no stored choice, so the dialog
            // opens in its no-change state. In that state Cancel does not put a grid back, and the
            // 2 x 2 clicked below stays on the view.
            EXPECT_TRUE(dialog.isNoChangeView());
            EXPECT_TRUE(dialog.bnUserDefined->isChecked());
            EXPECT_TRUE(dialog.bnLayout[10]->isChecked()); // 2 x 4 by default
            dialog.bnLayout[3]->click();
            EXPECT_EQ(TileCount(view), 4u);
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
    EXPECT_NE(nBefore, 4u);
    EXPECT_EQ(TileCount(view), 4u);
    // The kept grid lives in the view only: no key is written for it, and the frames view, which
    // has its own keys, still shows its single tile.
    EXPECT_FALSE(UserDefaults::GetInteger("SeriesView Layout").has_value());
    EXPECT_EQ(TileCount(*m_delegate->getFramesView()), 1u);
}

// --- UID roots -----------------------------------------------------------------------------------

TEST_F(OptionDialogs, UIDRootsOpenWithTheStoredOnesAndOKMakesTheNextUIDs)
{
    // Has to come before the first Perform, because opening the dialog already puts the stored
    // root into the toolkit, even when it is then cancelled.
    SavedRoots saved;
    UserDefaults::SetString("Series UID Root", "1.2.3");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
            EXPECT_EQ(dialog.seriesUID->text().toStdString(), "1.2.3");
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
    // Cancel still leaves the stored root in force.
    EXPECT_EQ(std::string(CDicom::m_strSeriesUIDRoot), "1.2.3");
    // Cancel must not write the fields it merely displayed; a root that was not stored before
    // remains absent and does not become an empty string.
    EXPECT_FALSE(UserDefaults::GetString("Instance UID Root").has_value());

    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
            dialog.instanceUID->setText("1.2.826.0.1.99");
            dialog.studyUID->setText("1.2.826.0.1.98");
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
    EXPECT_EQ(UserDefaults::GetString("Instance UID Root"), "1.2.826.0.1.99");
    EXPECT_EQ(UserDefaults::GetString("Series UID Root"), "1.2.3");
    EXPECT_EQ(UserDefaults::GetString("Study UID Root"), "1.2.826.0.1.98");
    // Built after OK, so the roots copied into the table are the new ones. The empty root in the
    // first case stands for the default, which is expected to be the instance root.
    const struct
    {
        CStringA root;
        // Each prefix ends in a dot, so the root must be followed by a new component. A result
        // such as 1.2.34 would begin with 1.2.3 but not with "1.2.3.".
        const char* prefix;
    } cases[] = {{"", "1.2.826.0.1.99."},
                 {CDicom::m_strSeriesUIDRoot, "1.2.3."},
                 {CDicom::m_strStudyUIDRoot, "1.2.826.0.1.98."}};
    for (const auto& c : cases)
    {
        // 64 characters is the longest UID that DICOM allows; the 65th is for the terminating
        // null.
        char uid[65] = {};
        CDicom::GenerateUniqueIdentifier(uid, c.root);
        // rfind with the position 0 tests only the start of the string, so 0 means "begins with
        // the prefix" and anything else fails.
        EXPECT_EQ(std::string(uid).rfind(c.prefix, 0), 0u) << uid;
        EXPECT_LE(std::strlen(uid), 64u);
    }
}

TEST_F(OptionDialogs, UIDRootsRefuseARootThatWouldMakeInvalidUIDs)
{
    SavedRoots saved;
    // One root for each way of being invalid: letters, an empty component, a component with a
    // leading zero, and length. The last has 41 characters, which is within the limit of 64 by
    // itself, but leaves only 23 for what a generated UID adds to its root.
    for (const char* bad : {"1.2.abc", "1..2", "1.02.3", "1.2.3456789012345678901234567890123456789"})
    {
        m_script.AnswerWindow(
            [bad](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
                dialog.seriesUID->setText(bad);
                controller.PressOK();
                // Still open after the warning: the root can be corrected.
                EXPECT_TRUE(controller.window()->isVisible()) << bad;
                // The refused OK left the dialog open, so the answer has to end it by another way.
                controller.PressCancel();
            });
        // The warning comes up while OK is being pressed inside the window's answer, so its own
        // answer must be queued before Perform starts.
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
        EXPECT_FALSE(UserDefaults::GetString("Series UID Root").has_value()) << bad;
        // Compared with the copy that SavedRoots took at the start: a refused root must not reach
        // the toolkit even for a moment that outlasts the dialog.
        EXPECT_EQ(saved.series, CDicom::m_strSeriesUIDRoot) << bad;
    }
}

// --- other options -------------------------------------------------------------------------------

TEST_F(OptionDialogs, OtherOptionsOKStoresAndReloadsTheDictionaryFromTheExternalFile)
{
    const std::string path = m_dir.File("Documents/Merid Data/Dictionaries/site.dic");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete before the dialog reads it. Group and element are written without 0x but read
    // as hexadecimal: 9 1010 is the tag looked up below as (0009,1010).
    std::ofstream(path, std::ios::binary) << "9 1010 LO Site Private Thing\r\n";
    // A lambda and not a stored string, because the dictionary is reloaded twice during the test
    // and each check has to look the tag up afresh.
    const auto description = [] { return std::string(g_clDicomDictionary.GetDescription(0x0009, 0x1010)); };
    // Makes sure the built-in dictionary does not already have this text; otherwise finding it
    // later would prove nothing about the external file.
    ASSERT_NE(description(), "Site Private Thing");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSOtherOptions&>(controller);
            EXPECT_FALSE(dialog.buttonSelect->isEnabled());
            dialog.checks[NSOtherOptions::UseExternalDictionary]->click();
            EXPECT_TRUE(dialog.buttonSelect->isEnabled());
            // Opens the file panel, whose answer is queued further down with AnswerPanel but still
            // before Perform runs this lambda.
            dialog.buttonSelect->click();
            EXPECT_NE(dialog.editDictionary->text().toStdString().find("site.dic"), std::string::npos);
            dialog.checks[NSOtherOptions::DrawShapeCenter]->click();
            controller.PressOK();
        });
    m_script.AnswerPanel({path});
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    EXPECT_EQ(m_script.Panels().at(0).title, "Select Dictionary");
    EXPECT_EQ(m_script.Panels().at(0).allowedTypes, (std::vector<std::string>{"dic", "txt"}));
    EXPECT_EQ(m_script.Panels().at(0).prompt, "Select");
    EXPECT_EQ(description(), "Site Private Thing");
    EXPECT_EQ(UserDefaults::GetString("External Dictionary"), path);
    const auto flags = UserDefaults::GetIntegerArray("Other Options");
    ASSERT_TRUE(flags.has_value());
    // The positions checked below are read without bounds checks, so the array must hold at least
    // six flags first.
    ASSERT_GE(flags->size(), 6u);
    EXPECT_EQ((*flags)[3], 1);
    // The click on this switch toggled whatever it was before, so the stored flag is compared with
    // the global and not with a fixed 1.
    EXPECT_EQ((*flags)[5], g_bDrawShapeCenter ? 1 : 0);
    // The one-series-per-file switches are kept as the switch plus 1.
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per US File"), CDicomDir::m_bOneSeriesPerUSFile ? 2 : 1);
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per MG File"), CDicomDir::m_bOneSeriesPerMGFile ? 2 : 1);

    // Switched off again: the external entries go at once.
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            dynamic_cast<NSOtherOptions&>(controller).checks[NSOtherOptions::UseExternalDictionary]->click();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    EXPECT_NE(description(), "Site Private Thing");
    // Both are globals that outlive the test. The file name is still set after the switch has been
    // turned off, so it is cleared as well, or later tests would start with it.
    g_bUseExtDictionary = false;
    g_strExtDictionaryFile.clear();
}

TEST_F(OptionDialogs, OtherOptionsCancelPutsEverySwitchBack)
{
    // Takes every switch through NSOtherOptions::option, by its number, so a switch added to the
    // enumeration within kSwitchCount is covered without a change here.
    std::array<bool, NSOtherOptions::kSwitchCount> before{};
    for (int i = 0; i < NSOtherOptions::kSwitchCount; ++i)
        before[i] = NSOtherOptions::option(static_cast<NSOtherOptions::Switch>(i));
    // An optional, so the later comparison also covers the case of nothing stored: a key that was
    // absent must still be absent after Cancel.
    const auto storedBefore = UserDefaults::GetIntegerArray("Other Options");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSOtherOptions&>(controller);
            for (QCheckBox* check : dialog.checks)
            {
                const bool bWas = check->isChecked();
                check->click();
                // A click on a disabled box does nothing, so this also fails if a switch could not
                // be changed, in which case Cancel would have nothing to restore for it.
                EXPECT_NE(check->isChecked(), bWas);
            }
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    for (int i = 0; i < NSOtherOptions::kSwitchCount; ++i)
        EXPECT_EQ(NSOtherOptions::option(static_cast<NSOtherOptions::Switch>(i)), before[i]) << i;
    EXPECT_EQ(UserDefaults::GetIntegerArray("Other Options"), storedBefore);
}

// --- mouse options -------------------------------------------------------------------------------

TEST_F(OptionDialogs, MouseOptionsShowTheBuiltInBindingsAndOKStoresTheChanges)
{
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSMouseOptions&>(controller);
            EXPECT_EQ(dialog.comboTool->currentIndex(), 0);
            EXPECT_EQ(dialog.comboMiddleTool->currentIndex(), 1);
            EXPECT_EQ(dialog.comboRightTool->currentIndex(), 4);
            EXPECT_TRUE(dialog.radio1[2]->isChecked());
            EXPECT_TRUE(dialog.radio2[2]->isChecked());
            EXPECT_EQ(dialog.sensitivity.value(), 50);
            // The second group: its own bindings, nothing changed by looking.
            dialog.comboTool->setCurrentIndex(1);
            // Qt emits activated only for a choice made by the user, not for setCurrentIndex. The
            // signal is sent by hand after each programmatic choice so that the dialog reacts as
            // it does to a person.
            emit dialog.comboTool->activated(1);
            EXPECT_EQ(dialog.comboMiddleTool->currentIndex(), 0);
            dialog.comboRightTool->setCurrentIndex(5);
            emit dialog.comboRightTool->activated(5);
            // The two radio rows differ in scope: the first belongs to the selected group and is
            // checked below as middleScroll of group 1, the second sets the one global scroll
            // type, which therefore ends as 1.
            dialog.radio1[0]->click();
            dialog.radio2[1]->click();
            dialog.sensitivity.stepper->setValue(70);
            // The sensitivity is already in force while the dialog is open; OK only has to store
            // it.
            EXPECT_EQ(g_nMouseSensitivity, 70);
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsMouseOptions:"));
    // The options are loaded again before the checks, so that the values must survive a load and
    // not merely be left over from the dialog.
    LoadMouseOptions();
    ASSERT_TRUE(g_arMouseOptions.has_value());
    const NSMouseOption& second = (*g_arMouseOptions)[1];
    EXPECT_EQ(second.middleTool, 0);
    EXPECT_EQ(second.rightTool, 5);
    EXPECT_EQ(second.middleScroll, 0);
    // The first group keeps its right tool: the changes were made while the second group was
    // selected and must not spill over.
    EXPECT_EQ((*g_arMouseOptions)[0].rightTool, 4);
    EXPECT_EQ(g_nMiddleScrollType, 1);
    EXPECT_EQ(g_nMouseSensitivity, 70);
    EXPECT_TRUE(UserDefaults::HasKey("Mouse Sensitivity"));
    EXPECT_TRUE(UserDefaults::HasKey("Mouse Middle Scroll Type"));
}

TEST_F(OptionDialogs, MouseOptionsCancelLeavesTheStoredOptions)
{
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSMouseOptions&>(controller);
            dialog.comboMiddleTool->setCurrentIndex(3);
            emit dialog.comboMiddleTool->activated(3);
            EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 3); // in force while open
            dialog.radio2[0]->click();
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsMouseOptions:"));
    // Back to the values in force before the dialog, middle tool 1 and scroll type 2, and no key
    // written, although both had been changed while it was open.
    EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 1);
    EXPECT_EQ(g_nMiddleScrollType, 2);
    EXPECT_FALSE(UserDefaults::HasKey("Mouse Options"));
}

// --- window/level and tolerance panels -----------------------------------------------------------

TEST_F(OptionDialogs, LevelWindowPanelSetsTheWindowAndTheViewShowsIt)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    // A global switch that decides whether a new window goes to one frame or to the whole range.
    // It is turned off before the panel is used because the check on frame 1 further down depends
    // on it.
    SetApplyWindowToRange(false);
    CDicomSeries* s = OpenFrames(3);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    ASSERT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.getSeries(), s);
    EXPECT_EQ(panel.center.value(), 400);
    EXPECT_EQ(panel.width.value(), 800);
    // The limits are taken with min and max because the series' smallest and largest centre need
    // not come in that order, while a slider needs its minimum below its maximum.
    EXPECT_EQ(panel.center.slider->minimum(), std::min(s->GetMinCenter(), s->GetMaxCenter()));
    EXPECT_EQ(panel.width.slider->maximum(), std::max(s->GetMinWidth(), s->GetMaxWidth()));
    // No VOI LUT: the switch and the list are off, the window controls usable.
    EXPECT_FALSE(panel.checkEnableLUT->isEnabled());
    EXPECT_FALSE(panel.comboLUT->isEnabled());
    EXPECT_TRUE(panel.center.slider->isEnabled());
    ExpectFramesViewShowsTheModel();
    const QImage before = ToQImage(*s->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32);

    // Moving one control must carry the stepper, the text and the series along and leave the width
    // at 800. The width is then set through its stepper, so both directions of the coupling are
    // covered.
    panel.center.slider->setValue(300);
    EXPECT_EQ(panel.center.stepper->value(), 300);
    EXPECT_EQ(panel.center.text->text().toStdString(), "300");
    EXPECT_EQ(panel.width.value(), 800);
    EXPECT_EQ(s->GetCurrentCenter(), 300);
    panel.width.stepper->setValue(200);
    EXPECT_EQ(panel.width.slider->value(), 200);
    EXPECT_EQ(s->GetCurrentWidth(), 200);
    EXPECT_EQ(s->GetCurrentCenter(), 300);
    // Only the active frame, with the range option off.
    EXPECT_EQ(s->GetCurrentWidth(1), 800);
    // Lets queued events run, so that whatever the change posted has been handled before the
    // images are compared.
    QApplication::processEvents();
    EXPECT_NE(ToQImage(*s->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32), before);
    ExpectFramesViewShowsTheModel();

    // The same command shows and hides the panel: this second call closes it.
    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(OptionDialogs, LevelWindowPanelSwitchesAndChoosesTheVoiLut)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    CDicomSeries* s = OpenFrames(2, ThreeVoiLuts());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetVOILUTCount(), 3u);
    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    // Reads the state of the slider, stepper and text of both centre and width. The "all" and the
    // "any" result agree only when the six are all on or all off, so a mixed state fails here and
    // not just in the caller.
    const auto windowControlsEnabled = [&]
    {
        bool bAll = true, bAny = false;
        for (const NSValueControls* controls : {&panel.center, &panel.width})
            for (const QWidget* widget :
                 {static_cast<QWidget*>(controls->slider), static_cast<QWidget*>(controls->stepper),
                  static_cast<QWidget*>(controls->text)})
            {
                bAll = bAll && widget->isEnabled();
                bAny = bAny || widget->isEnabled();
            }
        EXPECT_EQ(bAll, bAny) << "the six window controls go together";
        return bAll;
    };
    const auto shown = [&] { return ToQImage(*s->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32); };
    // Chooses an entry as a person would: setCurrentIndex alone does not emit activated, and
    // without that signal the choice would not reach the series.
    const auto choose = [&](int index)
    {
        panel.comboLUT->setCurrentIndex(index);
        emit panel.comboLUT->activated(index);
    };

    // Opened with its tables in use: the window controls wait.
    ASSERT_TRUE(s->IsVOILUTEnabled());
    EXPECT_TRUE(panel.checkEnableLUT->isEnabled());
    EXPECT_TRUE(panel.checkEnableLUT->isChecked());
    ASSERT_EQ(panel.comboLUT->count(), 3);
    // The list counts from 1 for the reader while the index and GetVOILUT count from 0: the entry
    // "3" is table 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel.comboLUT->itemText(i).toStdString(), std::to_string(i + 1));
    EXPECT_EQ(panel.comboLUT->currentIndex(), 0);
    EXPECT_FALSE(windowControlsEnabled());
    const QImage first = shown();

    // Table 2 maps every value to 1000, so the picture must differ from the first table's dark and
    // light one.
    choose(2);
    EXPECT_EQ(s->GetVOILUT(), 2);
    const QImage third = shown();
    EXPECT_NE(third, first);

    // Off: the linear window is back and usable; a choice now waits for the switch.
    panel.checkEnableLUT->click();
    EXPECT_FALSE(s->IsVOILUTEnabled());
    EXPECT_TRUE(windowControlsEnabled());
    EXPECT_EQ(panel.comboLUT->currentIndex(), 0); // refreshed with its first entry
    const QImage linear = shown();
    // With the tables off a choice is only remembered by the list: the series stays on its linear
    // window and the picture does not change.
    choose(1);
    EXPECT_FALSE(s->IsVOILUTEnabled());
    EXPECT_EQ(shown(), linear);

    // On again: the entry chosen meanwhile is the table applied.
    panel.checkEnableLUT->click();
    EXPECT_TRUE(s->IsVOILUTEnabled());
    // The table is the one chosen while the switch was off, not table 2, which was in use before
    // it was turned off.
    EXPECT_EQ(s->GetVOILUT(), 1);
    EXPECT_FALSE(windowControlsEnabled());
    EXPECT_NE(shown(), linear);
    EXPECT_NE(shown(), first);
    ExpectFramesViewShowsTheModel();
}

TEST_F(OptionDialogs, LevelWindowPanelWithTheRangeOptionSetsEveryFrameOfTheRange)
{
    CDicomSeries* s = OpenFrames(4);
    ASSERT_NE(s, nullptr);
    // Has to be on when the slider moves, as the panel then sets the window, and is turned off
    // right after because it is a global that other tests share.
    SetApplyWindowToRange(true);
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    // The result is dropped: the call is made so that the panel's window and its controls exist
    // before they are used, without showing the panel.
    panel.window();
    panel.setSeries(s);
    panel.center.slider->setValue(250);
    SetApplyWindowToRange(false);
    for (unsigned long i = 0; i < 4; ++i)
        EXPECT_EQ(s->GetCurrentCenter(i), 250) << i;
}

TEST_F(OptionDialogs, PanelsWithoutASeriesAreNeutral)
{
    // A series is opened although the panels are then given none: it stays open in the document,
    // which lets the last check see that a detached panel does not reach it.
    CDicomSeries* s = OpenFrames(1);
    ASSERT_NE(s, nullptr);
    NSLevelWindowPanel& levels = *m_delegate->getLevelWindowPanel();
    NSSelectionTolerance& tolerance = *m_delegate->getSelectionTolerancePanel();
    levels.window();
    tolerance.window();
    levels.setSeries(nullptr);
    tolerance.setSeries(nullptr);
    for (NSValueControls* controls : {&levels.center, &levels.width})
    {
        EXPECT_EQ(controls->slider->minimum(), 0);
        EXPECT_EQ(controls->slider->maximum(), 255);
        EXPECT_EQ(controls->value(), 0);
        EXPECT_FALSE(controls->slider->isEnabled());
        EXPECT_FALSE(controls->stepper->isEnabled());
    }
    EXPECT_FALSE(levels.checkEnableLUT->isEnabled());
    EXPECT_EQ(levels.comboLUT->count(), 0);
    EXPECT_EQ(tolerance.tolerance.maximum(), 100);
    EXPECT_EQ(tolerance.tolerance.value(), 0);
    // The controls stay in step and the series is left alone.
    const int nCenter = s->GetCurrentCenter();
    // Qt lets a program set the value of a disabled slider, so this tests the coupling of slider
    // and stepper without a series behind them.
    levels.center.slider->setValue(20);
    EXPECT_EQ(levels.center.stepper->value(), 20);
    EXPECT_EQ(s->GetCurrentCenter(), nCenter);
}

// Revert frees the series the panels were given and reads it again: opened first after a Revert,
// and shown during one, both panels work on the series read again with every control.
TEST_F(OptionDialogs, AfterRevertEveryPanelControlWorksOnTheSeriesReadAgain)
{
    SetApplyWindowToRange(false);
    std::filesystem::create_directories(m_dir.File("set"));
    MakeFrames(m_dir, "set/luts", 2, ThreeVoiLuts());
    // The raw and text files that MakeFrames leaves beside its result are removed so that the
    // folder holds just the DICOM file and opens as one series.
    std::filesystem::remove(m_dir.File("set/luts.raw"));
    std::filesystem::remove(m_dir.File("set/luts.txt"));
    m_delegate->openPaths({QString::fromStdString(m_dir.File("set"))});
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    NSLevelWindowPanel& levels = *m_delegate->getLevelWindowPanel();
    NSSelectionTolerance& tolerance = *m_delegate->getSelectionTolerancePanel();
    const auto revert = [&]
    {
        // Kept only to compare the address. Revert frees this series, so the pointer must not be
        // followed afterwards.
        CDicomSeries* pBefore = series();
        EXPECT_TRUE(Perform("onMenuFileRevert:"));
        EXPECT_NE(series(), pBefore) << "a new series was read";
        EXPECT_EQ(levels.getSeries(), series());
        EXPECT_EQ(tolerance.getSeries(), series());
    };

    // The first revert happens before either panel has been shown, the second while both are
    // visible. The two cases differ because a panel opened later takes up the current series,
    // while a visible one has to let go of the old one.
    revert();
    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    ASSERT_TRUE(Perform("onMenuViewSelectionTolerancePanel:"));
    EXPECT_EQ(levels.center.value(), series()->GetCurrentCenter());
    EXPECT_EQ(levels.width.value(), series()->GetCurrentWidth());
    EXPECT_EQ(levels.comboLUT->count(), 3);
    EXPECT_EQ(tolerance.tolerance.value(), series()->GetSelectionTolerance());

    revert();
    ASSERT_TRUE(levels.window()->isVisible());
    // Fetched after the second revert; a pointer taken earlier would refer to the series that has
    // been freed.
    CDicomSeries* s = series();
    EXPECT_EQ(levels.comboLUT->count(), 3);
    // The tables are in use at opening: off first, so that the window controls act.
    levels.checkEnableLUT->click();
    EXPECT_FALSE(s->IsVOILUTEnabled());
    levels.center.slider->setValue(310);
    EXPECT_EQ(s->GetCurrentCenter(), 310);
    levels.center.stepper->setValue(320);
    EXPECT_EQ(s->GetCurrentCenter(), 320);
    levels.width.slider->setValue(500);
    EXPECT_EQ(s->GetCurrentWidth(), 500);
    levels.width.stepper->setValue(510);
    EXPECT_EQ(s->GetCurrentWidth(), 510);
    levels.checkEnableLUT->click();
    EXPECT_TRUE(s->IsVOILUTEnabled());
    // Here the tables are on, so the choice takes effect at once, unlike a choice made while the
    // switch is off.
    levels.comboLUT->setCurrentIndex(2);
    emit levels.comboLUT->activated(2);
    EXPECT_EQ(s->GetVOILUT(), 2);
    tolerance.tolerance.slider->setValue(21);
    EXPECT_EQ(s->GetSelectionTolerance(), 21);
    tolerance.tolerance.stepper->setValue(22);
    EXPECT_EQ(s->GetSelectionTolerance(), 22);

    // Closed: the panels have no series and their controls change nothing.
    ASSERT_TRUE(Perform("onMenuFileCloseAll:"));
    EXPECT_EQ(levels.getSeries(), nullptr);
    EXPECT_EQ(tolerance.getSeries(), nullptr);
    // No value is checked after these two: with the series gone, the moves must simply not reach
    // for it.
    levels.center.slider->setValue(5);
    tolerance.tolerance.slider->setValue(3);
}

// A series opens with the tolerance of its images: 100 for 16-bit grey, 10 for 8-bit grey,
// palette colour and RGB, opened as a file and from a folder; the panel shows it.
TEST_F(OptionDialogs, SeriesOpenWithTheToleranceOfTheirImages)
{
    std::string palette;
    // One table each for red, green and blue, tags (0028,1101) to (0028,1103) for the descriptors
    // and (0028,1201) to (0028,1203) for the data.
    for (int c = 1; c <= 3; ++c)
    {
        std::vector<int> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(((c * i) & 0xFF) << 8);
        const std::string name = m_dir.File("lut" + std::to_string(c) + ".raw");
        WriteBytes(name, Words(table));
        palette +=
            "(0028,110" + std::to_string(c) + ") US 256\\0\\16\n(0028,120" + std::to_string(c) + ") OW =" + name + "\n";
    }
    const std::string rgb =
        "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 0\n(0028,0010) US 4\n"
        "(0028,0011) US 4\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    // All images are 4 x 4: sixteen words for 16-bit grey, sixteen bytes for 8-bit grey and
    // palette, and 48 bytes for the three samples of each RGB pixel.
    const struct
    {
        const char* name;
        std::string lines;
        std::vector<unsigned char> pixels;
        int tolerance;
    } cases[] = {
        {"grey16", GreyLines(4, 4, 16, 12, 0), Words(std::vector<int>(16, 900)), 100},
        {"grey8", GreyLines(4, 4, 8, 8, 0), std::vector<unsigned char>(16, 90), 10},
        {"palette", GreyLines(4, 4, 8, 8, 0, "PALETTE COLOR") + palette, std::vector<unsigned char>(16, 7), 10},
        {"rgb", rgb, std::vector<unsigned char>(48, 70), 10},
    };
    NSSelectionTolerance& panel = *m_delegate->getSelectionTolerancePanel();
    panel.window();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.File(c.name);
        std::filesystem::create_directories(folder);
        const std::string made = MakeDicom(m_dir, c.name, c.lines, c.pixels, "OB");
        // MakeDicom writes into the test's common directory. The file is moved to a folder of its
        // own so that opening the folder finds this image and not those of the other cases.
        std::filesystem::rename(made, folder + "/" + c.name + ".dcm");
        for (bool bFolder : {false, true})
        {
            if (bFolder)
                m_delegate->openPaths({QString::fromStdString(folder)});
            else
                ASSERT_NE(Open(folder + "/" + c.name + ".dcm"), nullptr);
            ASSERT_NE(series(), nullptr);
            EXPECT_EQ(series()->GetSelectionTolerance(), c.tolerance) << (bFolder ? "folder" : "file");
            // The slider cannot go past its maximum, which depends on the series, so a tolerance
            // above it shows as the maximum while the series keeps its own value.
            EXPECT_EQ(panel.tolerance.value(), std::min(c.tolerance, panel.tolerance.maximum()));
            // Closes the series before the next opening, so that the tolerance read there cannot
            // be the one of the case before.
            ASSERT_TRUE(Perform("onMenuFileCloseAll:"));
        }
    }
}

TEST_F(OptionDialogs, TolerancePanelChangesTheSeriesTolerance)
{
    CDicomSeries* s = OpenFrames(2);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuViewSelectionTolerancePanel:"));
    NSSelectionTolerance& panel = *m_delegate->getSelectionTolerancePanel();
    ASSERT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.getSeries(), s);
    // The tolerance goes up to half the widest window of the series; the fixed 100 applies only to
    // a panel without one.
    EXPECT_EQ(panel.tolerance.maximum(), s->GetMaxWidth() / 2);
    EXPECT_EQ(panel.tolerance.value(), s->GetSelectionTolerance());
    panel.tolerance.stepper->setValue(37);
    EXPECT_EQ(panel.tolerance.slider->value(), 37);
    EXPECT_EQ(s->GetSelectionTolerance(), 37);
    panel.tolerance.slider->setValue(12);
    EXPECT_EQ(s->GetSelectionTolerance(), 12);
    EXPECT_EQ(panel.tolerance.text->text().toStdString(), "12");
    // Closing the main window closes the panels.
    m_delegate->windowWillClose();
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(OptionDialogs, ToleranceGrowsAndShrinksAMagicWandSelectionAtOnce)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    SetApplySelectionToRange(false);
    // Blocks of 4 x 4 pixels, 50 at the top left and 100 more for each block to the right or down.
    CDicomSeries* s = OpenFrames(1);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuViewSelectionTolerancePanel:"));
    NSSelectionTolerance& panel = *m_delegate->getSelectionTolerancePanel();
    // The wand starts with tolerance 0, so the click takes just its own block of 16 pixels, the
    // base from which the cases below grow.
    panel.tolerance.stepper->setValue(0);
    ASSERT_TRUE(Perform("onMenuToolsSelectionMagicWand:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    // The left button at an image point of the one tile.
    const auto mouse = [&view](QEvent::Type type, double x, double y)
    {
        // The point is converted in place, from image to screen coordinates, so the array holds
        // the widget position afterwards.
        double at[2] = {x, y};
        view.imageToScreenOfTile(0, at);
        const QPointF p(at[0], at[1]);
        // Follows Qt's rules for mouse events: a move names no button as its cause, and on a
        // release the button is no longer among those held.
        QMouseEvent event(type, p, view.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    mouse(QEvent::MouseButtonPress, 1.5, 1.5);
    mouse(QEvent::MouseButtonRelease, 1.5, 1.5);
    ASSERT_EQ(s->GetFrame()->GetRegion()->GetPixels(), 16);
    // A block lies 100 further from 50 for each step right or down. Tolerance 100 reaches 3
    // blocks, 48 pixels; 200 reaches 6, 96 pixels; 300 adds the four blocks of 350 and gives 10,
    // 160 pixels. At 299 those four are just out of reach. The 0 in the middle checks that the
    // selection shrinks as well.
    const struct
    {
        int tolerance;
        int pixels; // the blocks within the tolerance of 50, joined to the clicked one
    } cases[] = {{100, 48}, {200, 96}, {0, 16}, {299, 96}, {300, 160}};
    for (const auto& each : cases)
    {
        panel.tolerance.slider->setValue(each.tolerance);
        EXPECT_EQ(s->GetSelectionTolerance(), each.tolerance);
        EXPECT_EQ(s->GetFrame()->GetRegion()->GetPixels(), each.pixels) << each.tolerance;
        EXPECT_TRUE(s->GetFrame()->GetRegion()->IsInsideRegion(1, 1));
    }

    // A rectangle drawn afterwards is no click selection: the tolerance leaves it alone.
    ASSERT_TRUE(Perform("onMenuToolsSelectionRectangle:"));
    mouse(QEvent::MouseButtonPress, 8.5, 8.5);
    mouse(QEvent::MouseMove, 10.5, 10.5);
    mouse(QEvent::MouseMove, 12.5, 12.5);
    mouse(QEvent::MouseButtonRelease, 12.5, 12.5);
    const int nRectangle = s->GetFrame()->GetRegion()->GetPixels();
    ASSERT_GT(nRectangle, 0);
    // The rectangle must have replaced the wand selection around (1, 1); otherwise the next check
    // could pass on a leftover of it.
    ASSERT_FALSE(s->GetFrame()->GetRegion()->IsInsideRegion(1, 1));
    // The slider still stands at 300 from the last case, so this is a real change. Setting the
    // value it already has would emit nothing and test nothing.
    panel.tolerance.slider->setValue(100);
    EXPECT_EQ(s->GetFrame()->GetRegion()->GetPixels(), nRectangle);
    EXPECT_TRUE(s->GetFrame()->GetRegion()->IsInsideRegion(10, 10));
}

// --- window/level presets ------------------------------------------------------------------------

namespace
{
// Copies the titles out of the global list, so that a list taken before a dialog can be compared
// with the one after it. The global must hold a list when this is called, as it is dereferenced
// without a check.
std::vector<std::string> PresetTitles()
{
    std::vector<std::string> titles;
    for (const NSLevelWindow& preset : *g_arLevelWindows)
        titles.push_back(preset.title);
    return titles;
}
} // namespace

TEST_F(OptionDialogs, PresetsShowTheBuiltInListAndCancelUndoesEveryChange)
{
    const std::vector<std::string> before = PresetTitles();
    ASSERT_EQ(before.size(), 9u);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSLevelWindowPresets&>(controller);
            TableLevelWindow& table = *dialog.tableLevelWindow;
            EXPECT_EQ(table.objectValueForTableColumn(0, 0).toStdString(), "CT - Abdomen");
            EXPECT_EQ(table.objectValueForTableColumn(1, 0).toStdString(), "40");
            EXPECT_EQ(table.objectValueForTableColumn(2, 0).toStdString(), "400");
            EXPECT_EQ(table.objectValueForTableColumn(0, 8).toStdString(), "US - Low Contrast");
            EXPECT_EQ(table.selectedRow(), 0);
            // First row: no way up; Apply needs a series.
            EXPECT_FALSE(dialog.buttonFirst->isEnabled());
            EXPECT_FALSE(dialog.buttonPrevious->isEnabled());
            EXPECT_TRUE(dialog.buttonNext->isEnabled());
            EXPECT_FALSE(dialog.buttonApplyWindow->isEnabled());
            // Moves the last row to the top, then deletes it there. The selection follows the
            // moved row to 0, and after the deletion it stays on 0, where the former first preset
            // stands again, with 8 of the 9 rows left.
            table.selectRow(8);
            dialog.buttonFirst->click();
            EXPECT_EQ(table.objectValueForTableColumn(0, 0).toStdString(), "US - Low Contrast");
            EXPECT_EQ(table.selectedRow(), 0);
            dialog.buttonDeleteRow->click();
            EXPECT_EQ(table.count(), 8);
            EXPECT_EQ(table.selectedRow(), 0);
            EXPECT_EQ(table.objectValueForTableColumn(0, 0).toStdString(), "CT - Abdomen");
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsLevelWindowPresets:"));
    // Compares titles in order, so a row left moved and a row left deleted would both show.
    EXPECT_EQ(PresetTitles(), before);
    EXPECT_FALSE(UserDefaults::HasKey("Level Window Values"));
}

TEST_F(OptionDialogs, PresetsInsertOnlyWholeEntriesAndOKStoresTheList)
{
    const struct
    {
        const char* title;
        const char* level;
        const char* width;
        bool added;
    } entries[] = {{"Zero Level", "0", "100", false}, {"Zero Width", "50", "0", false}, {"Bone", "300", "1500", true}};
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSLevelWindowPresets&>(controller);
            for (const auto& entry : entries)
            {
                // The insert dialog opens inside the answer to the preset dialog, so its own
                // answer is queued here, just before the click that opens it.
                m_script.AnswerWindow(
                    [&](PlatformWindowController& inner)
                    {
                        auto& preset = dynamic_cast<NSInsertLevelWindow&>(inner);
                        preset.textFieldTitle->setText(entry.title);
                        preset.textFieldLevel->setText(entry.level);
                        preset.textFieldWindow->clear();
                        // An empty field cannot be confirmed.
                        EXPECT_FALSE(preset.okButton()->isEnabled());
                        // Any text enables OK, even a width of 0. Whether the entry is taken is
                        // decided after OK: a level or width of 0 closes the dialog without adding
                        // a row.
                        preset.textFieldWindow->setText(entry.width);
                        EXPECT_TRUE(preset.okButton()->isEnabled());
                        inner.PressOK();
                    });
                const int nBefore = dialog.tableLevelWindow->count();
                dialog.buttonInsertRow->click();
                EXPECT_EQ(dialog.tableLevelWindow->count(), nBefore + (entry.added ? 1 : 0)) << entry.title;
            }
            // The nine built-in presets fill rows 0 to 8, so the one entry that was accepted is
            // row 9 and has become the selected one.
            EXPECT_EQ(dialog.tableLevelWindow->selectedRow(), 9);
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsLevelWindowPresets:"));
    const auto stored = UserDefaults::GetRecordArray("Level Window Values");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 10u);
    const NSLevelWindow last = DecodeLevelWindow(stored->back());
    EXPECT_EQ(last.title, "Bone");
    EXPECT_EQ(last.level, 300);
    EXPECT_EQ(last.window, 1500);
}

TEST_F(OptionDialogs, PresetApplySetsTheWindowOfTheActiveSeries)
{
    SetApplyWindowToRange(false);
    CDicomSeries* s = OpenFrames(2);
    ASSERT_NE(s, nullptr);
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    panel.window();
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSLevelWindowPresets&>(controller);
            ASSERT_TRUE(dialog.buttonApplyWindow->isEnabled());
            dialog.buttonApplyWindow->click();
            // Cancel undoes changes to the list of presets, but the window applied to the series
            // stays: the first preset's 40 and 400 are still there afterwards.
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsLevelWindowPresets:"));
    EXPECT_EQ(s->GetCurrentCenter(), 40);
    EXPECT_EQ(s->GetCurrentWidth(), 400);
    // The window/level panel follows.
    EXPECT_EQ(panel.center.value(), std::clamp(40, panel.center.slider->minimum(), panel.center.slider->maximum()));
}

namespace
{
// The preset items of Image > Level-Window, in menu order.
std::vector<QAction*> PresetItems(AppDelegate& delegate)
{
    std::vector<QAction*> items;
    // A missing submenu gives an empty list, which the size check in the test reports. Items are
    // picked by their action, so other entries and separators of the submenu do not count.
    QMenu* menu = MainMenu::SubmenuTitled(delegate.mainMenu()->MenuTitled("Image"), "Level-Window");
    if (menu != nullptr)
        for (QAction* item : menu->actions())
            if (MainMenu::ActionOf(item) == "onMenuImageLevelWindow:")
                items.push_back(item);
    return items;
}
} // namespace

TEST_F(OptionDialogs, TheLevelWindowMenuNamesThePresetEachItemApplies)
{
    SetApplyWindowToRange(false);
    CDicomSeries* s = OpenFrames(1);
    ASSERT_NE(s, nullptr);
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    panel.window();
    // OK keeps the moved and deleted presets, Cancel the stored list: either way the menu follows.
    for (bool bOK : {true, false})
    {
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSLevelWindowPresets&>(controller);
                dialog.tableLevelWindow->selectRow(dialog.tableLevelWindow->count() - 1);
                dialog.buttonFirst->click();
                dialog.tableLevelWindow->selectRow(1);
                dialog.buttonDeleteRow->click();
                bOK ? controller.PressOK() : controller.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuOptionsLevelWindowPresets:"));
        const std::vector<QAction*> items = PresetItems(*m_delegate);
        ASSERT_EQ(items.size(), g_arLevelWindows->size()) << bOK;
        for (size_t i = 0; i < items.size(); ++i)
        {
            const NSLevelWindow& preset = (*g_arLevelWindows)[i];
            EXPECT_EQ(items[i]->text().toStdString(), std::to_string(i + 1) + ". " + preset.title) << bOK;
            EXPECT_EQ(MainMenu::TagOf(items[i]), static_cast<int>(5091 + i));
            // Only the first nine items, i from 0 to 8, carry a shortcut.
            EXPECT_EQ(items[i]->shortcut().isEmpty(), i > 8);
            // Each item applies the preset it names (as the series takes it, within its limits).
            const auto reset = [s] { s->UpdateWindow(s->GetMinCenter(), s->GetMinWidth(), false, false); };
            reset();
            s->UpdateWindow(static_cast<int>(preset.level), static_cast<int>(preset.window), false, false);
            const int nCenter = s->GetCurrentCenter(), nWidth = s->GetCurrentWidth();
            reset();
            items[i]->trigger();
            EXPECT_EQ(s->GetCurrentCenter(), nCenter) << preset.title;
            EXPECT_EQ(s->GetCurrentWidth(), nWidth) << preset.title;
            // The window/level panel shows what the item set.
            EXPECT_EQ(panel.center.text->text().toInt(), nCenter) << preset.title;
            EXPECT_EQ(panel.width.text->text().toInt(), nWidth) << preset.title;
        }
    }
    EXPECT_EQ(g_arLevelWindows->size(), 8u);
    EXPECT_EQ(g_arLevelWindows->front().title, "US - Low Contrast");
}

// --- annotation font panel -----------------------------------------------------------------------

TEST_F(OptionDialogs, AnnotationFontPanelAppliesAtOnceCancelRestoresOKSaves)
{
    NSAnnotationFontSetup& panel = *m_delegate->getAnnotationFontSetupPanel();
    EXPECT_TRUE(panel.isWindowLoaded());
    EXPECT_FALSE(panel.window()->isVisible());
    const PlatformColor distance = colorDistance;
    const int32_t nWidth = nAnnotationLineWidth;
    const PlatformColor red = PlatformColor::FromRgb(1, 0, 0);
    // Cancel has to be tried first: after OK the new values are stored and in force, and the
    // checks that everything went back and no key exists would fail.
    for (bool bOK : {false, true})
    {
        ASSERT_TRUE(Perform("onMenuOptionsAnnotationFontSetup:"));
        ASSERT_TRUE(panel.window()->isVisible());
        panel.buttonColor[1]->click();
        EXPECT_TRUE(PlatformColorPanel::IsVisible());
        // Calls the panel's handler directly with the colour, in place of a choice in the colour
        // panel. Button 1 belongs to the distance colour, which changes at once.
        panel.changeColor(1, red);
        EXPECT_EQ(colorDistance, red);
        EXPECT_EQ(panel.buttonColor[1]->getColor(), red);
        // A font button hides the colour panel; only the font's name is taken.
        panel.buttonAnnotationFont->click();
        EXPECT_FALSE(PlatformColorPanel::IsVisible());
        panel.changeFont(0, FontChoice{"DejaVu Serif", 40, false, false});
        EXPECT_EQ(strAnnotationFontName, "DejaVu Serif");
        panel.stepperLineWidth->setValue(3);
        EXPECT_EQ(nAnnotationLineWidth, 3);
        // The close box counts as Cancel for this panel.
        bOK ? panel.PressOK() : panel.PressCloseBox();
        EXPECT_FALSE(panel.window()->isVisible());
        EXPECT_FALSE(PlatformFontPanel::IsVisible());
        if (!bOK)
        {
            EXPECT_EQ(colorDistance, distance);
            EXPECT_EQ(nAnnotationLineWidth, nWidth);
            EXPECT_NE(strAnnotationFontName, "DejaVu Serif");
            EXPECT_FALSE(UserDefaults::HasKey("Annotation Line Width"));
        }
    }
    // Loads the properties again after OK, so that the colour, width and font checked below have
    // to survive a load.
    LoadAnnotationProperties();
    EXPECT_EQ(colorDistance, red);
    EXPECT_EQ(nAnnotationLineWidth, 3);
    EXPECT_EQ(strAnnotationFontName, "DejaVu Serif");
}

TEST_F(OptionDialogs, AnnotationFontPanelOKWithoutAChangeStillSavesEveryOption)
{
    const char* const keys[] = {
        "Annotation Color",       "Distance Color",          "Angle Color",          "ROI Color",
        "Polyline Color",         "Overlay Color",           "Annotation Font Name", "Measurement Font Name",
        "Annotation Font Factor", "Measurement Font Factor", "Annotation Line Width"};
    // Starts from nothing stored, so that each key found after OK was written by it.
    for (const char* key : keys)
        ASSERT_FALSE(UserDefaults::HasKey(key)) << key;
    ASSERT_TRUE(Perform("onMenuOptionsAnnotationFontSetup:"));
    NSAnnotationFontSetup& panel = *m_delegate->getAnnotationFontSetupPanel();
    // A colour button opens the colour panel and hides the font panel.
    panel.buttonMeasurementFont->click();
    ASSERT_TRUE(PlatformFontPanel::IsVisible());
    // Only one of the two shared panels is open at a time: each kind of button brings up its own
    // and hides the other.
    panel.buttonColor[5]->click();
    EXPECT_FALSE(PlatformFontPanel::IsVisible());
    EXPECT_TRUE(PlatformColorPanel::IsVisible());
    panel.PressOK();
    for (const char* key : keys)
        EXPECT_TRUE(UserDefaults::HasKey(key)) << key;
    // Colours are stored as one packed integer, so the comparison uses the same packing.
    EXPECT_EQ(UserDefaults::GetInteger("Overlay Color"), colorOverlay.Packed());
    EXPECT_EQ(UserDefaults::GetString("Measurement Font Name"), strMeasurementFontName);
}

TEST_F(OptionDialogs, TheSharedFontAndColourPanelsCloseWithTheProgram)
{
    // The panels are shown directly with callbacks that do nothing, so the test depends on no
    // dialog that might close them itself.
    PlatformColorPanel::Show(PlatformColor::FromRgb(0, 0, 1), [](const PlatformColor&) {});
    PlatformFontPanel::Show(FontChoice{"DejaVu Sans", 16, false, false}, [](const FontChoice&) {});
    ASSERT_TRUE(PlatformColorPanel::IsVisible());
    ASSERT_TRUE(PlatformFontPanel::IsVisible());
    m_delegate->applicationWillTerminate();
    EXPECT_FALSE(PlatformColorPanel::IsVisible());
    EXPECT_FALSE(PlatformFontPanel::IsVisible());
}

// --- default annotations -------------------------------------------------------------------------

TEST_F(OptionDialogs, DefaultAnnotationsEditInPlaceAndCancelReadsTheStoredSetsBack)
{
    // The sets are loaded before they are copied, so that the copy is what the dialog has to read
    // back on Cancel.
    LoadDefaultAnnotations();
    const auto before = g_arDefaultAnnotation;
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefaultAnnotations&>(controller);
            TableDefaultAnnotations& table = *dialog.tableDefaultAnnotations;
            EXPECT_EQ(table.rowCount(), 13);
            EXPECT_FALSE(dialog.buttonClearControl->isEnabled());
            table.selectRow(0);
            EXPECT_TRUE(dialog.buttonClearControl->isEnabled());
            EXPECT_FALSE(dialog.buttonPrevious->isEnabled());
            // Clearing empties the row's tag but not its number, since the row itself stays in the
            // table.
            dialog.buttonClearControl->click();
            EXPECT_EQ(table.objectValueForTableColumn("Group", 0).toStdString(), "");
            EXPECT_EQ(table.objectValueForTableColumn("#", 0).toStdString(), "1");
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsModalityDefaultAnnotations:"));
    EXPECT_EQ(g_arDefaultAnnotation, before);
}

TEST_F(OptionDialogs, DefaultAnnotationsTypedTagsAreHexadecimalAndOKStoresThem)
{
    // Typed text is read as hexadecimal with or without 0x or 0X, up to the first character that
    // is no hex digit: "12zz" gives 0x12, and "zz" gives 0. It is shown with four upper-case
    // digits. The same cases go through ReadHex alone and then through an edit in the table.
    const struct
    {
        const char* typed;
        int64_t value;
        const char* shown;
    } cases[] = {{"0010", 0x10, "0x0010"}, {"0x0010", 0x10, "0x0010"}, {"7fe0", 0x7FE0, "0x7FE0"},
                 {"12zz", 0x12, "0x0012"}, {"zz", 0, "0x0000"},        {"0X20", 0x20, "0x0020"}};
    for (const auto& c : cases)
        EXPECT_EQ(TableDefaultAnnotations::ReadHex(c.typed), c.value) << c.typed;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefaultAnnotations&>(controller);
            TableDefaultAnnotations& table = *dialog.tableDefaultAnnotations;
            dialog.comboModality->setCurrentIndex(1); // MR
            emit dialog.comboModality->activated(1);
            table.selectRow(2);
            // The columns are number, prefix, group, element and suffix from 0 to 4, so these are
            // the group and the suffix of the third row.
            const QModelIndex group = table.index(2, 2), suffix = table.index(2, 4);
            table.setData(suffix, "!", Qt::EditRole);
            for (const auto& c : cases)
            {
                table.setData(group, c.typed, Qt::EditRole);
                EXPECT_EQ(table.data(group, Qt::DisplayRole).toString().toStdString(), c.shown) << c.typed;
            }
            // The loop left 0x20 in the cell; this last value is the one that OK stores and that
            // is read back as 0x28 at the end.
            table.setData(group, "0x0028", Qt::EditRole);
            // A row with a prefix only shows blank but keeps its prefix.
            table.selectRow(4);
            dialog.buttonClearControl->click();
            table.setData(table.index(4, 1), "Kept:", Qt::EditRole);
            EXPECT_EQ(table.data(table.index(4, 1), Qt::DisplayRole).toString().toStdString(), "");
            // The last row cannot move down.
            table.selectRow(12);
            EXPECT_FALSE(dialog.buttonNext->isEnabled());
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsModalityDefaultAnnotations:"));
    ASSERT_TRUE(UserDefaults::HasKey(NSDefaultAnnotation::keyOfModality(1)));
    // Emptied so that the load has to fill the sets from the store and the checks do not see what
    // the dialog left in memory.
    g_arDefaultAnnotation.clear();
    LoadDefaultAnnotations();
    EXPECT_EQ(g_arDefaultAnnotation[1][2].nGroup, 0x28);
    EXPECT_EQ(g_arDefaultAnnotation[1][2].strSuffix, "!");
    EXPECT_EQ(g_arDefaultAnnotation[1][4].strPrefix, "Kept:");
    EXPECT_EQ(g_arDefaultAnnotation[1][4].nGroup, 0);
}

// The Tag List's browser cannot answer OK without a chosen row, and a cancelled choice leaves
// its row as it was; a chosen entry lands in its row and is saved with OK.
TEST_F(OptionDialogs, DefaultAnnotationsTagListTakesOnlyAChosenEntry)
{
    LoadDefaultAnnotations();
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefaultAnnotations&>(controller);
            TableDefaultAnnotations& table = *dialog.tableDefaultAnnotations;
            table.selectRow(4);
            dialog.buttonClearControl->click();
            m_script.AnswerWindow(
                [](PlatformWindowController& window)
                {
                    auto& browser = dynamic_cast<NSTagDictionary&>(window);
                    EXPECT_FALSE(browser.buttonOK->isEnabled());
                    // OK is disabled without a chosen row, so this press must do nothing and leave
                    // the browser open for the Cancel that follows. Row 4 therefore stays cleared.
                    browser.PressOK();
                    browser.PressCancel();
                });
            dialog.buttonTagListControl->click();
            table.selectRow(3);
            dialog.buttonClearControl->click();
            m_script.AnswerWindow(
                [](PlatformWindowController& window)
                {
                    auto& browser = dynamic_cast<NSTagDictionary&>(window);
                    TableTagDictionary& entries = *browser.tableTagDictionary;
                    unsigned short g = 0, e = 0;
                    uint64_t row = 0;
                    // Walks to the entry for (0010,0020). entryOfRow fills g and e, so it must be
                    // called and succeed before they are compared, and the short-circuit keeps
                    // that order. If the tag is not listed the loop ends at the count, which the
                    // ASSERT catches before the row is selected.
                    while (row < entries.count() && !(entries.entryOfRow(row, g, e) && g == 0x0010 && e == 0x0020))
                        row++;
                    ASSERT_LT(row, entries.count()) << "Patient ID is listed";
                    browser.tableView->selectRow(static_cast<int>(row));
                    EXPECT_TRUE(browser.buttonOK->isEnabled());
                    browser.PressOK();
                });
            dialog.buttonTagListControl->click();
            EXPECT_EQ(table.data(table.index(3, 2), Qt::DisplayRole).toString().toStdString(), "0x0010");
            EXPECT_EQ(table.data(table.index(3, 3), Qt::DisplayRole).toString().toStdString(), "0x0020");
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsModalityDefaultAnnotations:"));
    g_arDefaultAnnotation.clear();
    LoadDefaultAnnotations();
    // Row 4, whose browser was cancelled, has an empty tag, while row 3 has the chosen one. Both
    // belong to modality 0, as the test leaves the modality list alone.
    EXPECT_EQ(g_arDefaultAnnotation[0][4].nGroup, 0);
    EXPECT_EQ(g_arDefaultAnnotation[0][4].nElement, 0);
    EXPECT_EQ(g_arDefaultAnnotation[0][3].nGroup, 0x0010);
    EXPECT_EQ(g_arDefaultAnnotation[0][3].nElement, 0x0020);
}

// --- About box -----------------------------------------------------------------------------------

TEST_F(OptionDialogs, AboutShowsTheNoticesOfTheLinkedLibrariesAndOpensTheWebSite)
{
    // The addresses are global, so they are set before the box is opened, because its text and its
    // button use them, and cleared again at the end of the test.
    utilitycommands::SetHelpAddresses({"https://vistrel.example/", "", ""});
    // Records the addresses that would be opened, so that the click on the link starts no browser.
    // It has to live until after Perform, as the click happens inside it.
    FakeDesktopOpener desktop;
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& about = dynamic_cast<NSAboutPanel&>(controller);
            const std::string text = about.textFieldLibraries->toPlainText().toStdString();
            EXPECT_EQ(text.rfind("Portions of this software are based on:", 0), 0u);
            for (const char* library : {"Independent JPEG Group", "OpenJPEG", "CharLS", "zlib", "SQLite", "OpenSSL",
                                        "libzip", "FFmpeg", "libburn", "Qt"})
                EXPECT_NE(text.find(library), std::string::npos) << library;
            EXPECT_NE(text.find("no CE mark"), std::string::npos);
            EXPECT_NE(text.find("https://vistrel.example/"), std::string::npos);
            EXPECT_EQ(about.textFieldCopyright->text().toStdString(), LoadLocaleText(NSAboutPanel::kCopyrightCaption));
            about.buttonURL->click();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuHelpAbout:"));
    EXPECT_EQ(desktop.Urls(), (std::vector<std::string>{"https://vistrel.example/"}));
    EXPECT_NE(NSAboutPanel::NoticesText().find("\r\n"), std::string::npos);
    utilitycommands::SetHelpAddresses({});
}

// --- histogram selection -------------------------------------------------------------------------

namespace
{
// Sends a mouse event straight to the widget, at a point in its own coordinates. The caller passes
// the buttons held after the event, so none for a release.
void MouseAt(QWidget& view, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// Drags a handle one point at a time by dx, as a hand does.
void DragHandle(NSHistogramView& view, const QPointF& start, int dx)
{
    MouseAt(view, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Counts from one step up to and including dx: for -200 the moves go from -1 to -200. With dx
    // = 0 the step is 1 and the loop ends before its first pass, which leaves a press and a
    // release without any move.
    const int step = dx < 0 ? -1 : 1;
    for (int x = step; x != dx + step; x += step)
        MouseAt(view, QEvent::MouseMove, start + QPointF(x, 0), Qt::LeftButton);
    MouseAt(view, QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::NoButton);
}
} // namespace

TEST_F(OptionDialogs, HistogramOfAFlatEightBitImageIsClearedAndReportsTheStartLimits)
{
    ASSERT_NE(Open(MakeDicom(m_dir, "flat8", GreyLines(16, 16, 8, 8, 0), std::vector<unsigned char>(256, 100), "OB")),
              nullptr);
    NSHistogramPanel panel;
    panel.setDicomSeries(series());
    panel.window();
    const auto& bins = panel.viewHistogram->histogram();
    EXPECT_TRUE(std::all_of(bins.begin(), bins.end(), [](uint32_t count) { return count == 0; }));
    // The start limits are one third and two thirds of the 8-bit range of 255, and not taken from
    // the image, whose one value is 100.
    EXPECT_EQ(panel.getMinValue(), 85);
    EXPECT_EQ(panel.getMaxValue(), 170);
    // The preview selects every pixel: all lie within 85 to 170.
    ASSERT_NE(series()->GetFrame()->GetRegion(), nullptr);
    EXPECT_TRUE(series()->GetFrame()->GetRegion()->IsInsideRegion(3, 3));
}

TEST_F(OptionDialogs, HistogramScalesSixteenBitValuesAndLeavesPaddingInTheHiddenBin)
{
    // 0, 4, ..., 1000 and a few padding pixels of -2000.
    for (bool bPadding : {false, true})
    {
        std::vector<int> values;
        for (int v = 0; v <= 1000; v += 4)
            values.push_back(v);
        // The ramp has 251 values, so five more fill the 16 x 16 image: further pixels of 1000 in
        // the first pass, padding of -2000 in the second.
        while (values.size() < 256)
            values.push_back(bPadding ? -2000 : 1000);
        const std::string extra = bPadding ? "(0028,0120) SS -2000\n" : "";
        ASSERT_NE(
            Open(MakeDicom(m_dir, bPadding ? "pad16" : "ramp16", GreyLines(16, 16, 16, 16, 1) + extra, Words(values))),
            nullptr);
        NSHistogramPanel panel;
        panel.setDicomSeries(series());
        panel.window();
        const auto& bins = panel.viewHistogram->histogram();
        // Every bin holds 1 after the peak clipping, or 0.
        EXPECT_EQ(bins[255], 1u) << bPadding;
        EXPECT_EQ(bins[254], 0u) << bPadding;
        EXPECT_EQ(bins[256], 0u) << bPadding;
        EXPECT_EQ(bins[511], 1u) << bPadding;
        EXPECT_EQ(panel.viewHistogram->BinOfValue(1000), 511) << bPadding;
        if (bPadding)
        {
            // The padding pixels are scaled from the file's smallest value, 0.
            EXPECT_EQ(panel.viewHistogram->BinOfValue(0), 0);
            // The lower handle starts at bin 170, so the value is 1000 * 170 / 511 = 332.7,
            // rounded to 333. Had the padding counted, the range would begin at -2000 and the
            // result would be different.
            EXPECT_EQ(panel.getMinValue(), static_cast<int>(0 + 1000 * 170 / 511.0 + 0.5));
        }
        doc().clear();
    }
}

TEST_F(OptionDialogs, HistogramHandlesStopAtTheirLimitsAndEachReleaseLeavesOnePreview)
{
    ASSERT_NE(OpenFrames(1), nullptr);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& panel = dynamic_cast<NSHistogramPanel&>(controller);
            NSHistogramView& view = *panel.viewHistogram;
            // The handle rectangles come from the layout, so it is calculated before they are read
            // and again after each drag; a press at an outdated place would miss the handle.
            view.calculateLayout();
            // At least one point of width for each of the 512 bins.
            ASSERT_GE(view.graphRect().width(), 512);
            // The hit test gives 0 for the lower handle, 1 for the upper one and -1 for neither.
            EXPECT_EQ(view.getControlPoint(view.minHandle().center()), 0);
            EXPECT_EQ(view.getControlPoint(view.maxHandle().topLeft()), 1);
            EXPECT_EQ(view.getControlPoint(QPointF(1, 1)), -1);
            DragHandle(view, view.minHandle().center(), -200);
            EXPECT_EQ(view.getMinBin(), 1);
            view.calculateLayout();
            DragHandle(view, view.minHandle().center(), 400);
            // The drag asks for 400 points, but the lower handle stops short of the upper one and
            // does not pass it.
            EXPECT_EQ(view.getMinBin(), 337);
            view.calculateLayout();
            // The handles overlap now; the upper one is taken by its own right edge.
            DragHandle(view, QPointF(view.maxHandle().right() - 1, view.maxHandle().center().y()), 300);
            EXPECT_EQ(view.getMaxBin(), 511);
            // Releasing twice without moving: undo and the same preview again.
            CDicomFrame* frame = series()->GetFrame();
            // Each release replaces the earlier preview by a new one. With the limits unchanged
            // the region must have the same number of pixels both times, whatever the number of
            // releases.
            const int before = frame->GetRegion()->GetPixels();
            for (int i = 0; i < 2; ++i)
            {
                view.calculateLayout();
                DragHandle(view, view.minHandle().center(), 0);
                EXPECT_EQ(frame->GetRegion()->GetPixels(), before);
            }
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectByHistogram:"));
}
