/*
 * Checks that frames with 8 stored bits in 16 allocated survive a write. One source file is read
 * twice: once whole, with its pixel element rebuilt by RefreshImages, and once on request, with
 * its second frame replaced by InsertFrame. Each result is written out and handed to DCMTK:
 * dcmdump's text gives the element's VR and length, and dcm2pnm gives the pixels of each frame.
 */
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "image/MCImage.h"

#include "CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

// The samples of frame nFrame as dcm2pnm reads them (8-bit PGM without windowing).
std::vector<unsigned char> JudgedFrame(const TempDir& dir, const std::string& path, int nFrame, size_t nPixels)
{
    const std::string pgm = dir.File("frame" + std::to_string(nFrame) + ".pgm");
    // dcm2pnm counts frames from 1, so frame 0 here is requested as 1.
    if (RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", "--no-windowing", "--frame", std::to_string(nFrame + 1), path,
                 pgm}) != 0)
        return {};
    std::vector<unsigned char> bytes = ReadBytes(pgm);
    if (bytes.size() < nPixels)
        return {};
    // The pixels end the PGM file, so taking the last nPixels bytes skips its header without
    // parsing it. A failed run or a short file gives an empty vector, which cannot equal the
    // expected frame.
    return std::vector<unsigned char>(bytes.end() - static_cast<std::ptrdiff_t>(nPixels), bytes.end());
}

} // namespace

// Samples of 8 stored bits in 16 allocated are written as words: every frame keeps its own
// pixels and the element the length its description asks for, whether the whole element is
// rebuilt or one frame is replaced.
TEST(CDicomFileNativeWords, SixteenAllocatedEightStoredWritesWords)
{
    TempDir dir;
    const int nRows = 3, nColumns = 5, nFrames = 2;
    const size_t P = static_cast<size_t>(nRows) * nColumns;
    std::vector<int> values;
    for (int k = 0; k < nFrames; k++)
        for (size_t i = 0; i < P; i++)
            values.push_back(static_cast<int>((17 * i + 101 * k) % 256));
    const std::string path =
        MakeDicom(dir, "words", GreyLines(nRows, nColumns, 16, 8, 0, "MONOCHROME2", nFrames), Words(values));

    for (bool bReplaceOne : {false, true})
    {
        SCOPED_TRACE(bReplaceOne ? "one frame replaced" : "element rebuilt");
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), !bReplaceOne));
        std::vector<int> expected = values;
        if (bReplaceOne)
        {
            std::unique_ptr<MCImage> flat(MCImage::CreateEmptyImage(nColumns, nRows, 8, 0));
            ASSERT_NE(flat, nullptr);
            for (int y = 0; y < nRows; y++)
                for (int x = 0; x < nColumns; x++)
                    flat->GetImageBits()[y * flat->GetLineWidth() + x] = 200;
            ASSERT_TRUE(file.InsertFrame(1, flat.get(), true, true));
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(P), expected.end(), 200);
        }
        else
            ASSERT_TRUE(file.RefreshImages());
        const std::string out = dir.File(bReplaceOne ? "one.dcm" : "all.dcm");
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);

        const std::string dump = DumpText(dir, out);
        EXPECT_NE(dump.find("(7fe0,0010) OW"), std::string::npos) << dump;
        // Two bytes a sample: 2 * 15 * 2 = 60 bytes for the element, where one byte a sample would
        // give 30.
        EXPECT_NE(dump.find(" " + std::to_string(2 * P * nFrames) + ", 1 PixelData"), std::string::npos) << dump;
        for (int k = 0; k < nFrames; k++)
        {
            std::vector<unsigned char> want;
            for (size_t i = 0; i < P; i++)
                want.push_back(static_cast<unsigned char>(expected[k * P + i]));
            EXPECT_EQ(JudgedFrame(dir, out, k, P), want) << "frame " << k;
        }
    }
}
