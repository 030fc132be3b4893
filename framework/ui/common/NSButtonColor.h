#pragma once

// A button that shows a colour swatch: the whole face is the colour, nothing else is drawn.

#include "PlatformColor.h"

#include <QPushButton>

class NSButtonColor : public QPushButton
{
public:
    explicit NSButtonColor(QWidget* parent = nullptr);

    // White, as the button starts.
    void awakeFromNib();
    // Keeps the colour's red, green, blue and alpha and repaints.
    void setColor(const PlatformColor& color);
    PlatformColor getColor() const { return theColor; }

    PlatformColor theColor;

protected:
    void paintEvent(QPaintEvent* event) override;
};
