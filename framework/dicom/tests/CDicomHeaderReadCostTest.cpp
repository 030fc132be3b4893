#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "CDicomHeaderTestTools.h"
#include "core/tests/AllocationHook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace dicomtest;

namespace
{

// Heap blocks taken on the calling thread while a count runs (the sanitizer's allocation hook
// sees every malloc, calloc, realloc and new of the process).
thread_local bool t_bCounting = false;
thread_local size_t t_nBlocks = 0;

void OnAllocation(const volatile void*, size_t)
{
    if (t_bCounting)
        ++t_nBlocks;
}

bool InstallCounter()
{
    return testsupport::InstallAllocationHook(OnAllocation);
}

template <typename F> size_t BlocksTaken(F work)
{
    t_nBlocks = 0;
    t_bCounting = true;
    work();
    t_bCounting = false;
    return t_nBlocks;
}

void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

void AddUS(CDicomHeader& h, unsigned short e, uint16_t v)
{
    CDicomTag t(0x0028, e, 2, reinterpret_cast<unsigned char*>(&v));
    t.SetVR(CStringA("US"));
    h.AddTag(&t);
}

// An image of 8 x 8 pixels whose header holds nExtra text elements of private group 0019 (with
// their creator) beside a pixel module, numbers as text and a transfer syntax.
std::string WriteImage(const TempDir& dir, const std::string& name, int nExtra)
{
    CDicomHeader h;
    AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    AddText(h, 0x0008, 0x0018, "1.2.3.4.5.6.7.8.9");
    AddText(h, 0x0008, 0x0060, "OT");
    AddText(h, 0x0010, 0x0010, "Cost^Patient");
    AddText(h, 0x0019, 0x0010, "COST CREATOR");
    for (int i = 0; i < nExtra; i++)
        AddText(h, 0x0019, static_cast<unsigned short>(0x1000 + i), "a private value longer than a short one");
    AddText(h, 0x0020, 0x0013, "7");
    AddUS(h, 0x0002, 1);
    AddText(h, 0x0028, 0x0004, "MONOCHROME2");
    AddText(h, 0x0028, 0x0008, "1");
    AddUS(h, 0x0010, 8);
    AddUS(h, 0x0011, 8);
    AddUS(h, 0x0100, 16);
    AddUS(h, 0x0101, 12);
    AddUS(h, 0x0102, 11);
    AddUS(h, 0x0103, 0);
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR(CStringA("OW"));
    auto* pFrame = static_cast<unsigned char*>(malloc(128));
    memset(pFrame, 1, 128);
    pixel.AddFrame(pFrame, 128);
    h.AddTag(&pixel);
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    const std::string path = dir / name;
    EXPECT_TRUE(h.WriteFile(CStringA(path.c_str())));
    return path;
}

} // namespace

// A header read takes its heap blocks per file (the stream, its window, the element list, the
// element block, the file's names and the window records), not per element, and the numbers
// and syntax it looks at are read where they lie.
TEST(CDicomHeaderReadCost, AHeaderReadTakesAFewHeapBlocksWhateverItsElements)
{
    if (!InstallCounter())
        GTEST_SKIP() << "the count needs the sanitizer's allocation hook (the test build has it)";
    TempDir dir;
    const std::string small = WriteImage(dir, "small.dcm", 10);
    const std::string large = WriteImage(dir, "large.dcm", 300);
    const CStringA smallPath(small.c_str()), largePath(large.c_str());
    auto read = [](const CStringA& path, unsigned long& nTags)
    {
        CDicomHeader h;
        EXPECT_TRUE(h.ReadHeader(path, true));
        nTags = h.GetTagCount();
    };
    unsigned long nSmall = 0, nLarge = 0;
    // Once uncounted: the thread's first read sets up what every later read reuses.
    read(smallPath, nSmall);
    read(largePath, nLarge);
    ASSERT_EQ(nLarge - nSmall, 290u);
    const size_t nSmallBlocks = BlocksTaken([&] { read(smallPath, nSmall); });
    const size_t nLargeBlocks = BlocksTaken([&] { read(largePath, nLarge); });
    EXPECT_LE(nSmallBlocks, 16u);
    // 290 more elements: a few more element blocks, a longer list and a larger window, nothing
    // per element.
    EXPECT_LE(nLargeBlocks, nSmallBlocks + 10) << nSmallBlocks << " blocks for the small header";
}

// A data set made and freed takes no heap block (a series makes one per file and per copy),
// and a header read takes none for the first window of the file: each thread reuses its own.
TEST(CDicomHeaderReadCost, NeitherAnEmptyDataSetNorAHeadersFirstWindowTakesAHeapBlock)
{
    if (!InstallCounter())
        GTEST_SKIP() << "the count needs the sanitizer's allocation hook (the test build has it)";
    EXPECT_EQ(BlocksTaken([] { CDicomHeader h; }), 0u);
    TempDir dir;
    const CStringA path(WriteImage(dir, "small.dcm", 10).c_str());
    auto read = [&path]
    {
        CDicomHeader h;
        EXPECT_TRUE(h.ReadHeader(path, true));
        EXPECT_GT(h.GetTagCount(), 20u);
    };
    read();
    // The stream, the element list, the path given, the file's folder and name (the path is
    // kept as its full name) and the window records: seven. The element block is the one the
    // last data set gave back, and the path is not copied on its way in.
    EXPECT_LE(BlocksTaken(read), 7u);
}
