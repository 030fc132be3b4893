#include "NSViewPane.h"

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

void NSViewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kDarkGrey);
}

void NSViewPane::mousePressEvent(QMouseEvent* event)
{
    m_ptPress = event->position();
}

void NSViewPane::mouseMoveEvent(QMouseEvent*) {}
