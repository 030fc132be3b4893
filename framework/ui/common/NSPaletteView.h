#pragma once

// Shows a palette as vertical lines side by side, one per entry, in the entry's colour. The
// entries are the caller's and stay alive while the view shows them.

#include "image/MCImage.h"

#include <QWidget>

class NSPaletteView : public QWidget
{
public:
    explicit NSPaletteView(QWidget* parent = nullptr);

    // No palette.
    void awakeFromNib();
    void setPalette(const tagINVRGBQUAD* palette, unsigned int size);

    const tagINVRGBQUAD* pPalette = nullptr;
    unsigned int nPaletteSize = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
