// Orthogonal reformatting of synthetic volumes: every plane pixel is checked against the voxel
// found at its patient position, and written planes are read back by DCMTK and dciodvfy.

#include "ReformatTestVolume.h"

#include "../../core/tests/TestSupport.h"
#include "dicom/CDicom.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <sys/resource.h>

using namespace reformat_test;

namespace
{

int Ramp(int x, int y, int k)
{
    return 1 + x + 16 * y + 256 * k;
}

// The stack's slices given to the series in shuffled order: sorting must restore it.
CDicomSeries* MakeSeries(const Geometry& g, const std::function<int(int, int, int)>& value = Ramp,
                         const std::string& study = "1.2.826.0.1.3680043.2.1143.7.1")
{
    // UIDs under a root of ours: the random form would keep libcrypto's generator alive.
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    std::vector<CDicomFile*> files;
    for (int k = 0; k < g.slices; ++k)
        files.push_back(MakeSlice(g, k, value, study));
    std::shuffle(files.begin(), files.end(), std::mt19937(7));
    return new CDicomSeries(files);
}

bool ReadNumbers(CDicomFile* file, unsigned short g, unsigned short e, double* out, int count)
{
    CDicomTag* tag = file->GetTag(g, e);
    if (tag == nullptr)
        return false;
    const CStringA text = tag->DataToCString("ISO_IR 100");
    const char* p = text;
    for (int i = 0; i < count; ++i)
    {
        char* end = nullptr;
        out[i] = std::strtod(p, &end);
        if (end == p)
            return false;
        p = *end == '\\' ? end + 1 : end;
    }
    return true;
}

std::string Value(CDicomFile* file, unsigned short g, unsigned short e)
{
    CDicomTag* tag = file->GetTag(g, e);
    CStringA text = tag != nullptr ? tag->DataToCString("ISO_IR 100") : CStringA();
    text.Trim();
    return std::string(text);
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Every pixel of every plane of the derived series holds the voxel at its patient position
// (voxel indexes found by projecting onto the source axes), and the planes advance by one
// source row or column.
void ExpectPlanesMatchVolume(CDicomSeries& derived, const Geometry& g, const char* what)
{
    ASSERT_GT(derived.GetFrameCount(), 0u) << what;
    for (unsigned long n = 0; n < derived.GetFrameCount(); ++n)
    {
        CDicomFrame* frame = derived.GetFrame(n);
        ASSERT_NE(frame, nullptr);
        CDicomFile* file = frame->GetDicomFile();
        MCImage* image = frame->GetImage();
        ASSERT_NE(image, nullptr) << what << " plane " << n;
        double position[3], cosines[6], spacing[2];
        ASSERT_TRUE(ReadNumbers(file, 0x0020, 0x0032, position, 3));
        ASSERT_TRUE(ReadNumbers(file, 0x0020, 0x0037, cosines, 6));
        ASSERT_TRUE(ReadNumbers(file, 0x0028, 0x0030, spacing, 2));
        const unsigned w = image->GetWidth(), h = image->GetHeight();
        const auto* pixels = reinterpret_cast<const uint16_t*>(image->GetImageBits());
        for (unsigned v = 0; v < h; ++v)
            for (unsigned u = 0; u < w; ++u)
            {
                double p[3];
                for (int i = 0; i < 3; ++i)
                    p[i] = position[i] + u * spacing[1] * cosines[i] + v * spacing[0] * cosines[3 + i] - g.origin[i];
                const double x = Dot(p, g.row) / g.columnSpacing, y = Dot(p, g.column) / g.rowSpacing;
                const double k = Dot(p, g.step) / g.sliceSpacing;
                ASSERT_NEAR(x, std::round(x), 1e-3) << what << " plane " << n << " u " << u << " v " << v;
                ASSERT_NEAR(y, std::round(y), 1e-3) << what << " plane " << n;
                ASSERT_NEAR(k, std::round(k), 1e-3) << what << " plane " << n;
                ASSERT_EQ(pixels[v * w + u], Ramp(int(std::lround(x)), int(std::lround(y)), int(std::lround(k))))
                    << what << " plane " << n << " u " << u << " v " << v;
            }
    }
}

Geometry Stack(const double* row, const double* column, const double* step)
{
    // Non-square pixels; slices one column spacing apart, so no stretch resamples the planes.
    Geometry g{6, 5, 7, 0.8, 0.5, 0.5, {}, {}, {-20.0, 13.5, 40.25}, {}};
    std::copy(row, row + 3, g.row);
    std::copy(column, column + 3, g.column);
    std::copy(step, step + 3, g.step);
    return g;
}

} // namespace

TEST(CDicomSeriesReformat, PlanesOfEachSourceOrientationHoldTheVoxelsAtTheirPositions)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    const double Xm[3] = {-1, 0, 0}, Ym[3] = {0, -1, 0}, Z[3] = {0, 0, 1};
    const struct
    {
        const char* name;
        const double *row, *column, *step;
        int orientation;
        bool xzRotated, yzRotated;
    } cases[] = {
        {"axial, feet first", X, Y, Zm, 0, false, true}, {"axial, head first", X, Y, Z, 0, false, true},
        {"coronal", X, Zm, Y, 1, false, false},          {"coronal, reversed", X, Zm, Ym, 1, false, false},
        {"sagittal", Y, Zm, Xm, 2, true, false},         {"sagittal, reversed", Y, Zm, X, 2, true, false},
    };
    for (const auto& c : cases)
    {
        const Geometry g = Stack(c.row, c.column, c.step);
        std::unique_ptr<CDicomSeries> series(MakeSeries(g));
        ASSERT_EQ(series->GetFrameCount(), 7u) << c.name;
        ASSERT_EQ(series->GetSeriesOrientation(), c.orientation) << c.name;
        series->CreateCoronalAndSagittalSeries(false);
        CDicomSeries* xz = series->GetXZSeries();
        CDicomSeries* yz = series->GetYZSeries();
        ASSERT_NE(xz, nullptr) << c.name;
        ASSERT_NE(yz, nullptr) << c.name;
        EXPECT_EQ(xz->GetFrameCount(), 5u) << c.name; // one plane per source row
        EXPECT_EQ(yz->GetFrameCount(), 6u) << c.name; // one per source column
        EXPECT_EQ(xz->GetParentSeries(), series.get());
        EXPECT_EQ(xz->GetActiveFrame(), 2);
        EXPECT_EQ(yz->GetActiveFrame(), 3);
        EXPECT_EQ(series->IsXZRotated(), c.xzRotated) << c.name;
        EXPECT_EQ(series->IsYZRotated(), c.yzRotated) << c.name;
        ExpectPlanesMatchVolume(*xz, g, c.name);
        ExpectPlanesMatchVolume(*yz, g, c.name);
        CDicomFile* plane = xz->GetFrame(0)->GetDicomFile();
        const char* names[3][2] = {{"CORONAL", "SAGITTAL"}, {"AXIAL", "SAGITTAL"}, {"AXIAL", "CORONAL"}};
        EXPECT_EQ(Value(plane, 0x0008, 0x0008),
                  std::string("DERIVED\\SECONDARY\\") + names[c.orientation][0] + "\\VOLUME");
        EXPECT_EQ(Value(plane, 0x0008, 0x0070), "KORVALINT MPR");
        EXPECT_EQ(Value(xz->GetFrame(4)->GetDicomFile(), 0x0020, 0x0013), "4");
    }
}

TEST(CDicomSeriesReformat, StretchAlongTheSliceAxis)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    const struct
    {
        int slices;
        double sliceSpacing, columnSpacing;
        unsigned height; // rows of an XZ image, columns of a YZ image
    } cases[] = {{3, 5.0, 0.5, 30}, {3, 0.5, 0.5, 3}, {5, 0.5, 2.0, 1}, {7, 1.0, 0.5, 14}};
    for (const auto& c : cases)
    {
        Geometry g = Stack(X, Y, Zm);
        g.slices = c.slices, g.sliceSpacing = c.sliceSpacing, g.columnSpacing = c.columnSpacing;
        std::unique_ptr<CDicomSeries> series(MakeSeries(g));
        double t = 0, sx = 1, sy = 1;
        ASSERT_TRUE(series->GetEstimThickness(t));
        series->GetPixelSpacing(0, sx, sy);
        const double ratio = t / sx;
        std::unique_ptr<MCImage> xz(series->CreateXZImage(0, 1, ratio, 4000, 1, false));
        std::unique_ptr<MCImage> yz(series->CreateYZImage(0, 1, ratio, 4000, 1, true));
        ASSERT_NE(xz, nullptr);
        ASSERT_NE(yz, nullptr);
        EXPECT_EQ(xz->GetHeight(), c.height) << c.slices << " " << ratio;
        EXPECT_EQ(xz->GetWidth(), 6u);
        EXPECT_EQ(yz->GetWidth(), c.height);
        EXPECT_EQ(yz->GetHeight(), 5u);
        // The first row is the first frame's row, the last the last frame's (corners kept).
        const auto* px = reinterpret_cast<const uint16_t*>(xz->GetImageBits());
        EXPECT_EQ(px[2], Ramp(2, 1, 0));
        if (c.height > 1)
        {
            EXPECT_EQ(px[(c.height - 1) * 6 + 2], Ramp(2, 1, c.slices - 1));
        }
    }
}

TEST(CDicomSeriesReformat, ImageBuildersRefuseBadArguments)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    std::unique_ptr<CDicomSeries> series(MakeSeries(Stack(X, Y, Zm)));
    EXPECT_EQ(series->CreateXZImage(1, 0, 1.0, 0, 0, false), nullptr); // no such volume
    EXPECT_EQ(series->CreateXZImage(0, 5, 1.0, 0, 0, false), nullptr); // row beyond the frames
    EXPECT_EQ(series->CreateXZImage(0, -1, 1.0, 0, 0, false), nullptr);
    EXPECT_EQ(series->CreateYZImage(0, 6, 1.0, 0, 0, false), nullptr);
    std::unique_ptr<MCImage> rotated(series->CreateXZImageRotated(0, 0, 1.0, 10, 0, false));
    ASSERT_NE(rotated, nullptr);
    EXPECT_EQ(rotated->GetWidth(), 7u);
    EXPECT_EQ(rotated->GetHeight(), 6u);
    EXPECT_EQ(series->GetVolumeFrameCount(0), 7u);
    EXPECT_EQ(series->GetVolumeFrameCount(1), 0u);
}

TEST(CDicomSeriesReformat, WhichSeriesGetDerivedSeries)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    Geometry g = Stack(X, Y, Zm);
    g.slices = 4;
    std::unique_ptr<CDicomSeries> four(MakeSeries(g));
    four->CreateCoronalAndSagittalSeries(true);
    EXPECT_EQ(four->GetXZSeries(), nullptr);

    g.slices = 6;
    std::unique_ptr<CDicomSeries> noStudy(MakeSeries(g, Ramp, ""));
    noStudy->CreateCoronalAndSagittalSeries(true);
    EXPECT_EQ(noStudy->GetXZSeries(), nullptr);
    EXPECT_EQ(noStudy->GetYZSeries(), nullptr);

    std::unique_ptr<CDicomSeries> series(MakeSeries(g));
    series->CreateCoronalAndSagittalSeries(false);
    CDicomSeries* first = series->GetXZSeries();
    ASSERT_NE(first, nullptr);
    const CStringA uid = first->GetSeriesInstanceUID();
    series->CreateCoronalAndSagittalSeries(false); // kept
    EXPECT_EQ(series->GetXZSeries(), first);
    series->CreateCoronalAndSagittalSeries(true); // rebuilt with new UIDs
    ASSERT_NE(series->GetXZSeries(), nullptr);
    EXPECT_NE(series->GetXZSeries()->GetSeriesInstanceUID(), uid);
    EXPECT_FALSE(series->GetXZSeries()->GetSeriesInstanceUID().IsEmpty());
    series->InvertFrameOrder();
    EXPECT_EQ(series->GetXZSeries(), nullptr);
}

namespace
{
// A plane made the long way with the image operations: the slices' samples gathered (rows
// for XZ, columns for YZ), given the window and the volume's range, stretched along the slice
// axis by the bilinear resize, then turned and mirrored.
std::unique_ptr<MCImage> StepByStepPlane(CDicomSeries& series, bool xz, unsigned plane, bool reverse, double ratio,
                                         int maximum, int minimum, int rotate, bool flip)
{
    const unsigned long n = series.GetFrameCount();
    MCImage* first = series.GetFrame(0)->GetImage();
    const unsigned w = first->GetWidth(), h = first->GetHeight();
    std::unique_ptr<MCImage> image(MCImage::CreateEmptyImage(xz ? w : n, xz ? n : h, 16, 0));
    image->SetSigned(first->IsSigned());
    auto* out = reinterpret_cast<uint16_t*>(image->GetImageBits());
    for (unsigned long j = 0; j < n; ++j)
    {
        const auto* in =
            reinterpret_cast<const uint16_t*>(series.GetFrame(reverse ? n - 1 - j : j)->GetImage()->GetImageBits());
        if (xz)
            std::copy(in + plane * w, in + (plane + 1) * w, out + j * w);
        else
            for (unsigned y = 0; y < h; ++y)
                out[y * n + j] = in[y * w + plane];
    }
    CDicomFrame* active = series.GetFrame();
    image->SetWindow(active->GetCurrentCenter(), static_cast<unsigned>(active->GetCurrentWidth()));
    image->SetMinValue(minimum);
    image->SetMaxValue(maximum);
    const unsigned size = static_cast<unsigned>(std::floor(n * ratio + 0.5));
    const bool stretched = size == n || (xz ? image->Resize(w, size, 1) : image->Resize(size, h, 1));
    const bool turned = rotate < 0 || image->Rotate90Degrees(rotate);
    const bool mirrored = !flip || image->FlipHorizontally();
    EXPECT_TRUE(stretched && turned && mirrored);
    return image;
}

void ExpectSameImage(MCImage* made, MCImage* expected, const std::string& what)
{
    ASSERT_NE(made, nullptr) << what;
    ASSERT_EQ(made->GetImageSize(), expected->GetImageSize()) << what;
    // Header and samples alike: size, depth, sign, mode, window and range.
    EXPECT_EQ(std::memcmp(made->GetImage(), expected->GetImage(), made->GetImageSize()), 0) << what;
}
} // namespace

// Planes are made in one pass from the slices; each must be, to the byte, the plane that
// gathering, stretching, turning and mirroring give one step after the other: for every source
// orientation, with and without a stretch, signed or not, unsigned below 255 (whose range the
// planes widen to the 8-bit one), and with samples beyond the volume's stated range (the
// stretch keeps to that range, a plane only gathered does not), and with neighbouring slices
// whose stretched samples fall on integers in some columns; for slices of odd sizes and for
// slices whose columns and rows come in eights, which the sagittal planes turn eight by eight.
TEST(CDicomSeriesReformat, PlanesMadeInOnePassEqualTheStepByStepPlanes)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    const double Xm[3] = {-1, 0, 0}, Z[3] = {0, 0, 1};
    const struct
    {
        const char* name;
        const double *row, *column, *step;
        int xzRotate;
        bool xzFlip;
        int yzRotate;
        bool yzFlip;
    } orientations[] = {
        {"axial", X, Y, Zm, -1, false, 0, false},
        {"axial, head first", X, Y, Z, -1, false, 0, false},
        {"coronal", X, Zm, Y, -1, false, -1, true},
        {"sagittal", Y, Zm, Xm, 1, true, -1, true},
    };
    // Slices as far apart as the pixels (no stretch), farther (stretched), nearer (shrunk).
    const double sliceSpacings[] = {0.5, 0.7, 1.3, 0.3};
    const struct
    {
        const char* name;
        bool bSigned;
        int first, dx, dy, dk, dxk; // the sample at (x, y, k): first + dx x + dy y + (dk + dxk x) k
    } samples[] = {
        {" unsigned", false, 300, 37, 101, 263, 0},
        {" signed", true, -700, 37, 101, 263, 0},
        {" unsigned below 255", false, 60, 2, 5, 11, 0},
        // Neighbouring slices apart by multiples of the stretch's periods in some columns and not
        // in others: there a stretched sample falls on an integer, where only the rounding of the
        // resize's sums says which it is.
        {" unsigned, steps that fall on integers", false, 40, 1, 2, 84, 1},
        {" signed, steps that fall on integers", true, -15000, 3, 5, 2940, 7},
    };
    const int sizes[][2] = {{9, 7}, {19, 16}};
    for (const auto& size : sizes)
        for (const auto& o : orientations)
            for (const double sliceSpacing : sliceSpacings)
                for (const auto& v : samples)
                {
                    const bool bSigned = v.bSigned;
                    const std::string what = std::string(o.name) + " slices " + std::to_string(size[0]) + "x" +
                                             std::to_string(size[1]) + " " + std::to_string(sliceSpacing) + v.name;
                    Geometry g{size[0], size[1], 11, 0.5, 0.5, sliceSpacing, {}, {}, {-20.0, 13.5, 40.25}, {}};
                    std::copy(o.row, o.row + 3, g.row);
                    std::copy(o.column, o.column + 3, g.column);
                    std::copy(o.step, o.step + 3, g.step);
                    auto value = [&v](int x, int y, int k)
                    { return v.first + v.dx * x + v.dy * y + (v.dk + v.dxk * x) * k; };
                    std::unique_ptr<CDicomSeries> series(MakeSeries(g, value));
                    // The range the slices state leaves their first and last samples out.
                    int minimum = 0, maximum = 0;
                    for (unsigned long k = 0; k < series->GetFrameCount(); ++k)
                    {
                        MCImage* image = series->GetFrame(k)->GetImage();
                        image->SetSigned(bSigned);
                        image->SetMinValue(image->GetMinValue() + 40);
                        image->SetMaxValue(image->GetMaxValue() - 40);
                        minimum = k == 0 ? image->GetMinValue() : std::min(minimum, image->GetMinValue());
                        maximum = k == 0 ? image->GetMaxValue() : std::max(maximum, image->GetMaxValue());
                    }
                    const double ratio = sliceSpacing / 0.5;
                    for (unsigned plane : {0u, 3u, 6u})
                        for (const bool reverse : {false, true})
                        {
                            std::unique_ptr<MCImage> xzImage(
                                series->CreateXZImage(0, static_cast<int>(plane), ratio, maximum, minimum, reverse));
                            ExpectSameImage(
                                xzImage.get(),
                                StepByStepPlane(*series, true, plane, reverse, ratio, maximum, minimum, -1, false)
                                    .get(),
                                what + " XZ image");
                            std::unique_ptr<MCImage> yzImage(
                                series->CreateYZImage(0, static_cast<int>(plane), ratio, maximum, minimum, !reverse));
                            ExpectSameImage(
                                yzImage.get(),
                                StepByStepPlane(*series, false, plane, reverse, ratio, maximum, minimum, -1, false)
                                    .get(),
                                what + " YZ image");
                        }
                    series->CreateCoronalAndSagittalSeries(true);
                    const bool inverted = series->IsInverted();
                    for (const bool xz : {true, false})
                    {
                        CDicomSeries* derived = xz ? series->GetXZSeries() : series->GetYZSeries();
                        ASSERT_NE(derived, nullptr) << what;
                        ASSERT_EQ(derived->GetFrameCount(), static_cast<unsigned long>(xz ? size[1] : size[0])) << what;
                        for (unsigned long plane = 0; plane < derived->GetFrameCount(); ++plane)
                            ExpectSameImage(derived->GetFrame(plane)->GetImage(),
                                            StepByStepPlane(*series, xz, static_cast<unsigned>(plane),
                                                            xz ? inverted : !inverted, ratio, maximum, minimum,
                                                            xz ? o.xzRotate : o.yzRotate, xz ? o.xzFlip : o.yzFlip)
                                                .get(),
                                            what + (xz ? " XZ plane " : " YZ plane ") + std::to_string(plane));
                    }
                }
}

namespace
{
// A plane as the viewer and a save see it: its image (header and samples), its frame's size,
// window and limits, its undo steps, and its data set's elements but the UIDs made afresh (and
// the group lengths that count them).
struct PlaneState
{
    std::vector<unsigned char> image;
    int width = 0, height = 0, undo = 0;
    std::vector<int> window;
    std::vector<double> modality;
    std::vector<std::string> elements;

    bool operator==(const PlaneState&) const = default;
};

PlaneState StateOf(CDicomFrame* frame)
{
    PlaneState state;
    MCImage* image = frame->GetImage();
    if (image != nullptr)
        state.image.assign(image->GetImage(), image->GetImage() + image->GetImageSize());
    state.width = frame->GetWidth();
    state.height = frame->GetHeight();
    state.undo = frame->GetUndoCount();
    state.window = {frame->GetCurrentCenter(), frame->GetDefaultCenter(), frame->GetMinCenter(), frame->GetMaxCenter(),
                    frame->GetCurrentWidth(),  frame->GetDefaultWidth(),  frame->GetMinWidth(),  frame->GetMaxWidth()};
    state.modality = {frame->GetModalityCenter(), frame->GetModalityWidth(), frame->GetDefaultModalityCenter(),
                      frame->GetDefaultModalityWidth()};
    CDicomFile* file = frame->GetDicomFile();
    for (unsigned long k = 0; k < file->GetTagCount(); ++k)
    {
        CDicomTag* tag = file->GetTag(k);
        // The group lengths follow the fresh UIDs' lengths.
        const bool fresh = tag->GetElement() == 0x0000 || (tag->GetGroup() == 0x0002 && tag->GetElement() == 0x0003) ||
                           (tag->GetGroup() == 0x0008 && tag->GetElement() == 0x0018) ||
                           (tag->GetGroup() == 0x0020 && tag->GetElement() == 0x000E);
        char name[16];
        std::snprintf(name, sizeof(name), "%04x,%04x ", tag->GetGroup(), tag->GetElement());
        state.elements.push_back(name + (fresh ? std::string() : std::string(tag->DataToCString("ISO_IR 100"))));
    }
    return state;
}
} // namespace

namespace
{

// The series of the files pydicom wrote into the folder, as the viewer reads them.
std::unique_ptr<CDicomSeries> ReadVolume(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<CDicomFile*> files;
    for (const std::string& name : names)
    {
        auto* file = new CDicomFile();
        EXPECT_TRUE(file->ReadFile(CStringA((folder + "/" + name).c_str()), true)) << name;
        files.push_back(file);
    }
    return std::make_unique<CDicomSeries>(files);
}

// The samples of an ASCII PGM, as dcm2pnm writes them.
std::vector<int> PgmSamples(const std::string& path, int& width, int& height)
{
    std::ifstream in(path);
    std::string magic;
    int maximum = 0;
    std::vector<int> samples;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P2")
        return samples;
    samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int& v : samples)
        if (!(in >> v))
            return {};
    return samples;
}

// The planes of the series built all at once, and then made only when needed: at first only
// each series' active plane, then a plane far from it when its frame asks (with its block), a
// round nearest the active plane, and the rest. Between, step runs (it may step the source
// through its slices). Once made they are, plane for plane, what the build of all planes at
// once gives: the images to the byte, the frames' sizes and windows, the data sets; and each
// plane was made once.
void ExpectPlanesMadeWhenNeededEqualPlanesMadeAtOnce(
    CDicomSeries& series, const std::function<void()>& step = [] {})
{
    series.CreateCoronalAndSagittalSeries(true);
    std::vector<PlaneState> whole[2];
    for (int d = 0; d < 2; ++d)
    {
        CDicomSeries* derived = d == 0 ? series.GetXZSeries() : series.GetYZSeries();
        ASSERT_NE(derived, nullptr) << series.IsReformattableModality() << " " << series.GetVolumeCount() << " "
                                    << static_cast<const char*>(series.GetReformatNotice());
        EXPECT_EQ(derived->GetPlanesMade(), derived->GetFrameCount());
        EXPECT_EQ(derived->GetWaitingPlaneCount(), 0u);
        for (unsigned long n = 0; n < derived->GetFrameCount(); ++n)
            whole[d].push_back(StateOf(derived->GetFrame(n)));
    }
    series.PrepareCoronalAndSagittalSeries(true);
    CDicomSeries* derived[2] = {series.GetXZSeries(), series.GetYZSeries()};
    for (int d = 0; d < 2; ++d)
    {
        ASSERT_NE(derived[d], nullptr);
        const unsigned long count = derived[d]->GetFrameCount();
        ASSERT_EQ(count, whole[d].size());
        EXPECT_EQ(derived[d]->GetPlanesMade(), 1u);
        EXPECT_EQ(derived[d]->GetWaitingPlaneCount(), count - 1);
        for (unsigned long n = 0; n < count; ++n)
            EXPECT_EQ(derived[d]->GetFrame(n)->HasImage(), static_cast<int>(n) == derived[d]->GetActiveFrame()) << n;
        // A frame's size is known before its plane is made.
        EXPECT_EQ(derived[d]->GetFrame(0)->GetWidth(), whole[d][0].width);
        EXPECT_EQ(derived[d]->GetFrame(0)->GetHeight(), whole[d][0].height);
    }
    step();
    // The last plane asked for, then a round beside the active plane, then the rest.
    const PlaneState last = StateOf(derived[0]->GetFrame(derived[0]->GetFrameCount() - 1));
    // It came with the waiting planes of its block (16 coronal planes), not with all of them.
    EXPECT_GT(derived[0]->GetPlanesMade(), 2u);
    EXPECT_LE(derived[0]->GetPlanesMade(), 1u + 16u);
    EXPECT_LT(series.MakeWaitingPlanes(), derived[0]->GetFrameCount() + derived[1]->GetFrameCount() - 3);
    step();
    series.FinishWaitingPlanes();
    EXPECT_EQ(series.MakeWaitingPlanes(), 0u);
    EXPECT_TRUE(last == whole[0].back());
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_EQ(derived[d]->GetPlanesMade(), derived[d]->GetFrameCount());
        EXPECT_EQ(derived[d]->GetWaitingPlaneCount(), 0u);
        // Stepping through the planes keeps them.
        derived[d]->NextFrame();
        derived[d]->PreviousFrame();
        for (unsigned long n = 0; n < derived[d]->GetFrameCount(); ++n)
            EXPECT_TRUE(StateOf(derived[d]->GetFrame(n)) == whole[d][n]) << (d == 0 ? "XZ " : "YZ ") << n;
    }
}
} // namespace

// Synthetic 16-bit volumes of four orientations, stretched or not.
TEST(CDicomSeriesReformat, PlanesMadeWhenNeededEqualThePlanesMadeAtOnce)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1}, Xm[3] = {-1, 0, 0};
    const struct
    {
        const char* name;
        const double *row, *column, *step;
        double sliceSpacing;
    } cases[] = {
        {"axial", X, Y, Zm, 0.5},
        {"axial, stretched", X, Y, Zm, 1.3},
        {"coronal, stretched", X, Zm, Y, 0.7},
        {"sagittal", Y, Zm, Xm, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Geometry g{70, 40, 11, 0.5, 0.5, c.sliceSpacing, {}, {}, {-20.0, 13.5, 40.25}, {}};
        std::copy(c.row, c.row + 3, g.row);
        std::copy(c.column, c.column + 3, g.column);
        std::copy(c.step, c.step + 3, g.step);
        std::unique_ptr<CDicomSeries> series(
            MakeSeries(g, [](int x, int y, int k) { return 1 + x + 70 * y + 97 * k; }));
        ExpectPlanesMadeWhenNeededEqualPlanesMadeAtOnce(*series);
    }

    // Volumes pydicom wrote: 8-bit slices, and an ultrasound volume held one image for its
    // whole file (the series drops its frames' images as it steps, and is stepped through them
    // while its planes wait). A plane made late and written is what dcm2pnm reads of it.
    testsupport::TempFolder folder;
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    const std::string writer = folder.File("writer.py");
    std::ofstream(writer) << kPlanesVolumeWriter;
    for (const char* kind : {"ct8", "us"})
    {
        SCOPED_TRACE(kind);
        const bool us = std::string(kind) == "us";
        const std::string volume = folder.File(kind);
        const auto written = testsupport::RunTool({LUMORA_TOOL_PYTHON3, writer, kind, volume});
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        const bool disabled = CDicomFile::GetDisableUndoInUS();
        CDicomFile::SetDisableUndoInUS(us);
        std::unique_ptr<CDicomSeries> series = ReadVolume(volume);
        CDicomFile::SetDisableUndoInUS(disabled);
        ASSERT_EQ(series->GetFrameCount(), 12u);
        ASSERT_NE(series->GetImage(), nullptr);
        ASSERT_EQ(series->GetImage()->GetImageBitCount(), us ? 16u : 8u);
        ASSERT_EQ(series->GetFrame(0)->GetCreateSingleImage(), us);
        series->SetActiveFrame(5);
        ExpectPlanesMadeWhenNeededEqualPlanesMadeAtOnce(*series,
                                                        [&]
                                                        {
                                                            // Through the slices and back.
                                                            for (int i = 0; i < 4; ++i)
                                                                series->NextFrame();
                                                            for (int i = 0; i < 4; ++i)
                                                                series->PreviousFrame();
                                                        });
        if (HasFatalFailure())
            return;
        // A coronal plane far from the first one shown, as a plane file: dcm2pnm reads its
        // samples as they are held.
        CDicomSeries* coronal = series->GetXZSeries();
        CDicomFrame* frame = coronal->GetFrame(1);
        MCImage* image = frame->GetImage();
        ASSERT_NE(image, nullptr);
        CDicomFile* file = frame->GetDicomFile();
        std::vector<MCImage*> images{image};
        ASSERT_TRUE(file->ReplaceImages(images));
        const std::string path = folder.File(std::string(kind) + "-plane.dcm");
        ASSERT_EQ(file->WriteFile(path.c_str()), 1);
        const std::string pgm = path + ".pgm";
        // The samples at the depth they are stored in.
        const auto convert = testsupport::RunTool({LUMORA_TOOL_DCM2PNM, "-W", "+opn", us ? "12" : "8", path, pgm});
        ASSERT_EQ(convert.exitCode, 0) << convert.errors;
        int w = 0, h = 0;
        const std::vector<int> samples = PgmSamples(pgm, w, h);
        ASSERT_EQ(w, static_cast<int>(image->GetWidth()));
        ASSERT_EQ(h, static_cast<int>(image->GetHeight()));
        ASSERT_EQ(samples.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
        const unsigned char* bits = image->GetImageBits();
        const size_t line = image->GetLineWidth();
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
            {
                int held = bits[v * line + static_cast<size_t>(u)];
                if (us)
                {
                    uint16_t sample = 0;
                    std::memcpy(&sample, bits + v * line + 2 * static_cast<size_t>(u), 2);
                    held = sample;
                }
                ASSERT_EQ(samples[static_cast<size_t>(v * w + u)], held) << u << "," << v;
            }
    }
}

TEST(CDicomSeriesReformat, WrittenPlanesAreReadByDcmtkAtTheirPositionsAndPassDciodvfy)
{
    testsupport::TempFolder folder;
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    const Geometry g = Stack(X, Y, Zm);
    std::unique_ptr<CDicomSeries> series(MakeSeries(g));
    series->CreateCoronalAndSagittalSeries(false);
    const struct
    {
        CDicomSeries* derived;
        unsigned long plane;
        const char* position;
        const char* orientation;
    } cases[] = {
        // Coronal plane 2: source row 2, top row from the highest slice (z = 40.25).
        {series->GetXZSeries(), 2, "-20\\15.1\\40.25", "1\\0\\0\\0\\0\\-1"},
        // Sagittal plane 3: source column 3, turned so that rows run front to back.
        {series->GetYZSeries(), 3, "-18.5\\13.5\\40.25", "0\\1\\0\\0\\0\\-1"},
    };
    int k = 0;
    for (const auto& c : cases)
    {
        ASSERT_NE(c.derived, nullptr);
        CDicomFile* file = c.derived->GetFrame(c.plane)->GetDicomFile();
        std::vector<MCImage*> images{c.derived->GetFrame(c.plane)->GetImage()};
        ASSERT_TRUE(file->ReplaceImages(images));
        const std::string path = folder.File("plane" + std::to_string(k++) + ".dcm");
        ASSERT_EQ(file->WriteFile(path.c_str()), 1);
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", "0020,0032", "+P", "0020,0037", path});
        ASSERT_EQ(dump.exitCode, 0) << dump.errors;
        double position[3], expected[3];
        ASSERT_EQ(std::sscanf(dump.output.substr(dump.output.find('[') + 1).c_str(), "%lf\\%lf\\%lf", &position[0],
                              &position[1], &position[2]),
                  3)
            << dump.output;
        std::sscanf(c.position, "%lf\\%lf\\%lf", &expected[0], &expected[1], &expected[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(position[i], expected[i], 1e-4) << dump.output;
        double cosines[6], wanted[6];
        const size_t second = dump.output.find('[', dump.output.find('\n'));
        ASSERT_EQ(std::sscanf(dump.output.substr(second + 1).c_str(), "%lf\\%lf\\%lf\\%lf\\%lf\\%lf", &cosines[0],
                              &cosines[1], &cosines[2], &cosines[3], &cosines[4], &cosines[5]),
                  6)
            << dump.output;
        std::sscanf(c.orientation, "%lf\\%lf\\%lf\\%lf\\%lf\\%lf", &wanted[0], &wanted[1], &wanted[2], &wanted[3],
                    &wanted[4], &wanted[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(cosines[i], wanted[i], 1e-6) << dump.output;
        EXPECT_EQ(testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path), std::vector<std::string>{});
    }
}

namespace
{
// Stored values that change linearly along the three voxel axes, so that the value the
// source holds at any point (between voxels too) is known.
double LinearAt(double x, double y, double k)
{
    return 100 + 8 * x + 10 * y + 25 * k;
}

int Linear(int x, int y, int k)
{
    return static_cast<int>(LinearAt(x, y, k));
}

// The numbers of an element in dcmdump's report.
std::vector<double> DumpedNumbers(const std::string& dump, const std::string& tag)
{
    std::vector<double> values;
    const size_t at = dump.find("(" + tag + ")");
    if (at == std::string::npos)
        return values;
    const size_t open = dump.find('[', at), close = dump.find(']', at);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return values;
    std::string text = dump.substr(open + 1, close - open - 1);
    std::replace(text.begin(), text.end(), '\\', ' ');
    std::istringstream numbers(text);
    for (double v; numbers >> v;)
        values.push_back(v);
    return values;
}

// The samples of an ASCII PGM as dcm2pnm writes them.
bool ReadPgm(const std::string& path, int& width, int& height, int& maximum, std::vector<int>& samples)
{
    std::ifstream in(path);
    std::string magic;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P2")
        return false;
    samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int& v : samples)
        if (!(in >> v))
            return false;
    return true;
}
} // namespace

// Slices written to files and read back as the viewer reads them, so that non-square pixels
// come out squared; planes of the derived series written to files and read by DCMTK hold at
// every pixel the source's value at that pixel's written position, and lie as far apart as
// they say.
TEST(CDicomSeriesReformat, PlanesOfAVolumeReadFromFilesHoldTheSourceValuesAtTheirWrittenPositions)
{
    testsupport::TempFolder folder;
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    const struct
    {
        const char* name;
        double rowSpacing, columnSpacing, sliceSpacing;
        unsigned heldWidth, heldHeight;
    } cases[] = {
        {"square", 0.5, 0.5, 0.5, 40, 30},
        {"tall pixels", 0.8, 0.5, 0.5, 40, 48},
        {"wide pixels", 0.5, 0.8, 0.5, 64, 30},
        {"slices apart", 0.5, 0.5, 1.5, 40, 30},
        {"tall pixels, slices apart", 0.8, 0.5, 2.0, 40, 48},
    };
    int nFile = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Geometry g{
            40,        30, 7, c.rowSpacing, c.columnSpacing, c.sliceSpacing, {1, 0, 0}, {0, 1, 0}, {-20.0, 13.5, 40.25},
            {0, 0, -1}};
        std::vector<CDicomFile*> files;
        for (int k = 0; k < g.slices; ++k)
        {
            std::unique_ptr<CDicomFile> slice(MakeSlice(g, k, Linear));
            const std::string path = folder.File("slice" + std::to_string(nFile++) + ".dcm");
            ASSERT_EQ(slice->WriteFile(path.c_str()), 1);
            auto* file = new CDicomFile();
            ASSERT_TRUE(file->ReadFile(CStringA(path.c_str()), true));
            files.push_back(file);
        }
        std::unique_ptr<CDicomSeries> series(new CDicomSeries(files));
        ASSERT_NE(series->GetImage(), nullptr);
        ASSERT_EQ(series->GetImage()->GetWidth(), c.heldWidth);
        ASSERT_EQ(series->GetImage()->GetHeight(), c.heldHeight);
        series->CreateCoronalAndSagittalSeries(false);
        for (CDicomSeries* derived : {series->GetXZSeries(), series->GetYZSeries()})
        {
            ASSERT_NE(derived, nullptr);
            const unsigned long planes = derived->GetFrameCount();
            ASSERT_EQ(planes, derived == series->GetXZSeries() ? c.heldHeight : c.heldWidth);
            std::vector<double> previous;
            for (unsigned long n : {0ul, 1ul, planes / 2, planes - 1})
            {
                SCOPED_TRACE(std::string(derived == series->GetXZSeries() ? "XZ plane " : "YZ plane ") +
                             std::to_string(n));
                CDicomFile* file = derived->GetFrame(n)->GetDicomFile();
                std::vector<MCImage*> images{derived->GetFrame(n)->GetImage()};
                ASSERT_TRUE(file->ReplaceImages(images));
                const std::string path = folder.File("plane" + std::to_string(nFile++) + ".dcm");
                ASSERT_EQ(file->WriteFile(path.c_str()), 1);
                const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", "0020,0032", "+P", "0020,0037",
                                                        "+P", "0028,0030", "+P", "0018,0088", path});
                ASSERT_EQ(dump.exitCode, 0) << dump.errors;
                const std::vector<double> position = DumpedNumbers(dump.output, "0020,0032");
                const std::vector<double> cosines = DumpedNumbers(dump.output, "0020,0037");
                const std::vector<double> spacing = DumpedNumbers(dump.output, "0028,0030");
                const std::vector<double> between = DumpedNumbers(dump.output, "0018,0088");
                ASSERT_EQ(position.size(), 3u) << dump.output;
                ASSERT_EQ(cosines.size(), 6u) << dump.output;
                ASSERT_EQ(spacing.size(), 2u) << dump.output;
                ASSERT_EQ(between.size(), 1u) << dump.output;
                // The next plane lies the stated spacing away from the first.
                if (n == 1)
                {
                    const double d =
                        std::hypot(position[0] - previous[0], position[1] - previous[1], position[2] - previous[2]);
                    EXPECT_NEAR(d, between[0], 1e-4);
                }
                previous = position;
                const std::string pgm = path + ".pgm";
                const auto convert = testsupport::RunTool({LUMORA_TOOL_DCM2PNM, "-W", "+opw", path, pgm});
                ASSERT_EQ(convert.exitCode, 0) << convert.errors;
                int w = 0, h = 0, maximum = 0;
                std::vector<int> samples;
                ASSERT_TRUE(ReadPgm(pgm, w, h, maximum, samples));
                ASSERT_EQ(maximum, 65535); // 16 bits stored: the samples as they are
                for (int v = 0; v < h; ++v)
                    for (int u = 0; u < w; ++u)
                    {
                        double p[3];
                        for (int i = 0; i < 3; ++i)
                            p[i] = position[i] + u * spacing[1] * cosines[i] + v * spacing[0] * cosines[3 + i] -
                                   g.origin[i];
                        const double x = Dot(p, g.row) / g.columnSpacing, y = Dot(p, g.column) / g.rowSpacing;
                        const double k = Dot(p, g.step) / g.sliceSpacing;
                        ASSERT_TRUE(x > -1e-3 && x < g.width - 1 + 1e-3 && y > -1e-3 && y < g.height - 1 + 1e-3 &&
                                    k > -1e-3 && k < g.slices - 1 + 1e-3)
                            << "pixel " << u << "," << v << " lies outside the volume at " << x << "," << y << "," << k;
                        // Two bilinear steps (squaring, stretching), each truncating.
                        ASSERT_NEAR(samples[static_cast<size_t>(v * w + u)], LinearAt(x, y, k), 2.0)
                            << "pixel " << u << "," << v << " at voxel " << x << "," << y << "," << k;
                    }
            }
        }
    }
}

namespace
{
// dcmdump's report of a file, without the lines whose values are made afresh for every plane
// (its instance UID, the series UID) and the group lengths that follow their lengths.
std::string DumpWithoutFreshUIDs(const std::string& dump)
{
    static const char* const fresh[] = {"(0002,0000)", "(0002,0003)", "(0008,0000)",
                                        "(0008,0018)", "(0020,0000)", "(0020,000e)"};
    std::istringstream lines(dump);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
    {
        bool skip = false;
        for (const char* tag : fresh)
            skip = skip || line.find(tag) != std::string::npos;
        if (!skip)
            kept += line + "\n";
    }
    return kept;
}
} // namespace

// The data sets of plane files keep what they held before the planes were made faster: a
// volume whose slices carry private groups before and after the pixel module and elements the
// planes drop; chosen planes of both directions written, dumped by dcmdump and compared with
// the recorded dumps, and read back by our reader to the same samples.
TEST(CDicomSeriesReformat, WrittenPlaneDataSetsMatchTheirRecordedDumps)
{
    testsupport::TempFolder folder;
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    // Square pixels, so that the reader holds the samples as they were written.
    Geometry g = Stack(X, Y, Zm);
    g.rowSpacing = g.columnSpacing;
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    std::vector<CDicomFile*> files;
    for (int k = 0; k < g.slices; ++k)
    {
        CDicomFile* file = MakeSlice(g, k, Ramp);
        Text(file, 0x0008, 0x1090, "Model 64");
        Text(file, 0x0009, 0x0010, "TEST SCANNER");
        Text(file, 0x0009, 0x1001, "slice " + std::to_string(k));
        Text(file, 0x0018, 0x1210, "B30f");
        Text(file, 0x0020, 0x1041, std::to_string(40.25 - 0.5 * k));
        Text(file, 0x0028, 0x1050, "40");
        Text(file, 0x0028, 0x1051, "400");
        Text(file, 0x0040, 0x0244, "20240102");
        Text(file, 0x0043, 0x0010, "TEST SCANNER");
        Text(file, 0x0043, 0x1001, "after the pixel module");
        files.push_back(file);
    }
    std::unique_ptr<CDicomSeries> series(new CDicomSeries(files));
    const struct
    {
        bool xz;
        unsigned long plane;
        const char* recorded;
    } cases[] = {
        {true, 0, "coronal-plane-0.dump"},
        {true, 3, "coronal-plane-3.dump"},
        {false, 4, "sagittal-plane-4.dump"},
    };
    // The planes built all at once, and built with the active planes only, the others made
    // when their frames ask for them.
    for (const bool waiting : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.recorded) + (waiting ? " made when asked for" : " built at once"));
            if (&c == cases)
            {
                if (waiting)
                    series->PrepareCoronalAndSagittalSeries(true);
                else
                    series->CreateCoronalAndSagittalSeries(true);
            }
            CDicomSeries* derived = c.xz ? series->GetXZSeries() : series->GetYZSeries();
            ASSERT_NE(derived, nullptr);
            ASSERT_NE(static_cast<int>(c.plane), derived->GetActiveFrame());
            EXPECT_EQ(derived->GetFrame(c.plane)->HasImage(), !waiting);
            CDicomFile* file = derived->GetFrame(c.plane)->GetDicomFile();
            MCImage* image = derived->GetFrame(c.plane)->GetImage();
            std::vector<MCImage*> images{image};
            ASSERT_TRUE(file->ReplaceImages(images));
            const std::string path = folder.File(std::string(c.recorded) + (waiting ? ".waiting" : "") + ".dcm");
            ASSERT_EQ(file->WriteFile(path.c_str()), 1);
            const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", path});
            ASSERT_EQ(dump.exitCode, 0) << dump.errors;
            EXPECT_EQ(DumpWithoutFreshUIDs(dump.output),
                      testsupport::ReadText(std::string(LUMORA_TEST_DATA_DIR) + "/" + c.recorded));
            CDicomFile read;
            ASSERT_TRUE(read.ReadFile(CStringA(path.c_str()), true));
            MCImage* back = read.GetImage(0);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->GetWidth(), image->GetWidth());
            ASSERT_EQ(back->GetHeight(), image->GetHeight());
            EXPECT_EQ(
                std::memcmp(back->GetImageBits(), image->GetImageBits(), 2ull * image->GetWidth() * image->GetHeight()),
                0);
        }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; the compiler ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace
{
// Heap blocks taken by every thread while a count runs (the planes are made on the pool).
std::atomic<bool> g_bCounting{false};
std::atomic<size_t> g_nBlocks{0};

#if defined(__SANITIZE_ADDRESS__)
void OnAllocation(const volatile void*, size_t)
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_nBlocks.fetch_add(1, std::memory_order_relaxed);
}

void OnFree(const volatile void*) {}

bool InstallCounter()
{
    // Hooks cannot be taken back: one for the whole program.
    static const bool bInstalled = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
    return bInstalled;
}
#else
bool InstallCounter()
{
    return false;
}
#endif
} // namespace

// A plane's data set is its direction's common data set copied, with the plane's own position,
// number and instance UID written to it: not the source's elements copied and every plane
// element written again for each plane. Counted in heap blocks per plane of a build of all
// planes at once, from slices of about 80 elements.
TEST(CDicomSeriesReformat, APlaneDataSetIsItsDirectionsCommonOneWithItsOwnElements)
{
    if (!InstallCounter())
        GTEST_SKIP() << "counted only under the sanitizer's allocation hook";
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    Geometry g = Stack(X, Y, Zm);
    g.width = 16, g.height = 12, g.slices = 9;
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    std::vector<CDicomFile*> files;
    for (int k = 0; k < g.slices; ++k)
    {
        CDicomFile* file = MakeSlice(g, k, Ramp);
        Text(file, 0x0009, 0x0010, "TEST SCANNER");
        for (unsigned short e = 0; e < 40; ++e)
            Text(file, 0x0009, static_cast<unsigned short>(0x1000 + e), "value " + std::to_string(e));
        files.push_back(file);
    }
    std::unique_ptr<CDicomSeries> series(new CDicomSeries(files));
    series->CreateCoronalAndSagittalSeries(true);
    g_nBlocks = 0;
    g_bCounting = true;
    series->CreateCoronalAndSagittalSeries(true);
    g_bCounting = false;
    ASSERT_NE(series->GetXZSeries(), nullptr);
    ASSERT_NE(series->GetYZSeries(), nullptr);
    const size_t planes = series->GetXZSeries()->GetFrameCount() + series->GetYZSeries()->GetFrameCount();
    ASSERT_EQ(planes, static_cast<size_t>(g.width + g.height));
    // Writing every plane element again took 204 blocks a plane; the copy and a plane's own
    // elements take 177.
    EXPECT_LE(g_nBlocks.load() / planes, 190u);
}

// A rebuild's planes take the pages of the planes they replace: the plane images of both
// directions lie in one mapping, which the planes' last image leaves for the next build. Counted
// in page faults of the rebuild against its planes' pages: fresh blocks of their own faulted
// every page in (2.7 faults a page under the sanitizer, its shadow and the data sets' blocks
// counted); the reused mapping leaves the data sets' (1.3).
TEST(CDicomSeriesReformat, ARebuildsPlanesTakeThePagesOfThePlanesTheyReplace)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Zm[3] = {0, 0, -1};
    Geometry g = Stack(X, Y, Zm);
    g.width = 192, g.height = 192, g.slices = 80;
    g.rowSpacing = g.sliceSpacing = g.columnSpacing;
    std::unique_ptr<CDicomSeries> series(MakeSeries(g));
    series->CreateCoronalAndSagittalSeries(true);
    const auto faults = []
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<size_t>(usage.ru_minflt + usage.ru_majflt);
    };
    const size_t before = faults();
    series->CreateCoronalAndSagittalSeries(true);
    const size_t taken = faults() - before;
    ASSERT_NE(series->GetXZSeries(), nullptr);
    ASSERT_NE(series->GetYZSeries(), nullptr);
    size_t pages = 0;
    for (CDicomSeries* derived : {series->GetXZSeries(), series->GetYZSeries()})
        for (unsigned long k = 0; k < derived->GetFrameCount(); ++k)
            pages += derived->GetFrame(k)->GetImage()->GetImageSize() / 4096;
    EXPECT_LE(taken, 2 * pages) << "of " << pages << " pages";
}
