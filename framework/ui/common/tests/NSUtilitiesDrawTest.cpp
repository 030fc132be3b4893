/*
 * Draws annotations, orientation letters and rulers onto black images and judges the resulting
 * pixels. MakeFile writes a text dump and a raw file of zeros, has dump2dcm turn them into a DICOM
 * file and reads that back. The tests hand the result to NSUtilities and compare the drawing with
 * a stored PNG, with a copy taken beforehand or with single pixels. The drawing depends on global
 * options, so the fixture loads them before a test and empties the annotation list afterwards. The
 * last test draws nothing: it builds a DICOMDIR for a folder and asks DicomImage for images of
 * present and null inputs.
 */
#include "OptionsTestFixture.h"
#include "PlatformImage.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUtilities.h"

#include <cstdlib>

using dicomfile_test::GreyLines;
using dicomfile_test::RunTool;
using dicomfile_test::TempDir;
using dicomfile_test::WriteBytes;

namespace
{

// Passed where a frame index is expected. Index 0 is a real frame, so the largest 64-bit value
// stands for none.
constexpr uint64_t kNoFrame = ~0ull;

// Tag lines in dump2dcm's text format, each ending in a line feed so that a test can append more.
// Pixel spacing (0028,0030) is left out on purpose: the tests that need rulers add their own.
const char kCtLines[] = "(0008,0020) DA [20240131]\n"
                        "(0008,0070) LO [Acme]\n"
                        "(0008,0080) LO [General Hospital]\n"
                        "(0008,0090) PN [Smith^Anna]\n"
                        "(0008,103e) LO [Chest]\n"
                        "(0008,1090) LO [Scanner 9]\n"
                        "(0010,0010) PN [Doe^John]\n"
                        "(0010,0030) DA [19700102]\n"
                        "(0010,0040) CS [M]\n"
                        "(0018,0050) DS [2.5]\n"
                        "(0018,0060) DS [120]\n"
                        "(0018,1120) DS [0]\n"
                        "(0018,1150) IS [500]\n"
                        "(0018,1151) IS [200]\n"
                        "(0020,0037) DS [1\\0\\0\\0\\1\\0]\n"
                        "(0028,1050) DS [40]\n"
                        "(0028,1051) DS [400]\n";

// A DICOM file of the modality with the lines, columns × rows of 16-bit zeros, read back.
std::unique_ptr<CDicomFile> MakeFile(const TempDir& dir, const std::string& modality, const std::string& lines,
                                     int columns, int rows)
{
    // The name holds modality and columns only, so a second call with the same two in one folder
    // overwrites the first call's files.
    const std::string name = "f" + modality + std::to_string(columns);
    // The cast widens before the multiplication. A 256 × 256 image takes 131072 bytes here, and
    // the count has to match the rows and columns in the dump.
    WriteBytes(dir.File(name + ".raw"), std::vector<unsigned char>(static_cast<size_t>(columns) * rows * 2, 0));
    // After an equals sign dump2dcm takes a UID by its name, or for the pixel data the file to
    // load. GreyLines wants rows before columns, the reverse of this function's parameters.
    const std::string dump = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                             "(0008,0018) UI [1.2.3.4]\n(0008,0060) CS [" +
                             modality + "]\n(0020,000d) UI [1.2.3]\n(0020,000e) UI [1.2.3.1]\n" + lines +
                             GreyLines(rows, columns, 16, 12, 0) + "(7fe0,0010) OW =" + dir.File(name + ".raw") + "\n";
    // The unnamed stream is closed at the end of the statement, so the dump is complete on disk
    // before the tool opens it.
    std::ofstream(dir.File(name + ".txt")) << dump;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File(name + ".txt"), dir.File(name + ".dcm")}), 0);
    auto file = std::make_unique<CDicomFile>();
    EXPECT_TRUE(file->ReadFile(dir.File(name + ".dcm").c_str(), true));
    return file;
}

PlatformImage BlackImage(int width, int height)
{
    // Painted over completely, since the tests count every pixel with a non-zero colour as drawn.
    PlatformImage image = PlatformImage::Create(width, height);
    PlatformPainter painter(image);
    painter.SetColor(PlatformColor::FromRgb(0, 0, 0));
    painter.FillRect(0, 0, width, height);
    return image;
}

// Shift 16 gives red, 8 green and 0 blue: 0xFF336699 with shift 8 gives 0x66, which is 102. The
// result is a signed int so that two channels can be subtracted.
int Channel(uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFF);
}

// Pixels whose red, green or blue differs by more than 40 between the two images.
size_t DifferentPixels(const PlatformImage& a, const PlatformImage& b)
{
    // The bounds come from the first image alone, so the second must be at least as large. Both
    // callers compare the sizes first.
    size_t count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int shift : {0, 8, 16})
                if (std::abs(Channel(a.Pixel(x, y), shift) - Channel(b.Pixel(x, y), shift)) > 40)
                {
                    ++count;
                    // Leaves the channel loop only, so a pixel that differs in several channels
                    // counts once.
                    break;
                }
    return count;
}

// Equal up to the tolerance of DifferentPixels: a change of 40 or less in each channel still
// counts as the same. The sizes are compared first, which keeps the pixel loop inside both images.
bool SameImage(const PlatformImage& a, const PlatformImage& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height() && DifferentPixels(a, b) == 0;
}

// Thresholds instead of an exact colour, so that a pixel blended with the black background still
// passes while it is mainly red.
bool IsRed(uint32_t argb)
{
    return Channel(argb, 16) > 120 && Channel(argb, 8) < 60 && Channel(argb, 0) < 60;
}

} // namespace

class CornerDrawingTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        LoadAnnotationProperties();
        // Set after LoadAnnotationProperties, so nothing that call stores can replace the 80. Text
        // size follows from it, and with it the match with the reference images.
        nAnnotationFontFactor = 80;
        // The list is a global that outlives a test. It is emptied before loading and again in
        // TearDown, so entries of one test cannot reach the next.
        g_arDefaultAnnotation.clear();
        LoadDefaultAnnotations();
    }
    void TearDown() override
    {
        g_arDefaultAnnotation.clear();
        OptionsTest::TearDown();
    }

    // Compares with the reference image of the name in tests/data. Text is drawn in the packaged
    // DejaVu fonts, so the drawing is the same on every machine up to antialiasing: at most
    // 0.5 % of the pixels may differ by more than 40 in a channel. LUMORA_UPDATE_REFERENCES=1
    // writes the references anew.
    void ExpectLikeReference(const PlatformImage& image, const std::string& name)
    {
        const std::string path = std::string(LUMORA_TEST_DATA_DIR) + "/" + name + ".png";
        // Only the presence of the variable counts, not its value. After writing, the test goes on
        // to read the file back and compare, so an update run also checks the round trip.
        if (std::getenv("LUMORA_UPDATE_REFERENCES") != nullptr)
        {
            ASSERT_TRUE(image.WriteToFile(path, "png"));
        }
        const PlatformImage reference = PlatformImage::FromFile(path);
        // A failed ASSERT leaves this helper only; the calling test carries on with its next
        // statement.
        ASSERT_FALSE(reference.IsNull()) << path;
        ASSERT_EQ(reference.Width(), image.Width());
        ASSERT_EQ(reference.Height(), image.Height());
        // Dividing by 200 is the 0.5 %, rounded down: 327 pixels for 256 × 256 and 160 for 200 ×
        // 160.
        const size_t allowed = static_cast<size_t>(image.Width()) * image.Height() / 200;
        EXPECT_LE(DifferentPixels(image, reference), allowed) << name;
    }
};

TEST_F(CornerDrawingTest, CtFrameWithLettersItemsAndRulers)
{
    TempDir dir;
    auto ct = MakeFile(dir, "CT", std::string(kCtLines) + "(0028,0030) DS [0.5\\0.5]\n", 256, 256);
    PlatformImage image = BlackImage(256, 256);
    NSUtilities::drawDefaultAnnotations(ct.get(), 0, image, 1);
    NSUtilities::drawRulers(ct.get(), 0, image);
    ExpectLikeReference(image, "corners-ct");
    // The orientation letters have a black shadow: the annotation colour (orange) is present.
    bool orange = false;
    // Looks at the top middle, columns 100 to 155 of 256, where the upper orientation letter
    // stands. The flag is in both loop conditions, so the first hit ends the whole search.
    for (int y = 0; y < 40 && !orange; ++y)
        for (int x = 100; x < 156 && !orange; ++x)
            orange = Channel(image.Pixel(x, y), 16) > 200 && Channel(image.Pixel(x, y), 0) < 60;
    EXPECT_TRUE(orange);
}

TEST_F(CornerDrawingTest, WithoutFrameOnlyLettersAndTwoLines)
{
    TempDir dir;
    auto mr =
        MakeFile(dir, "MR", "(0010,0010) PN [Roe^Jane]\n(0008,103e) LO [Brain]\n(0018,0080) DS [500]\n", 200, 160);
    PlatformImage image = BlackImage(200, 160);
    NSUtilities::drawDefaultAnnotations(mr.get(), kNoFrame, image, 0);
    // This comparison lets 160 of the 32000 pixels differ, so the loop below asks for exact black
    // in the lower half. It runs on the unmodified drawing and stops at the first pixel that is
    // not black.
    ExpectLikeReference(image, "corners-mr-noframe");
    // Nothing in the bottom half: no items, no frame line.
    for (int y = 80; y < 160; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.Pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(CornerDrawingTest, LargerBitmapLargerText)
{
    TempDir dir;
    auto ct = MakeFile(dir, "CT", kCtLines, 256, 256);
    // The height of the inked patient line in the top-left corner.
    const auto inkRows = [&](int side)
    {
        PlatformImage image = BlackImage(side, side);
        NSUtilities::drawDefaultAnnotations(ct.get(), kNoFrame, image, 0);
        // Stays -1 until the first inked row. Only the top third and left quarter are scanned,
        // rows 0 to 84 and columns 0 to 63 for side 256, so the area grows with the image.
        int first = -1;
        int last = -1;
        for (int y = 0; y < side / 3; ++y)
            for (int x = 0; x < side / 4; ++x)
                if ((image.Pixel(x, y) & 0xFFFFFF) != 0)
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
        // The distance between the outer rows, one less than their number. It is 0 when nothing
        // was drawn, which the check for more than 0 catches.
        return last - first;
    };
    const int small = inkRows(256);
    const int large = inkRows(512);
    EXPECT_GT(small, 0);
    // The tolerance is needed even for perfect scaling: 10 rows give 9 and 20 rows give 19, not
    // 18. Rounding and antialiasing take up the rest.
    EXPECT_NEAR(large, 2 * small, 3);
}

TEST_F(CornerDrawingTest, OptionsAndMissingInputsLeaveTheImage)
{
    TempDir dir;
    auto us = MakeFile(dir, "US", std::string(kCtLines) + "(0028,0030) DS [0.5\\0.5]\n", 128, 128);
    PlatformImage image = BlackImage(128, 128);
    const PlatformImage before = image.Copy();
    g_bShowAnnotationsInUS = false;
    NSUtilities::drawDefaultAnnotations(us.get(), 0, image, 1);
    NSUtilities::drawRulers(us.get(), 0, image);
    EXPECT_TRUE(SameImage(image, before));
    g_bShowAnnotationsInUS = true;
    // The same call now has to draw. This shows that the option kept the image unchanged above,
    // and not a lack of spacing in the file.
    NSUtilities::drawRulers(us.get(), 0, image);
    EXPECT_FALSE(SameImage(image, before));

    // The calls with an empty image or a null file have no expectation attached; they pass by
    // returning.
    PlatformImage none;
    NSUtilities::drawDefaultAnnotations(us.get(), 0, none, 1);
    NSUtilities::drawRulers(nullptr, 0, image);
    NSUtilities::drawDefaultAnnotations(nullptr, 0, image, 1);
}

TEST_F(CornerDrawingTest, RulerLengths)
{
    TempDir dir;
    struct Case
    {
        const char* spacing; // "" for none
        int centimetres;     // 0 for no scale
    };
    // One centimetre is 10 divided by the spacing in pixels: 20 at 0.5 mm, 40 at 0.25 mm and 200
    // at 0.05 mm. In the last case 512 pixels cover only 2.56 cm and no scale is expected.
    const Case cases[] = {{"0.5\\0.5", 10}, {"0.25\\0.25", 6}, {"0.05\\0.05", 0}, {"", 0}};
    for (const Case& c : cases)
    {
        // An empty spacing leaves the tag out altogether instead of writing it without a value.
        const std::string lines = *c.spacing ? std::string("(0028,0030) DS [") + c.spacing + "]\n" : std::string();
        auto ct = MakeFile(dir, "CT", lines, 512, 512);
        PlatformImage image = BlackImage(512, 512);
        const PlatformImage before = image.Copy();
        NSUtilities::drawRulers(ct.get(), 0, image);
        if (c.centimetres == 0)
        {
            EXPECT_TRUE(SameImage(image, before)) << c.spacing;
            continue;
        }
        // The horizontal scale runs along the bottom edge, centred, c cm long.
        const double pixelsPerCm = 10.0 / std::atof(c.spacing);
        // atof stops at the backslash and so reads the first of the two equal spacings. 10 cm at
        // 0.5 mm become 200 pixels, 6 cm at 0.25 mm become 240.
        const int length = static_cast<int>(c.centimetres * pixelsPerCm);
        // Centred between pixels 0 and 511: a length of 200 starts at 155, and its middle is pixel
        // 255.
        const int x0 = (511 - length) / 2;
        EXPECT_TRUE(IsRed(image.Pixel(x0 + length / 2, 511))) << c.spacing;
        EXPECT_TRUE(IsRed(image.Pixel(0, (511 - length) / 2 + length / 2))) << c.spacing;
        // Six pixels before the expected start, 149 for the 200-pixel scale. The gap leaves room
        // for rounding and line width, yet a scale one centimetre longer would reach it.
        EXPECT_FALSE(IsRed(image.Pixel(x0 - 6, 511))) << c.spacing;
        EXPECT_FALSE(IsRed(image.Pixel(0, (511 - length) / 2 - 6))) << c.spacing;
    }
}

TEST_F(CornerDrawingTest, DicomDirForAFolder)
{
    TempDir dir;
    auto ct = MakeFile(dir, "CT", kCtLines, 16, 16);
    std::filesystem::create_directories(dir.File("set/IMAGES"));
    // Relies on MakeFile's naming: modality CT and 16 columns give fCT16.dcm.
    std::filesystem::copy_file(dir.File("fCT16.dcm"), dir.File("set/IMAGES/IM0001"));
    EXPECT_TRUE(NSUtilities::createDICOMDIRAtPath(dir.File("set"), false, true, true));
    EXPECT_TRUE(std::filesystem::exists(dir.File("set/DICOMDIR")));
    const std::string dump = dicomfile_test::DumpText(dir, dir.File("set/DICOMDIR"));
    EXPECT_NE(dump.find("IM0001"), std::string::npos); // the file is referenced

    // The image forms of a file and of missing series and frames.
    EXPECT_FALSE(DicomImage::getImage(0u, ct.get()).IsNull());
    // The casts select the overload, the series form here and the frame form in the next line.
    EXPECT_TRUE(DicomImage::getImage(uint64_t{0}, static_cast<CDicomSeries*>(nullptr)).IsNull());
    EXPECT_TRUE(DicomImage::getImage(0, static_cast<CDicomFrame*>(nullptr)).IsNull());
}
