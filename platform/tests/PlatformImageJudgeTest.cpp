// The images the layer encodes, read back by ImageMagick: the same pixels for the lossless
// formats, pixels within the loss of the quality asked for JPEG.

#include "PlatformImage.h"
#include "PlatformImageQt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "PlatformTestFolder.h"

namespace
{

// Runs a judge without a shell and answers what it wrote to its standard output; false when
// it could not start or failed.
bool RunJudge(const std::vector<std::string>& command, std::vector<uint8_t>& output)
{
    const testsupport::ToolResult result = testsupport::RunTool(command);
    output.assign(result.output.begin(), result.output.end());
    return result.exitCode == 0;
}

// ImageMagick's reading of a file: its size and its pixels as 8-bit RGB, top row first.
bool MagickPixels(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> size;
    if (!RunJudge({LUMORA_TOOL_IDENTIFY, "-format", "%w %h", path}, size))
        return false;
    if (std::sscanf(std::string(size.begin(), size.end()).c_str(), "%d %d", &width, &height) != 2)
        return false;
    return RunJudge({LUMORA_TOOL_CONVERT, path, "-depth", "8", "rgb:-"}, rgb);
}

// Opaque and different in every pixel and channel; an odd width so that rows need padding.
PlatformImage Pattern(int width, int height, bool smooth)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int r = smooth ? x * 255 / (width - 1) : (x * 37 + y * 3) & 255;
            const int g = smooth ? y * 255 / (height - 1) : (y * 53 + x) & 255;
            const int b = smooth ? (x + y) * 255 / (width + height - 2) : (x * y * 7 + 11) & 255;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return FromQImage(image);
}

std::vector<uint8_t> PixelsOf(const PlatformImage& image)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
        {
            const uint32_t argb = image.Pixel(x, y);
            rgb.push_back(static_cast<uint8_t>(argb >> 16));
            rgb.push_back(static_cast<uint8_t>(argb >> 8));
            rgb.push_back(static_cast<uint8_t>(argb));
        }
    return rgb;
}

class PlatformImageJudgeTest : public SettingsFileTest
{
};

TEST_F(PlatformImageJudgeTest, LosslessFormatsHoldTheSamePixels)
{
    const PlatformImage image = Pattern(37, 23, false);
    const std::vector<uint8_t> expected = PixelsOf(image);
    for (const char* format : {"png", "tiff", "bmp"})
    {
        const std::string path = Folder() + "/frame." + format;
        ASSERT_TRUE(image.WriteToFile(path, format)) << format;
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(MagickPixels(path, width, height, rgb)) << format;
        EXPECT_EQ(width, 37) << format;
        EXPECT_EQ(height, 23) << format;
        EXPECT_TRUE(rgb == expected) << format;
    }
}

// The loss that quality 90 allows on a smooth image: every channel within 12 levels, the mean
// error below 2 levels.
TEST_F(PlatformImageJudgeTest, JpegStaysWithinItsLoss)
{
    const PlatformImage image = Pattern(64, 48, true);
    const std::vector<uint8_t> expected = PixelsOf(image);
    const std::string path = Folder() + "/frame.jpg";
    ASSERT_TRUE(image.WriteToFile(path, "jpg", 90));
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(MagickPixels(path, width, height, rgb));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    ASSERT_EQ(rgb.size(), expected.size());
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
    {
        const int error = std::abs(static_cast<int>(rgb[i]) - static_cast<int>(expected[i]));
        worst = std::max(worst, error);
        total += error;
    }
    EXPECT_LE(worst, 12);
    EXPECT_LT(total / static_cast<double>(rgb.size()), 2.0);
}

// Rows stored top row first: the layout that a reader taking rows in file order needs.
TEST_F(PlatformImageJudgeTest, TopDownBmpKeepsTheTopRowFirst)
{
    const PlatformImage image = Pattern(5, 3, false);
    const std::vector<uint8_t> bytes = image.EncodeTopDownBMP();
    // 54 bytes of headers, rows of 15 bytes padded to 16.
    ASSERT_EQ(bytes.size(), 54u + 16u * 3u);
    int32_t height = 0;
    std::memcpy(&height, bytes.data() + 22, 4);
    EXPECT_EQ(height, -3);
    EXPECT_EQ(bytes[28], 24);
    // The first stored pixel is the top-left one, blue first.
    const uint32_t topLeft = image.Pixel(0, 0);
    EXPECT_EQ(bytes[54], static_cast<uint8_t>(topLeft));
    EXPECT_EQ(bytes[56], static_cast<uint8_t>(topLeft >> 16));

    const std::string path = Folder() + "/topdown.bmp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int width = 0, rows = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(MagickPixels(path, width, rows, rgb));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(rgb == PixelsOf(image));
    EXPECT_TRUE(PixelsOf(PlatformImage::FromEncoded(bytes)) == PixelsOf(image));
    EXPECT_TRUE(PlatformImage().EncodeTopDownBMP().empty());
}

// A replaced file keeps its mode; a write that cannot happen leaves the old file as it was.
TEST_F(PlatformImageJudgeTest, WritesReplaceFilesWhole)
{
    const PlatformImage image = Pattern(4, 4, false);
    const std::string path = Folder() + "/frame.png";
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(image.WriteToFile(path, "png"));
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(PixelsOf(PlatformImage::FromFile(path)) == PixelsOf(image));

    EXPECT_FALSE(image.WriteToFile(path, "gif"));
    EXPECT_FALSE(image.WriteToFile(Folder() + "/missing/frame.png", "png"));
    EXPECT_TRUE(PixelsOf(PlatformImage::FromFile(path)) == PixelsOf(image));
    // Nothing but the file itself is left in the folder.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        entries += entry.path().filename() != "settings" ? 1 : 0;
    EXPECT_EQ(entries, 1u);
}

} // namespace
