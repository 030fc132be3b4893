/*
 * Compares the image layer with ImageMagick in both directions, once for each format. A pixel
 * function gives the expected colour at any position, so the source image, the raw input and the
 * final comparison all come from the same formula. Headerless RGB files in a temporary folder
 * carry the pixels to and from the convert tool, and ExpectPattern measures the largest channel
 * error against the format's tolerance.
 */
#include "PlatformImage.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Runs a tool with its arguments, no shell; true when it exits with 0.
bool RunTool(const std::string& tool, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunTool(all).exitCode == 0;
}

// An odd-sized image (row padding matters in BMP) whose every pixel differs from its neighbours.
constexpr int kWidth = 37;
// A 24-bit row takes 37 * 3 = 111 bytes, which BMP pads to 112.
constexpr int kHeight = 23;

uint32_t SharpPixel(int x, int y)
{
    // Masking lets red and green wrap, which gives hard edges: at (36, 22) red is 318 & 255 = 62,
    // green is 803 & 255 = 35 and blue is 75.
    return 0xff000000u | uint32_t((x * 7 + y * 3) & 255) << 16 | uint32_t((x * y + 11) & 255) << 8 |
           uint32_t((255 - x * 5) & 255);
}

// JPEG is judged on a smooth picture, where its loss is small.
uint32_t SmoothPixel(int x, int y)
{
    // Nothing is masked here, so the values must fit their channels: at this size red reaches 216,
    // green 220, and blue runs from 84 to 200. From x = 43 on, red would spill into alpha.
    return 0xff000000u | uint32_t(x * 6) << 16 | uint32_t(y * 10) << 8 | uint32_t(128 + (x - y) * 2);
}

struct Format
{
    // Serves as file extension, as format name for WriteToFile and as test name suffix, so it may
    // hold only letters, digits and underscores.
    const char* name;
    uint32_t (*pixel)(int, int);
    int tolerance; // per channel; JPEG at quality 95 with chroma subsampling stays within 10
};

class ImageMagickTest : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_STRNE(LUMORA_TOOL_CONVERT, "") << "ImageMagick's convert is missing";
        ASSERT_FALSE(m_folder.empty());
    }

    PlatformImage Pattern() const
    {
        PlatformImage image = PlatformImage::Create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.SetPixel(x, y, GetParam().pixel(x, y));
        return image;
    }

    void ExpectPattern(const std::vector<uint8_t>& rgb) const
    {
        // Guards the indexing below: 37 * 23 * 3 = 2553 bytes. On failure it leaves only this
        // helper, not the calling test.
        ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
        int worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint32_t expected = GetParam().pixel(x, y);
                // Rows are packed without padding, so pixel (2, 1) starts at byte (37 + 2) * 3 =
                // 117.
                const uint8_t* got = &rgb[size_t(y * kWidth + x) * 3];
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(got[c]) - int((expected >> (16 - 8 * c)) & 255)));
            }
        EXPECT_LE(worst, GetParam().tolerance);
    }

    // Must stay declared before m_folder, whose initializer reads it.
    testsupport::TempFolder m_temp{"lumora-images"};
    const std::string m_folder = m_temp.Path();
};

// What the layer writes, ImageMagick reads with the same pixels.
TEST_P(ImageMagickTest, ReadsWhatTheLayerEncodes)
{
    const std::string file = m_folder + "/out." + GetParam().name;
    ASSERT_TRUE(Pattern().WriteToFile(file, GetParam().name, 95));
    const std::string raw = m_folder + "/out.rgb";
    ASSERT_TRUE(RunTool(LUMORA_TOOL_CONVERT, {file, "-depth", "8", "rgb:" + raw}));
    ExpectPattern(testsupport::ReadBytes(raw));
}

// And the other way round: what ImageMagick writes, the layer decodes to the same pixels.
TEST_P(ImageMagickTest, DecodesWhatImageMagickEncodes)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t p = GetParam().pixel(x, y);
            rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    const std::string raw = m_folder + "/in.rgb";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    const std::string file = m_folder + "/in." + GetParam().name;
    // Raw RGB has no header, so size and depth must be given ahead of the input; the quality
    // applies to the output that follows.
    ASSERT_TRUE(RunTool(LUMORA_TOOL_CONVERT, {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-depth",
                                              "8", "rgb:" + raw, "-quality", "95", file}));
    const PlatformImage image = PlatformImage::FromFile(file);
    ASSERT_FALSE(image.IsNull());
    ASSERT_EQ(image.Width(), kWidth);
    ASSERT_EQ(image.Height(), kHeight);
    std::vector<uint8_t> decoded;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t p = image.Pixel(x, y);
            decoded.insert(decoded.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    ExpectPattern(decoded);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageMagickTest,
                         testing::Values(Format{"png", &SharpPixel, 0}, Format{"tif", &SharpPixel, 0},
                                         Format{"bmp", &SharpPixel, 0}, Format{"jpg", &SmoothPixel, 10}),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

} // namespace
