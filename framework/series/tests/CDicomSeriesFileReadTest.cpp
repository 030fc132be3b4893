// A series' file read (the loader's and the series open's): a plain file's pixel bytes go from
// the page cache straight into the frame's own block, without a buffer of the whole file beside
// it; a protected container still reads with its password. The pixels are set against what
// dcmdump reads of the same file.

#include "SeriesFilesTestUtil.h"

#include "core/tests/AllocationHook.h"

#include "core/FileEncryption.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace seriesfiles_test;

namespace
{
// Bytes of the large heap blocks (a frame's size or a file's) the calling thread takes while a
// count runs; small ones (names, elements, the stream's buffer) are not what this is about.
constexpr size_t kLargeBlock = 64 * 1024;
thread_local bool t_bCountingLarge = false;
thread_local size_t t_nLargeBytes = 0;

void OnLargeAllocation(const volatile void*, size_t nSize)
{
    if (t_bCountingLarge && nSize >= kLargeBlock)
        t_nLargeBytes += nSize;
}

std::vector<unsigned char> FrameBytes(CDicomFile& file)
{
    auto* pixel = dynamic_cast<CDicomTag7FE0*>(
        file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    if (pixel == nullptr || pixel->GetFrameCount() == 0 || pixel->GetFrame(0) == nullptr)
        return {};
    return std::vector<unsigned char>(pixel->GetFrame(0), pixel->GetFrame(0) + pixel->GetFrameSize(0));
}
} // namespace

// A 256 x 256 16-bit slice (128 KiB of pixels), plain and as a protected container: each reads
// with the pixels dcmdump reads. The plain file takes no large block beyond its frame's (the
// whole file was read into a block of its own, copied into the frame and freed: more).
TEST(CDicomSeriesFileRead, APlainFileIsReadStraightIntoItsFrame)
{
    const bool bCounted = testsupport::InstallAllocationHook(OnLargeAllocation);
    TempDir dir;
    const std::string plain = Grid(dir, "plain.dcm", 256, 256, 1, 100, "");
    const std::vector<unsigned char> expected = DcmtkPixelBytes(dir, plain);
    ASSERT_EQ(expected.size(), 256u * 256u * 2u);
    const std::string locked = dir.File("locked.dcm");
    ASSERT_TRUE(EncryptFile(plain.c_str(), locked.c_str(), "secret"));
    const struct
    {
        std::string path;
        const char* password;
        bool bStraight; // read from the stream, no block for the whole file
    } cases[] = {{plain, "", true}, {plain, "secret", true}, {locked, "secret", false}};
    // Once uncounted: the thread's first read sets up what every later read reuses.
    delete CDicomSeries::ReadSeriesFile(CStringA(plain.c_str()), CStringA());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + " / " + c.password);
        t_nLargeBytes = 0;
        t_bCountingLarge = true;
        std::unique_ptr<CDicomFile> file(CDicomSeries::ReadSeriesFile(CStringA(c.path.c_str()), c.password));
        t_bCountingLarge = false;
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file->GetPathFileName()), c.path);
        EXPECT_EQ(FrameBytes(*file), expected);
        if (bCounted && c.bStraight)
        {
            EXPECT_LE(t_nLargeBytes, expected.size()) << "large blocks taken by the read";
        }
        file->SetFreeImages(true);
    }
    // A container without its password is no data set.
    EXPECT_EQ(CDicomSeries::ReadSeriesFile(CStringA(locked.c_str()), CStringA()), nullptr);
    if (!bCounted)
        GTEST_SKIP() << "the count needs the sanitizer's allocation hook (the test build has it)";
}
