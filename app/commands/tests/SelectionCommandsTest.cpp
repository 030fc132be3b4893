// The document's selection operations and the Tools and Selection commands, run through the
// delegate on small series made here: the frames' selections, kept selections and pixels
// after each, for the active frame and the frame range, and the text export read back.

#include <gtest/gtest.h>

#include "commands/SelectionCommands.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/DocumentSelections.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"

#include "Dispatch.h"
#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "core/CStringA.h"
#include "core/tests/TestSupport.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/NSKeptSelectionInformation.h"
#include "ui/dialogs/NSSelectPixels.h"

#include <QApplication>
#include <QSlider>
#include <QSpinBox>

#include <cstdlib>
#include <filesystem>

namespace
{
// Width and height of the test images, also used to work out the expected pixel counts.
constexpr int kSize = 16;

// An 8-bit grey frame: background 0; frame 0 has a block of 250 at columns 2 to 5, rows 2 to
// 5; every other frame has 120 there and 250 at columns 9 to 12. The default tolerance (100)
// keeps the three values apart.
MCImage* GreyFrame(int nFrame)
{
    // Built by hand so that expected counts follow from the geometry: both blocks are 4 x 4, that
    // is 16 pixels.
    MCImage* image = MCImage::CreateEmptyImage(kSize, kSize, 8, 0);
    unsigned char* bits = image->GetImageBits();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            unsigned char value = 0;
            // Neighboring values differ by more than the tolerance of 100: 120 from 0, 130 between
            // 120 and 250. Bring them closer and the wand tests would spill from block to
            // background.
            if (x >= 2 && x <= 5 && y >= 2 && y <= 5)
                value = nFrame == 0 ? 250 : 120;
            else if (nFrame != 0 && x >= 9 && x <= 12 && y >= 2 && y <= 5)
                value = 250;
            // Rows are addressed by the line width, which may be larger than the number of
            // columns.
            bits[y * image->GetLineWidth() + x] = value;
        }
    // The bytes were written directly into the buffer, so the image's minimum and maximum have to
    // be worked out afterwards.
    image->CalculateMinMaxValues();
    return image;
}

// The size of a frame's current selection, 0 when it is empty. The frame must exist and have a
// region, since neither pointer is checked.
int Pixels(CDicomFrame* frame)
{
    return frame->GetRegion()->GetPixels();
}

// Runs a complete delegate for each test, with a script standing in for the user: alerts, windows
// and panels take the answers queued beforehand. Progress reports are collected in m_progress. The
// two range options are off at the start, so a test that wants the range has to switch it on.
class SelectionCommandsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("HOME", m_dir.File("").c_str(), 1);
        // The settings path is set before the delegate is created, so that its startup already
        // works with the temporary file and not with the user's settings.
        UserDefaults::SetFilePath(m_dir.File("settings.json"));
        // Both options live outside the fixture, so their values are kept here and put back in
        // TearDown.
        m_bRange = GetApplySelectionToRange();
        m_bProcessing = GetApplyProcessingToRange();
        SetApplySelectionToRange(false);
        SetApplyProcessingToRange(false);
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->awakeFromNib();
        m_delegate->applicationDidFinishLaunching({});
        m_delegate->getFramesView()->resize(600, 500);
        // Lets Qt deliver the resize and other pending events before a test begins.
        QApplication::processEvents();
        // A problem the script reports becomes a test failure with its text.
        m_script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
        // The observer is static and captures this fixture, so TearDown must clear it before the
        // fixture goes away.
        DocumentSelections::setProgressObserver(
            [this](const std::string& message, uint64_t position, uint64_t max) {
                m_progress.push_back({message, position, max});
            });
    }

    // Takes things down in the reverse sense of SetUp: static hooks first, then the window and its
    // pending events, then the delegate, and the settings last.
    void TearDown() override
    {
        DocumentSelections::setProgressObserver({});
        SelectionCommands::setModifierSource({});
        m_delegate->getMainWindow()->close();
        QApplication::processEvents();
        m_delegate->applicationWillTerminate();
        m_delegate.reset();
        UserDefaults::SetFilePath("");
        SetApplySelectionToRange(m_bRange);
        SetApplyProcessingToRange(m_bProcessing);
        // An answer that nobody asked for means an expected alert, window or panel never came, so
        // leftovers fail the test.
        EXPECT_EQ(m_script.Remaining(), 0U);
    }

    // Builds a series from images in memory, adds it to the document and makes it the active one.
    // The raw pointer returned is for use while the document holds the series; after doc().clear()
    // a test must fetch a new one.
    CDicomSeries* MakeSeries(std::vector<MCImage*> images)
    {
        auto* pSeries = new CDicomSeries;
        CStringA path(m_dir.File("series.dcm").c_str());
        // The path only gives the series a name; nothing is written to it here.
        EXPECT_TRUE(pSeries->CreateFromImages(images, path));
        auto series = std::make_shared<DICOMSeries>(pSeries);
        doc().addSeries(series);
        m_delegate->activateSeries(series);
        return pSeries;
    }

    // Passes the frame index on, so frame 0 has its 250 block on the left and the later frames
    // have it on the right.
    CDicomSeries* MakeGreySeries(int nFrames)
    {
        std::vector<MCImage*> images;
        for (int k = 0; k < nFrames; ++k)
            images.push_back(GreyFrame(k));
        return MakeSeries(images);
    }

    // Sets the range, both ends included and counted from 0, and the active frame, which may lie
    // outside it. The values are read back to catch a setter that adjusts them. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void SetRange(CDicomSeries* pSeries, unsigned long from, unsigned long to, unsigned long active)
    {
        pSeries->SetFrameRangeFrom(from);
        pSeries->SetFrameRangeTo(to);
        pSeries->SetActiveFrame(active);
        ASSERT_EQ(pSeries->GetFrameRangeFrom(), from);
        ASSERT_EQ(pSeries->GetFrameRangeTo(), to);
        ASSERT_EQ(pSeries->GetActiveFrame(), static_cast<int>(active));
    }

    // Frames whose selection selects pixels.
    std::vector<unsigned long> SelectedFrames(CDicomSeries* pSeries)
    {
        std::vector<unsigned long> frames;
        for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
            if (Pixels(pSeries->GetFrame(i)) > 0)
                frames.push_back(i);
        return frames;
    }

    // Frame numbers with both ends included: Span(10, 19) has ten entries, and a start beyond the
    // end gives an empty list.
    static std::vector<unsigned long> Span(unsigned long from, unsigned long to)
    {
        std::vector<unsigned long> frames;
        for (unsigned long i = from; i <= to; ++i)
            frames.push_back(i);
        return frames;
    }

    // Returns the delegate's answer, false when the command isn't available, which several tests
    // rely on.
    bool Perform(const std::string& action) { return m_delegate->performAction(action); }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }
    // Made anew for each call on the current document; the tests treat it as a handle and keep
    // their state in the document.
    DocumentSelections selections() { return DocumentSelections(doc()); }

    // One progress report as the observer received it.
    struct Step
    {
        std::string message;
        uint64_t position, maximum;
    };

    // Declared before the delegate and therefore destroyed after it, so the folder outlives
    // anything that might still use its files.
    testsupport::TempFolder m_dir{"selection_test"};
    ScriptedInteraction m_script;
    std::unique_ptr<AppDelegate> m_delegate;
    std::vector<Step> m_progress;
    bool m_bRange = false;
    bool m_bProcessing = false;
};
} // namespace

TEST_F(SelectionCommandsTest, ToolCommandsSetTheirToolCodes)
{
    // The codes have gaps (12, 17 to 19, 28 to 30), so they can't be derived from the position in
    // this list.
    const std::pair<const char*, int> tools[] = {
        {"onMenuToolsPanHand:", 1},
        {"onMenuToolsFrameBrowser:", 2},
        {"onMenuToolsLevelWindow:", 3},
        {"onMenuToolsSelectionRectangle:", 4},
        {"onMenuToolsSelectionPolygon:", 5},
        {"onMenuToolsSelectionCircle:", 6},
        {"onMenuToolsSelectionEllipse:", 7},
        {"onMenuToolsSelectionFreeHand:", 8},
        {"onMenuToolsSelectionMagicWand:", 9},
        {"onMenuToolsSelectionEyedropper:", 10},
        {"onMenuToolsIntensityColorPicker:", 11},
        {"onMenuToolsMeasureDistance:", 13},
        {"onMenuToolsMeasureAngle1:", 14},
        {"onMenuToolsMeasureAngle2:", 15},
        {"onMenuToolsMeasureCobbAngle:", 16},
        {"onMenuToolsCropTool:", 20},
        {"onMenuToolsAnnotationText:", 21},
        {"onMenuToolsAnnotationArrow:", 22},
        {"onMenuToolsMoveAnnotation:", 23},
        {"onMenuToolsEraseAnnotation:", 24},
        {"onMenuToolsZoomInOut:", 25},
        {"onMenuToolsZoomWindow:", 26},
        {"onMenuToolsDynamicZoom:", 27},
        {"onMenuToolsROITool:", 31},
        {"onMenuToolsRectangularROITool:", 32},
        {"onMenuToolsPolyline:", 33},
    };
    // Each action runs twice, because choosing a tool must not work as a toggle.
    for (const auto& [action, code] : tools)
    {
        SCOPED_TRACE(action);
        ASSERT_TRUE(Perform(action));
        EXPECT_EQ(NSTool::getTool(), code);
        // Choosing the current tool again keeps it.
        ASSERT_TRUE(Perform(action));
        EXPECT_EQ(NSTool::getTool(), code);
    }
}

// One operation, a new rectangle, is run under five combinations of option, range and active
// frame. The range applies only when the option is on, the series has several frames and the
// active frame lies inside the range; outside it nothing changes and a warning appears.
TEST_F(SelectionCommandsTest, FrameRangeRuleDecidesWhichFramesChange)
{
    struct Case
    {
        const char* name;
        bool bOption;
        int nFrames;
        unsigned long from, to, active;
        std::vector<unsigned long> changed;
        bool bWarning;
        uint64_t nSteps; // progress steps shown; 0 for no window
    };
    // The second and last rows look alike but differ in progress: a single-frame series shows
    // none, while a range of one frame in a longer series still counts as one step.
    const Case cases[] = {
        {"option off, multi-frame", false, 20, 10, 19, 12, {12}, false, 0},
        {"option on, single frame", true, 1, 0, 0, 0, {0}, false, 0},
        {"option on, inside the range", true, 20, 10, 19, 12, Span(10, 19), false, 10},
        {"option on, outside the range", true, 20, 10, 19, 5, {}, true, 0},
        {"option on, range of one frame", true, 3, 0, 0, 0, {0}, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the series and the reports of the previous case, so that the counts below belong
        // to this one.
        doc().clear();
        m_progress.clear();
        CDicomSeries* pSeries = MakeGreySeries(c.nFrames);
        SetRange(pSeries, c.from, c.to, c.active);
        SetApplySelectionToRange(c.bOption);
        if (c.bWarning)
            m_script.AnswerAlert(1000);
        // The script's list of alerts grows over all cases, so only the increase is compared.
        const size_t nAlerts = m_script.Alerts().size();
        // Both corners belong to the rectangle: columns 1 to 6 by rows 1 to 6 give 36 pixels.
        const CRect rect(1, 1, 6, 6);
        selections().newRegion(pSeries, &rect);
        EXPECT_EQ(SelectedFrames(pSeries), c.changed);
        for (unsigned long i : c.changed)
            EXPECT_EQ(Pixels(pSeries->GetFrame(i)), 36);
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + (c.bWarning ? 1 : 0));
        if (c.bWarning)
        {
            EXPECT_EQ(m_script.Alerts().back().message, "This frame is out of frame range");
        }
        if (c.nSteps == 0)
        {
            EXPECT_TRUE(m_progress.empty());
            continue;
        }
        const std::string n = std::to_string(c.nSteps);
        // One report more than there are steps: ten frames give eleven. Frames are numbered within
        // the range, so frames 10 to 19 run from "Frame 1 from 10" to "Frame 10 from 10", ending
        // at position 10 of 10.
        ASSERT_EQ(m_progress.size(), c.nSteps + 1);
        EXPECT_EQ(m_progress.front().message, "New region: Frame 1 from " + n);
        EXPECT_EQ(m_progress.back().message, "New region: Frame " + n + " from " + n);
        EXPECT_EQ(m_progress.back().position, c.nSteps);
        EXPECT_EQ(m_progress.back().maximum, c.nSteps);
    }
}

// Goes through rectangle, free region, circle and ellipse and the verbs new, add, subtract and
// intersect, on frames 1 and 2 of four. Later checks build on the selection left by earlier ones,
// so the order of the calls matters.
TEST_F(SelectionCommandsTest, EveryRegionShapeAndVerbOverTheRange)
{
    CDicomSeries* pSeries = MakeGreySeries(4);
    SetRange(pSeries, 1, 2, 1);
    SetApplySelectionToRange(true);
    const CRect square(2, 2, 5, 5);
    DocumentSelections s = selections();
    s.newRegion(pSeries, &square);
    EXPECT_EQ(SelectedFrames(pSeries), Span(1, 2));
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), 16);
    // Shares columns 4 and 5 with the square, 8 pixels. Adding gives 16 + 16 - 8 = 24; subtracting
    // the square leaves columns 6 and 7, 8 pixels; intersecting with this rectangle keeps those 8.
    const CRect right(4, 2, 7, 5);
    s.addRegion(pSeries, &right);
    EXPECT_EQ(Pixels(pSeries->GetFrame(2)), 24);
    s.subRegion(pSeries, &square);
    EXPECT_EQ(Pixels(pSeries->GetFrame(2)), 8);
    s.intersectRegion(pSeries, &right);
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), 8);
    // The free region is the caller's and goes unchanged onto each frame.
    MCRegion region(kSize, kSize);
    CRect freeRect(0, 0, 3, 3);
    region.NewRegion(freeRect);
    // Remembered so that the check after the call can show the operation worked without altering
    // the caller's region.
    const int nFree = region.GetPixels();
    s.newRegion(pSeries, &region);
    EXPECT_EQ(region.GetPixels(), nFree);
    EXPECT_GT(Pixels(pSeries->GetFrame(1)), 0);
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), Pixels(pSeries->GetFrame(2)));
    // Center and radius; the call with four numbers further down takes two radii. The areas are
    // about 28 and 31 pixels, hence the loose lower bound of 20 and the check that the two counts
    // differ.
    s.newRegion(pSeries, 8, 8, 3);
    const int nCircle = Pixels(pSeries->GetFrame(1));
    EXPECT_GT(nCircle, 20);
    s.newRegion(pSeries, 8, 8, 5, 2);
    EXPECT_GT(Pixels(pSeries->GetFrame(2)), 20);
    EXPECT_NE(Pixels(pSeries->GetFrame(2)), nCircle);
    EXPECT_EQ(SelectedFrames(pSeries), Span(1, 2));
    // Each step is one step of each frame's selection history.
    ASSERT_TRUE(Perform("onMenuSelectionPreviousSelection:"));
    // The ellipse was the last step, so going back one brings the circle on both frames, and going
    // forward brings the ellipse again.
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), nCircle);
    EXPECT_EQ(Pixels(pSeries->GetFrame(2)), nCircle);
    ASSERT_TRUE(Perform("onMenuSelectionNextSelection:"));
    EXPECT_NE(Pixels(pSeries->GetFrame(2)), nCircle);
}

// The two tools treat a range differently. The picker reads one value on the active frame and
// looks for it on every frame of the range; the wand starts again at the same point on each frame
// with the value found there.
TEST_F(SelectionCommandsTest, ColourPickerOverARangeSelectsTheActiveFramesValueAndTheWandSeedsEachFrame)
{
    CDicomSeries* pSeries = MakeGreySeries(3);
    pSeries->SetActiveFrame(0);
    SetApplySelectionToRange(true);
    // Frame 0 has 250 at (3, 3); frames 1 and 2 hold 250 elsewhere (columns 9 to 12).
    selections().newColorPicker(pSeries, 3, 3);
    for (unsigned long i = 0; i < 3; ++i)
    {
        MCRegion* region = pSeries->GetFrame(i)->GetRegion();
        EXPECT_EQ(region->GetPixels(), 16) << i;
        // The selected block is expected where 250 is: around column 3 on frame 0, around column
        // 10 on the others, although (3, 3) holds 120 there.
        const int x = i == 0 ? 3 : 10;
        EXPECT_TRUE(region->IsInsideRegion(x, 3)) << i;
    }
    EXPECT_EQ(m_progress.front().message, "New color picker: Frame 1 from 3");
    // The wand is seeded at (3, 3) on each frame, with that frame's own value there.
    selections().newMagicWand(pSeries, 3, 3);
    for (unsigned long i = 0; i < 3; ++i)
    {
        MCRegion* region = pSeries->GetFrame(i)->GetRegion();
        EXPECT_EQ(region->GetPixels(), 16) << i;
        EXPECT_TRUE(region->IsInsideRegion(3, 3)) << i;
        EXPECT_FALSE(region->IsInsideRegion(10, 3)) << i;
    }
    EXPECT_EQ(m_progress.back().message, "New magic wand: Frame 3 from 3");
}

// With the active frame outside the range, modifying warns once while keeping does nothing without
// a word. Neither may touch a selection or store one.
TEST_F(SelectionCommandsTest, OutOfRangeWarnsForModifyAndIsSilentForKeep)
{
    CDicomSeries* pSeries = MakeGreySeries(20);
    pSeries->SetActiveFrame(5);
    CRect rect(2, 2, 5, 5);
    // Selections are set on the frames themselves, past the range rule, so that each frame has
    // something an unwanted operation could change.
    for (unsigned long i = 0; i < 20; ++i)
        pSeries->GetFrame(i)->NewRegion(rect);
    SetRange(pSeries, 10, 19, 5);
    SetApplySelectionToRange(true);
    m_script.AnswerAlert(1000);
    selections().modifySelectionGrow();
    ASSERT_EQ(m_script.Alerts().size(), 1U);
    EXPECT_EQ(m_script.Alerts()[0].message, "This frame is out of frame range");
    selections().keepSelection(nullptr);
    // Still one alert: keepSelection added none.
    EXPECT_EQ(m_script.Alerts().size(), 1U);
    for (unsigned long i = 0; i < 20; ++i)
    {
        EXPECT_EQ(pSeries->GetFrame(i)->GetSelectionCount(), 0U);
        EXPECT_EQ(Pixels(pSeries->GetFrame(i)), 16);
    }
    // The delegate's own check comes before the pixel dialog.
    m_script.AnswerAlert(1000);
    // Only an alert is queued and no window, since the check must end the command before the
    // number of pixels is asked. The command still counts as performed, and its text differs from
    // the one the document's operation shows.
    ASSERT_TRUE(Perform("onMenuSelectionModifyExpand:"));
    EXPECT_EQ(m_script.Alerts().back().message, "Error: This frame is out of frame range!");
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuSelectionInvert:"));
    EXPECT_EQ(m_script.Alerts().back().message, "Error: This frame is out of frame range!");
    EXPECT_EQ(Pixels(pSeries->GetFrame(5)), 16);
}

TEST_F(SelectionCommandsTest, WandAndPickerDoNothingWithoutAnActiveImage)
{
    // A series without frames has no active image: nothing, not even the range warning.
    auto* pSeries = new CDicomSeries;
    auto series = std::make_shared<DICOMSeries>(pSeries);
    doc().addSeries(series);
    SetApplySelectionToRange(true);
    // The option is on, yet neither alert nor progress may appear: the missing image is noticed
    // before the range is considered. A null series is taken the same way.
    selections().newMagicWand(pSeries, 1, 1);
    selections().addColorPicker(pSeries, 1, 1);
    selections().newMagicWand(nullptr, 1, 1);
    EXPECT_TRUE(m_script.Alerts().empty());
    EXPECT_TRUE(m_progress.empty());
}

// Follows kept selections through two keeps and two restores on frames 0 to 2. Restoring takes the
// oldest kept selection first and removes it from the list, on each frame of the range that has
// one.
TEST_F(SelectionCommandsTest, KeepGivesEachFrameItsNextColourAndRestoreCombinesByModifier)
{
    CDicomSeries* pSeries = MakeGreySeries(4);
    SetRange(pSeries, 0, 2, 1);
    SetApplySelectionToRange(true);
    // Both are 16 pixels and share columns 4 and 5, so the result of a subtraction can be told
    // from either one.
    CRect left(2, 2, 5, 5), right(4, 2, 7, 5);
    pSeries->GetFrame(0UL)->NewRegion(left);
    pSeries->GetFrame(1)->NewRegion(left);
    // Frame 2 has an empty selection: it keeps nothing.
    ASSERT_TRUE(Perform("onMenuSelectionKeepSelection:"));
    EXPECT_EQ(pSeries->GetFrame(0UL)->GetSelectionCount(), 1U);
    EXPECT_EQ(pSeries->GetFrame(1)->GetSelectionCount(), 1U);
    EXPECT_EQ(pSeries->GetFrame(2)->GetSelectionCount(), 0U);
    // Keep ends with a deselect.
    EXPECT_TRUE(SelectedFrames(pSeries).empty());
    // Keep cleared the selections, so a new one is needed before the second keep.
    pSeries->GetFrame(0UL)->NewRegion(right);
    pSeries->GetFrame(1)->NewRegion(right);
    ASSERT_TRUE(Perform("onMenuSelectionKeepSelection:"));
    MCRegion *first = nullptr, *second = nullptr;
    ASSERT_TRUE(pSeries->GetFrame(1)->GetSelection(0, &first));
    ASSERT_TRUE(pSeries->GetFrame(1)->GetSelection(1, &second));
    // The color is what tells kept selections apart on screen, so two on one frame must not share
    // it.
    EXPECT_NE(first->GetColor(), second->GetColor());

    // Shift subtracts the first kept selection from the current one and drops it.
    pSeries->GetFrame(1)->NewRegion(right);
    pSeries->GetFrame(0UL)->NewRegion(right);
    // Stands in for the keyboard state. TearDown removes it again because the source is static.
    SelectionCommands::setModifierSource([] { return Qt::KeyboardModifiers(Qt::ShiftModifier); });
    ASSERT_TRUE(Perform("onMenuSelectionRestoreKeptSelection:"));
    // Columns 4 to 7 minus the kept columns 2 to 5 leave columns 6 and 7, that is 8 pixels.
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), 8);
    EXPECT_EQ(pSeries->GetFrame(1)->GetSelectionCount(), 1U);
    EXPECT_EQ(pSeries->GetFrame(0UL)->GetSelectionCount(), 1U);
    // A second restore, no modifier, replaces the selection by the next kept one.
    SelectionCommands::setModifierSource([] { return Qt::KeyboardModifiers(); });
    ASSERT_TRUE(Perform("onMenuSelectionRestoreKeptSelection:"));
    // The next kept selection is the right-hand one. Column 7 lies only in that rectangle, so the
    // point shows which of the two came back.
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), 16);
    EXPECT_TRUE(pSeries->GetFrame(1)->GetRegion()->IsInsideRegion(7, 2));
    EXPECT_EQ(pSeries->GetFrame(1)->GetSelectionCount(), 0U);
    // Nothing kept on the active frame: the command is not enabled.
    EXPECT_FALSE(Perform("onMenuSelectionClearKeptSelection:"));
}

// A table of commands with and without a selection. Those that need one are refused without it,
// which Perform reports as false; select all works either way.
TEST_F(SelectionCommandsTest, SelectionCommandsOnTheActiveFrame)
{
    struct Case
    {
        const char* action;
        bool bSelection; // a 4 x 4 selection at (2, 2) before the command
        bool bPerformed;
        int nPixels; // of the active frame's selection after it
    };
    // The selection covers exactly the 250 block of frame 0. Its surroundings are 0, beyond the
    // tolerance, so grow and similar stay at 16, and a filled rectangle has no interior to add.
    // Invert leaves 256 - 16 = 240.
    const Case cases[] = {
        {"onMenuSelectionSelectAll:", false, true, kSize * kSize},
        {"onMenuSelectionSelectAll:", true, true, kSize * kSize},
        {"onMenuSelectionDeselect:", true, true, 0},
        {"onMenuSelectionDeselect:", false, false, 0},
        {"onMenuSelectionInvert:", true, true, kSize * kSize - 16},
        {"onMenuSelectionInvert:", false, false, 0},
        {"onMenuSelectionModifyGrow:", true, true, 16},
        {"onMenuSelectionModifySimilar:", true, true, 16},
        {"onMenuSelectionModifyAddInterior:", true, true, 16},
        {"onMenuSelectionNextSelection:", false, false, 0},
        {"onMenuSelectionKeepSelection:", false, false, 0},
        {"onMenuSelectionExportToTextFile:", false, false, 0},
    };
    CDicomSeries* pSeries = MakeGreySeries(3);
    // The range option does not reach select all: the active frame only.
    SetApplySelectionToRange(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + (c.bSelection ? " with a selection" : " without one"));
        // Selections are removed on all three frames, so that a result on frame 1 or 2 can't come
        // from an earlier case.
        for (unsigned long i = 0; i < 3; ++i)
            pSeries->GetFrame(i)->RemoveRegion();
        CRect rect(2, 2, 5, 5);
        if (c.bSelection)
            pSeries->GetFrame()->NewRegion(rect);
        EXPECT_EQ(Perform(c.action), c.bPerformed);
        EXPECT_EQ(Pixels(pSeries->GetFrame()), c.nPixels);
        if (std::string(c.action) == "onMenuSelectionSelectAll:")
        {
            EXPECT_EQ(SelectedFrames(pSeries), std::vector<unsigned long>{0});
        }
    }
    // Without an active series every command is silent.
    doc().clear();
    // The document was emptied directly, so the delegate is told of the change before the commands
    // are tried.
    m_delegate->onSeriesChanged(true);
    for (const Case& c : cases)
        EXPECT_FALSE(Perform(c.action)) << c.action;
}

// Drives the dialog for the number of pixels twice, once with OK and once with Cancel. The range
// option is off, so frame 1 must stay without a selection.
TEST_F(SelectionCommandsTest, ExpandRunsThePixelDialogAndCancelChangesNothing)
{
    CDicomSeries* pSeries = MakeGreySeries(2);
    CRect rect(4, 4, 7, 7);
    pSeries->GetFrame()->NewRegion(rect);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            // The cast to a reference throws if another window opens, so a wrong dialog can't pass
            // unnoticed.
            auto& dialog = dynamic_cast<NSSelectPixels&>(window);
            // The help anchor shows that the dialog was opened for expanding.
            EXPECT_EQ(dialog.getHelpAnchor(), "selection_modify_expand");
            dialog.sliderPixels->setValue(2);
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectionModifyExpand:"));
    const int nExpanded = Pixels(pSeries->GetFrame());
    EXPECT_GT(nExpanded, 16);
    // One column to the left of the original rectangle, which starts at column 4, so the selection
    // really moved outward.
    EXPECT_TRUE(pSeries->GetFrame()->GetRegion()->IsInsideRegion(3, 5));
    EXPECT_EQ(Pixels(pSeries->GetFrame(1)), 0);
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuSelectionModifyContract:"));
    EXPECT_EQ(Pixels(pSeries->GetFrame()), nExpanded);
}

// Erase and crop, each followed by one undo that must bring back the former pixels or size.
TEST_F(SelectionCommandsTest, EraseFillAndCropChangeThePixelsAndUndo)
{
    CDicomSeries* pSeries = MakeGreySeries(2);
    CRect rect(2, 2, 5, 5);
    pSeries->GetFrame()->NewRegion(rect);
    ASSERT_TRUE(Perform("onMenuSelectionEraseSelectedArea:"));
    MCImage* image = pSeries->GetImage();
    const unsigned char erased = image->GetImageBits()[3 * image->GetLineWidth() + 3];
    // Only a change is required inside the selection, not a particular fill value; pixel (0, 0)
    // outside it must keep its 0.
    EXPECT_NE(erased, 250);
    EXPECT_EQ(image->GetImageBits()[0], 0);
    ASSERT_TRUE(pSeries->Undo());
    // The image is fetched again because undo may put another image object in place of the one
    // held before.
    image = pSeries->GetImage();
    EXPECT_EQ(image->GetImageBits()[3 * image->GetLineWidth() + 3], 250);

    // Works on the selection that is still there after the undo. Frame 1 is cropped as well,
    // though only frame 0 has a selection, and old pixel (2, 2) becomes (0, 0), hence the 250
    // there.
    ASSERT_TRUE(Perform("onMenuSelectionCropToSelection:"));
    EXPECT_EQ(pSeries->GetImage()->GetWidth(), 4U);
    EXPECT_EQ(pSeries->GetImage(1)->GetHeight(), 4U);
    EXPECT_EQ(pSeries->GetImage()->GetImageBits()[0], 250);
    EXPECT_TRUE(SelectedFrames(pSeries).empty());
    ASSERT_TRUE(pSeries->Undo());
    EXPECT_EQ(pSeries->GetImage()->GetWidth(), static_cast<unsigned>(kSize));
}

// The panel previews its limits while open. The final selection must land on every frame of the
// range, and the preview must leave no trace in the selection history.
TEST_F(SelectionCommandsTest, HistogramSelectsTheLimitsOnEveryFrameOfTheRangeWithoutLeavingThePreview)
{
    CDicomSeries* pSeries = MakeGreySeries(3);
    SetRange(pSeries, 0, 2, 0);
    SetApplySelectionToRange(true);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& panel = dynamic_cast<NSHistogramPanel&>(window);
            // Limits from 240 to 255 take in 250 and leave out 0 and 120, so each frame yields its
            // one block of 16 pixels.
            panel.setLimits(240, 255);
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectByHistogram:"));
    // Frame 0's block is 250, frames 1 and 2 hold 250 at columns 9 to 12.
    for (unsigned long i = 0; i < 3; ++i)
        EXPECT_EQ(Pixels(pSeries->GetFrame(i)), 16) << i;
    EXPECT_TRUE(pSeries->GetFrame(1)->GetRegion()->IsInsideRegion(10, 3));
    // One undo step back is the state before the command: the preview left none.
    ASSERT_TRUE(pSeries->GetFrame()->UndoRegion());
    EXPECT_EQ(Pixels(pSeries->GetFrame()), 0);
    // The user's option must be unchanged once the command is over.
    EXPECT_TRUE(GetApplySelectionToRange());
}

// Compares the exported text byte for byte for gray, signed and color images: tabs between
// columns, CR LF at line ends, rows from top to bottom and positions counted from 0.
TEST_F(SelectionCommandsTest, ExportWritesTheSelectedPixelsAsText)
{
    struct Case
    {
        const char* name;
        // A function and not a ready image, so that an image is only made once its case runs.
        std::function<MCImage*()> make;
        bool bSelection;
        std::string expected;
    };
    const auto signedFrame = []
    {
        std::vector<short> values(kSize * kSize, 0);
        // Pixel (2, 2), and the next line sets (2, 1). Both fall into the exported square, and the
        // negative value shows that samples are written signed.
        values[2 * kSize + 2] = -1024;
        values[1 * kSize + 2] = 7;
        return new MCImage(values.data(), true, kSize, kSize, -1024, 7, 0, 2000);
    };
    const auto rgbFrame = []
    {
        MCImage* image = MCImage::CreateEmptyImage(kSize, kSize, 24, 0);
        // Pixel (2, 2), at three bytes a pixel. The bytes lie as red, green, blue, as the expected
        // columns confirm; stepping back one line width then reaches (2, 1).
        unsigned char* p = image->GetImageBits() + 2 * image->GetLineWidth() + 2 * 3;
        p[0] = 255, p[1] = 0, p[2] = 0;
        p -= image->GetLineWidth();
        p[0] = 0, p[1] = 0, p[2] = 255;
        return image;
    };
    // The luminance table must exist before the expected values are read from it.
    if (!MCImage::m_bFGray)
        MCImage::GreateGrayArray();
    // The table is indexed by the packed color, red times 65536 plus green times 256 plus blue, so
    // pure red is 255 * 65536 and pure blue is 255.
    const std::string red = std::to_string(MCImage::m_Gray[255 * 65536]);
    const std::string blue = std::to_string(MCImage::m_Gray[255]);
    const std::string black = std::to_string(MCImage::m_Gray[0]);
    const Case cases[] = {
        {"8-bit grey", [] { return GreyFrame(0); }, true,
         "XPos\tYPos\tLuminance\r\n1\t1\t0\r\n2\t1\t0\r\n1\t2\t0\r\n2\t2\t250\r\n"},
        {"16-bit signed", signedFrame, true,
         "XPos\tYPos\tLuminance\r\n1\t1\t0\r\n2\t1\t7\r\n1\t2\t0\r\n2\t2\t-1024\r\n"},
        {"24-bit colour", rgbFrame, true,
         "XPos\tYPos\tRed\tGreen\tBlue\tLuminance\r\n1\t1\t0\t0\t0\t" + black + "\r\n2\t1\t0\t0\t255\t" + blue +
             "\r\n1\t2\t0\t0\t0\t" + black + "\r\n2\t2\t255\t0\t0\t" + red + "\r\n"},
        {"no selection", [] { return GreyFrame(0); }, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        doc().clear();
        CDicomSeries* pSeries = MakeSeries({c.make()});
        if (c.bSelection)
        {
            // Four pixels, (1, 1) to (2, 2).
            CRect square(1, 1, 2, 2);
            pSeries->GetFrame()->NewRegion(square);
            ASSERT_EQ(Pixels(pSeries->GetFrame()), 4);
        }
        const std::string path = m_dir.File(std::string(c.name) + ".txt");
        // With a selection the export goes through the menu and the save panel. Without one the
        // command is disabled, as the table of commands above shows, so the export function is
        // called directly and must succeed with empty text.
        if (c.bSelection)
        {
            m_script.AnswerPanel({path});
            ASSERT_TRUE(Perform("onMenuSelectionExportToTextFile:"));
            // Runs the work waiting on the main queue, so that the export has finished before the
            // file is read.
            Dispatch::DrainMainQueue();
            QApplication::processEvents();
            ASSERT_FALSE(m_script.Panels().empty());
            EXPECT_EQ(m_script.Panels().back().nameField, "Frame 0-selection.txt");
        }
        else
            ASSERT_TRUE(SelectionCommands::exportSelectionToTextFile(pSeries, path));
        EXPECT_EQ(testsupport::ReadText(path), c.expected);
    }
}

// The target folder doesn't exist. The command itself succeeds, and the failure is reported in one
// alert once the main queue has been drained.
TEST_F(SelectionCommandsTest, ExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    CDicomSeries* pSeries = MakeGreySeries(1);
    CRect rect(2, 2, 3, 3);
    pSeries->GetFrame()->NewRegion(rect);
    const std::string path = m_dir.File("missing/folder/out.txt");
    m_script.AnswerPanel({path});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuSelectionExportToTextFile:"));
    Dispatch::DrainMainQueue();
    QApplication::processEvents();
    ASSERT_EQ(m_script.Alerts().size(), 1U);
    EXPECT_EQ(m_script.Alerts()[0].message, "The file could not be created");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Opens the statistics windows for current and kept selections and checks the text each would
// export.
TEST_F(SelectionCommandsTest, StatisticsWindowsListTheSelectionsOfTheSeries)
{
    CDicomSeries* pSeries = MakeGreySeries(3);
    // The block has 16 pixels; the wide one spans columns 2 to 9 in four rows, 32 pixels, and
    // mixes three values.
    CRect block(2, 2, 5, 5), wide(2, 2, 9, 5);
    pSeries->GetFrame(0UL)->NewRegion(block);
    pSeries->GetFrame(2)->NewRegion(wide);
    std::string text;
    m_script.AnswerWindow(
        [&text](PlatformWindowController& window)
        {
            EXPECT_EQ(window.layoutName(), "NSCurrentSelectionInformation");
            auto& information = dynamic_cast<NSCurrentSelectionInformation&>(window);
            // Taken while the window is open, from the series the window itself holds, so the
            // check covers what it was given as well as the numbers.
            text = NSCurrentSelectionInformation::exportText(information.pSeries);
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectionCurrentSelectionInfo:"));
    // Frame 0: 16 pixels of 250. Frame 2: 16 of 120, 12 of 0 (columns 6 to 8) and 4 of 250
    // (column 9): mean 2920 / 32; the deviation over the pixels 81.77.
    const std::string head = "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\u00b2)\tVolume(cm\u00b3)\r\n"
                             "0000\t16\t250\t250\t250.00\t0.00\t";
    // The comparison stops before area and volume, which depend on the pixel size and not only on
    // the selection.
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The squares sum to 16 * 14400 + 4 * 62500 = 480400. Divided by 32 that is 15012.5; less
    // 91.25 squared it leaves about 6685.9, whose root is 81.77. The divisor is the number of
    // pixels, not one less.
    EXPECT_NE(text.find("\r\n0002\t32\t0\t250\t91.25\t81.77\t"), std::string::npos) << text;
    // The range option is off here, so only the active frame 0 keeps its selection.
    ASSERT_TRUE(Perform("onMenuSelectionKeepSelection:"));
    m_script.AnswerWindow(
        [&text](PlatformWindowController& window)
        {
            EXPECT_EQ(window.layoutName(), "NSKeptSelectionInformation");
            text = NSKeptSelectionInformation::exportText(dynamic_cast<NSKeptSelectionInformation&>(window).pSeries);
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectionKeptSelectionInfo:"));
    const std::string kept = "0000\t16\t250\t250\t250.00\t0.00\t";
    // Skips the heading by looking for the first line end and stepping over its two characters, so
    // the check starts at the first row of data.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, kept.size()), kept);
}
