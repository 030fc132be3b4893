// Localizer lines of known slices on known localizers: the segment's ends against the
// intersection worked out by hand or from the plane equations, and the cases with no line.

#include "views/LocalizerLines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace
{
struct Image
{
    const char* position;
    const char* orientation;
    const char* spacing;
    uint32_t rows, columns;
};

bool Project(const Image& localizer, const Image& slice, int out[8])
{
    LocalizerPlanes planes;
    EXPECT_TRUE(SetLocalizerPlanes(planes, localizer.position, localizer.orientation, localizer.spacing, localizer.rows,
                                   localizer.columns, slice.position, slice.orientation, slice.spacing, slice.rows,
                                   slice.columns));
    EXPECT_FALSE(IsLocalizerOutline(planes));
    return ProjectLocalizerLine(planes, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
}

// A coronal localizer 200 x 200 at y = 0, rows going down in z from z = 100.
const Image kCoronal{"-100\\0\\100", "1\\0\\0\\0\\0\\-1", "1\\1", 200, 200};
} // namespace

TEST(LocalizerLines, SegmentEndsWhereTheSliceCutsTheLocalizerPlane)
{
    const struct
    {
        const char* name;
        Image localizer, slice;
        int x1, y1, x2, y2;
    } cases[] = {
        // The worked example: an axial slice 100 mm wide at z = 50 crossing y = 0.
        {"axial across coronal",
         kCoronal,
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "0.5\\0.5", 400, 200},
         150,
         50,
         50,
         50},
        // The ends are the slice's own edges, not the localizer's: the slice is narrower.
        {"narrow axial slice", kCoronal, {"-20\\-30\\80", "1\\0\\0\\0\\1\\0", "1\\1", 60, 41}, 120, 20, 80, 20},
        // Sagittal slice at x = 30 crossing the coronal localizer: a vertical line.
        {"sagittal across coronal", kCoronal, {"30\\-50\\90", "0\\1\\0\\0\\0\\-1", "1\\1", 81, 101}, 130, 10, 130, 90},
        // The localizer's plane holds the slice's first column edge: its two corners.
        {"edge in the plane", kCoronal, {"-10\\0\\60", "0\\1\\0\\1\\0\\0", "1\\1", 21, 51}, 90, 40, 110, 40},
        // Ends outside the localizer are returned as they are.
        {"beyond the localizer",
         kCoronal,
         {"-300\\-10\\-50", "1\\0\\0\\0\\1\\0", "1\\1", 21, 601},
         400,
         150,
         -200,
         150},
        // Blank-padded and signed numbers read like plain ones.
        {"signs and blanks",
         {" -100\\+0\\100 ", "1\\0\\0\\0\\0\\-1", "1.0\\1.0", 200, 200},
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "5E-1\\5e-1", 400, 200},
         150,
         50,
         50,
         50},
    };
    for (const auto& c : cases)
    {
        int out[8] = {};
        ASSERT_TRUE(Project(c.localizer, c.slice, out)) << c.name;
        EXPECT_EQ(out[0], c.x1) << c.name;
        EXPECT_EQ(out[1], c.y1) << c.name;
        EXPECT_EQ(out[2], c.x2) << c.name;
        EXPECT_EQ(out[3], c.y2) << c.name;
        EXPECT_EQ(out[4], out[0]) << c.name;
        EXPECT_EQ(out[5], out[1]) << c.name;
        EXPECT_EQ(out[6], out[2]) << c.name;
        EXPECT_EQ(out[7], out[3]) << c.name;
    }
}

TEST(LocalizerLines, ObliqueLocalizersMeetTheAnalyticIntersection)
{
    // Axial slices at z = z0 over oblique localizers: a pixel (c, r) of the localizer lies in
    // the slice's plane when O.z + c * cs * R.z + r * rs * C.z = z0; each end must satisfy that
    // within one pixel and lie on the slice's border.
    const struct
    {
        double angle; // tilt of the localizer's columns out of the vertical, degrees
        double z0;
    } cases[] = {{10, 20}, {30, -15}, {45, 0}, {60, 35}, {-25, 10}};
    for (const auto& c : cases)
    {
        const double a = c.angle * M_PI / 180.0;
        // Rows along x; columns tilt between -z and y.
        const double R[3] = {1, 0, 0}, C[3] = {0, std::sin(a), -std::cos(a)};
        char orientation[128], slicePosition[64];
        std::snprintf(orientation, sizeof(orientation), "1\\0\\0\\0\\%.9f\\%.9f", C[1], C[2]);
        std::snprintf(slicePosition, sizeof(slicePosition), "-60\\-80\\%g", c.z0);
        const Image localizer{"-100\\-20\\80", orientation, "0.75\\0.5", 300, 400};
        const Image slice{slicePosition, "1\\0\\0\\0\\1\\0", "1\\1", 161, 121};
        int out[8] = {};
        ASSERT_TRUE(Project(localizer, slice, out)) << c.angle;
        const double cs = 0.5, rs = 0.75, O[3] = {-100, -20, 80};
        for (int e = 0; e < 2; ++e)
        {
            const double col = out[2 * e], row = out[2 * e + 1];
            const double z = O[2] + col * cs * R[2] + row * rs * C[2];
            // One pixel of the localizer's rows moves z by rs * |C.z|.
            EXPECT_LE(std::fabs(z - c.z0), rs * std::fabs(C[2]) + 1e-9) << c.angle;
            // The patient point of that pixel lies on the slice's left or right edge (x = -60 or 60).
            const double x = O[0] + col * cs * R[0] + row * rs * C[0];
            EXPECT_LE(std::min(std::fabs(x + 60), std::fabs(x - 60)), cs) << c.angle;
        }
        EXPECT_NE(out[0], out[2]) << c.angle;
    }
}

TEST(LocalizerLines, NoLineWithoutTwoDistinctCrossings)
{
    const struct
    {
        const char* name;
        Image localizer, slice;
    } cases[] = {
        {"parallel, apart", kCoronal, {"-50\\10\\50", "1\\0\\0\\0\\0\\-1", "1\\1", 50, 50}},
        {"slice in the plane", kCoronal, {"-50\\0\\50", "1\\0\\0\\0\\0\\-1", "1\\1", 50, 50}},
        {"touches one corner", kCoronal, {"-50\\0\\50", "0.6\\0.8\\0\\-0.8\\0.6\\0", "1\\1", 50, 50}},
        {"misses the slice", kCoronal, {"-50\\10\\50", "1\\0\\0\\0\\1\\0", "1\\1", 50, 50}},
        {"degenerate orientation",
         {"-100\\0\\100", "1\\0\\0\\1\\0\\0", "1\\1", 200, 200},
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "1\\1", 200, 200}},
        {"letter in the position",
         {"-100\\0\\1x0", "1\\0\\0\\0\\0\\-1", "1\\1", 200, 200},
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "1\\1", 200, 200}},
        {"two values only", kCoronal, {"-50\\-100", "1\\0\\0\\0\\1\\0", "1\\1", 200, 200}},
        {"orientation missing",
         {"-100\\0\\100", "", "1\\1", 200, 200},
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "1\\1", 200, 200}},
        {"zero spacing of the localizer",
         {"-100\\0\\100", "1\\0\\0\\0\\0\\-1", "0\\1", 200, 200},
         {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "1\\1", 200, 200}},
        {"no rows", kCoronal, {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "1\\1", 0, 200}},
    };
    for (const auto& c : cases)
    {
        int out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_FALSE(Project(c.localizer, c.slice, out)) << c.name;
        for (int v : out)
            EXPECT_EQ(v, 7) << c.name << ": outputs stay untouched";
    }
}

TEST(LocalizerLines, PlaneSegmentAndRoundingHelpers)
{
    const double p[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    const double a[3] = {1, 2, -1}, b[3] = {3, 2, 3}, c[3] = {5, 5, 0}, d[3] = {6, 5, 0};
    double out[3] = {};
    EXPECT_EQ(IntersectPlaneSegment(p, n, a, b, out), 1);
    EXPECT_DOUBLE_EQ(out[0], 1.5);
    EXPECT_DOUBLE_EQ(out[2], 0);
    EXPECT_EQ(IntersectPlaneSegment(p, n, c, d, out), 2);
    EXPECT_EQ(IntersectPlaneSegment(p, n, a, a, out), 0);
    EXPECT_EQ(IntersectPlaneSegment(p, n, c, b, out), 1);
    EXPECT_DOUBLE_EQ(out[0], 5);

    // Halves round away from zero: x = 2.5 and -2.5 columns.
    const Image localizer{"0\\0\\0", "1\\0\\0\\0\\0\\-1", "1\\1", 10, 10};
    const Image slice{"-2.5\\-5\\-3", "0\\1\\0\\0\\0\\1", "1\\1", 2, 11};
    int out8[8] = {};
    ASSERT_TRUE(Project(localizer, slice, out8));
    EXPECT_EQ(out8[0], -3);

    EXPECT_EQ(LocalizerColumnAtRow(0, 0, 10, 10, 4, -1), 4);
    EXPECT_EQ(LocalizerColumnAtRow(3, 0, 3, 10, 4, -1), 3);
    EXPECT_EQ(LocalizerColumnAtRow(0, 5, 10, 5, 4, -1), -1);
    EXPECT_EQ(LocalizerRowAtColumn(0, 0, 10, 20, 3, -1), 6);
    EXPECT_EQ(LocalizerRowAtColumn(3, 0, 3, 10, 4, -1), -1);
}

TEST(LocalizerLines, NumbersReadAlikeInADecimalCommaLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    int out[8] = {};
    const bool bLine = Project(kCoronal, {"-50\\-100\\50", "1\\0\\0\\0\\1\\0", "0.5\\0.5", 400, 200}, out);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(bLine);
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(out[2], 50);
}
