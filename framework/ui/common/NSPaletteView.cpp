/*
 * Draws a borrowed colour table as a row of vertical lines across the widget. setPalette keeps
 * only the pointer and the count, and paintEvent reads the entries again at each repaint.
 */
#include "ui/common/NSPaletteView.h"

#include <QPainter>
#include <QPen>

NSPaletteView::NSPaletteView(QWidget* parent) : QWidget(parent)
{
    awakeFromNib();
}

void NSPaletteView::awakeFromNib()
{
    pPalette = nullptr;
    nPaletteSize = 0;
}

void NSPaletteView::setPalette(const tagINVRGBQUAD* palette, unsigned int size)
{
    pPalette = palette;
    // A null palette forces the count to 0, so the two fields cannot disagree.
    nPaletteSize = palette != nullptr ? size : 0;
    update();
}

void NSPaletteView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::white);
    if (pPalette == nullptr || nPaletteSize == 0)
        return;
    // One line per entry, as wide as the view's share of the entry.
    const double width = bounds.width() / nPaletteSize;
    // With 256 entries in a view 512 wide, each line is 2 wide.
    for (unsigned int i = 0; i < nPaletteSize; ++i)
    {
        const tagINVRGBQUAD& entry = pPalette[i];
        painter.setPen(QPen(QColor(entry.rgbRed, entry.rgbGreen, entry.rgbBlue), width, Qt::SolidLine, Qt::FlatCap));
        const double x = i * width + 0.5;
        painter.drawLine(QPointF(x, bounds.bottom() + 1), QPointF(x, bounds.top()));
    }
}
