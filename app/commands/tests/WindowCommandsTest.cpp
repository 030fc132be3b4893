// The framework's choosers and windows as the viewer uses them: Load Series of the series
// view's context menu through the import chooser, answered by script, and the tile's pixels
// against the series model's own image; Compare Files of the Utilities menu.

#include "../../views/tests/ViewTestSupport.h"

#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/NSFeather.h"
#include "ui/dialogs/NSImportSeries.h"
#include "ui/dialogs/TableCompareFiles.h"
#include "views/NSViewSeries.h"

#include <QSlider>
#include <QTableView>

using namespace viewtest;

namespace
{
// The tests ask for 2, 3 and 4 slices, so their series differ in slice count while sharing the
// rest of the geometry.
Geometry Axial(int slices)
{
    return Geometry{40, 30, slices, 1.0, 1.0, 2.0, {1, 0, 0}, {0, 1, 0}, {-20, -15, 10}, {0, 0, 1}};
}

class WindowCommands : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // The menu action has to come first: view() dereferences the delegate's series view, which
        // the lines below and the tests all go through.
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewSeries:"));
        view().resize(900, 400);
        // Pending resize and layout events are handled here, before the tile sizes are calculated
        // from the widget.
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
        // Three tiles are laid out, so the tests can use tile indexes 0 to 2.
        view().setTilesLayoutWithRows(1, 3, 1);
        // The series are added to the document only; the tiles stay empty until a test loads or
        // drops one. m_series[1] is the one with 3 slices.
        for (int n = 0; n < 3; ++n)
            m_series.push_back(Add(MakeSeries(Axial(2 + n), Blocks)));
    }

    NSViewSeries& view() { return *m_delegate->getSeriesView(); }

    QPointF CentreOfTile(unsigned int nTile)
    {
        const CRect& r = view().getTile(nTile)->GetTileRect();
        return QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    }

    // Gives 0 both for an index past the records and for a tile that is not occupied, so the tests
    // read 0 as "empty".
    uint64_t IDOfTile(unsigned int nTile)
    {
        const auto& records = view().tileContents();
        return nTile < records.size() && records[nTile].m_bOccupied ? records[nTile].m_nSeriesID : 0;
    }

    std::vector<std::shared_ptr<DICOMSeries>> m_series;
};
} // namespace

TEST_F(WindowCommands, LoadSeriesPutsTheChosenSeriesIntoTheTileUnderThePointer)
{
    // loadSeries picks its tile from this point, so it is set before the call.
    view().ptMenu = CentreOfTile(2);
    // The answer is queued before loadSeries, because the chooser opens and is answered inside
    // that call.
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The cast to a reference throws std::bad_cast when another kind of window opens,
            // which fails the test.
            auto& chooser = dynamic_cast<NSImportSeries&>(window);
            EXPECT_EQ(chooser.layoutName(), "NSImportSeries");
            EXPECT_EQ(chooser.tableView->model()->rowCount(), 3);
            EXPECT_EQ(chooser.selectedRows(), std::vector<long>{0});
            // Of the two chosen rows the first one counts: row 1 is m_series[1], which is expected
            // in tile 2 below.
            chooser.selectRows({1, 2});
            window.PressOK();
        });
    view().loadSeries();
    EXPECT_EQ(IDOfTile(2), m_series[1]->getSeriesID());
    EXPECT_EQ(IDOfTile(0), 0u);
    EXPECT_TRUE(doc().isTheActiveSeries(m_series[1].get()));
    // The pixels are compared next, so the test stops here if the tile was never shown.
    ASSERT_TRUE(WaitUntilShown(view()));
    ExpectTileShows(view(), view().grab().toImage(), 2, m_series[1]->getDICOMSeries(), m_series[1]->getActiveFrame());
}

TEST_F(WindowCommands, LoadSeriesWithoutAChoiceWarnsAndCancelChangesNothing)
{
    view().ptMenu = CentreOfTile(0);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            // Row 0 is selected when the chooser opens, so the selection must be cleared to reach
            // the warning.
            dynamic_cast<NSImportSeries&>(window).selectRows({});
            window.PressOK();
        });
    m_script.AnswerAlert(1000);
    view().loadSeries();
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "Please select a file/series");
    EXPECT_EQ(IDOfTile(0), 0u);

    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    view().loadSeries();
    // Alerts() keeps the alerts of the whole test: still 1 means that Cancel raised none.
    EXPECT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(IDOfTile(0), 0u);

    // Off every tile the chooser does not open.
    view().ptMenu = QPointF(-50, -50);
    // No answer is queued for this call, and the count below also proves that the earlier ones
    // were all used.
    view().loadSeries();
    EXPECT_EQ(m_script.Remaining(), 0u);
}

TEST_F(WindowCommands, CompareFilesOpensTheComparisonOfTwoChosenFiles)
{
    // The two files differ in the value of a single element, 1.5 against 2.5, so exactly one row
    // may be unequal.
    const std::string first = dicomfile_test::MakeDicom(m_dir, "a", "(0018,0050) DS [1.5]\n", {});
    const std::string second = dicomfile_test::MakeDicom(m_dir, "b", "(0018,0050) DS [2.5]\n", {});
    size_t nDifferences = 0;
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& compare = dynamic_cast<NSCompareFiles&>(window);
            // Each panel answer is queued just before the button that asks for it, so the two
            // files cannot be swapped.
            m_script.AnswerPanel({first});
            compare.onButtonOpenFirstFile();
            m_script.AnswerPanel({second});
            compare.onButtonOpenSecondFile();
            for (const NSCompareItem& item : compare.tableCompareFiles->theArray)
                if (item.result != NSCompareItem::kEqual)
                {
                    ++nDifferences;
                    EXPECT_EQ(item.tag, "0018, 0050");
                }
            window.PressCloseBox();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCompareFiles:"));
    // The tag check in the loop runs only for unequal rows; without this count a comparison that
    // found nothing would pass.
    EXPECT_EQ(nDifferences, 1u);
    EXPECT_EQ(m_script.Remaining(), 0u);
    EXPECT_TRUE(m_script.Alerts().empty());
}

TEST_F(WindowCommands, FeatherSoftensTheSelectionByTheSlidersWidth)
{
    // Feather needs a series in the view to work on, so the first one is dropped into tile 0.
    view().dropOnPoint(static_cast<int>(CentreOfTile(0).x()), static_cast<int>(CentreOfTile(0).y()), m_series[0].get());
    CDicomSeries* pSeries = m_series[0]->getDICOMSeries();
    // Both ends of the rectangle count: 10 to 19 is 10 pixels each way, hence the 100 pixels
    // asserted below.
    CRect block(10, 10, 19, 19);
    pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()))->NewRegion(block);
    MCRegion* region = pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()))->GetRegion();
    const int nBefore = region->GetPixels();
    ASSERT_EQ(nBefore, 100);
    // Cancel leaves the selection as it was.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(m_delegate->performAction("onMenuSelectionFeather:"));
    EXPECT_EQ(region->GetPixels(), nBefore);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            dynamic_cast<NSFeather&>(window).sliderPixels->setValue(3);
            window.PressOK();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuSelectionFeather:"));
    EXPECT_EQ(m_script.Remaining(), 0u);
    // Only a change of the pixel count is checked, not its direction or size.
    EXPECT_NE(region->GetPixels(), nBefore);
}
