// The series layer over the frames' selections: the range rule, the tolerance tool and the
// kept selections, with selection undo.

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "file/CDicomFile.h"
#include "ui/common/NSUserOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The largest pixel value is 15 * 10 = 150, which fits an unsigned char, so the values rise from
// column to column without wrapping; the tolerance test depends on that.
constexpr int kSide = 16;

// A series of in-memory 8-bit frames whose pixels grow by 10 per column.
void MakeSeries(CDicomSeries& series, int frames)
{
    std::vector<unsigned char> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[static_cast<size_t>(y * kSide + x)] = static_cast<unsigned char>(x * 10);
    std::vector<CDicomFile*> files;
    for (int i = 0; i < frames; ++i)
        files.push_back(
            new CDicomFile("", "1.2.840.10008.1.2.1", nullptr, nullptr, nullptr, kSide, kSide, 1, pixels.data()));
    // An ASSERT that fails here leaves this helper only; the calling test carries on with its next
    // line.
    ASSERT_TRUE(series.CreateFromFiles(files));
    ASSERT_EQ(series.GetFrameCount(), static_cast<unsigned long>(frames));
    for (int i = 0; i < frames; ++i)
        ASSERT_NE(series.GetImage(static_cast<unsigned long>(i)), nullptr);
}

// The range option for one test.
class SelectionRange
{
public:
    // The initialiser saves the global option before the body overwrites it, and the destructor
    // puts it back even when a failed ASSERT leaves the test early.
    explicit SelectionRange(bool on) : m_bWas(bApplySelectionToRange) { bApplySelectionToRange = on; }
    ~SelectionRange() { bApplySelectionToRange = m_bWas; }
    // A copy would write the saved value back a second time, at the end of its own life.
    SelectionRange(const SelectionRange&) = delete;
    SelectionRange& operator=(const SelectionRange&) = delete;

private:
    bool m_bWas;
};

int Pixels(MCRegion* region)
{
    // A missing region gives -1, which no real pixel count can equal.
    return region != nullptr ? CDicomFrame::GetSelectionPixelNum(region) : -1;
}

// Every frame has a 4 x 4 selection and one kept copy of it.
void SelectEverywhere(CDicomSeries& series)
{
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
    {
        // Both corners belong to the selection, so 2..6 is five pixels each way: 25 in all, the
        // count the undo test expects to return to.
        CRect rect(2, 2, 6, 6);
        series.NewRegion(n, rect);
        // Keeping comes after selecting, so each frame starts with a live selection equal to its
        // kept one. The InvertSelection check below compares the two.
        ASSERT_TRUE(series.KeepSelection(n));
    }
}

} // namespace

// Each of the three cases runs each of the four commands on a fresh series of eight frames. With
// the option on, an active frame inside the range 3..5 passes the command to the whole range, and
// one outside it stops the command altogether; with the option off only the active frame is
// reached.
TEST(CDicomSeriesSelections, RangeCommandsFollowTheRangeRule)
{
    const struct
    {
        bool option;
        int active;
        std::vector<unsigned long> changed; // frames the command reaches
    } cases[] = {{true, 4, {3, 4, 5}}, {true, 7, {}}, {false, 7, {7}}};
    using Command = void (*)(CDicomSeries&);
    const struct
    {
        const char* name;
        Command run;
        // Tells from the state of frame n whether the command touched it, so it has to be false
        // straight after SelectEverywhere. Restoring shows in the kept list: the single kept copy
        // leaves it and the count drops to 0.
        bool (*reached)(CDicomSeries&, unsigned long);
    } commands[] = {
        {"RemoveRegions", [](CDicomSeries& s) { s.RemoveRegions(); },
         [](CDicomSeries& s, unsigned long n) { return !s.GetRegion(n)->Exists(); }},
        {"InvertSelection", [](CDicomSeries& s) { s.InvertSelection(); },
         [](CDicomSeries& s, unsigned long n)
         {
             MCRegion* kept = nullptr;
             // The kept copy still has 25 pixels, while the complement in a 16 x 16 frame has 256
             // - 25 = 231, so differing counts mean the frame was inverted.
             return s.GetSelection(n, 0, &kept) && Pixels(s.GetRegion(n)) != Pixels(kept);
         }},
        {"DeleteAllSelections", [](CDicomSeries& s) { s.DeleteAllSelections(); },
         [](CDicomSeries& s, unsigned long n) { return s.GetSelectionCount(n) == 0; }},
        {"RestoreKeptSelection", [](CDicomSeries& s) { s.RestoreKeptSelection(0, 0); },
         [](CDicomSeries& s, unsigned long n) { return s.GetSelectionCount(n) == 0; }},
    };
    for (const auto& c : cases)
        for (const auto& command : commands)
        {
            SelectionRange option(c.option);
            CDicomSeries series;
            MakeSeries(series, 8);
            SelectEverywhere(series);
            series.SetFrameRangeFrom(3);
            series.SetFrameRangeTo(5);
            series.SetActiveFrame(static_cast<unsigned long>(c.active));
            command.run(series);
            // All eight frames are checked, so a command that reaches too many frames fails just
            // like one that reaches too few.
            for (unsigned long n = 0; n < 8; ++n)
            {
                const bool expected = std::find(c.changed.begin(), c.changed.end(), n) != c.changed.end();
                EXPECT_EQ(command.reached(series, n), expected)
                    << command.name << " option " << c.option << " active " << c.active << " frame " << n;
            }
        }
}

TEST(CDicomSeriesSelections, UndoStepsTheRangeBackEvenFromOutsideIt)
{
    SelectionRange option(true);
    CDicomSeries series;
    MakeSeries(series, 8);
    SelectEverywhere(series);
    for (unsigned long n = 0; n < 8; ++n)
    {
        // The second selection, 9 x 9 = 81 pixels, gives each frame an earlier state of 25 pixels
        // to step back to.
        CRect wider(0, 0, 8, 8);
        series.NewRegion(n, wider);
    }
    series.SetFrameRangeFrom(3);
    series.SetFrameRangeTo(5);
    // Frame 7 lies outside 3..5, where the commands of the test above do nothing; undo still has
    // to step the range back.
    series.SetActiveFrame(7);
    ASSERT_TRUE(series.RegionCanUndo());
    ASSERT_TRUE(series.RegionUndo());
    for (unsigned long n = 0; n < 8; ++n)
        EXPECT_EQ(Pixels(series.GetRegion(n)), n >= 3 && n <= 5 ? 25 : 81) << n;
    // Frame 7 itself did not step back, so it has nothing to redo; frame 4 has.
    EXPECT_FALSE(series.RegionRedo());
    // Redo is asked of the active frame, so a frame that did step back must be made active first.
    series.SetActiveFrame(4);
    ASSERT_TRUE(series.RegionRedo());
    EXPECT_EQ(Pixels(series.GetRegion(4)), 81);

    // One frame: the option does not matter.
    CDicomSeries one;
    MakeSeries(one, 1);
    CRect rect(0, 0, 4, 4);
    one.NewRegion(0, rect);
    one.RemoveRegions();
    EXPECT_FALSE(one.RegionExists());
    EXPECT_FALSE(one.AnyRegionExists());
}

TEST(CDicomSeriesSelections, ToleranceRedoesTheRememberedToolOnly)
{
    CDicomSeries series;
    MakeSeries(series, 1);
    CDicomSeries reference;
    MakeSeries(reference, 1);
    // Tolerance 100 from column 0 reaches columns 0..10; 15 only columns 0 and 1.
    series.NewMagicWand(0, 0, 0);
    // Taken at the starting tolerance, before any SetSelectionTolerance, as the wide count to
    // compare with.
    const int wide = Pixels(series.GetRegion());
    // Stores the tool and its start point, which is what lets the next tolerance change run the
    // wand again.
    series.KeepSelectionInfo(9, CPoint(0, 0), true);
    series.SetSelectionTolerance(15);
    EXPECT_EQ(series.GetSelectionTolerance(), 15);
    // The reference gets its tolerance before its only wand call, so it shows what a redone wand
    // must match without a pixel count written into the test.
    reference.SetSelectionTolerance(15);
    reference.NewMagicWand(0, 0, 0);
    EXPECT_EQ(Pixels(series.GetRegion()), Pixels(reference.GetRegion()));
    EXPECT_LT(Pixels(series.GetRegion()), wide);

    // Forgotten tools leave the selection alone.
    const struct
    {
        MC_TOOL tool;
        // The columns end at 15 and the rows begin at 0, so (16, 0) and (0, -1) each lie one step
        // outside the image.
        CPoint point;
        bool keep;
    } forgetting[] = {
        {9, CPoint(kSide, 0), true}, {9, CPoint(0, -1), true}, {9, CPoint(0, 0), false}, {5, CPoint(0, 0), true}};
    for (const auto& f : forgetting)
    {
        // This replaces the valid tool and point remembered before; if they survived, the change
        // to 100 would widen the selection.
        series.KeepSelectionInfo(f.tool, f.point, f.keep);
        const int before = Pixels(series.GetRegion());
        series.SetSelectionTolerance(100);
        EXPECT_EQ(Pixels(series.GetRegion()), before) << f.tool << " " << f.point.x;
        // Back to 15, so that the 100 of the next case is again a real change.
        series.SetSelectionTolerance(15);
    }
    series.KeepSelectionInfo(9, CPoint(0, 0), true);
    // Removing the selection with tool 9 must also forget the remembered wand, or the tolerance
    // change that follows would bring a selection back.
    series.RemoveRegions(9);
    series.SetSelectionTolerance(50);
    EXPECT_FALSE(series.RegionExists());
}

TEST(CDicomSeriesSelections, PerFrameToolsAndKeptSelections)
{
    CDicomSeries series;
    MakeSeries(series, 3);
    CRect rect(4, 4, 8, 8);
    series.NewRegion(1, rect);
    const int selected = Pixels(series.GetRegion(1));
    EXPECT_EQ(selected, 25); // the rectangle holds both corners
    series.ModifySelectionExpand(1, 0);
    series.ModifySelectionFeather(1, 0);
    EXPECT_EQ(Pixels(series.GetRegion(1)), selected);
    series.ModifySelectionExpand(1, 1);
    EXPECT_GT(Pixels(series.GetRegion(1)), selected);
    // Frame 0 is the active one, yet the calls that name frame 1 leave it without a selection.
    EXPECT_FALSE(series.GetRegion(0)->Exists());

    ASSERT_TRUE(series.KeepSelection(1));
    EXPECT_EQ(series.GetSelectionCount(1), 1u);
    EXPECT_EQ(series.GetSelectionCount(), 0u); // the active frame is frame 0
    MCRegion* kept = nullptr;
    EXPECT_TRUE(series.GetSelection(1, 0, &kept));
    EXPECT_NE(kept, nullptr);
    // A marker address that is compared but not dereferenced: it shows that a failed GetSelection
    // leaves the output pointer alone. Index 3 is one past the last of the three frames.
    MCRegion* untouched = reinterpret_cast<MCRegion*>(0x1);
    EXPECT_FALSE(series.GetSelection(3, 0, &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<MCRegion*>(0x1));
    EXPECT_EQ(series.GetSelectionCount(3), 0u);
    EXPECT_EQ(series.GetRegion(3), nullptr);
    EXPECT_FALSE(series.KeepSelection(3));

    // From here the calls without a frame number act on frame 1, which already has one kept
    // selection; the insertion makes it two.
    series.SetActiveFrame(1);
    unsigned colour = 0x123456;
    series.InsertSelection(new MCRegion(series.GetRegion()), &colour);
    EXPECT_EQ(series.GetSelectionCount(), 2u);
    series.DeleteSelection(0);
    EXPECT_EQ(series.GetSelectionCount(), 1u);
}
