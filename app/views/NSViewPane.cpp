/*
 * Shows a column of thumbnails, one entry per open series, and turns mouse input on it into calls
 * on the application delegate. updateContents copies the document's series into a list; painting
 * and hit testing both work from the index in that list times the height of an entry. The box
 * rectangles come from the same methods for painting and for the pointer, so what is drawn and
 * what reacts agree. A press closes, loads or activates a series and may begin a drag, which
 * carries the series ID. Which tile shows a series is not stored but asked of the delegate.
 */
#include "NSViewPane.h"

#include "NSViewFrames.h"
#include "OverlayPaint.h"
#include "SeriesObjectKinds.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformFont.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace
{
const QColor kPaneGrey = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);

QFont PaneFont()
{
    QFont font(QString::fromStdString(PlatformFont::SubstituteFamily("Geneva")));
    font.setPointSize(10);
    return font;
}

// Fill, inner frame and outer frame of an entry: shown in no tile of the series view, shown
// and active, shown and not active.
struct EntryColours
{
    QColor fill, inner, outer;
};

EntryColours ColoursOf(int nTile, bool bActive)
{
    if (nTile < 0)
        return {QColor::fromRgbF(1, 1, 0.85), QColor::fromRgbF(0.6, 0.6, 0), QColor::fromRgbF(1, 1, 0)};
    if (bActive)
        return {QColor::fromRgbF(0.75, 0.75, 1), QColor::fromRgbF(1, 0, 1), QColor::fromRgbF(1, 0.5, 1)};
    return {QColor::fromRgbF(0.55, 0.75, 1), QColor::fromRgbF(0, 0, 1), QColor::fromRgbF(0, 1, 1)};
}

// A 1-pixel frame inside the rectangle.
void FrameInside(QPainter& painter, const QRect& rc, const QColor& colour)
{
    // QRect::right() is one less than left plus width, so the edges are formed from the width: a
    // QRect 10 pixels wide at x = 3 becomes a CRect from 3 to 13.
    OverlayPaint::FrameRect(painter, CRect(rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()),
                            colour);
}

QRect Whole(const QRectF& rc)
{
    return QRect(static_cast<int>(rc.x()), static_cast<int>(rc.y()), static_cast<int>(rc.width()),
                 static_cast<int>(rc.height()));
}
} // namespace

NSViewPane::NSViewPane(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(160);
    // The pointer turns into a pointing hand over every load box and close box.
    setMouseTracking(true);
}

int NSViewPane::fontHeight() const
{
    return static_cast<int>(QFontMetricsF(PaneFont()).height());
}

double NSViewPane::entryHeight() const
{
    // The thumbnail square is as high as the strip is wide, and the patient name and the count
    // line follow below it. With a width of 160 and a line height of 13 an entry takes 186 pixels,
    // which is also the height of the outer frame in drawEntry.
    return width() + 2.0 * fontHeight();
}

void NSViewPane::updateContents(QScrollArea* scrollView)
{
    // The old count decides whether the strip is resized and scrolled; a refresh with the same
    // number of entries only repaints and leaves the scroll position alone.
    const size_t nOld = vcSeries.size();
    vcSeries.clear();
    if (AppDelegate* pDelegate = AppDelegate::shared(); pDelegate != nullptr && pDelegate->getDocument() != nullptr)
    {
        const QImage textIcon(":/text_icon.png");
        // A null series, or one for which neither its own thumbnail nor the text icon can be
        // drawn, is left out; the entry indices after it then differ from those in the document.
        for (unsigned long i = 0; i < pDelegate->getDocument()->getSeriesCount(); ++i)
            if (std::shared_ptr<DICOMSeries> series = pDelegate->getDocument()->getSeries(i);
                series && (!series->getThumbnail().isNull() || !textIcon.isNull()))
                vcSeries.push_back(series);
    }
    const size_t n = vcSeries.size();
    if (scrollView != nullptr && n != nOld)
    {
        // The strip is at least as high as the viewport, so its grey fills the window when there
        // are few entries. When the entries need more room, the view moves to the very bottom,
        // where the last entry is.
        const int nHeight = static_cast<int>(n) * static_cast<int>(entryHeight());
        resize(width(), std::max(nHeight, scrollView->viewport()->height()));
        if (nHeight > scrollView->viewport()->height())
            scrollView->verticalScrollBar()->setValue(nHeight - scrollView->viewport()->height());
    }
    update();
}

void NSViewPane::scrollToStart(QScrollArea* scrollView)
{
    if (scrollView != nullptr)
        scrollView->verticalScrollBar()->setValue(0);
}

void NSViewPane::scrollToEnd(QScrollArea* scrollView)
{
    if (scrollView == nullptr)
        return;
    if (vcSeries.size() > 1)
        scrollView->verticalScrollBar()->setValue(static_cast<int>((vcSeries.size() - 1) * entryHeight()));
    else
        scrollToStart(scrollView);
}

int NSViewPane::getSeriesOnPoint(const QPointF& point) const
{
    // Rounding down rather than towards zero matters above the strip: with entries 186 high, y =
    // -5 gives -1 and so no entry, where a plain cast would give entry 0. A y of 400 gives entry
    // 2.
    const int i = static_cast<int>(std::floor(point.y() / entryHeight()));
    return i < 0 || i >= getTileCount() ? -1 : i;
}

QString NSViewPane::loadBoxText(int nEntry) const
{
    AppDelegate* pDelegate = AppDelegate::shared();
    const std::shared_ptr<DICOMSeries> series = getSeries(nEntry);
    const int nTile = pDelegate != nullptr && series ? pDelegate->getSeriesTile(series.get()) : -1;
    return nTile >= 0 ? QString::asprintf("%d", nTile + 1) : QString::fromUcs4(U"\U00010323", 1);
}

QString NSViewPane::countOrKindText(const DICOMSeries& series)
{
    CDicomSeries* pSeries = series.getDICOMSeries();
    if (pSeries == nullptr)
        return QString();
    // The frame count is shown only when the active frame exists, has a size and is not marked as
    // failed; otherwise the text names the kind of object, judged from the series' files.
    const int nActive = pSeries->GetActiveFrame();
    CDicomFrame* pFrame = nActive >= 0 ? pSeries->GetFrame(static_cast<unsigned long>(nActive)) : nullptr;
    if (pFrame != nullptr && pFrame->GetWidth() > 0 && pFrame->GetHeight() > 0 &&
        !series.isFrameFailed(static_cast<unsigned long>(nActive)))
    {
        const size_t n = series.getFrameCount();
        return n == 1 ? QString::asprintf("(%zu Frame)", n) : QString::asprintf("(%zu Frames)", n);
    }
    return SeriesObjectKinds::KindText(pSeries->GetDicomFile(0), pSeries->GetDicomFileCount());
}

QRectF NSViewPane::getLoadBoxRect(int nEntry) const
{
    const QSizeF size = QFontMetricsF(PaneFont()).size(0, loadBoxText(nEntry));
    return QRectF(4, static_cast<int>(nEntry * entryHeight()) + 4, size.width() + 8, size.height());
}

QRectF NSViewPane::getCloseBoxRect(int nEntry) const
{
    const QSizeF size = QFontMetricsF(PaneFont()).size(0, "X");
    // The box is anchored at the right: with an X 7 pixels wide, b is 16, and in a strip 160 wide
    // the box runs from x = 140 to 156.
    const double b = 2 * size.width() + 2;
    return QRectF(width() - 4 - b, static_cast<int>(nEntry * entryHeight()) + 4, b, size.height());
}

int NSViewPane::cursorInLoadBox(const QPointF& p) const
{
    for (int i = 0; i < getTileCount(); ++i)
    {
        const QRectF r = getLoadBoxRect(i);
        if (r.x() <= p.x() && p.x() <= static_cast<int>(r.x() + r.width()) && r.y() <= p.y() &&
            p.y() <= static_cast<int>(r.y() + r.height()))
            return i;
    }
    return -1;
}

int NSViewPane::cursorInCloseBox(const QPointF& p) const
{
    for (int i = 0; i < getTileCount(); ++i)
    {
        const QRectF r = getCloseBoxRect(i);
        if (r.x() <= p.x() && p.x() <= r.right() && r.y() <= p.y() && p.y() <= r.bottom())
            return i;
    }
    return -1;
}

std::shared_ptr<DICOMSeries> NSViewPane::getSeries(int nEntry) const
{
    return nEntry >= 0 && nEntry < getTileCount() ? vcSeries[static_cast<size_t>(nEntry)] : nullptr;
}

void NSViewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kPaneGrey);
    ShownThumbnails used;
    for (int i = 0; i < getTileCount(); ++i)
        drawEntry(painter, i, used);
    // Only the thumbnails used in this paint are kept for the next, so images of closed series and
    // of former strip widths drop out by themselves.
    m_shownThumbnails.swap(used);
}

// The thumbnail scaled into its square as a paint of the strip draws it, made on an opaque
// image as the strip's surface is. Scaling a thumbnail into the strip's surface is work the
// painter spreads over helper threads and waits for, on every paint while a file set loads and
// the entries' counts change; a copy is not.
const QImage& NSViewPane::shownThumbnail(const QImage& thumbnail, int nSide, ShownThumbnails& used) const
{
    // The cache key changes with the image's contents, so a thumbnail that has been replaced or
    // altered is not found and is scaled anew.
    const auto key = std::make_pair(thumbnail.cacheKey(), nSide);
    if (auto it = used.find(key); it != used.end())
        return it->second;
    // Taken over from the last paint; QImage shares its pixels, so this copies no image data.
    // References into a std::map stay valid while further entries are added.
    if (auto it = m_shownThumbnails.find(key); it != m_shownThumbnails.end())
        return used.emplace(key, it->second).first->second;
    QImage shown(nSide, nSide, QImage::Format_RGB32);
    QPainter painter(&shown);
    // The new image is uninitialised; Source mode overwrites its pixels instead of blending with
    // them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, 0, nSide, nSide), thumbnail);
    painter.end();
    return used.emplace(key, std::move(shown)).first->second;
}

void NSViewPane::drawEntry(QPainter& painter, int nEntry, ShownThumbnails& used) const
{
    const DICOMSeries& series = *vcSeries[static_cast<size_t>(nEntry)];
    const int y = static_cast<int>(nEntry * entryHeight());
    CDicomSeries* pSeries = series.getDICOMSeries();
    if (pSeries == nullptr || pSeries->GetDicomFile(0) == nullptr)
        return;
    static const QImage kTextIcon(":/text_icon.png");
    const QImage& thumbnail = series.getThumbnail().isNull() ? kTextIcon : series.getThumbnail();
    if (thumbnail.isNull())
        return;
    AppDelegate* pDelegate = AppDelegate::shared();
    const int nTile = pDelegate != nullptr ? pDelegate->getSeriesTile(&series) : -1;
    const bool bActive =
        nTile >= 0 && pDelegate->getDocument() != nullptr && pDelegate->getDocument()->isTheActiveSeries(&series);
    const EntryColours colours = ColoursOf(nTile, bActive);
    const int W = width(), fh = fontHeight(), L = 2 * fh;
    painter.fillRect(QRect(2, y + 2, W - 4, W - 4 + L), colours.fill);
    FrameInside(painter, QRect(1, y + 1, W - 2, W - 2 + L), colours.inner);
    FrameInside(painter, QRect(0, y, W, W + L), colours.outer);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QImage* shown = nullptr;
    const QPaintDevice* device = painter.device();
    // The prepared copy is used only where one image pixel is one device pixel; on a scaled
    // painter or a high-density screen it would be enlarged, so the thumbnail itself is drawn
    // there. The width must also leave a side above zero.
    if (W > 6 && device != nullptr && device->devicePixelRatioF() == 1.0 && !painter.transform().isScaling())
        shown = &shownThumbnail(thumbnail, W - 6, used);
    if (shown != nullptr)
        painter.drawImage(QPoint(3, y + 3), *shown);
    else
        painter.drawImage(QRect(3, y + 3, W - 6, W - 6), thumbnail);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QFont font = PaneFont();
    painter.setFont(font);
    const auto line = [&](const QRect& rc, const QColor& colour, const QString& text)
    {
        painter.setPen(colour);
        painter.drawText(rc, Qt::AlignHCenter | Qt::AlignTop, text);
    };
    const QColor annotation = OverlayPaint::FromOptionWord(GetAnnotationColor());
    line(QRect(3, y + 4, W - 6, fh), annotation, series.getSeriesDate());
    line(QRect(3, y + W - fh, W - 6, fh), annotation, series.getSeriesDescription());
    const TextAttributes attributes{"Geneva", 10.0};
    line(QRect(3, y + W, W - 6, fh), Qt::black,
         QString::fromStdString(NSUtilities::adjustString(series.getPatientName().toStdString(), W - 6, attributes)));
    line(QRect(3, y + W + fh, W - 6, fh), Qt::black, countOrKindText(series));

    // The boxes come last, since the date line spans the same height and a long date would
    // otherwise be drawn over them.
    const QRect close = Whole(getCloseBoxRect(nEntry));
    painter.fillRect(close, Qt::black);
    FrameInside(painter, close, Qt::red);
    line(close, Qt::red, "X");
    const QRect load = Whole(getLoadBoxRect(nEntry));
    painter.fillRect(load, Qt::black);
    FrameInside(painter, load, Qt::cyan);
    line(load, Qt::cyan, loadBoxText(nEntry));
}

void NSViewPane::mousePressEvent(QMouseEvent* event)
{
    m_ptPress = event->position();
    // Any press ends an earlier drag candidate; a new one is set only for a left press outside
    // both boxes. The boxes lie inside an entry, so they are tested before the entry as a whole.
    nDragSeries = -1;
    if (event->button() != Qt::LeftButton)
        return;
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pDelegate == nullptr)
        return;
    // The delegate's operations redraw the pane.
    if (const int nClose = cursorInCloseBox(m_ptPress); nClose >= 0)
        pDelegate->closeSeries(getSeries(nClose));
    else if (const int nLoad = cursorInLoadBox(m_ptPress); nLoad >= 0)
        pDelegate->changeSeriesLoadState(getSeries(nLoad));
    else if (const int nEntry = getSeriesOnPoint(m_ptPress); nEntry >= 0)
    {
        nDragSeries = nEntry;
        pDelegate->activateSeries(getSeries(nEntry));
    }
}

void NSViewPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press of the double click has already gone through mousePressEvent; forgetting its
    // candidate keeps a following move from starting a drag.
    nDragSeries = -1;
    if (event->button() != Qt::LeftButton)
        return;
    if (AppDelegate* pDelegate = AppDelegate::shared(); pDelegate != nullptr)
        if (const int nEntry = getSeriesOnPoint(event->position()); nEntry >= 0)
            pDelegate->loadSeries(getSeries(nEntry));
}

void NSViewPane::mouseMoveEvent(QMouseEvent* event)
{
    if (cursorInCloseBox(event->position()) >= 0 || cursorInLoadBox(event->position()) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // A drag begins only with the left button held and after the pointer has moved, horizontally
    // plus vertically, the system's start distance from the press; a slightly shaky click stays a
    // click.
    if (nDragSeries < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position() - m_ptPress).manhattanLength() < QApplication::startDragDistance())
        return;
    std::shared_ptr<DICOMSeries> series = getSeries(nDragSeries);
    // Cleared before exec, which returns only when the drag has ended, so that further moves do
    // not start a second one.
    nDragSeries = -1;
    // A series without a thumbnail of its own cannot be dragged.
    if (!series || series->getThumbnail().isNull())
        return;
    // The series travels by its ID: the target looks it up in the document.
    auto* data = new QMimeData;
    data->setData(NSViewFrames::kSeriesDragType, QString::asprintf("%llu", series->getSeriesID()).toLatin1());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(series->getThumbnail().scaled(160, 160, Qt::KeepAspectRatio)));
    drag->setHotSpot(QPoint(80, 80));
    drag->exec(Qt::CopyAction);
}

void NSViewPane::mouseReleaseEvent(QMouseEvent*)
{
    nDragSeries = -1;
}
