// Series windows in rescaled units over the frames' stored units, the header's window, the
// VOI LUT questions and the palette.

#include "PeerPictureTestUtil.h"
#include "SeriesFilesTestUtil.h"

#include "PlatformImage.h"
#include "series/CDicomFrame.h"
#include "series/FrameDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

using namespace seriesfiles_test;

namespace
{

// %g writes whole numbers without a fraction, so -1024 stays "-1024", where std::to_string would
// append six decimals. It keeps six significant digits, which is enough for the values used here.
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A 4 x 4 CT slice with the given rescale, an optional header window and extra lines.
std::string RescaledSlice(const TempDir& dir, const std::string& folder, int instance, double slope, double intercept,
                          const std::string& extra = "")
{
    // Creating a folder that already exists is not an error, so repeated calls with the same
    // folder add slices to one series.
    std::filesystem::create_directories(dir.File(folder));
    std::vector<int> values(16);
    // The samples run from 0 to 3000 in steps of 200 and so fit the 12 bits declared below.
    for (int i = 0; i < 16; ++i)
        values[static_cast<size_t>(i)] = i * 200;
    // The instance number goes into both the file name and the header, so slices of one folder
    // need different numbers or the later one would replace the earlier.
    return MakeDicom(dir, folder + "/s" + std::to_string(instance),
                     GreyLines(4, 4, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" + std::to_string(instance) +
                         "]\n(0028,1052) DS [" + Number(intercept) + "]\n(0028,1053) DS [" + Number(slope) + "]\n" +
                         extra,
                     Words(values));
}

void OpenOne(CDicomSeries& series, const std::string& path)
{
    CStringA p(path.c_str());
    // A failed ASSERT leaves only this helper, not the test that called it. gtest also requires a
    // void function for it, which is why the series comes in by reference.
    ASSERT_TRUE(series.OpenFile(p)) << series.GetLastMessage();
}

// "n items" of a VOI LUT sequence with 4-entry tables.
std::string VOILUTLines(int items)
{
    // Each descriptor announces 4 entries, starting at stored value 0, of 16 bits, so its data
    // line must carry exactly four values.
    std::string lines = "(0028,3010) SQ (Sequence with undefined length)\n";
    for (int i = 0; i < items; ++i)
        lines += "(fffe,e000) na (Item with undefined length)\n(0028,3002) US 4\\0\\16\n"
                 "(0028,3006) US 0\\100\\200\\300\n(fffe,e00d) na (ItemDelimitationItem)\n";
    return lines + "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

} // namespace

TEST(CDicomSeriesWindow, RescaledWindowsBecomeStoredUnits)
{
    TempDir dir;
    // The stored centre is (centre - intercept) / slope and the stored width is width / |slope|.
    // With slope -2 and intercept 4000, centre 3000 becomes -1000 / -2 = 500 and width 100 becomes
    // 50. With slope 2, 101 and 51 become 50.5 and 25.5, cut to 50 and 25.
    const struct
    {
        double slope, intercept;
        int centre, width;
        int storedCentre, storedWidth;
        int reportedCentre, reportedWidth;
    } cases[] = {
        {1, -1024, 40, 400, 1064, 400, 40, 400},
        {2, 0, 101, 51, 50, 25, 101, 51}, // stored units truncated, the window kept as given
        {-2, 4000, 3000, 100, 500, 50, 3000, 100},
    };
    int k = 0;
    for (const auto& c : cases)
    {
        CDicomSeries series;
        OpenOne(series, RescaledSlice(dir, "c" + std::to_string(k++), 1, c.slope, c.intercept));
        series.UpdateWindow(c.centre, c.width, false, true);
        CDicomFrame* frame = series.GetFrame(0);
        EXPECT_EQ(frame->GetCurrentCenter(), c.storedCentre) << c.slope;
        EXPECT_EQ(frame->GetCurrentWidth(), c.storedWidth) << c.slope;
        // The series answers with the window it was given. Converting the frame's truncated 50 and
        // 25 back would give 100 and 50 in the second case, not 101 and 51.
        EXPECT_EQ(series.GetCurrentCenter(), c.reportedCentre) << c.slope;
        EXPECT_EQ(series.GetCurrentWidth(), c.reportedWidth) << c.slope;
        // A width has no sign, so the absolute value is needed for the case with slope -2. The
        // centre limit below also needs the intercept, which a width does not.
        EXPECT_EQ(series.GetMinWidth(), std::abs(static_cast<int>(frame->GetMinWidth() * c.slope)));
        EXPECT_EQ(series.GetMaxCenter(), static_cast<int>(c.intercept + frame->GetMaxCenter() * c.slope));
    }
}

TEST(CDicomSeriesWindow, RangeGivesEachFrameItsOwnConversionWithUndo)
{
    TempDir dir;
    // Each slice gets its own intercept, from 0 down to -400, so one rescaled centre means a
    // different stored centre in each frame.
    for (int i = 0; i < 5; ++i)
        RescaledSlice(dir, "ct", i + 1, 1, -100.0 * i);
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false));
    ASSERT_EQ(series.GetFrameCount(), 5u);
    // Frames 2 to 4 are not decoded yet: their limits come with their images.
    ASSERT_EQ(series.DecodeFrames(0, 1), 2u);
    ASSERT_FALSE(series.GetFrame(3)->HasImage());
    // The centres of the two frames outside the coming range are kept here to show that the range
    // update leaves them alone.
    std::vector<int> before;
    for (unsigned long n = 0; n < 2; ++n)
        before.push_back(series.GetFrame(n)->GetCurrentCenter());
    series.SetFrameRangeFrom(2);
    series.SetFrameRangeTo(4);
    series.UpdateWindow(40, 400, true, true);
    // Centre 40 becomes 40 + 100n in stored units: 240, 340 and 440 for frames 2, 3 and 4.
    for (unsigned long n = 0; n < 5; ++n)
        EXPECT_EQ(series.GetFrame(n)->GetCurrentCenter(), n >= 2 ? 40 + 100 * static_cast<int>(n) : before[n]) << n;
    // The window was set before frame 3 had an image, and one undo must still lead back to its
    // default centre.
    ASSERT_TRUE(series.GetFrame(3)->UndoWindow());
    EXPECT_EQ(series.GetFrame(3)->GetCurrentCenter(), series.GetFrame(3)->GetDefaultCenter());

    // A centre outside the frame's limits is refused while the width still applies.
    CDicomFrame* frame = series.GetFrame(0);
    const int centre = frame->GetCurrentCenter();
    // Frame 0 has slope 1 and intercept 0, so its limit in stored units can serve directly as a
    // rescaled centre.
    series.UpdateWindow(frame->GetMaxCenter() + 1000, 300, false, false);
    EXPECT_EQ(frame->GetCurrentCenter(), centre);
    EXPECT_EQ(frame->GetCurrentWidth(), 300);

    // Back to the header's window (none stored here: the frames keep theirs).
    series.ResetWindow(true);
    EXPECT_EQ(frame->GetCurrentWidth(), 300);
}

TEST(CDicomSeriesWindow, ResetAndTemporaryWindows)
{
    TempDir dir;
    CDicomSeries series;
    OpenOne(series, RescaledSlice(dir, "ct", 1, 1, -1024, "(0028,1050) DS [50]\n(0028,1051) DS [350]\n"));
    CDicomFrame* frame = series.GetFrame(0);
    // The default is reported in rescaled units, as the header states it, although the frame holds
    // 50 + 1024 = 1074.
    EXPECT_EQ(series.GetDefaultCenter(), 50);
    series.UpdateWindow(40, 400, false, true);
    const size_t records = frame->GetWindowRecordCount();
    series.SetTemporaryWindow(60, 500);
    // 60 + 1024 = 1084: the temporary window does reach the frame, but it must add no entry to the
    // undo records.
    EXPECT_EQ(frame->GetCurrentCenter(), 1084);
    EXPECT_EQ(frame->GetWindowRecordCount(), records);
    series.ResetWindow(true);
    EXPECT_EQ(frame->GetCurrentCenter(), 1074);
    EXPECT_EQ(frame->GetCurrentWidth(), 350);
    EXPECT_EQ(series.GetCurrentCenter(), 50);
    // Only the reset has added a record since the count was taken; the temporary window in between
    // added none.
    EXPECT_EQ(frame->GetWindowRecordCount(), records + 1);
    // Moving the window away first gives the default window something to restore.
    series.UpdateWindow(10, 100, false, false);
    series.SetDefaultWindow(false, false);
    EXPECT_EQ(series.GetCurrentCenter(), 50);
}

TEST(CDicomSeriesWindow, PaletteReachesEveryFrameDecodedOrNot)
{
    TempDir dir;
    for (int i = 1; i <= 4; ++i)
        RescaledSlice(dir, "ct", i, 1, 0);
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false));
    // The frame range is narrowed to frames 0 and 1 to show that the palette ignores it and
    // reaches all four.
    series.SetFrameRangeFrom(0);
    series.SetFrameRangeTo(1);
    ASSERT_FALSE(series.GetFrame(3)->HasImage());
    series.SetPalette(3);
    EXPECT_EQ(series.GetPalette(), 3);
    for (unsigned long n = 0; n < 4; ++n)
    {
        // Frame 3 had no image when the palette was set, so the setting has to be carried over to
        // the image it gets later.
        ASSERT_NE(series.GetImage(n), nullptr);
        EXPECT_EQ(series.GetImage(n)->GetPalette(), 3) << n;
    }

    CDicomSeries one;
    OpenOne(one, RescaledSlice(dir, "one", 1, 1, 0));
    // A negative number must arrive at the image unchanged instead of being refused or replaced by
    // 0.
    one.SetPalette(-1);
    EXPECT_EQ(one.GetImage(0)->GetPalette(), -1);
}

TEST(CDicomSeriesWindow, VOILUTCountIsTheSmallestOverTheFrames)
{
    TempDir dir;
    const struct
    {
        std::vector<int> items;
        unsigned long count;
    } cases[] = {{{3, 2}, 2}, {{3, 0}, 0}, {{1}, 1}};
    int k = 0;
    for (const auto& c : cases)
    {
        const std::string folder = "v" + std::to_string(k++);
        // A count of 0 writes no sequence at all, so that file has no VOI LUT and brings the count
        // for the whole series down to 0.
        for (size_t i = 0; i < c.items.size(); ++i)
            RescaledSlice(dir, folder, static_cast<int>(i + 1), 1, 0, c.items[i] > 0 ? VOILUTLines(c.items[i]) : "");
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File(folder).c_str(), false));
        EXPECT_EQ(series.GetVOILUTCount(), c.count) << folder;
        EXPECT_EQ(series.GetVOILUT(), 0);
    }
    CDicomSeries empty;
    // With no frames there is no smallest count to take, and the answer is 0.
    EXPECT_EQ(empty.GetVOILUTCount(), 0u);
    EXPECT_EQ(empty.GetVOILUT(), 0);
    EXPECT_EQ(empty.GetMinCenter(), 0);
}

// Decoding a range with its display images draws every frame of the range (files side by side
// on the pool) as it is drawn alone on this thread, each with its own window, and tells each
// frame once, when its display image is made; frames outside the range stay undecoded.
TEST(CDicomSeriesWindow, DecodingWithDisplayImagesDrawsEachFrameAsAlone)
{
    TempDir dir;
    // Centre and intercept both change with the slice. Slice 1 has a rescaled centre of 500 and a
    // stored one of 600, slice 2 has 700 and 900, so a frame drawn with its neighbour's window
    // would differ from the peer's picture.
    for (int i = 0; i < 6; ++i)
        RescaledSlice(dir, "ct", i + 1, 1, -100.0 * i,
                      "(0028,1050) DS [" + std::to_string(300 + 200 * i) + "]\n(0028,1051) DS [800]\n");
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false));
    ASSERT_EQ(series.GetFrameCount(), 6u);
    // Frame 0 lies outside the range, so any display image it may have from the opening is
    // dropped; otherwise the final check could not tell it from one made by the decoding.
    series.GetFrame(0)->DiscardUIImage();
    std::mutex toldMutex;
    std::vector<std::pair<unsigned long, bool>> told;
    ASSERT_EQ(series.DecodeFrames(1, 4, true,
                                  [&](unsigned long n)
                                  {
                                      const bool drawn = series.GetFrame(n)->HasUIImage();
                                      // The callback may run on several pool threads at once, so
                                      // the shared list is only touched under the lock.
                                      std::lock_guard<std::mutex> lock(toldMutex);
                                      told.emplace_back(n, drawn);
                                  }),
              4u);
    // The frames finish in no fixed order, so the list is sorted before the comparison. Comparing
    // the whole list also catches a frame told twice or not at all.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::pair<unsigned long, bool>>{{1, true}, {2, true}, {3, true}, {4, true}}));
    peerpicture_test::Peer peer(dir);
    for (unsigned long n = 0; n < 6; ++n)
    {
        CDicomFrame* frame = series.GetFrame(n);
        const bool bInRange = n >= 1 && n <= 4;
        EXPECT_EQ(frame->HasUIImage(), bInRange) << n;
        if (!bInRange)
            continue;
        // Each frame with its own file's window, as the peer draws that file.
        const peerpicture_test::Picture theirs =
            peer.Frame(static_cast<const char*>(frame->GetDicomFile()->GetPathFileName()), 0, {"+Wi", "1"});
        std::string where;
        EXPECT_LE(peerpicture_test::Distance(peerpicture_test::Pixels(*frame->GetUIImage()), theirs, where), 1)
            << n << " " << where;
    }
    EXPECT_FALSE(series.GetFrame(5)->HasImage());
}
