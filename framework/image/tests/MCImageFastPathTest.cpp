// The fast quarter turn, 16-bit bilinear stretch and range scan against straightforward forms
// of the same operations, on odd sizes and across tile edges.
#include "MCImageReference.h"
#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace imagetest;

namespace
{

std::vector<unsigned char> Bytes(unsigned char* lpImage)
{
    const _MIMAGEHEADER* h = Hdr(lpImage);
    const unsigned char* p = MCImage::GetImageBits(lpImage);
    // Assumes rows without padding: the length is simply width times height times bytes per pixel,
    // with the product formed in size_t.
    return std::vector<unsigned char>(p, p + static_cast<size_t>(h->nWidth) * h->nHeight * (h->nBitsPerPixel / 8));
}

// A block of the given depth filled with a pattern that has no symmetry.
Block Patterned(unsigned bits, unsigned w, unsigned h, bool bSigned)
{
    std::vector<int> values;
    // The remainder keeps unsigned values in 0..60000 and signed ones in -30000..30000, so both
    // fit 16 bits. The extra term for the row number makes rows differ by more than a shift.
    for (unsigned i = 0; i < w * h; ++i)
        values.push_back(static_cast<int>((i * 7919u + (i / w) * 104729u) % 60001u) - (bSigned ? 30000 : 0));
    if (bits == 16)
        return Gray16(w, h, values, bSigned);
    std::vector<int64_t> wide(values.begin(), values.end());
    if (bits == 32)
        return Gray32(w, h, wide, bSigned);
    std::vector<uint8_t> bytes;
    // At 8 and 24 bits the pattern is laid down byte by byte and wraps at 256, so the channels of
    // one pixel differ and swapped bytes would show.
    for (unsigned i = 0; i < w * h * (bits / 8); ++i)
        bytes.push_back(static_cast<uint8_t>(i * 37 + i / 5));
    return bits == 8 ? Gray8(w, h, bytes) : Rgb24(w, h, bytes);
}

// The stored range, copied out of the packed header.
std::pair<int32_t, int32_t> Range(unsigned char* lpImage)
{
    // The pair takes its arguments by reference, and a packed field may be misaligned for one,
    // hence the two locals.
    const int32_t nMin = Hdr(lpImage)->nMinValue, nMax = Hdr(lpImage)->nMaxValue;
    return {nMin, nMax};
}

} // namespace

TEST(MCImageFastPathTest, QuarterTurnsEqualThePixelByPixelTurn)
{
    // Includes single pixels, rows and columns as well as sizes just below, at and just above
    // multiples of 32, so that partly filled tiles occur on both axes.
    const unsigned sizes[][2] = {{1, 1}, {1, 13}, {13, 1}, {7, 5}, {31, 33}, {33, 31}, {65, 3}, {64, 64}, {97, 70}};
    for (unsigned bits : {8u, 16u, 24u, 32u})
        for (const auto& s : sizes)
            for (int direction : {0, 1})
            {
                SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                             " direction " + std::to_string(direction));
                // Only the 16-bit source is signed, so the comparison also covers negative
                // samples.
                Block source = Patterned(bits, s[0], s[1], bits == 16);
                Block fast(MCImage::Rotate90Degrees(source.get(), direction));
                Block reference(imageref::Rotate90(source.get(), direction));
                ASSERT_NE(fast, nullptr);
                ASSERT_NE(reference, nullptr);
                // The header is compared apart from the pixels, so a wrong size or range is
                // reported under its own label.
                EXPECT_EQ(std::memcmp(fast.get(), reference.get(), sizeof(_MIMAGEHEADER)), 0) << "header";
                EXPECT_EQ(Bytes(fast.get()), Bytes(reference.get()));
            }
}

// The 16-bit stretch has its own loop; 32-bit grey samples of the same values still take the
// general one, so the two must agree value for value whichever axes are stretched.
TEST(MCImageFastPathTest, SixteenBitBilinearEqualsTheGeneralLoop)
{
    // Each row holds the source width and height, then the target width and height. The last two
    // keep 101 columns while shrinking the rows, or stretch two rows to 101.
    const unsigned cases[][4] = {
        {7, 5, 7, 13},    // rows stretched, columns kept (a reformatted plane)
        {7, 5, 19, 5},    // columns stretched, rows kept
        {7, 5, 11, 9},    // both
        {33, 31, 17, 40}, // one shrunk, one stretched
        {2, 2, 3, 101},   {101, 3, 101, 2},
    };
    for (bool bSigned : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(c[0]) + "x" + std::to_string(c[1]) + " to " + std::to_string(c[2]) + "x" +
                         std::to_string(c[3]) + (bSigned ? " signed" : " unsigned"));
            Block sixteen = Patterned(16, c[0], c[1], bSigned);
            std::vector<int64_t> values;
            for (unsigned i = 0; i < c[0] * c[1]; ++i)
            {
                uint16_t v;
                // Copied with memcpy because the pixel data need not be aligned for a 16-bit read.
                std::memcpy(&v, MCImage::GetImageBits(sixteen.get()) + 2 * i, 2);
                values.push_back(bSigned ? static_cast<int16_t>(v) : v);
            }
            Block wide = Gray32(c[0], c[1], values, bSigned);
            // Both sources must start with the same stored range, otherwise a difference at the
            // end could come from the input rather than from the stretch.
            ASSERT_EQ(Range(wide.get()), Range(sixteen.get()));
            Block fast(MCImage::BilinearInterpolation(sixteen.get(), c[2], c[3]));
            Block general(MCImage::BilinearInterpolation(wide.get(), c[2], c[3]));
            ASSERT_NE(fast, nullptr);
            ASSERT_NE(general, nullptr);
            const unsigned char* f = MCImage::GetImageBits(fast.get());
            const unsigned char* g = MCImage::GetImageBits(general.get());
            for (unsigned i = 0; i < c[2] * c[3]; ++i)
            {
                uint16_t a;
                uint32_t b;
                std::memcpy(&a, f + 2 * i, 2);
                std::memcpy(&b, g + 4 * i, 4);
                // Both results are widened to 64 bits with their own sign, so that a 16-bit and a
                // 32-bit sample can be compared by value.
                const int64_t va = bSigned ? static_cast<int64_t>(static_cast<int16_t>(a)) : static_cast<int64_t>(a);
                const int64_t vb = bSigned ? static_cast<int64_t>(static_cast<int32_t>(b)) : static_cast<int64_t>(b);
                ASSERT_EQ(va, vb) << "pixel " << i;
            }
            EXPECT_EQ(Range(fast.get()), Range(general.get()));
        }
}

// The range is already in the header when the helpers return a block, so the test just builds one
// and reads it back.
TEST(MCImageFastPathTest, RangeScanBySampleType)
{
    // Unsigned 16-bit samples that do not exceed 255 are expected to report the full 0..255
    // instead of their own limits: {3, 200} gives 0 and 255. Larger or signed samples report their
    // exact minimum and maximum.
    struct
    {
        const char* name;
        unsigned bits;
        bool bSigned;
        std::vector<int64_t> values;
        int32_t nMin, nMax;
    } cases[] = {
        {"unsigned 16", 16, false, {300, 65535, 1000, 256}, 256, 65535},
        {"signed 16", 16, true, {-32768, 5, 32767, -1}, -32768, 32767},
        {"unsigned 16 below 255", 16, false, {3, 200}, 0, 255},
        {"unsigned 16 at 255", 16, false, {3, 255}, 0, 255},
        {"signed 32", 32, true, {-70000, 4, 123456}, -70000, 123456},
        {"unsigned 32", 32, false, {70000, 300, 0x7FFFFFF0}, 300, 0x7FFFFFF0},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The table stores 64-bit values so that both depths can share it, and the 16-bit helper
        // needs them narrowed to int first.
        Block b = c.bits == 16 ? Gray16(static_cast<unsigned>(c.values.size()), 1,
                                        std::vector<int>(c.values.begin(), c.values.end()), c.bSigned)
                               : Gray32(static_cast<unsigned>(c.values.size()), 1, c.values, c.bSigned);
        EXPECT_EQ(Range(b.get()), std::make_pair(c.nMin, c.nMax));
    }
}
