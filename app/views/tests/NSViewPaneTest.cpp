// The thumbnail strip in the running viewer: the line under each entry (frame count or the
// kind of object, for files DCMTK's dump2dcm wrote), the entry colours by series-view state
// and the thumbnail square against the series' own thumbnail, and the close box, load box and
// double click as a person uses them.

#include "ViewTestSupport.h"

#include "views/NSViewPane.h"
#include "views/NSViewSeries.h"

#include <QScrollArea>

#include <fstream>

using namespace viewtest;

namespace
{
// Every series built from this shares size, spacing and orientation and differs just in its slice
// count, so a test that must tell pictures apart varies the pixel function instead.
Geometry Axial(int slices)
{
    return Geometry{40, 30, slices, 1.0, 1.0, 2.0, {1, 0, 0}, {0, 1, 0}, {-20, -15, 10}, {0, 0, 1}};
}

class Pane : public ViewFixture
{
protected:
    NSViewPane& pane() { return *m_delegate->getPane(); }

    // Hands the current thumbnail view to the pane, then runs the event loop so that posted layout
    // and paint events are done before a test reads sizes or pixels.
    void Refresh()
    {
        pane().updateContents(m_delegate->getThumbnailView());
        QApplication::processEvents();
    }

    // Files of one SOP class without pixel data, in one series.
    std::shared_ptr<DICOMSeries> ObjectSeries(const char* name, const std::string& sopClass, const char* modality,
                                              int nFiles)
    {
        // The study and series UIDs written below are the same for each file and just the instance
        // UID ends in the index, which is what makes the files one series.
        std::vector<CDicomFile*> files;
        for (int i = 0; i < nFiles; ++i)
        {
            // The name is the stem of the file paths, so two calls within a test need different
            // names or the second overwrites the files of the first.
            const std::string file = m_dir.File(std::string(name) + std::to_string(i));
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before the tool reads the text. Giving it a name would leave it open, perhaps
            // unflushed, during the conversion.
            std::ofstream(file + ".txt") << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI [" << sopClass
                                         << "]\n(0008,0018) UI [1.2.3.9." << i << "]\n(0008,0060) CS [" << modality
                                         << "]\n(0010,0010) PN [Test^Patient]\n(0020,000d) UI [1.2.3.4.5]\n"
                                            "(0020,000e) UI [1.2.3.4.5.1]\n";
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // does not compile in a function that returns one.
            EXPECT_EQ(dicomfile_test::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", file + ".txt", file + ".dcm"}), 0);
            files.push_back(new CDicomFile(CStringA((file + ".dcm").c_str())));
        }
        return std::make_shared<DICOMSeries>(new CDicomSeries(files));
    }

    // Sends the events in the order Qt delivers them for a real double click: press, release,
    // double click, release. The pane therefore sees a complete single click first, and its
    // handling of that must not disturb the double click.
    void Click(const QPointF& at, bool bDouble = false)
    {
        Mouse(pane(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(pane(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        if (bDouble)
        {
            Mouse(pane(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            Mouse(pane(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
        QApplication::processEvents();
    }

    QPointF CentreOf(const QRectF& rc) { return rc.center(); }
};
} // namespace

TEST_F(Pane, TheLineUnderAnEntryCountsFramesOrNamesTheObject)
{
    // The expected text depends on class, modality and file count. "srm" has an image class, so
    // its modality SR makes it a report; "log" and "kos" are named by class. The count in brackets
    // appears from two files on, and "other" expects an empty line.
    struct Case
    {
        const char* name;
        const char* sopClass;
        const char* modality;
        int files;
        const char* text;
    } cases[] = {
        {"sr1", "1.2.840.10008.5.1.4.1.1.88.11", "SR", 1, "Structured Report"},
        {"sr3", "1.2.840.10008.5.1.4.1.1.88.33", "SR", 3, "Structured Reports (3)"},
        {"srm", "1.2.840.10008.5.1.4.1.1.7", "SR", 2, "Structured Reports (2)"},
        {"pdf", "1.2.840.10008.5.1.4.1.1.104.1", "DOC", 1, "Encapsulated PDF"},
        {"wave", "1.2.840.10008.5.1.4.1.1.9.1.1", "ECG", 1, "Waveform"},
        {"gsps", "1.2.840.10008.5.1.4.1.1.11.1", "PR", 1, "Presentation State"},
        {"raw", "1.2.840.10008.5.1.4.1.1.66", "OT", 1, "Raw Data"},
        {"rtss", "1.2.840.10008.5.1.4.1.1.481.3", "RTSTRUCT", 1, "RT Structure Set"},
        {"ovl", "1.2.840.10008.5.1.4.1.1.8", "OT", 1, "Overlay Storage File"},
        {"log", "1.2.840.10008.5.1.4.1.1.88.40", "OT", 1, "Procedure Log Storage"},
        {"kos", "1.2.840.10008.5.1.4.1.1.88.59", "KO", 1, "Structured Report"},
        {"other", "1.2.840.10008.5.1.4.1.1.77.1.4", "OT", 1, ""},
    };
    for (const Case& c : cases)
    {
        auto series = ObjectSeries(c.name, c.sopClass, c.modality, c.files);
        ASSERT_NE(series->getDICOMSeries(), nullptr) << c.name;
        EXPECT_EQ(NSViewPane::countOrKindText(*series).toStdString(), c.text) << c.name;
    }
    // Series with pixel data count frames instead, with the singular for exactly one.
    EXPECT_EQ(NSViewPane::countOrKindText(*MakeSeries(Axial(1), Blocks)).toStdString(), "(1 Frame)");
    EXPECT_EQ(NSViewPane::countOrKindText(*MakeSeries(Axial(3), Blocks)).toStdString(), "(3 Frames)");
}

TEST_F(Pane, EntriesShowTheirThumbnailInColoursOfTheirSeriesViewState)
{
    // The three pixel functions differ by swapped axes or a shifted slice index, so an entry drawn
    // with another series' thumbnail can be noticed in the pixel comparison.
    auto shown = Add(MakeSeries(Axial(3), Blocks));
    auto active = Add(MakeSeries(Axial(2), [](int x, int y, int k) { return Blocks(y, x, k + 3); }));
    auto loose = Add(MakeSeries(Axial(1), [](int x, int y, int k) { return Blocks(x, y, k + 7); }));
    // The drop order fixes the load box numbers, which are the tile index plus one: "1" for the
    // first series, "2" for the second. The third is never dropped and shows the symbol instead.
    m_delegate->getSeriesView()->dropSeries(shown.get(), false);
    m_delegate->getSeriesView()->dropSeries(active.get(), false);
    doc().setActiveSeriesFromID(active->getSeriesID());
    Refresh();
    ASSERT_EQ(pane().getTileCount(), 3);
    EXPECT_EQ(pane().loadBoxText(0).toStdString(), "1");
    EXPECT_EQ(pane().loadBoxText(1).toStdString(), "2");
    // The symbol lies beyond U+FFFF and takes two QChars, hence the conversion from one UCS-4 code
    // point.
    EXPECT_EQ(pane().loadBoxText(2), QString::fromUcs4(U"\U00010323", 1));

    // Pixels are read below at widget coordinates, which match the grabbed image at a device pixel
    // ratio of one.
    const QImage grab = pane().grab().toImage();
    const int W = pane().width();
    struct Row
    {
        int entry;
        // Checked at the left edge in columns 2, 1 and 0: fill, inner frame, outer frame. The rows
        // stand for a series in the view, the active one, and one not in the view.
        QColor fill, inner, outer;
    } rows[] = {
        {0, QColor::fromRgbF(0.55, 0.75, 1), QColor::fromRgbF(0, 0, 1), QColor::fromRgbF(0, 1, 1)},
        {1, QColor::fromRgbF(0.75, 0.75, 1), QColor::fromRgbF(1, 0, 1), QColor::fromRgbF(1, 0.5, 1)},
        {2, QColor::fromRgbF(1, 1, 0.85), QColor::fromRgbF(0.6, 0.6, 0), QColor::fromRgbF(1, 1, 0)},
    };
    for (const Row& r : rows)
    {
        const int y = static_cast<int>(r.entry * pane().entryHeight());
        // Half the width down is the middle of the thumbnail square, clear of the text lines.
        const int mid = y + W / 2;
        // Names are compared because QColor keeps 16 bits per channel: 0.55 is stored as 0x8CCC,
        // while a pixel of 0x8C reads back as 0x8C8C. As names both give 8c.
        EXPECT_EQ(QColor(grab.pixel(0, mid)).name(), r.outer.name()) << r.entry;
        EXPECT_EQ(QColor(grab.pixel(1, mid)).name(), r.inner.name()) << r.entry;
        EXPECT_EQ(QColor(grab.pixel(2, mid)).name(), r.fill.name()) << r.entry;
        // The thumbnail fills the square inside the frames, scaled whole.
        const QImage& thumbnail = pane().getSeries(r.entry)->getThumbnail();
        ASSERT_FALSE(thumbnail.isNull());
        // Three pixels on each side belong to the two frames and the fill. The default scaling
        // ignores the aspect ratio, so the whole image is stretched to the square.
        const QImage model = thumbnail.scaled(W - 6, W - 6).convertToFormat(QImage::Format_RGB32);
        // With a width of 120 the points are (40,40), (60,60) and (80,60) in a square of 114; the
        // first is read from the grab at (43, y + 43). The last lies off the diagonal, where a
        // transposed picture can show.
        for (const QPoint& p : {QPoint(W / 3, W / 3), QPoint(W / 2, W / 2), QPoint(2 * W / 3, W / 2)})
            EXPECT_EQ(QColor(grab.pixel(3 + p.x(), y + 3 + p.y())).name(), QColor(model.pixel(p)).name())
                << r.entry << " at " << p.x() << "," << p.y();
    }
    // The close box: a red frame on black.
    const QRectF close = pane().getCloseBoxRect(2);
    // The frame is one pixel wide here: the box's left column is red and the next one already
    // black.
    EXPECT_EQ(QColor(grab.pixel(static_cast<int>(close.x()), static_cast<int>(close.y()) + 2)).name(),
              QColor(Qt::red).name());
    EXPECT_EQ(QColor(grab.pixel(static_cast<int>(close.x()) + 1, static_cast<int>(close.bottom()) - 2)).name(),
              QColor(Qt::black).name());
}

TEST_F(Pane, TheBoxesCloseAndLoadAndADoubleClickLoads)
{
    auto first = Add(MakeSeries(Axial(2), Blocks));
    auto second = Add(MakeSeries(Axial(2), [](int x, int y, int k) { return Blocks(y, x, k); }));
    auto third = Add(MakeSeries(Axial(2), [](int x, int y, int k) { return Blocks(x, y, k + 4); }));
    Refresh();
    ASSERT_EQ(pane().getTileCount(), 3);
    const int nHeightBefore = pane().height();
    // Entries are the width plus two text lines high; the boundary row belongs to the next.
    const double H = pane().entryHeight();
    EXPECT_EQ(pane().getSeriesOnPoint(QPointF(0, 2 * H - 1)), 1);
    EXPECT_EQ(pane().getSeriesOnPoint(QPointF(0, 2 * H)), 2);
    // Three entries end at 3 * H, so this is the first point below them and yields -1.
    EXPECT_EQ(pane().getSeriesOnPoint(QPointF(0, 3 * H)), -1);

    // The pointer is a pointing hand over the boxes only.
    const auto cursorAt = [&](const QPointF& at)
    {
        Mouse(pane(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        return pane().cursor().shape();
    };
    EXPECT_EQ(cursorAt(CentreOf(pane().getCloseBoxRect(1))), Qt::PointingHandCursor);
    // Tested between the two boxes, so the arrow has to be restored after the hand and not merely
    // be the initial shape.
    EXPECT_EQ(cursorAt(QPointF(pane().width() / 2.0, pane().entryHeight() / 2)), Qt::ArrowCursor);
    EXPECT_EQ(cursorAt(CentreOf(pane().getLoadBoxRect(0))), Qt::PointingHandCursor);

    // The load box puts the series into the series view and takes it out again.
    Click(CentreOf(pane().getLoadBoxRect(2)));
    // Nothing was loaded before, so the series lands in tile 0. The second click must empty the
    // view again, as the double click below also expects tile 0.
    EXPECT_EQ(m_delegate->getSeriesTile(third.get()), 0);
    EXPECT_EQ(pane().loadBoxText(2).toStdString(), "1");
    Click(CentreOf(pane().getLoadBoxRect(2)));
    EXPECT_EQ(m_delegate->getSeriesTile(third.get()), -1);

    // A double click loads, a second one adds nothing.
    Click(CentreOf(QRectF(0, pane().entryHeight() * 0, pane().width(), pane().entryHeight())), true);
    EXPECT_EQ(m_delegate->getSeriesTile(first.get()), 0);
    Click(CentreOf(QRectF(0, pane().entryHeight() * 0, pane().width(), pane().entryHeight())), true);
    // The view has two tiles with one series loaded, so the count alone would not reveal a
    // duplicate; the empty second tile does.
    EXPECT_EQ(m_delegate->getSeriesView()->getTilesCount(), 2u);
    EXPECT_EQ(m_delegate->getSeriesTile(first.get()), 0);
    EXPECT_EQ(m_delegate->getSeriesView()->getDicomSeriesOfTile(1), nullptr);

    // The close box closes the series of its entry.
    Click(CentreOf(pane().getCloseBoxRect(1)));
    // Fatal, since the lookups by index below need two entries. The third series moves up to index
    // 1, and the pane follows without a call to Refresh.
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_EQ(doc().getSeries(0), first);
    EXPECT_EQ(doc().getSeries(1), third);
    ASSERT_EQ(pane().getTileCount(), 2);
    EXPECT_EQ(pane().getSeries(1), third);
    EXPECT_LE(pane().height(), nHeightBefore);
}

TEST_F(Pane, TheFramesViewShowsTheIconOfTheObjectsClass)
{
    const QImage report(":/sr_image.png"), pdf(":/pdf_image.png");
    // A missing resource loads as a null image, and two null images compare equal, so the
    // comparisons below could pass without any icon.
    ASSERT_FALSE(report.isNull());
    ASSERT_FALSE(pdf.isNull());
    struct Case
    {
        const char* name;
        const char* sopClass;
        const char* modality;
        // Null means that neither icon may appear. Modality SR is enough for the report icon even
        // with an image class, whereas the PDF icon follows the class: "pdf" gets it with modality
        // OT, "docnotpdf" does not with DOC.
        const QImage* icon;
    } cases[] = {
        {"basic", "1.2.840.10008.5.1.4.1.1.88.11", "SR", &report},
        {"keyobjects", "1.2.840.10008.5.1.4.1.1.88.59", "KO", &report},
        {"bymodality", "1.2.840.10008.5.1.4.1.1.7", "SR", &report},
        {"pdf", "1.2.840.10008.5.1.4.1.1.104.1", "OT", &pdf},
        {"docnotpdf", "1.2.840.10008.5.1.4.1.1.7", "DOC", nullptr},
    };
    for (const Case& c : cases)
    {
        auto series = Add(ObjectSeries(c.name, c.sopClass, c.modality, 1));
        // Series from earlier passes stay in the document, so the new one is made active before
        // the first tile of the frames view is read.
        doc().setActiveSeriesFromID(series->getSeriesID());
        const QImage shown = m_delegate->getFramesView()->getImageOfTile(0, 0);
        if (c.icon != nullptr)
            EXPECT_EQ(shown, *c.icon) << c.name;
        else
            EXPECT_TRUE(shown != report && shown != pdf) << c.name;
    }
}
