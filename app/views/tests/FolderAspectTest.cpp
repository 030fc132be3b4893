// A folder of slices with non-square pixels, opened as the viewer opens a folder, is drawn with
// its pixels' spacing on every frame: the drawn image is as high against its width as the slice
// is in millimetres.
#include "ViewTestSupport.h"

#include "ui/common/NSUserOptions.h"

#include <filesystem>
#include <string>

using namespace viewtest;
using namespace dicomfile_test;

namespace
{

class FolderAspect : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        view().resize(400, 400);
        QApplication::processEvents();
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }
};

// Slice i of a coronal series of 16 columns 0.8 mm apart and 8 rows 2.5 mm apart.
std::string CoronalSlice(const TempDir& dir, int i)
{
    std::vector<int> values;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back(100 * x + 10 * i);
    const std::string path = MakeDicom(dir, "coronal/s" + std::to_string(i),
                                       GreyLines(8, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" +
                                           std::to_string(i) + "]\n(0020,0032) DS [0\\" + std::to_string(i) +
                                           "\\0]\n(0020,0037) DS [1\\0\\0\\0\\0\\-1]\n(0020,0052) UI [1.2.3.9]\n"
                                           "(0028,0030) DS [2.5\\0.8]\n(0028,1050) DS [800]\n(0028,1051) DS [1600]\n",
                                       Words(values));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.8." + std::to_string(i), path});
    std::filesystem::remove(dir.File("coronal/s" + std::to_string(i) + ".raw"));
    std::filesystem::remove(dir.File("coronal/s" + std::to_string(i) + ".txt"));
    return path;
}

} // namespace

TEST_F(FolderAspect, EveryFrameOfAFolderIsDrawnAtItsPixelSpacing)
{
    std::filesystem::create_directories(m_dir.File("coronal"));
    for (int i = 1; i <= 3; ++i)
        CoronalSlice(m_dir, i);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("coronal"))});
    CDicomSeries* series = m_delegate->activeDicomSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->GetFrameCount(), 3u);
    // 8 rows of 2.5 mm over 16 columns of 0.8 mm.
    const double expected = (8 * 2.5) / (16 * 0.8);
    for (unsigned n = 0; n < 3; ++n)
    {
        SCOPED_TRACE("frame " + std::to_string(n));
        view().setFirstVisibleFrame(n);
        view().calculateTileSizesAndScales(true);
        ASSERT_TRUE(WaitUntilShown(view()));
        CTile* tile = view().getTile(0);
        ASSERT_NE(tile, nullptr);
        const CRect& dest = tile->GetDestRect();
        ASSERT_GT(dest.Width(), 0);
        EXPECT_NEAR(static_cast<double>(dest.Height()) / dest.Width(), expected, 0.05)
            << "drawn " << dest.Width() << " x " << dest.Height() << " for an image of " << tile->GetImageColumns()
            << " x " << tile->GetImageRows();
    }
}
