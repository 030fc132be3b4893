// Common picture files, written by ImageMagick from a pattern we know, open as series through
// the opening road and by a drop on the view, and the shown tile has the pattern's colours.

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "views/NSViewSeries.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <fstream>

using namespace dicomfile_test;

namespace
{
constexpr int kWidth = 48, kHeight = 32, kBlock = 8;

// Coloured 8 x 8 blocks; no two neighbours alike, and the picture is not symmetric, so a
// flipped or mirrored tile cannot pass.
QColor BlockColour(int bx, int by)
{
    const int n = bx + 6 * by;
    return QColor((n * 37) % 256, (n * 91 + 40) % 256, (n * 23 + 100) % 256);
}

// The pattern as a binary PPM, which ImageMagick turns into the format of the name.
std::string MakePicture(const TempDir& dir, const std::string& name)
{
    const std::string ppm = dir.File("pattern.ppm");
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const QColor c = BlockColour(x / kBlock, y / kBlock);
            out.put(static_cast<char>(c.red())).put(static_cast<char>(c.green())).put(static_cast<char>(c.blue()));
        }
    out.close();
    const std::string path = dir.File(name);
    EXPECT_EQ(RunTool({LUMORA_TOOL_CONVERT, ppm, "-quality", "100", path}), 0);
    return path;
}

class ImageFileSeries : public viewtest::ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // UIDs under a root of ours: the random form would keep libcrypto's generator alive.
        CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.81";
        CDicom::m_strStudyUIDRoot = "1.2.826.0.1.3680043.2.1143.82";
        CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.83";
        m_delegate->getMainWindow()->resize(900, 700);
        QApplication::processEvents();
    }

    NSViewSeries& view() { return *m_delegate->getSeriesView(); }

    // The series tab shows the picture in its first tile: each block's centre on screen has
    // the block's colour, within tolerance (0 for the lossless formats).
    void ExpectTileShowsPattern(int tolerance)
    {
        ASSERT_TRUE(WaitUntilShown(view()));
        QRect dest, source;
        ASSERT_TRUE(view().imageRectsOfTile(0, dest, source));
        ASSERT_TRUE(QRect(0, 0, kWidth, kHeight).contains(source));
        const QImage grab = view().grab().toImage().convertToFormat(QImage::Format_RGB32);
        int compared = 0;
        for (int by = 0; by < kHeight / kBlock; ++by)
            for (int bx = 0; bx < kWidth / kBlock; ++bx)
            {
                // The tile may show part of the picture; blocks outside its source are not seen.
                const double ix = bx * kBlock + kBlock / 2.0, iy = by * kBlock + kBlock / 2.0;
                if (!source.contains(static_cast<int>(ix), static_cast<int>(iy)))
                    continue;
                ++compared;
                const QColor shown(
                    grab.pixel(dest.x() + static_cast<int>((ix - source.x()) * dest.width() / source.width()),
                               dest.y() + static_cast<int>((iy - source.y()) * dest.height() / source.height())));
                const QColor want = BlockColour(bx, by);
                EXPECT_NEAR(shown.red(), want.red(), tolerance) << "block " << bx << "," << by;
                EXPECT_NEAR(shown.green(), want.green(), tolerance) << "block " << bx << "," << by;
                EXPECT_NEAR(shown.blue(), want.blue(), tolerance) << "block " << bx << "," << by;
            }
        EXPECT_GE(compared, 16);
    }
};

struct PictureCase
{
    const char* name;
    int tolerance;
};

class ImageFileSeriesFormats : public ImageFileSeries, public testing::WithParamInterface<PictureCase>
{
};
} // namespace

TEST_P(ImageFileSeriesFormats, OpensAsASeriesAndShowsItsPixels)
{
    const std::string path = MakePicture(m_dir, GetParam().name);
    // The road of the command line's files and of File > Open.
    m_delegate->openPaths({QString::fromStdString(path)});
    ASSERT_EQ(m_delegate->getDocument()->getSeriesCount(), 1u);
    ASSERT_EQ(m_delegate->getDocument()->getActiveSeries(), 0);
    CDicomSeries* series = m_delegate->activeDicomSeries();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->GetFrameCount(), 1u);
    // The series folder is the picture's folder.
    EXPECT_EQ(std::string(static_cast<const char*>(series->GetPath())), m_dir.File(""));
    ExpectTileShowsPattern(GetParam().tolerance);
}

// JPEG is lossy: at quality 100 over flat blocks its centres stay within a few levels.
INSTANTIATE_TEST_SUITE_P(Pictures, ImageFileSeriesFormats,
                         testing::Values(PictureCase{"picture.png", 0}, PictureCase{"picture.BMP", 0},
                                         PictureCase{"picture.tiff", 0}, PictureCase{"picture.tif", 0},
                                         PictureCase{"picture.jpg", 4}, PictureCase{"picture.JPEG", 4},
                                         PictureCase{"picture.jpe", 4}),
                         [](const testing::TestParamInfo<PictureCase>& info)
                         {
                             std::string name = info.param.name;
                             return name.substr(name.find('.') + 1);
                         });

TEST_F(ImageFileSeries, ADroppedPngOpensInATile)
{
    const std::string path = MakePicture(m_dir, "dropped.png");
    // A file manager's drag: a uri-list entering the shown view, then dropped on it.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at(view().width() / 2, view().height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(m_delegate->getDocument()->getSeriesCount(), 1u);
    ExpectTileShowsPattern(0);
}

TEST_F(ImageFileSeries, AnUnreadablePictureSaysSoAndOpensNothing)
{
    const std::string path = m_dir.File("broken.png");
    std::ofstream(path) << "not a picture";
    m_script.AnswerAlert(1000);
    m_delegate->openPaths({QString::fromStdString(path)});
    EXPECT_EQ(m_delegate->getDocument()->getSeriesCount(), 0u);
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The file could not be read.");
}
