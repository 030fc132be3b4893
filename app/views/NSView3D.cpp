/*
 * Fills the whole widget with one dark blue-grey on every paint.
 */
#include "NSView3D.h"

#include <QPainter>

NSView3D::NSView3D(QWidget* parent) : QWidget(parent) {}

void NSView3D::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.2, 0.2, 0.3, 1.0));
}
