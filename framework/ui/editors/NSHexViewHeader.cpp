/*
 * Draws a tan strip whose cells carry the digits 0 to F twice, once over the hex columns and once
 * over the character columns. Positions come from an NSHexViewLayout calculated once in the
 * constructor, while the sideways offset is read from the attached view at each paint. Without a
 * view the strip draws unshifted.
 */
#include "ui/editors/NSHexViewHeader.h"

#include <QPainter>
#include <QScrollBar>

NSHexViewHeader::NSHexViewHeader(QWidget* parent) : QWidget(parent), m_layout(NSHexViewLayout::Calculate())
{
    setFixedHeight(sizeHint().height());
}

void NSHexViewHeader::setHexView(NSHexView* view)
{
    m_pView = view;
    // The slot only asks for a repaint; paintEvent reads the scroll value itself.
    if (view != nullptr)
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

QSize NSHexViewHeader::sizeHint() const
{
    return QSize(m_layout.Width(), m_layout.lineHeight + 8);
}

void NSHexViewHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), QColor(238, 216, 128));
    painter.setPen(QColor(255, 245, 164));
    painter.drawLine(0, 0, w, 0);
    painter.drawLine(0, 0, 0, h);
    painter.setPen(QColor(214, 194, 115));
    painter.drawLine(1, h - 2, w, h - 2);
    painter.setPen(QColor(190, 172, 102));
    painter.drawLine(1, h - 1, w, h - 1);
    painter.setPen(QColor(142, 129, 76));
    painter.drawLine(1, h, w, h);

    // Columns sit where the view draws them, also when it is scrolled sideways.
    const int dx = m_pView != nullptr ? m_pView->horizontalScrollBar()->value() : 0;
    const int frame = m_pView != nullptr ? m_pView->frameWidth() : 0;
    // Background and borders are already drawn, so only the labels move: scroll 30 and frame 1
    // shift them by -29.
    painter.translate(frame - dx, 0);
    painter.setFont(m_layout.font);
    painter.setPen(Qt::black);
    for (int i = 0; i < 16; ++i)
    {
        for (const auto* column : {&m_layout.hexPos[i], &m_layout.valPos[i]})
        {
            // Both ends are inclusive, hence the +1: 10 to 25 is 16 wide, with its tick at 17.
            const int start = (*column)[0];
            const int end = (*column)[1];
            painter.drawText(QRect(start, 4, end - start + 1, h - 6), Qt::AlignCenter, QString::asprintf("%X", i));
            const int middle = start + (end - start) / 2;
            painter.drawLine(middle, h - 6, middle, h - 2);
        }
    }
}
