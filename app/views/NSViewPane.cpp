#include "NSViewPane.h"

#include "NSViewFrames.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace
{
const QColor kDarkGrey = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);

QFont PaneFont()
{
    QFont font("Geneva");
    font.setPointSize(10);
    return font;
}
} // namespace

NSViewPane::NSViewPane(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(160);
}

int NSViewPane::fontHeight() const
{
    return static_cast<int>(QFontMetricsF(PaneFont()).boundingRect("Xg").height());
}

double NSViewPane::entryHeight() const
{
    return width() + 2.0 * fontHeight();
}

void NSViewPane::updateContents(QScrollArea* scrollView)
{
    const size_t nOld = vcSeries.size();
    vcSeries.clear();
    if (AppDelegate* pDelegate = AppDelegate::shared(); pDelegate != nullptr && pDelegate->getDocument() != nullptr)
        for (unsigned long i = 0; i < pDelegate->getDocument()->getSeriesCount(); ++i)
            vcSeries.push_back(pDelegate->getDocument()->getSeries(i));
    const size_t n = vcSeries.size();
    if (scrollView != nullptr && n != nOld)
    {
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
    const int i = static_cast<int>(std::floor(point.y() / entryHeight()));
    return i < 0 || i >= getTileCount() ? -1 : i;
}

QString NSViewPane::loadBoxText(int) const
{
    return QString::fromUcs4(U"\U00010323", 1);
}

QRectF NSViewPane::getLoadBoxRect(int nEntry) const
{
    const QSizeF size = QFontMetricsF(PaneFont()).size(0, loadBoxText(nEntry));
    return QRectF(4, static_cast<int>(nEntry * entryHeight()) + 4, size.width() + 8, size.height());
}

QRectF NSViewPane::getCloseBoxRect(int nEntry) const
{
    const QSizeF size = QFontMetricsF(PaneFont()).size(0, "X");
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
    painter.fillRect(rect(), kDarkGrey);
    AppDelegate* pDelegate = AppDelegate::shared();
    const int nLine = fontHeight();
    painter.setFont(PaneFont());
    for (int i = 0; i < getTileCount(); ++i)
    {
        const DICOMSeries& series = *vcSeries[static_cast<size_t>(i)];
        const int top = static_cast<int>(i * entryHeight());
        const QRect entry(0, top, width(), static_cast<int>(entryHeight()));
        const bool bActive = pDelegate != nullptr && pDelegate->getDocument() != nullptr &&
                             pDelegate->getDocument()->isTheActiveSeries(&series);
        if (bActive)
            painter.fillRect(entry, QColor::fromRgbF(0.25, 0.5, 1.0));
        // The thumbnail keeps its square, centred in the entry's width.
        const QImage& thumbnail = series.getThumbnail();
        const int side = std::min(width() - 8, DICOMSeries::kThumbnailSize);
        if (!thumbnail.isNull())
            painter.drawImage(QRect((width() - side) / 2, top + 4 + nLine, side, side), thumbnail);
        painter.setPen(Qt::white);
        painter.drawText(QRect(4, top + 2, width() - 8, nLine), Qt::AlignHCenter | Qt::AlignVCenter,
                         series.getSeriesDate());
        const QString lower = QString("%1 (%2)").arg(series.getPatientName()).arg(series.getFrameCount());
        painter.drawText(QRect(4, top + 6 + nLine + side, width() - 8, nLine), Qt::AlignHCenter | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(lower, Qt::ElideRight, width() - 8));
        painter.setPen(Qt::black);
        painter.drawLine(0, entry.bottom(), width(), entry.bottom());
    }
}

void NSViewPane::mousePressEvent(QMouseEvent* event)
{
    m_ptPress = event->position();
    nDragSeries = event->button() == Qt::LeftButton ? getSeriesOnPoint(m_ptPress) : -1;
}

void NSViewPane::mouseMoveEvent(QMouseEvent* event)
{
    if (nDragSeries < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position() - m_ptPress).manhattanLength() < QApplication::startDragDistance())
        return;
    std::shared_ptr<DICOMSeries> series = getSeries(nDragSeries);
    nDragSeries = -1;
    if (!series)
        return;
    // The series travels by its ID: the target looks it up in the document.
    auto* data = new QMimeData;
    data->setData(NSViewFrames::kSeriesDragType, QByteArray::number(series->getSeriesID()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!series->getThumbnail().isNull())
        drag->setPixmap(QPixmap::fromImage(series->getThumbnail().scaled(64, 64, Qt::KeepAspectRatio)));
    drag->exec(Qt::CopyAction);
}

void NSViewPane::mouseReleaseEvent(QMouseEvent* event)
{
    // A click without a drag activates the series.
    const int nEntry = nDragSeries;
    nDragSeries = -1;
    if (event->button() != Qt::LeftButton || nEntry < 0 || nEntry != getSeriesOnPoint(event->position()))
        return;
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->activateSeries(getSeries(nEntry));
}
