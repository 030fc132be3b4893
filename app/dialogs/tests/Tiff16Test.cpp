// The 16-bit TIFF read back: what Image > Save as 16-bit TIFF writes returns the same samples
// and the four private values; a file without them leaves the caller's values; tiffinfo reads
// every file written; broken files give no image.

#include "commands/SaveFrameCommands.h"
#include "dialogs/Tiff16.h"
#include "file/tests/CDicomFileTestUtil.h"

#include "core/CStringA.h"
#include "image/MCImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace dicomfile_test;

namespace
{
// Sample i holds i * 37 % 4096. The 13 by 7 image ends at 90 * 37 = 3330, below the wrap, so no
// two of its samples are alike and a shifted or swapped row shows in the byte comparison.
std::unique_ptr<MCImage> Ramp(unsigned width, unsigned height)
{
    std::unique_ptr<MCImage> image(MCImage::CreateEmptyImage(width, height, 16, 0));
    auto* bits = reinterpret_cast<uint16_t*>(image->GetImageBits());
    for (unsigned i = 0; i < width * height; ++i)
        bits[i] = static_cast<uint16_t>(i * 37 % 4096);
    return image;
}
} // namespace

TEST(Tiff16, ReadsBackWhatIsSaved)
{
    TempDir dir;
    // The two flags say which pair is expected back. A pair of 65535s stands for values that are
    // not set: in the second case the window 40/400 returns, while slope and intercept keep what
    // the caller had.
    const struct
    {
        int center, width, slope, intercept;
        bool window, rescale;
    } cases[] = {{40, 400, 1, -1024, true, true},
                 {40, 400, 65535, 65535, true, false},
                 {65535, 65535, 65535, 65535, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.center);
        const std::unique_ptr<MCImage> image = Ramp(13, 7);
        const std::string path = dir.File("ramp.tif");
        ASSERT_TRUE(SaveFrameCommands::SaveTiff16(path, *image, c.center, c.width, c.slope, c.intercept));
        ASSERT_EQ(RunTool({LUMORA_TOOL_TIFFINFO, path}, dir.File("info.txt")), 0);
        // 7 occurs in none of the cases, so a variable that still holds 7 was left alone by the
        // reader and one that holds anything else was written.
        int center = 7, width = 7, slope = 7, intercept = 7;
        const std::unique_ptr<MCImage> back(LoadTiff16(CStringA(path.c_str()), center, width, slope, intercept));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetWidth(), 13u);
        ASSERT_EQ(back->GetHeight(), 7u);
        EXPECT_EQ(back->GetImageBitCount(), 16);
        EXPECT_EQ(std::memcmp(back->GetImageBits(), image->GetImageBits(), 13 * 7 * 2), 0);
        EXPECT_EQ(center, c.window ? c.center : 7);
        EXPECT_EQ(width, c.window ? c.width : 7);
        EXPECT_EQ(slope, c.rescale ? c.slope : 7);
        EXPECT_EQ(intercept, c.rescale ? c.intercept : 7);
    }
}

TEST(Tiff16, BrokenFilesGiveNoImage)
{
    TempDir dir;
    const std::unique_ptr<MCImage> image = Ramp(8, 8);
    const std::string good = dir.File("good.tif");
    ASSERT_TRUE(SaveFrameCommands::SaveTiff16(good, *image, 1, 2, 3, 4));
    const std::vector<unsigned char> bytes = ReadBytes(good);
    // A case first cuts the file to keep bytes, then may overwrite one. Offset 10 + 12 * 3 + 8 =
    // 54 skips the 8-byte TIFF header, the 2-byte entry count and three 12-byte entries, and lands
    // on the value of the fourth entry.
    const struct
    {
        const char* name;
        size_t keep; // bytes kept from the start
        size_t at;   // a byte changed (0: none)
        unsigned char value;
    } cases[] = {{"short", bytes.size() - 1, 0, 0},
                 {"header", 6, 0, 0},
                 {"big-endian", bytes.size(), 0, 'M'},
                 {"8-bit", bytes.size(), 10 + 12 * 3 + 8, 8},
                 {"empty", 0, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> broken(bytes.begin(), bytes.begin() + static_cast<long>(c.keep));
        // This case is picked by name because its offset is 0, which otherwise means no change.
        // Both bytes are set, since a TIFF marks big-endian order with the pair MM.
        if (std::string(c.name) == "big-endian")
            broken[0] = broken[1] = 'M';
        else if (c.at != 0)
            broken[c.at] = c.value;
        const std::string path = dir.File(std::string(c.name) + ".tif");
        WriteBytes(path, broken);
        int center = 0, width = 0, slope = 0, intercept = 0;
        EXPECT_EQ(LoadTiff16(CStringA(path.c_str()), center, width, slope, intercept), nullptr);
    }
    // A path with no file behind it must end the same way as a damaged file: a null image, not an
    // exception.
    int center = 0, width = 0, slope = 0, intercept = 0;
    EXPECT_EQ(LoadTiff16(CStringA(dir.File("missing.tif").c_str()), center, width, slope, intercept), nullptr);
}
