// The series view in the running viewer: series dropped from the strip's drag into tiles, the
// grid growing, series unloaded, locked tiles, the context menu with its tile chooser, and the
// cross-reference line of the active slice on a localizer, against the series' own images and
// the plane intersection worked out by hand.

#include "ViewTestSupport.h"

#include "shell/NSMainWindow.h"
#include "views/NSSelectTile.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"
#include "views/FramesMouse.h"
#include "series/CDicomFrame.h"

#include <QComboBox>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>

using namespace viewtest;

namespace
{
// An axial stack 40 x 30, slices 2 mm apart from z = 10 upwards.
Geometry Axial(int slices = 6)
{
    // With these values columns 0 to 39 lie at x = -20 to 19, rows 0 to 29 at y = -15 to 14, and
    // six slices at z = 10 to 20. The plane y = 0 of the coronal localizer therefore cuts each
    // slice at its row 15.
    return Geometry{40, 30, slices, 1.0, 1.0, 2.0, {1, 0, 0}, {0, 1, 0}, {-20, -15, 10}, {0, 0, 1}};
}

// A coronal localizer 64 x 48 at y = 0, its rows going down from z = 30.
Geometry Coronal()
{
    // Row r lies at z = 30 - r, so the 48 rows reach down to z = -17. Axial slices at z = 10 to 20
    // fall on rows 20 to 10, well inside the image; changing either geometry shifts the rows the
    // line tests expect.
    return Geometry{64, 48, 1, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 0, -1}, {-32, 0, 30}, {0, 1, 0}};
}

// A drag of the strip's payload entering a view and dropped at a point; whether the view took
// the drop.
bool DropOn(QWidget& view, const QByteArray& payload, const QPointF& at, Qt::DropActions actions)
{
    // The events keep only a pointer to the mime data, so it has to outlive both of them.
    QMimeData data;
    data.setData(NSViewFrames::kSeriesDragType, payload);
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    // A widget that ignores the enter event gets no drop in a real drag either, so the drop is not
    // sent at all.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    // Acceptance means the view took the event, not that a tile changed: a payload of "abc" is
    // accepted and leaves the tiles alone. Callers check the tile contents separately.
    return drop.isAccepted();
}

class SeriesView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // A fatal failure here keeps the test body from running, so the tests can rely on the
        // series view having been opened by its menu command.
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewSeries:"));
        Resize(1000, 600);
    }

    void Resize(int w, int h)
    {
        view().resize(w, h);
        // Pending events are served before the tiles are recalculated, so that the rectangles read
        // afterwards belong to the new size.
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
    }

    NSViewSeries& view() { return *m_delegate->getSeriesView(); }

    // Gives 0 both for an empty tile and for an index past the records, so an expected 0 does not
    // prove that the tile exists.
    uint64_t IDOfTile(unsigned int nTile) const
    {
        const auto& records = m_delegate->getSeriesView()->tileContents();
        // The && binds tighter than the ?:, so the range check and the occupied flag together
        // guard the read of the ID; a stale ID in an unoccupied record is not reported.
        return nTile < records.size() && records[nTile].m_bOccupied ? records[nTile].m_nSeriesID : 0;
    }

    QPointF CentreOfTile(unsigned int nTile)
    {
        // The rectangle is read afresh on each call because a changed layout or size moves the
        // tiles. Ask for the point after setting the layout, not before.
        const CRect& r = view().getTile(nTile)->GetTileRect();
        return QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    }

    bool Drop(const QByteArray& payload, const QPointF& at, Qt::DropActions actions = Qt::CopyAction)
    {
        return DropOn(view(), payload, at, actions);
    }

    unsigned int Rows()
    {
        unsigned int r, c, f;
        view().getTilesLayoutWithRows(r, c, f);
        return r;
    }
    unsigned int Columns()
    {
        unsigned int r, c, f;
        view().getTilesLayoutWithRows(r, c, f);
        return c;
    }
};
} // namespace

TEST_F(SeriesView, ADroppedSeriesGoesIntoTheTileUnderThePointer)
{
    EXPECT_EQ(view().getTilesCount(), 2u); // one row of two without stored defaults
    auto first = Add(MakeSeries(Axial(), Blocks));
    // Swapping x and y and shifting k gives this series other pixels than the first one, so the
    // picture check below can tell the two apart.
    auto second = Add(MakeSeries(Axial(3), [](int x, int y, int k) { return Blocks(y, x, k + 5); }));
    const QByteArray id = QByteArray::number(static_cast<qulonglong>(second->getSeriesID()));

    ASSERT_TRUE(Drop(id, CentreOfTile(1)));
    EXPECT_EQ(IDOfTile(1), second->getSeriesID());
    // The first series was added but not dropped yet; its tile staying empty shows that adding
    // alone fills nothing.
    EXPECT_EQ(IDOfTile(0), 0u);
    EXPECT_EQ(view().getActiveTile(), 1);
    EXPECT_TRUE(doc().isTheActiveSeries(second.get()));
    ASSERT_TRUE(WaitUntilShown(view()));
    const QImage grab = view().grab().toImage();
    ExpectTileShows(view(), grab, 1, second->getDICOMSeries(), second->getActiveFrame());

    // Blanks, a sign and trailing text around the number read as that number.
    ASSERT_TRUE(
        Drop("  +" + QByteArray::number(static_cast<qulonglong>(first->getSeriesID())) + "xyz", CentreOfTile(0)));
    EXPECT_EQ(IDOfTile(0), first->getSeriesID());
    EXPECT_EQ(view().getActiveTile(), 0);

    // Refused: a negative number, and a drag that may only move; neither changes a tile.
    const struct
    {
        QByteArray payload;
        Qt::DropActions actions;
    } refused[] = {{"-3", Qt::CopyAction}, {id, Qt::MoveAction}, {id, Qt::LinkAction}};
    for (const auto& each : refused)
    {
        EXPECT_FALSE(Drop(each.payload, CentreOfTile(0), each.actions)) << each.payload.toStdString();
        // Two of the refused payloads name the second series while tile 0 holds the first, so a
        // drop wrongly taken would show up here as a changed ID.
        EXPECT_EQ(IDOfTile(0), first->getSeriesID());
        EXPECT_EQ(IDOfTile(1), second->getSeriesID());
    }
    // Text without a number is series 0, which is not open: taken, but nothing is dropped.
    EXPECT_TRUE(Drop("abc", CentreOfTile(1)));
    EXPECT_EQ(IDOfTile(1), second->getSeriesID());
}

TEST_F(SeriesView, AFullGridGrowsByARowOrAColumnToKeepTheTilesSquare)
{
    // Ignoring borders, a third tile in 1000 x 600 gives either 2 x 2 tiles of 500 x 300 (ratio
    // 1.67) or 1 x 3 tiles of 333 x 600 (ratio 1.8), so a row is added. In 1400 x 600 the choices
    // are 700 x 300 (2.33) and 467 x 600 (1.29), so a column is added.
    const struct
    {
        int width, height;
        unsigned int rows, columns;
    } cases[] = {{1000, 600, 2, 2}, {1400, 600, 1, 3}};
    for (const auto& c : cases)
    {
        // Unloading takes the grid back to its two default tiles; without it the second case would
        // start from the 2 x 2 grid that the first one grew.
        view().unloadAllSeries();
        Resize(c.width, c.height);
        ASSERT_EQ(view().getTilesCount(), 2u);
        std::vector<std::shared_ptr<DICOMSeries>> series;
        for (int i = 0; i < 3; ++i)
        {
            series.push_back(Add(MakeSeries(Axial(2), Blocks)));
            view().dropSeries(series.back().get(), false);
        }
        EXPECT_EQ(Rows(), c.rows) << c.width;
        EXPECT_EQ(Columns(), c.columns) << c.width;
        EXPECT_EQ(IDOfTile(2), series[2]->getSeriesID()) << c.width;
        EXPECT_EQ(view().getActiveTile(), 2);
    }
    // With the option off a drop first empties every tile: the series lands in tile 0.
    g_bLoadSeriesAutomatically = false;
    auto last = Add(MakeSeries(Axial(2), Blocks));
    view().dropSeries(last.get(), false);
    EXPECT_EQ(IDOfTile(0), last->getSeriesID());
    for (unsigned int t = 1; t < view().getTilesCount(); ++t)
        EXPECT_EQ(IDOfTile(t), 0u);
}

TEST_F(SeriesView, RedropsFillTheFirstFreeOrMatchingTile)
{
    auto a = Add(MakeSeries(Axial(2), Blocks));
    auto b = Add(MakeSeries(Axial(2), Blocks));
    view().dropSeries(a.get(), false);
    view().dropSeries(b.get(), false);
    // Shown already: without a new tile it stays where it is and becomes active again.
    view().dropSeries(a.get(), false);
    // The series went into tiles 0 and 1 in turn, which left tile 1 active. The repeated drop only
    // moves the activity back to tile 0.
    EXPECT_EQ(view().getActiveTile(), 0);
    EXPECT_EQ(view().getTilesCount(), 2u);
    // With a new tile it goes into another, growing the grid.
    view().dropSeries(a.get(), true);
    // At 1000 x 600 the full row of two grows by a row, not by one tile, so the count goes from 2
    // to 4 and tile 3 is still free for the next drop.
    EXPECT_EQ(view().getTilesCount(), 4u);
    EXPECT_EQ(IDOfTile(2), a->getSeriesID());

    // Shrinking keeps the first tiles; growing back brings the others again.
    view().dropSeries(b.get(), true);
    // The tiles now hold a, b, a, b. The layout of one row hides tiles 2 and 3, whose contents
    // must be kept for the return to two rows.
    view().setTilesLayoutWithRows(1, 2, 1);
    EXPECT_EQ(IDOfTile(0), a->getSeriesID());
    EXPECT_EQ(IDOfTile(1), b->getSeriesID());
    view().setTilesLayoutWithRows(2, 2, 1);
    EXPECT_EQ(IDOfTile(2), a->getSeriesID());
    EXPECT_EQ(IDOfTile(3), b->getSeriesID());
}

TEST_F(SeriesView, UnloadingTheActiveTilesSeriesActivatesTheNearestOther)
{
    // With tiles 0, 1 and 3 occupied, tiles 1 and 3 are equally near to tile 2, and the lower one
    // wins. With only tile 3 left the search has to go upwards.
    const struct
    {
        std::vector<int> others; // occupied besides tile 2
        int active;              // tile active afterwards, -1 for none
    } cases[] = {{{0, 1, 3}, 1}, {{3}, 3}, {{}, -1}};
    for (const auto& c : cases)
    {
        view().unloadAllSeries();
        view().setTilesLayoutWithRows(2, 2, 1);
        // Indexed by tile number. Entries of tiles left empty stay null, which is fine because
        // only the expected active tile, one of the occupied ones, is looked up later.
        std::vector<std::shared_ptr<DICOMSeries>> series(4);
        for (int t : c.others)
        {
            series[t] = Add(MakeSeries(Axial(2), Blocks));
            view().dropOnPoint(static_cast<int>(CentreOfTile(t).x()), static_cast<int>(CentreOfTile(t).y()),
                               series[t].get());
        }
        // Tile 2 is filled last so that it is the active one when its series is closed.
        series[2] = Add(MakeSeries(Axial(2), Blocks));
        view().dropOnPoint(static_cast<int>(CentreOfTile(2).x()), static_cast<int>(CentreOfTile(2).y()),
                           series[2].get());
        ASSERT_EQ(view().getActiveTile(), 2);
        m_delegate->closeSeries(series[2]);
        EXPECT_EQ(view().getActiveTile(), c.active);
        if (c.active >= 0)
        {
            EXPECT_TRUE(doc().isTheActiveSeries(series[static_cast<size_t>(c.active)].get()));
            // The grid keeps its size while another series is still shown, even if three of the
            // four tiles are empty.
            EXPECT_EQ(view().getTilesCount(), 4u);
        }
        else
        {
            EXPECT_EQ(doc().getSeries(), nullptr);
            EXPECT_EQ(view().getTilesCount(), 2u); // back to the default layout
        }
        // Closes the series still open from this case, so that the next one starts with an empty
        // document.
        m_delegate->performAction("onMenuFileCloseAll:");
    }
}

TEST_F(SeriesView, ALockedTileKeepsItsFrame)
{
    auto series = Add(MakeSeries(Axial(), Blocks));
    m_delegate->loadSeriesOfID(series->getSeriesID());
    m_delegate->setActiveFrame(2);
    view().lockSeries();
    m_delegate->setActiveFrame(4);
    // The tile keeps two numbers: the frame it draws, held at 2 by the lock, and the frame its
    // series has reached, which goes on to 4.
    EXPECT_EQ(view().getDrawnFrameOfTile(0), 2);
    EXPECT_EQ(view().getFrameOfTile(0), 4);
    ASSERT_TRUE(WaitUntilShown(view()));
    ExpectTileShows(view(), view().grab().toImage(), 0, series->getDICOMSeries(), 2);
    // The same call releases the lock again. The tile catches up with frame 4 at once, with no
    // further change of the active frame.
    view().lockSeries();
    EXPECT_EQ(view().getDrawnFrameOfTile(0), 4);
}

TEST_F(SeriesView, TheContextMenuIsEnabledOnlyOverAnOccupiedTile)
{
    auto series = Add(MakeSeries(Axial(2), Blocks));
    m_delegate->loadSeriesOfID(series->getSeriesID());
    // One loaded series in the default grid of two occupies tile 0 and leaves tile 1 empty, which
    // gives both cases without further setup.
    const struct
    {
        unsigned int tile;
        bool enabled;
    } cases[] = {{1, false}, {0, true}};
    for (const auto& c : cases)
    {
        view().ptMenu = CentreOfTile(c.tile);
        std::unique_ptr<QMenu> menu(view().contextMenuAt(CentreOfTile(c.tile)));
        // The eight actions include the separators, which the loop skips because their enabled
        // state says nothing about the tile.
        ASSERT_EQ(menu->actions().size(), 8);
        for (QAction* item : menu->actions())
        {
            if (item->isSeparator())
                continue;
            EXPECT_EQ(item->isEnabled(), c.enabled) << item->text().toStdString() << " tile " << c.tile;
        }
    }
}

TEST_F(SeriesView, SendSeriesToTileMovesItWhereTheChooserSays)
{
    auto series = Add(MakeSeries(Axial(2), Blocks));
    view().setTilesLayoutWithRows(1, 3, 1);
    view().dropOnPoint(static_cast<int>(CentreOfTile(1).x()), static_cast<int>(CentreOfTile(1).y()), series.get());
    ASSERT_EQ(view().getActiveTile(), 1);
    view().ptMenu = CentreOfTile(1);
    // Starts at -2, which is neither a tile nor the -1 for no highlight, so the check further down
    // fails if the answer below never ran.
    int nHighlighted = -2;
    // The answer has to be in place before sendSeriesToTile is called, since the chooser opens and
    // closes within that call.
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& chooser = dynamic_cast<NSSelectTile&>(window);
            // Three tiles numbered from 1, the active one chosen.
            ASSERT_EQ(chooser.comboTile->count(), 3);
            EXPECT_EQ(chooser.comboTile->itemText(0).toStdString(), "1");
            EXPECT_EQ(chooser.getActiveTile(), 1);
            // Items are numbered from 1 but indexed from 0: index 2 is the item for the third
            // tile, which is tile 2. The highlight is read while the chooser is still open, as
            // closing it resets the highlight to -1.
            chooser.comboTile->setCurrentIndex(2);
            chooser.onComboChanged();
            nHighlighted = view().getTemporaryActiveTile();
            window.PressOK();
        });
    view().sendSeriesToTile();
    EXPECT_EQ(nHighlighted, 2);
    EXPECT_EQ(IDOfTile(2), series->getSeriesID());
    // The series is moved, not copied, so the tile it came from has to be empty.
    EXPECT_EQ(IDOfTile(1), 0u);
    EXPECT_EQ(view().getActiveTile(), 2);
    EXPECT_EQ(view().getTemporaryActiveTile(), -1);

    // The close box cancels: nothing moves.
    view().ptMenu = CentreOfTile(2);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            // Another tile is chosen before cancelling; had the choice been applied, the series
            // would have left tile 2 for tile 0.
            dynamic_cast<NSSelectTile&>(window).comboTile->setCurrentIndex(0);
            window.PressCloseBox();
        });
    view().sendSeriesToTile();
    EXPECT_EQ(IDOfTile(2), series->getSeriesID());
    EXPECT_EQ(view().getTemporaryActiveTile(), -1);
}

TEST_F(SeriesView, TheActiveSliceCrossesALocalizerOfItsStudyWhereItsPlaneCutsIt)
{
    auto axial = Add(MakeSeries(Axial(), Blocks));
    auto coronal = Add(MakeSeries(Coronal(), [](int x, int y, int) { return 200 + 40 * ((x + y) % 8); }));
    auto parallel = Add(MakeSeries(Axial(1), Blocks));
    // Has the geometry of the coronal localizer, so the slices cut its plane as well; the changed
    // header element is what keeps the line off it.
    auto otherStudy = Add(
        MakeSeries(Coronal(), Blocks, [](CDicomFile* file) { reformat_test::Text(file, 0x0008, 0x0020, "20250303"); }));
    view().setTilesLayoutWithRows(2, 2, 1);
    const std::shared_ptr<DICOMSeries> tiles[] = {axial, coronal, parallel, otherStudy};
    for (unsigned int t = 0; t < 4; ++t)
        view().dropOnPoint(static_cast<int>(CentreOfTile(t).x()), static_cast<int>(CentreOfTile(t).y()),
                           tiles[t].get());
    // Each drop makes its own tile active, so the axial series must be made active again after the
    // last one; its slice is the one that gets drawn as a line.
    m_delegate->loadSeriesOfID(axial->getSeriesID());
    ASSERT_TRUE(doc().isTheActiveSeries(axial.get()));
    for (int k : {0, 3, 5})
    {
        m_delegate->setActiveFrame(k);
        // The localizer's row r is z = 30 - r, and the slice's left
        // and right edges (x = -20 and 19) are its columns 12 and 51.
        double x = 0, y = 0, z = 0;
        // The height is read from the file behind the frame, so the expected row does not rest on
        // an assumed frame order.
        ASSERT_TRUE(axial->getDICOMSeries()
                        ->GetDicomFileFromFrame(static_cast<unsigned long>(k))
                        ->GetImagePosition(0, x, y, z));
        // For example, a slice at z = 16 crosses the localizer at row 14.
        const int row = static_cast<int>(30 - z);
        // Columns follow from x = -32 + column: 51 is x = 19 and 12 is x = -20. The right end
        // comes first because the view returns it as the first point. The conversions below
        // overwrite both arrays with view coordinates.
        double a[2] = {51, static_cast<double>(row)}, b[2] = {12, static_cast<double>(row)};
        view().imageToScreenOfTile(1, a);
        view().imageToScreenOfTile(1, b);
        QPointF p, q;
        ASSERT_TRUE(view().crossReferenceLineOfTile(1, p, q)) << k;
        EXPECT_NEAR(p.x(), a[0], 1.0);
        EXPECT_NEAR(p.y(), a[1], 1.0);
        EXPECT_NEAR(q.x(), b[0], 1.0);
        EXPECT_NEAR(q.y(), b[1], 1.0);
        // Drawn in yellow over the localizer.
        ASSERT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage();
        const QPoint mid(static_cast<int>((p.x() + q.x()) / 2), static_cast<int>((p.y() + q.y()) / 2));
        EXPECT_EQ(QColor(grab.pixel(mid)).name().toStdString(), "#ffff00") << k;
        // Not on the series itself, a parallel one or one of another study.
        for (unsigned int t : {0u, 2u, 3u})
            EXPECT_FALSE(view().crossReferenceLineOfTile(t, p, q)) << "tile " << t;
    }
    // The axial slice still cuts the localizer in tile 1, so a missing line can only come from
    // this switch.
    view().setDrawCrossReferenceLines(false);
    QPointF p, q;
    EXPECT_FALSE(view().crossReferenceLineOfTile(1, p, q));
}

TEST_F(SeriesView, ADropOnTheFramesViewShowsThatSeries)
{
    auto first = Add(MakeSeries(Axial(2), Blocks));
    auto second = Add(MakeSeries(Axial(2), Blocks));
    m_delegate->loadSeriesOfID(first->getSeriesID());
    ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
    NSViewFrames& frames = *m_delegate->getFramesView();
    const QPointF centre(frames.width() / 2.0, frames.height() / 2.0);
    const QByteArray id = QByteArray::number(static_cast<qulonglong>(second->getSeriesID()));
    // Refused: a negative number and a drag that may only move; the active series stays.
    EXPECT_FALSE(DropOn(frames, "-" + id, centre, Qt::CopyAction));
    EXPECT_FALSE(DropOn(frames, id, centre, Qt::MoveAction));
    EXPECT_TRUE(doc().isTheActiveSeries(first.get()));
    // Copy is among the offered actions, which is enough; move being offered as well does no harm.
    ASSERT_TRUE(DropOn(frames, id, centre, Qt::CopyAction | Qt::MoveAction));
    EXPECT_TRUE(doc().isTheActiveSeries(second.get()));
    // The drop on the frames view also places the series in the series view, in the free tile next
    // to the first one.
    EXPECT_EQ(IDOfTile(1), second->getSeriesID());
}

TEST_F(SeriesView, SynchronisedSeriesStepAndWindowTogether)
{
    auto a = Add(MakeSeries(Axial(), Blocks));
    auto b = Add(MakeSeries(Axial(4), Blocks));
    auto c = Add(MakeSeries(Coronal(), Blocks));
    // The axial series a is loaded last, so that it is the active one that drives the others.
    for (const auto& each : {c, b, a})
        m_delegate->loadSeriesOfID(each->getSeriesID());
    ASSERT_TRUE(doc().isTheActiveSeries(a.get()));
    // Kept to show at the end that the centre 1234 came from the synchronisation and was not there
    // from the start.
    const int nCoronalCenter = c->getDICOMSeries()->GetCurrentCenter(0);

    // Apart: only the active series moves.
    m_delegate->setActiveFrame(2);
    EXPECT_EQ(b->getActiveFrame(), 0);
    // The stack b has frames 0 to 3. It follows a to frame 3, stays there when a goes to 5, and
    // follows again to 1.
    view().setSynchronizedSeriesFrames(true);
    const struct
    {
        int frame, other;
    } steps[] = {{3, 3}, {5, 3}, {1, 1}}; // a frame beyond the other's count leaves it
    for (const auto& step : steps)
    {
        m_delegate->setActiveFrame(step.frame);
        EXPECT_EQ(a->getActiveFrame(), step.frame);
        EXPECT_EQ(b->getActiveFrame(), step.other) << step.frame;
        EXPECT_EQ(c->getActiveFrame(), 0) << "another orientation stays";
    }

    view().setSynchronizedSeriesLevelWindow(true);
    m_delegate->updateWindowCenter(1234, 567);
    for (const auto& each : {a, b, c})
    {
        // The centre is read for the active frame, so any decoding still under way is allowed to
        // finish first.
        ServeEventsUntil([&] { return !each->isDecoding(); });
        // Unlike the frame steps, the window reaches the coronal series too; the orientation plays
        // no part here.
        EXPECT_EQ(each->getDICOMSeries()->GetCurrentCenter(static_cast<unsigned long>(each->getActiveFrame())), 1234);
    }
    view().setSynchronizedSeriesLevelWindow(false);
    m_delegate->updateWindowCenter(800, 300);
    EXPECT_EQ(c->getDICOMSeries()->GetCurrentCenter(0), 1234);
    EXPECT_NE(nCoronalCenter, 1234);
}

TEST_F(SeriesView, WithAllLocalizerLinesEverySliceOfTheActiveVolumeCrossesTheLocalizer)
{
    auto axial = Add(MakeSeries(Axial(), Blocks));
    // A constant value gives an even grey, so any tint found below must come from a line.
    auto coronal = Add(MakeSeries(Coronal(), [](int, int, int) { return 300; }));
    m_delegate->loadSeriesOfID(coronal->getSeriesID());
    m_delegate->loadSeriesOfID(axial->getSeriesID());
    const int nTile = view().getDicomSeriesTile(coronal->getDICOMSeries());
    ASSERT_GE(nTile, 0);
    ASSERT_TRUE(doc().isTheActiveSeries(axial.get()));
    // Turns off the yellow line of the active slice, which would otherwise lie over one of the
    // green ones and spoil the colour checks.
    view().setDrawCrossReferenceLines(false);
    m_delegate->getMPRView()->setShowAllLocalizerLines(true);
    ASSERT_TRUE(WaitUntilShown(view()));
    const QImage grab = view().grab().toImage();
    // Row 1 is z = 29, above the top slice at z = 20, so this point shows the bare localizer.
    double q[2] = {30, 1};
    view().imageToScreenOfTile(nTile, q);
    const QColor background(grab.pixel(static_cast<int>(q[0]), static_cast<int>(q[1])));
    ASSERT_EQ(background.red(), background.green());
    // Slice f at height z crosses the localizer's row 30 - z; column 30 lies inside every line.
    for (unsigned long f = 0; f < axial->getFrameCount(); ++f)
    {
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(axial->getDICOMSeries()->GetDicomFileFromFrame(f)->GetImagePosition(0, x, y, z));
        // Column 30 is x = -2, within the lines' columns 12 to 51. A slice at z = 10 is looked for
        // at row 20.
        double p[2] = {30, 30 - z};
        view().imageToScreenOfTile(nTile, p);
        // The thin dark green line tints the grey localizer.
        const QColor line(grab.pixel(static_cast<int>(p[0]), static_cast<int>(p[1])));
        EXPECT_GT(line.green(), line.red() + 40) << "slice " << f << " " << line.name().toStdString();
        // Equal red and blue leave green as the only tint, on top of the grey below.
        EXPECT_EQ(line.red(), line.blue()) << "slice " << f;
    }
    m_delegate->getMPRView()->setShowAllLocalizerLines(false);
}

// In the series tab a right click ends the polyline being drawn and opens a measurement's own
// menu (colour, delete), as in the frames view; real mouse events of the test library.
TEST_F(SeriesView, ARightClickEndsAPolylineAndOpensTheMenuOfAMeasurement)
{
    auto added = Add(MakeSeries(Axial(2), Blocks));
    m_delegate->loadSeriesOfID(added->getSeriesID());
    ASSERT_TRUE(WaitUntilShown(view()));
    CDicomSeries* series = m_delegate->activeDicomSeries();
    ASSERT_NE(series, nullptr);
    CDicomFrame* frame = series->GetFrame();
    ASSERT_NE(frame, nullptr);
    // Turns an image point of tile 0 into a widget point with the mouse handler's own mapping, so
    // that the clicks arrive at the intended image pixels.
    const auto at = [this](double x, double y)
    {
        QPointF p(x, y);
        view().mouse().imageToScreen(0, p);
        return p.toPoint();
    };
    // The presenter set next takes the place of showing a menu: it notes the titles and returns
    // null, so no entry is carried out and the measurement stays.
    std::vector<QStringList> menus;
    ::FramesMouse::setMenuPresenter(
        [&](QMenu& menu, const QPointF&) -> QAction*
        {
            QStringList titles;
            for (QAction* action : menu.actions())
                titles << (action->isSeparator() ? QString("-") : action->text());
            menus.push_back(titles);
            return nullptr;
        });

    ASSERT_TRUE(m_delegate->performAction("onMenuToolsPolyline:"));
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(5, 5));
    QTest::mouseMove(&view(), at(20, 5));
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(20, 5));
    QTest::mouseMove(&view(), at(20, 20));
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(20, 20));
    QTest::mouseClick(&view(), Qt::RightButton, Qt::NoModifier, at(20, 20));
    ASSERT_EQ(frame->GetPolylineCount(), 1u);
    // Three left clicks make two lines. The right click on the last point ends the polyline
    // without adding a third.
    EXPECT_EQ(frame->GetPolyline(0)->GetLineCount(), 2u);
    EXPECT_EQ(frame->GetPolyline(0)->GetLine(1)->GetLastPoint(), CPoint(20, 20));

    ASSERT_TRUE(m_delegate->performAction("onMenuToolsMeasureDistance:"));
    // The distance runs along y = 25, clear of the polyline, which ends at y = 20. The right click
    // at (20, 25) hits the middle of this line and nothing else.
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(5, 25));
    QTest::mouseMove(&view(), at(35, 25));
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(35, 25));
    ASSERT_EQ(frame->GetAnnotationCount(), 1u);
    QTest::mouseClick(&view(), Qt::RightButton, Qt::NoModifier, at(20, 25));
    ::FramesMouse::setMenuPresenter({});
    // Exactly one menu also shows that the right click that ended the polyline opened none.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].contains("Delete")) << menus[0].join(",").toStdString();
    EXPECT_TRUE(menus[0].contains("Modify font and color...")) << menus[0].join(",").toStdString();
}
