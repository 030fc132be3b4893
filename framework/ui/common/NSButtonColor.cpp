/*
 * Paints a button as a plain swatch of theColor, which starts white and changes through setColor.
 */
#include "ui/common/NSButtonColor.h"

#include <QPainter>

NSButtonColor::NSButtonColor(QWidget* parent) : QPushButton(parent)
{
    awakeFromNib();
}

void NSButtonColor::awakeFromNib()
{
    setColor(PlatformColor::White());
}

void NSButtonColor::setColor(const PlatformColor& color)
{
    theColor = PlatformColor::FromRgb(color.Red(), color.Green(), color.Blue(), color.Alpha());
    update();
}

void NSButtonColor::paintEvent(QPaintEvent* /*event*/)
{
    // The base class's paintEvent is not called, so a button text or frame would not show. A
    // colour with alpha below 1 blends with what lies beneath.
    QPainter painter(this);
    painter.fillRect(rect(),
                     QColor::fromRgbF(static_cast<float>(theColor.Red()), static_cast<float>(theColor.Green()),
                                      static_cast<float>(theColor.Blue()), static_cast<float>(theColor.Alpha())));
}
