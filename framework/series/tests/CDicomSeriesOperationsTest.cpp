// Series-wide image operations: filters over the active frame or the range, rotations, flips,
// crop and resize with the geometry that follows them, colour conversions and series undo.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>

using namespace dicomfile_test;

namespace
{

// Unlike on purpose of the checks: a quarter turn shows as 4 x 6, which it could not do with a
// square picture.
constexpr int kColumns = 6, kRows = 4;

// Every pixel of every slice its own value, so that a pixel can be found again after a turn.
int PixelValue(int instance, int x, int y)
{
    // Within a slice the values span 0 to 23 above 1000 + 100 x instance, so slices can't share a
    // value. Instance 2, x = 5, y = 3 gives 1200 + 5 + 18 = 1223; dividing 23 by kColumns gives
    // back row 3, remainder 5.
    return 1000 + 100 * instance + x + kColumns * y;
}

// A folder of slices of 6 x 4 pixels at z = 30 + instance; spacing "rows\columns".
std::string MakeSeries(const TempDir& dir, const std::string& folder, int slices, const char* spacing = "0.5\\0.5")
{
    std::filesystem::create_directories(dir.File(folder));
    // Instances count from 1 while frames count from 0, so frame n holds the values of instance n
    // + 1 and lies at z = 31 + n.
    for (int instance = 1; instance <= slices; ++instance)
    {
        std::vector<int> values;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                values.push_back(PixelValue(instance, x, y));
        const std::string name = folder + "/s" + std::to_string(instance);
        const std::string path =
            MakeDicom(dir, name,
                      GreyLines(kRows, kColumns, 16, 12, 0) + "(0020,0013) IS [" + std::to_string(instance) +
                          "]\n(0020,0032) DS [10\\20\\" + std::to_string(30 + instance) +
                          "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0020) CS [L\\P]\n(0020,0052) UI "
                          "[1.2.3.9]\n(0028,0030) DS [" +
                          spacing + "]\n",
                      Words(values));
        // Gives each slice a SOP Instance UID of its own. The option -nb stops dcmodify from
        // leaving a backup copy, which would otherwise lie in the folder that the series is opened
        // from.
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), path});
    }
    return dir.File(folder);
}

// A picture's size and values, compared member by member, so a 6 x 4 and a 4 x 6 picture differ
// even if their values come in the same order.
struct Pixels
{
    unsigned width = 0, height = 0;
    std::vector<int> values;
    bool operator==(const Pixels&) const = default;
};

// Copies the values out, so the result stays valid after the series replaces or frees the image.
// Of the outputs of GetPixelValue only v is kept; r, g and b are dropped.
Pixels Read(MCImage* image)
{
    Pixels p;
    // No image reads as an empty 0 x 0 picture instead of failing here; the comparison in the test
    // then shows the difference.
    if (image == nullptr)
        return p;
    p.width = image->GetWidth();
    p.height = image->GetHeight();
    // Row by row, so pixel (x, y) is at y * width + x; the geometry test indexes the values that
    // way.
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
        {
            int v = 0;
            unsigned char r, g, b;
            image->GetPixelValue(static_cast<int>(x), static_cast<int>(y), v, r, g, b);
            p.values.push_back(v);
        }
    return p;
}

// The value of a tag as text. A missing tag gives a marker of its own, so the tests can tell it
// from a tag with an empty value.
std::string Text(CDicomFile* file, unsigned short group, unsigned short element)
{
    CDicomTag* tag = file->GetTag(group, element);
    if (tag == nullptr)
        return "<absent>";
    // The length comes from the tag, so the data needs no terminating zero.
    std::string text(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    // DICOM pads values to an even length with a blank or a zero byte. P\R has three characters,
    // so without this step it would compare unequal because of its pad.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Splits a multi-valued text at the backslashes: 10\20\31 gives 10, 20 and 31. An absent or empty
// tag gives a single 0, so callers should check the size before they trust the values.
std::vector<double> Numbers(CDicomFile* file, unsigned short group, unsigned short element)
{
    std::vector<double> out;
    std::string text = Text(file, group, element);
    // The bound includes size(), so an empty text or a trailing backslash still yields a last,
    // empty value, read as 0.
    for (size_t start = 0; start <= text.size();)
    {
        size_t end = text.find('\\', start);
        // For the last value end is npos; the length is then larger than what remains, and substr
        // stops at the end of the text.
        out.push_back(std::strtod(text.substr(start, end - start).c_str(), nullptr));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// A missing tag gives -1, which none of the expected numbers is, so expecting 0 also proves that
// the tag is there.
int Integer(CDicomFile* file, unsigned short group, unsigned short element)
{
    CDicomTag* tag = file->GetTag(group, element);
    return tag != nullptr ? tag->GetIntegerValue() : -1;
}

// The plane geometry of a file: where pixel (i, j) lies in patient space.
struct Plane
{
    // position is the centre of pixel (0, 0), row the direction in which i grows and column the
    // direction in which j grows.
    std::array<double, 3> position, row, column;
    double rowSpacing, columnSpacing;

    // Takes a copy of the numbers, so a Plane built before an operation keeps the old geometry
    // after the file's header has changed.
    explicit Plane(CDicomFile* file)
    {
        auto p = Numbers(file, 0x0020, 0x0032), o = Numbers(file, 0x0020, 0x0037), s = Numbers(file, 0x0028, 0x0030);
        // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor. The resize after it fills missing numbers with 0, so the accesses below
        // stay in range.
        EXPECT_EQ(p.size(), 3u);
        EXPECT_EQ(o.size(), 6u);
        EXPECT_EQ(s.size(), 2u);
        p.resize(3), o.resize(6), s.resize(2);
        position = {p[0], p[1], p[2]};
        row = {o[0], o[1], o[2]};
        column = {o[3], o[4], o[5]};
        // The first value of Pixel Spacing is the distance between rows, the second that between
        // columns.
        rowSpacing = s[0];
        columnSpacing = s[1];
    }
    std::array<double, 3> At(double i, double j) const
    {
        // i steps along a row and so takes columnSpacing; j takes rowSpacing. From position (10,
        // 20, 31) with spacing 0.5, pixel (5, 0) lies at (12.5, 20, 31).
        std::array<double, 3> out;
        for (int k = 0; k < 3; ++k)
            out[k] = position[k] + i * columnSpacing * row[k] + j * rowSpacing * column[k];
        return out;
    }
};

// Everything a step may change, per frame: pixels and the geometry texts of its file.
struct State
{
    std::vector<Pixels> pixels;
    std::vector<std::string> texts;
    // Part of the comparison: two states with the same pixels but another number of undo steps
    // differ. Tests that compare across undo and redo therefore look at pixels and texts one by
    // one.
    std::vector<int> undoCounts;
    bool operator==(const State&) const = default;
};

// Goes through the actual frames, so hidden ones are included. While no frame is hidden, entry p
// belongs to GetFrame(p) as well.
State Capture(CDicomSeries& series)
{
    State s;
    for (unsigned long p = 0; p < series.GetActualFrameCount(); ++p)
    {
        CDicomFrame* frame = series.GetActualFrame(p);
        s.pixels.push_back(Read(frame->GetImage()));
        CDicomFile* file = frame->GetDicomFile();
        // Rows and Columns (0028,0010 and 0028,0011) are binary numbers and are read with Integer;
        // the other four tags are text. The condition e < 0x0030 keeps Pixel Spacing, which is in
        // the same group, on the text side.
        for (auto [g, e] : {std::pair{0x0020, 0x0032},
                            {0x0020, 0x0037},
                            {0x0020, 0x0020},
                            {0x0028, 0x0030},
                            {0x0028, 0x0010},
                            {0x0028, 0x0011}})
            s.texts.push_back(
                g == 0x0028 && e < 0x0030
                    ? std::to_string(Integer(file, static_cast<unsigned short>(g), static_cast<unsigned short>(e)))
                    : Text(file, static_cast<unsigned short>(g), static_cast<unsigned short>(e)));
        s.undoCounts.push_back(frame->GetUndoCount());
    }
    return s;
}

// A failed ASSERT in here returns from this helper, not from the test that called it.
void Open(CDicomSeries& series, const std::string& folder)
{
    ASSERT_TRUE(series.OpenFolder(folder.c_str(), false)) << series.GetLastMessage();
    // The tests read the pixels of all frames straight away, so the images have to be decoded
    // before the first Capture.
    series.DecodeAllFrames();
}

struct GeometryCase
{
    friend void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

    // Also serves as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<bool(CDicomSeries&)> run;
    // Size of the image, and of the Columns and Rows in the header, after the operation.
    unsigned width, height;
    double tolerance;  // how far a pixel may move in patient space (resampling)
    bool skipFill;     // canvas fill repeats the smallest value
    double rowSpacing; // expected after the operation
};

class GeometryOperation : public ::testing::TestWithParam<GeometryCase>
{
};

} // namespace

// Each pixel value tells which column and row the pixel came from. The test looks up where the old
// header placed that pixel and where the new header places it now; the two must agree whatever the
// operation did to the picture. Then undo and redo are checked against the states taken before and
// after.
TEST_P(GeometryOperation, PixelsKeepTheirPlaceInPatientSpaceAndUndoRestoresEverything)
{
    const GeometryCase& c = GetParam();
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "g", 2));
    ASSERT_EQ(series.GetFrameCount(), 2u);
    const State before = Capture(series);
    // Read before the operation runs, because the operation rewrites the headers these planes are
    // taken from.
    std::vector<Plane> planes;
    for (unsigned long n = 0; n < 2; ++n)
        planes.emplace_back(series.GetFrame(n)->GetDicomFile());

    ASSERT_TRUE(c.run(series));
    const State after = Capture(series);
    for (unsigned long n = 0; n < 2; ++n)
    {
        CDicomFrame* frame = series.GetFrame(n);
        CDicomFile* file = frame->GetDicomFile();
        // The two size checks below stop the test on failure, as the loops index the values by
        // this size.
        Pixels now = Read(frame->GetImage());
        ASSERT_EQ(now.width, c.width);
        ASSERT_EQ(now.height, c.height);
        EXPECT_EQ(Integer(file, 0x0028, 0x0011), static_cast<int>(c.width));
        EXPECT_EQ(Integer(file, 0x0028, 0x0010), static_cast<int>(c.height));
        // The whole operation may add a single undo step to each frame.
        EXPECT_EQ(frame->GetUndoCount(), before.undoCounts[n] + 1);
        const Plane plane(file);
        EXPECT_NEAR(plane.rowSpacing, c.rowSpacing, 1e-9);
        // Unit, orthogonal direction cosines.
        double rr = 0, cc = 0, rc = 0;
        for (int k = 0; k < 3; ++k)
            rr += plane.row[k] * plane.row[k], cc += plane.column[k] * plane.column[k],
                rc += plane.row[k] * plane.column[k];
        EXPECT_NEAR(rr, 1, 1e-9);
        EXPECT_NEAR(cc, 1, 1e-9);
        EXPECT_NEAR(rc, 0, 1e-9);
        // Each pixel where the old geometry had it.
        const int instance = static_cast<int>(n) + 1;
        // Counts the pixels that were recognised. Without it a result filled with foreign values
        // would skip each comparison and pass.
        int checked = 0;
        for (unsigned j = 0; j < now.height; ++j)
            for (unsigned i = 0; i < now.width; ++i)
            {
                // The offset from the slice's smallest value. In frame 0 a value of 1109 gives 9,
                // which is column 3 of row 1 in the old picture.
                const int v = now.values[j * now.width + i] - PixelValue(instance, 0, 0);
                // Values that aren't one of the slice's 24 have no known origin. Where the canvas
                // is filled, an offset of 0 may be fill as well as the old pixel (0, 0), so it is
                // left out altogether.
                if (v < 0 || v >= kColumns * kRows || (c.skipFill && v == 0))
                    continue;
                const auto was = planes[n].At(v % kColumns, v / kColumns), is = plane.At(i, j);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(is[k], was[k], c.tolerance) << c.name << " pixel " << i << "," << j;
                ++checked;
            }
        // The smallest results are 4 x 2 = 8 pixels, so even there more than half must have been
        // recognised.
        EXPECT_GT(checked, 4);
    }

    // Undo counts are left out of these comparisons; only pixels and header texts must come back,
    // first to the old state and then, by redo, to the new one.
    EXPECT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, before.pixels);
    EXPECT_EQ(Capture(series).texts, before.texts);
    EXPECT_TRUE(series.Redo());
    EXPECT_EQ(Capture(series).pixels, after.pixels);
    EXPECT_EQ(Capture(series).texts, after.texts);
}

// Crop edges are inclusive: left 1 to right 4 and top 1 to bottom 2 leave 4 x 2 pixels. Quarter
// turns swap the expected width and height. Doubling the size halves the row spacing from 0.5 to
// 0.25, since the picture covers the same area.
INSTANTIATE_TEST_SUITE_P(
    CDicomSeries, GeometryOperation,
    ::testing::Values(
        GeometryCase{"left", [](CDicomSeries& s) { return s.Rotate90Left(); }, 4, 6, 1e-6, false, 0.5},
        GeometryCase{"right", [](CDicomSeries& s) { return s.Rotate90Right(); }, 4, 6, 1e-6, false, 0.5},
        GeometryCase{"half", [](CDicomSeries& s) { return s.Rotate180(); }, 6, 4, 1e-6, false, 0.5},
        GeometryCase{"flipH", [](CDicomSeries& s) { return s.FlipHorizontal(); }, 6, 4, 1e-6, false, 0.5},
        GeometryCase{"flipV", [](CDicomSeries& s) { return s.FlipVertical(); }, 6, 4, 1e-6, false, 0.5},
        GeometryCase{"crop", [](CDicomSeries& s) { return s.CropToSelection(CRect(1, 1, 4, 2)); }, 4, 2, 1e-6, false,
                     0.5},
        GeometryCase{"canvasGrow", [](CDicomSeries& s) { return s.ResizeCanvas(9, 6, 4); }, 9, 6, 1e-6, true, 0.5},
        GeometryCase{"canvasShrink", [](CDicomSeries& s) { return s.ResizeCanvas(4, 2, 8); }, 4, 2, 1e-6, true, 0.5},
        // Nearest-neighbour doubling: each new pixel lies within half an old pixel of its source.
        GeometryCase{"resize", [](CDicomSeries& s) { return s.ResizeImage(12, 8, 0); }, 12, 8, 0.25 + 1e-6, false,
                     0.25}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST(CDicomSeriesOperations, QuarterTurnTextsAsTheFileWrites)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "t", 1));
    ASSERT_TRUE(series.Rotate90Left());
    CDicomFile* file = series.GetFrame(0)->GetDicomFile();
    // The new rows run along the old columns (0, 1, 0), and the new columns against the old rows.
    // Negating (1, 0, 0) also negates its zeros, hence the -0.000000; a change in how the zeros
    // are formed would break this exact text.
    EXPECT_EQ(Text(file, 0x0020, 0x0037), "0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000");
    // L\P turned left: the letters become P and R in reversed order.
    EXPECT_EQ(Text(file, 0x0020, 0x0020), "P\\R");
    // The old top-right pixel (5, 0) is now the first: 10 + 5 x 0.5.
    EXPECT_EQ(Numbers(file, 0x0020, 0x0032), (std::vector<double>{12.5, 20, 31}));
}

TEST(CDicomSeriesOperations, AnisotropicSpacingKeepsThePhysicalExtentOfAQuarterTurn)
{
    // Rows 1.0 apart, columns 0.5 apart: the frames are held stretched to 6 x 8 square pixels.
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "a", 1, "1\\0.5"));
    // The slice covers 4 rows x 1.0 = 4 mm, which at the finer spacing of 0.5 takes 8 rows.
    ASSERT_EQ(series.GetFrame(0)->GetImage()->GetHeight(), 8u);
    ASSERT_TRUE(series.Rotate90Left());
    CDicomFile* file = series.GetFrame(0)->GetDicomFile();
    // The held 6 x 8 picture turns into 8 x 6, but the header counts 3 rows, each 1.0 high and so
    // standing for two held rows of 0.5.
    EXPECT_EQ(Integer(file, 0x0028, 0x0011), 8);
    EXPECT_EQ(Integer(file, 0x0028, 0x0010), 3);
    // 8 columns x 0.5 = the old 4 rows x 1.0; 3 rows x 1.0 = the old 6 columns x 0.5.
    EXPECT_EQ(Numbers(file, 0x0028, 0x0030), (std::vector<double>{1, 0.5}));
    // The new first pixel: half a new pixel in from the old top-right outer corner
    // (9.75 + 6 x 0.5, 19.5), 0.25 along the new rows and 0.5 along the new columns (-x).
    const auto p = Numbers(file, 0x0020, 0x0032);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 12.75 - 0.5, 1e-6);
    EXPECT_NEAR(p[1], 19.5 + 0.25, 1e-6);
}

// All cases run one after another on the same series, and each is compared with the state before
// the first, so a change that slips through shows at once.
TEST(CDicomSeriesOperations, RefusedArgumentsLeaveTheSeriesAsItWas)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "f", 2));
    const State before = Capture(series);
    // The picture has columns 0 to 5 and rows 0 to 3, so right = 6 and bottom = 4 are the first
    // edges outside. 70000 exceeds the 65535 that the 16-bit Columns tag can hold, and mask 7 and
    // frame 9 don't exist in a series of two frames.
    const struct
    {
        const char* name;
        std::function<bool(CDicomSeries&)> run;
    } cases[] = {
        {"crop right outside", [](CDicomSeries& s) { return s.CropToSelection(CRect(0, 0, 6, 3)); }},
        {"crop bottom outside", [](CDicomSeries& s) { return s.CropToSelection(CRect(0, 0, 5, 4)); }},
        {"crop negative", [](CDicomSeries& s) { return s.CropToSelection(CRect(-1, 0, 3, 3)); }},
        {"crop inverted", [](CDicomSeries& s) { return s.CropToSelection(CRect(3, 0, 2, 3)); }},
        {"resize to zero", [](CDicomSeries& s) { return s.ResizeImage(0, 4, 1); }},
        {"resize method", [](CDicomSeries& s) { return s.ResizeImage(8, 4, 3); }},
        {"resize too large", [](CDicomSeries& s) { return s.ResizeImage(70000, 4, 0); }},
        {"canvas anchor", [](CDicomSeries& s) { return s.ResizeCanvas(8, 8, 9); }},
        {"subtraction mask", [](CDicomSeries& s) { return s.FilterSubtraction(7, 0, 0, false); }},
        {"replace missing frame",
         [](CDicomSeries& s)
         {
             // A local copy, which stays the caller's because the call is refused.
             MCImage image(s.GetFrame(0)->GetImage());
             return s.ReplaceImage(9, &image, {false, 1, 0}, true);
         }},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(c.run(series)) << c.name;
        // The full state is compared, undo counts included, so a refused call mustn't leave an
        // empty undo step behind either.
        EXPECT_EQ(Capture(series), before) << c.name;
    }
    // There is nothing to take back, since none of the calls above was carried out.
    EXPECT_FALSE(series.Undo());
}

TEST(CDicomSeriesOperations, FiltersWorkOnTheActiveFrameOrTheRange)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "r", 3));
    const State original = Capture(series);
    // Works out the expected picture from the frame's present image, so it has to be called before
    // the series itself is inverted.
    auto inverted = [&](unsigned long n)
    {
        // Inverts a copy, which leaves the frame's own image alone.
        MCImage source(series.GetFrame(n)->GetImage());
        std::unique_ptr<MCImage> result(CImageProc(&source).Invert());
        return Read(result.get());
    };
    std::vector<Pixels> expect = original.pixels;

    // A global option that outlives a test, which is why the tests that switch it on switch it off
    // again.
    bApplyProcessingToRange = false;
    series.SetActiveFrame(1);
    expect[1] = inverted(1);
    ASSERT_TRUE(series.InvertIntensity());
    EXPECT_EQ(Capture(series).pixels, expect);
    // Only frame 1 changed, yet frames 0 and 2 count the step too. With equal counts, one undo can
    // move the whole series back together.
    for (int count : Capture(series).undoCounts)
        EXPECT_EQ(count, 2);

    bApplyProcessingToRange = true;
    series.SetFrameRangeFrom(0);
    series.SetFrameRangeTo(1);
    series.SetActiveFrame(2);
    // The range is 0 to 1 and the active frame 2, so the filter must refuse and touch neither
    // pixels nor undo counts.
    const State held = Capture(series);
    EXPECT_FALSE(series.InvertIntensity()); // active frame outside the range
    EXPECT_EQ(Capture(series), held);
    series.SetActiveFrame(0);
    // The state to which the first undo must return: frame 1 inverted once, the others untouched.
    const std::vector<Pixels> afterFirst = expect;
    // Frame 1 is inverted for the second time here and frame 0 for the first, so the expected
    // pictures build on the earlier step.
    expect[0] = inverted(0);
    expect[1] = inverted(1);
    ASSERT_TRUE(series.InvertIntensity());
    bApplyProcessingToRange = false;
    EXPECT_EQ(Capture(series).pixels, expect);

    // One undo takes every frame back over the range filter only.
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, afterFirst);
    // The second undo takes back the single-frame filter. Two edits made two steps, so a third
    // undo is refused.
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, original.pixels);
    EXPECT_FALSE(series.Undo());
}

// The filter leaves the geometry as it was, so the header in effect before the turn is still the
// original one. Undoing the turn has to bring that header back together with the inverted pixels,
// although the step before it was no geometry change.
TEST(CDicomSeriesOperations, UndoAfterFilterThenTurnRestoresTheHeaderInEffect)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "h", 1));
    const State original = Capture(series);
    ASSERT_TRUE(series.InvertIntensity());
    const State filtered = Capture(series);
    ASSERT_TRUE(series.Rotate90Right());
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, filtered.pixels);
    EXPECT_EQ(Capture(series).texts, original.texts);
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, original.pixels);
}

TEST(CDicomSeriesOperations, UndoDepthIsBounded)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "d", 2));
    // The limit is static and shared by all series, so the old value is kept and put back below,
    // before the checks that could end the test early.
    const unsigned long levels = CDicomSeries::GetMaxUndoLevels();
    CDicomSeries::SetMaxUndoLevels(2);
    std::vector<State> states{Capture(series)};
    for (int k = 0; k < 3; ++k)
    {
        // The steps are turn, invert, turn: states[0] is the original, [1] turned, [2] turned and
        // inverted, [3] turned once more.
        ASSERT_TRUE(k % 2 == 0 ? series.Rotate90Left() : series.InvertIntensity());
        states.push_back(Capture(series));
    }
    CDicomSeries::SetMaxUndoLevels(levels);
    // Four states were made, but with a limit of 2 each frame ends with a count of 3: states[1]
    // has been dropped.
    for (unsigned long n = 0; n < 2; ++n)
        EXPECT_EQ(series.GetFrame(n)->GetUndoCount(), 3);
    // The oldest step after the first went; its header still holds for the step after it.
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, states[2].pixels);
    EXPECT_EQ(Capture(series).texts, states[2].texts);
    // With states[1] gone this undo goes straight from [2] to the original. Pixels and header must
    // make that jump together, otherwise the picture would be 6 x 4 under the header of a turned
    // one.
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, states[0].pixels);
    EXPECT_EQ(Capture(series).texts, states[0].texts);
    EXPECT_FALSE(series.Undo());
    // Redo follows the shortened list too: two steps lead from the original to states[3].
    ASSERT_TRUE(series.Redo());
    ASSERT_TRUE(series.Redo());
    EXPECT_EQ(Capture(series).pixels, states[3].pixels);
    EXPECT_EQ(Capture(series).texts, states[3].texts);
}

// A turn changes the geometry of the whole series, so a frame that is hidden at the time has to
// turn with the others, or it would come back in the old orientation.
TEST(CDicomSeriesOperations, HiddenFramesTurnWithTheSeries)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "v", 3));
    series.SetFrameVisibility(1, false);
    // GetFrameCount leaves hidden frames out, while GetActualFrameCount and GetActualFrame include
    // them.
    ASSERT_EQ(series.GetFrameCount(), 2u);
    ASSERT_TRUE(series.Rotate90Left());
    for (unsigned long p = 0; p < series.GetActualFrameCount(); ++p)
    {
        CDicomFrame* frame = series.GetActualFrame(p);
        EXPECT_EQ(frame->GetImage()->GetWidth(), 4u);
        EXPECT_EQ(Integer(frame->GetDicomFile(), 0x0028, 0x0011), 4);
    }
    ASSERT_TRUE(series.Undo());
    // Actual frame 1 is the hidden one; undo has to reach it as well.
    EXPECT_EQ(series.GetActualFrame(1)->GetImage()->GetWidth(), 6u);
}

TEST(CDicomSeriesOperations, ReplaceImageRewritesThePixelModuleAndRescale)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "c", 1));
    CDicomFile* file = series.GetFrame(0)->GetDicomFile();
    const State original = Capture(series);
    const struct
    {
        CDicomSeries::tagIMAGERESCALE rescale;
        const char* slope;
        // The first case must write slope and intercept, the second must leave both tags out of
        // the header.
        const char* intercept;
    } cases[] = {{{true, 2.5, -1024}, "2.5", "-1024"}, {{false, 1, 0}, "<absent>", "<absent>"}};
    for (const auto& c : cases)
    {
        // One value for each of the 6 x 4 = 24 pixels in each colour.
        std::vector<unsigned char> red(24, 200), green(24, 100), blue(24, 50);
        // Allocated with new and not deleted here, because an accepted image passes to the series.
        // The calls that are refused in other tests hand in a local image instead.
        auto* image = new MCImage(red.data(), green.data(), blue.data(), 6, 4, 128, 256);
        ASSERT_TRUE(series.ReplaceImage(0, image, c.rescale, true));
        // Integer gives -1 for an absent tag, so the zeros expected for (0028,0006) and
        // (0028,0103) also prove that these tags are present.
        EXPECT_EQ(Integer(file, 0x0028, 0x0002), 3);
        EXPECT_EQ(Text(file, 0x0028, 0x0004), "RGB");
        EXPECT_EQ(Integer(file, 0x0028, 0x0006), 0);
        EXPECT_EQ(Integer(file, 0x0028, 0x0100), 8);
        EXPECT_EQ(Integer(file, 0x0028, 0x0101), 8);
        EXPECT_EQ(Integer(file, 0x0028, 0x0102), 7);
        EXPECT_EQ(Integer(file, 0x0028, 0x0103), 0);
        EXPECT_EQ(Text(file, 0x0028, 0x1050), "<absent>");
        EXPECT_EQ(Text(file, 0x0028, 0x1053), c.slope);
        EXPECT_EQ(Text(file, 0x0028, 0x1052), c.intercept);
        EXPECT_EQ(file->HasRescale(0), c.rescale.bHasRescale);
        // Brings back the grey image and its header, so the second case starts from the same point
        // as the first.
        ASSERT_TRUE(series.Undo());
        EXPECT_EQ(Capture(series).pixels, original.pixels);
        EXPECT_EQ(Text(file, 0x0028, 0x0004), "MONOCHROME2");
        EXPECT_EQ(Integer(file, 0x0028, 0x0100), 16);
    }
}

TEST(CDicomSeriesOperations, ConvertToRGBTurnsEveryFrameAndKeepsTheHeaderForUndo)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "m", 2));
    const State original = Capture(series);
    // Range processing is off, and still both frames must be converted: unlike the filters, this
    // conversion isn't limited to the active frame.
    bApplyProcessingToRange = false;
    // The header is copied from the first frame's file before the conversion changes it. It is
    // allocated here, handed over and not deleted by the test.
    ASSERT_TRUE(series.ConvertToRGB(new CDicomHeader(series.GetFrame(0)->GetDicomFile(), false)));
    for (unsigned long n = 0; n < 2; ++n)
        EXPECT_EQ(series.GetFrame(n)->GetImage()->GetImageBitCount(), 24u);
    // One undo takes both frames back to grey.
    ASSERT_TRUE(series.Undo());
    EXPECT_EQ(Capture(series).pixels, original.pixels);
}

namespace
{

// A two-frame file whose geometry lives only in its functional groups: one position per frame,
// orientation and spacing shared.
std::string MakeEnhancedFile(const TempDir& dir)
{
    // The shared group, as dump text: one item holding the orientation and the spacing, each in a
    // sequence of its own. The sequences and items have undefined length, so each one opened must
    // be closed by its own delimitation line, innermost first.
    std::string groups = "(5200,9229) SQ (Sequence with undefined length)\n"
                         "(fffe,e000) na (Item with undefined length)\n"
                         "(0020,9116) SQ (Sequence with undefined length)\n"
                         "(fffe,e000) na (Item with undefined length)\n"
                         "(0020,0037) DS [1\\0\\0\\0\\1\\0]\n"
                         "(fffe,e00d) na (ItemDelimitationItem)\n"
                         "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                         "(0028,9110) SQ (Sequence with undefined length)\n"
                         "(fffe,e000) na (Item with undefined length)\n"
                         "(0028,0030) DS [0.5\\0.5]\n"
                         "(fffe,e00d) na (ItemDelimitationItem)\n"
                         "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                         "(fffe,e00d) na (ItemDelimitationItem)\n"
                         "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                         "(5200,9230) SQ (Sequence with undefined length)\n";
    // One item for each frame, in frame order, with z = 31 for the first and z = 32 for the
    // second.
    for (int f = 0; f < 2; ++f)
        groups += "(fffe,e000) na (Item with undefined length)\n"
                  "(0020,9113) SQ (Sequence with undefined length)\n"
                  "(fffe,e000) na (Item with undefined length)\n"
                  "(0020,0032) DS [10\\20\\" +
                  std::to_string(31 + f) +
                  "]\n"
                  "(fffe,e00d) na (ItemDelimitationItem)\n"
                  "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                  "(fffe,e00d) na (ItemDelimitationItem)\n";
    groups += "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    // The pixels of the first frame come before those of the second, with the values that
    // instances 1 and 2 have in a folder of slices.
    std::vector<int> values;
    for (int f = 1; f <= 2; ++f)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                values.push_back(PixelValue(f, x, y));
    return MakeDicom(dir, "enhanced", GreyLines(kRows, kColumns, 16, 12, 0, "MONOCHROME2", 2) + groups, Words(values));
}

// Asks the file for the position in effect for one frame, wherever it is stored. If the call fails
// the test is marked as failed and, as p starts out as zeros, the result is still defined.
std::array<double, 3> Position(CDicomFile* file, unsigned long frame)
{
    std::array<double, 3> p{};
    EXPECT_TRUE(file->GetImagePosition(frame, p[0], p[1], p[2]));
    return p;
}

std::array<double, 6> Orientation(CDicomFile* file, unsigned long frame)
{
    std::array<double, 6> o{};
    EXPECT_TRUE(file->GetImageOrientation(frame, o[0], o[1], o[2], o[3], o[4], o[5]));
    return o;
}

} // namespace

TEST(CDicomSeriesOperations, FunctionalGroupGeometryTurnsPerFrame)
{
    TempDir dir;
    CStringA path(MakeEnhancedFile(dir).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path)) << series.GetLastMessage();
    series.DecodeAllFrames();
    ASSERT_EQ(series.GetFrameCount(), 2u);
    // Both frames come from this one file, so it is asked for either frame by index.
    CDicomFile* file = series.GetFrame(0)->GetDicomFile();
    // No orientation at the top level: the values read below can't come from there and must be
    // those of the functional groups.
    ASSERT_EQ(file->GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0037)), nullptr);

    ASSERT_TRUE(series.Rotate90Left());
    for (unsigned long f = 0; f < 2; ++f)
    {
        // The old top-right pixel of each frame is its new first pixel.
        EXPECT_EQ(Position(file, f), (std::array<double, 3>{12.5, 20, 31.0 + f}));
        const auto o = Orientation(file, f);
        // Compared as numbers, so a -0 counts as 0 here, unlike in the test of the exact texts.
        EXPECT_EQ(o, (std::array<double, 6>{0, 1, 0, -1, 0, 0}));
    }
    // The one shared orientation and the two separate positions must all come back.
    ASSERT_TRUE(series.Undo());
    for (unsigned long f = 0; f < 2; ++f)
    {
        EXPECT_EQ(Position(file, f), (std::array<double, 3>{10, 20, 31.0 + f}));
        EXPECT_EQ(Orientation(file, f), (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
    }
}

// The mask, frame 1, lies within the range and is filtered too. If the series read it again after
// changing it, frame 2 would be computed with another mask than frame 0.
TEST(CDicomSeriesOperations, SubtractionUsesTheMaskAsItWasAtTheStart)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "s", 3));
    // Copies made before the filter runs; the expected pictures are computed from these alone.
    std::vector<std::unique_ptr<MCImage>> originals;
    for (unsigned long n = 0; n < 3; ++n)
        originals.emplace_back(new MCImage(series.GetFrame(n)->GetImage()));
    bApplyProcessingToRange = true;
    series.SetFrameRangeFrom(0);
    series.SetFrameRangeTo(2);
    series.SetActiveFrame(0);
    // The result is kept and checked only after the global option is back to false, so a failure
    // doesn't carry the option into later tests.
    const bool done = series.FilterSubtraction(1, 1, 0, false);
    bApplyProcessingToRange = false;
    ASSERT_TRUE(done);
    for (unsigned long n = 0; n < 3; ++n)
    {
        // The mask is the untouched copy of frame 1 for each n, also for n = 1, where the frame is
        // subtracted from itself.
        std::unique_ptr<MCImage> expect(CImageProc(originals[n].get()).Subtraction(originals[1].get(), 1, 0, false));
        EXPECT_EQ(Read(series.GetFrame(n)->GetImage()), Read(expect.get())) << n;
    }
}

TEST(CDicomSeriesOperations, SingleImageModeTurnsWithoutUndoSteps)
{
    TempDir dir;
    std::vector<int> values;
    for (int f = 1; f <= 3; ++f)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                values.push_back(PixelValue(f, x, y));
    // Three frames with a single position and orientation at the top level, so one turn of the
    // header serves the whole file.
    CStringA path(MakeDicom(dir, "us",
                            GreyLines(kRows, kColumns, 16, 12, 0, "MONOCHROME2", 3) +
                                "(0020,0032) DS [10\\20\\30]\n(0020,0037) DS "
                                "[1\\0\\0\\0\\1\\0]\n(0028,0030) DS [0.5\\0.5]\n",
                            Words(values))
                      .c_str());
    // Undo is switched off for ultrasound files only, so the modality has to be US.
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0060)=US", std::string(static_cast<const char*>(path))});
    // A static switch, set back straight after opening and before the first check; the series
    // keeps the mode it was opened in.
    CDicomFile::SetDisableUndoInUS(true);
    CDicomSeries series;
    const bool opened = series.OpenFile(path);
    CDicomFile::SetDisableUndoInUS(false);
    ASSERT_TRUE(opened) << series.GetLastMessage();
    ASSERT_TRUE(series.GetCreateSingleImage());
    ASSERT_TRUE(series.Rotate90Left());
    CDicomFile* file = series.GetFrame(0)->GetDicomFile();
    EXPECT_EQ(series.GetFrame(0)->GetImage()->GetWidth(), 4u);
    EXPECT_EQ(Integer(file, 0x0028, 0x0011), 4);
    // The old pixel (5, 0) is the new first one: 10 + 5 x 0.5 = 12.5, with y and z unchanged.
    EXPECT_EQ(Numbers(file, 0x0020, 0x0032), (std::vector<double>{12.5, 20, 30}));
    // The turn itself succeeded, yet it left no step to take back.
    EXPECT_FALSE(series.CanUndo());
    EXPECT_FALSE(series.Undo());
}

// All frames of a file share one Rows and one Columns, so a 3 x 3 picture can't stand beside a 6 x
// 4 one.
TEST(CDicomSeriesOperations, ReplaceImageOfAnotherSizeInAMultiFrameFileIsRefused)
{
    TempDir dir;
    CStringA path(MakeEnhancedFile(dir).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path));
    series.DecodeAllFrames();
    const State before = Capture(series);
    // Nine pixels, 3 x 3, all of value 7.
    std::vector<unsigned char> grey(9, 7);
    MCImage image(grey.data(), 3, 3, 8, false, 0, 255, 128, 256);
    // The image is a local object, so the refusing call must leave it to the caller.
    EXPECT_FALSE(series.ReplaceImage(1, &image, {false, 1, 0}, true));
    EXPECT_EQ(Capture(series), before);
}

TEST(CDicomSeriesOperations, BrightnessContrastOverTheRangeHandsBackTheLastFramesHistogram)
{
    TempDir dir;
    CDicomSeries series;
    Open(series, MakeSeries(dir, "b", 3));
    // A copy of the last frame as it is before the filter; both the expected picture and the
    // expected histogram come from it.
    MCImage last(series.GetFrame(2)->GetImage());
    // The table starts at -1, which no count can be, so entries that the series doesn't fill in
    // show up in the comparison.
    std::vector<int> expect(256, 0), table(256, -1);
    std::unique_ptr<MCImage> lastResult(CImageProc(&last).BrightnessContrast(10, 20, expect.data()));
    bApplyProcessingToRange = true;
    series.SetFrameRangeFrom(0);
    series.SetFrameRangeTo(2);
    // The active frame is 1 and the range ends at 2, so the test can tell the last frame's
    // histogram from the active frame's.
    series.SetActiveFrame(1);
    const bool done = series.BrightnessContrast(10, 20, table.data());
    bApplyProcessingToRange = false;
    ASSERT_TRUE(done);
    EXPECT_EQ(table, expect);
    EXPECT_EQ(Read(series.GetFrame(2)->GetImage()), Read(lastResult.get()));
}

// The image decoded for a frame is also what its file's slot names. Whatever undo, redo and a
// cleared undo list leave, the slot names an image the frame still holds (the one it shows), and
// the file reads it back without touching freed memory; closing the series frees each image once.
TEST(CDicomSeriesOperations, TheFileNeverKeepsAnImageTheFrameFreed)
{
    struct Case
    {
        const char* name;
        std::vector<char> steps; // i invert, u undo, r redo, c clear
    };
    // The steps run in the order given. After a clear the shown image is the only one left; the
    // cases differ in whether it is the original, an edited one, or one reached by undo or redo.
    const Case cases[] = {
        {"edit, clear", {'i', 'c'}},
        {"edit, undo, clear", {'i', 'u', 'c'}},
        {"edit, undo, redo, clear", {'i', 'u', 'r', 'c'}},
        {"two edits, undo, clear, edit, undo", {'i', 'i', 'u', 'c', 'i', 'u'}},
        {"edit, undo, edit over the redo", {'i', 'u', 'i', 'c'}},
    };
    TempDir dir;
    const std::string folder = MakeSeries(dir, "own", 1);
    bApplyProcessingToRange = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the pass, so freeing the images is
        // exercised after each sequence of steps.
        CDicomSeries series;
        Open(series, folder);
        CDicomFrame* frame = series.GetFrame(0);
        CDicomFile* file = frame->GetDicomFile();
        // The starting point: file and frame share one image, not two copies of it.
        ASSERT_EQ(file->GetImage(0), frame->GetImage()) << "the file holds the frame's image";
        for (char step : c.steps)
        {
            if (step == 'i')
                ASSERT_TRUE(series.InvertIntensity());
            else if (step == 'u')
                ASSERT_TRUE(series.Undo());
            else if (step == 'r')
                ASSERT_TRUE(series.Redo());
            else
                frame->ClearUndoBuffer();
        }
        // Read after the last step, as undo, redo and clear may each change which image the frame
        // shows.
        const Pixels shown = Read(frame->GetImage());
        // The slot names an image still alive: the original while a step holds it, else the
        // image shown.
        MCImage* held = file->GetImage(0);
        ASSERT_NE(held, nullptr);
        // Reads each pixel through the file's own pointer, so a slot left naming a freed image
        // would be touched here.
        const Pixels inFile = Read(held);
        EXPECT_EQ(inFile.width, shown.width);
        // While steps remain, the slot may name the original and not the image shown, so only the
        // width is compared. After a clear nothing else is held, and the two must be equal pixel
        // by pixel.
        if (c.steps.back() == 'c')
        {
            EXPECT_EQ(inFile, shown);
        }
    }
}
