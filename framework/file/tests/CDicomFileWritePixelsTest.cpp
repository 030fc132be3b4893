// A file whose data set describes an image is never written without its pixels.

#include "CDicomFileTestUtil.h"

#include <filesystem>

using namespace dicomfile_test;

namespace
{

// The largest value is 15 * 100 = 1500, which fits the 12 stored bits the header declares (up to
// 4095).
std::string Grey4x4(const TempDir& dir, const std::string& name)
{
    std::vector<int> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<size_t>(i)] = i * 100;
    return MakeDicom(dir, name, GreyLines(4, 4, 16, 12, 0), Words(values));
}

} // namespace

TEST(CDicomFileWritePixels, HeaderOnlyReadRefusesTheWrite)
{
    TempDir dir;
    const std::string source = Grey4x4(dir, "grey");
    CDicomFile file;
    ASSERT_TRUE(file.ReadFileInSafeMode(source.c_str(), false));
    const std::string target = dir.File("out.dcm");
    EXPECT_EQ(file.WriteFile(target.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Starting from null shows that a refused call leaves no buffer behind for the caller to free.
    unsigned char* buffer = nullptr;
    uint64_t size = 0;
    EXPECT_FALSE(file.SerializeFile(buffer, size));
    EXPECT_EQ(buffer, nullptr);
}

TEST(CDicomFileWritePixels, ImagesHandedAwayRefuseTheWrite)
{
    TempDir dir;
    const std::string source = Grey4x4(dir, "grey");
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(source.c_str(), true));
    // Another owner took the image (as a series' frame does) and the element is gone.
    MCImage* taken = file.GetImage(0);
    ASSERT_NE(taken, nullptr);
    // Emptying the slot makes the test the only owner, which is why it deletes the image itself at
    // the end. With the slot empty and the element removed, the file has no source of pixels left.
    file.m_vImages[0] = nullptr;
    file.CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    const std::string target = dir.File("out.dcm");
    EXPECT_EQ(file.WriteFile(target.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    delete taken;
}

TEST(CDicomFileWritePixels, DataSetWithoutImageStillWrites)
{
    TempDir dir;
    // With no extra lines and no pixel bytes the dump has neither Rows and Columns nor Pixel Data,
    // so nothing describes an image and the write must go through.
    const std::string source = MakeDicom(dir, "noimage", "", {});
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(source.c_str(), true));
    const std::string target = dir.File("out.dcm");
    EXPECT_EQ(file.WriteFile(target.c_str()), 1);
    EXPECT_EQ(testsupport::DumpedValue(DumpText(dir, target), "0010,0010"), "Test^Patient");
}
