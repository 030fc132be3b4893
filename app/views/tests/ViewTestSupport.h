#pragma once

// The running viewer for the series and MPR view tests: a delegate with its windows, and
// series of synthetic slices with known geometry made in memory by our own data sets, added to
// its document as the opening commands add them.

#include "../../../framework/series/tests/ReformatTestVolume.h"
#include "file/tests/CDicomFileTestUtil.h"

#include "shell/tests/DelegateFixture.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"

#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "dicom/CDicom.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The option that lets series fill further tiles (off: one series at a time).
extern "C" bool g_bLoadSeriesAutomatically;

namespace viewtest
{
using reformat_test::Geometry;

// Slices of a stack; tune changes each data set after it is made.
inline std::shared_ptr<DICOMSeries> MakeSeries(const Geometry& g, const std::function<int(int, int, int)>& value,
                                               const std::function<void(CDicomFile*)>& tune = {})
{
    // UIDs under a root of ours: the random form would keep libcrypto's generator alive.
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    std::vector<CDicomFile*> files;
    for (int k = 0; k < g.slices; ++k)
    {
        CDicomFile* file = reformat_test::MakeSlice(g, k, value);
        if (tune)
            tune(file);
        files.push_back(file);
    }
    return std::make_shared<DICOMSeries>(new CDicomSeries(files));
}

// Blocks of 4 x 4 pixels whose grey steps with x, y and the slice.
inline int Blocks(int x, int y, int k)
{
    return 100 + 300 * ((x / 4 + 2 * (y / 4) + 3 * k) % 12);
}

class ViewFixture : public DelegateFixture
{
protected:
    void SetUp() override
    {
        g_bLoadSeriesAutomatically = true;
        Launch();
    }

    void TearDown() override
    {
        ShutDown();
        g_bLoadSeriesAutomatically = false;
        EXPECT_TRUE(m_script.Failures().empty());
    }

    // Into the document as an opening adds a series; not dropped anywhere yet.
    std::shared_ptr<DICOMSeries> Add(const std::shared_ptr<DICOMSeries>& series)
    {
        doc().addSeries(series);
        return series;
    }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }

    // Serves the event loop until the view's tiles have their images.
    static bool WaitUntilShown(NSViewFrames& view)
    {
        ServeEventsUntil([&] { return view.tilesShowTheirFrames(); });
        return view.tilesShowTheirFrames();
    }

    // The grab of a tile shows the model's display image of the frame at the block centres;
    // with a margin, at those away from its left and right edges only (the ruler and the texts
    // beside a large image lie over them).
    static void ExpectTileShows(NSViewFrames& view, const QImage& grab, unsigned int nTile, CDicomSeries* pSeries,
                                int nFrame, int nMargin = 0)
    {
        QRect dest, source;
        ASSERT_TRUE(view.imageRectsOfTile(nTile, dest, source)) << "tile " << nTile;
        CDicomFrame* pFrame = pSeries->GetFrame(static_cast<unsigned long>(nFrame));
        ASSERT_NE(pFrame, nullptr);
        const QImage model = ToQImage(*pFrame->GetUIImage()).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(source, QRect(0, 0, model.width(), model.height())) << "tile " << nTile;
        for (int by = 2; by < model.height(); by += 4)
            for (int bx = 2 + nMargin / 4 * 4; bx < model.width() - nMargin; bx += 4)
            {
                const int sx = dest.x() + (2 * bx + 1) * dest.width() / (2 * model.width());
                const int sy = dest.y() + (2 * by + 1) * dest.height() / (2 * model.height());
                ASSERT_EQ(QColor(grab.pixel(sx, sy)).name().toStdString(),
                          QColor(model.pixel(bx, by)).name().toStdString())
                    << "tile " << nTile << " frame " << nFrame << " pixel " << bx << "," << by;
            }
    }

    static void Mouse(QWidget& view, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
};
} // namespace viewtest
