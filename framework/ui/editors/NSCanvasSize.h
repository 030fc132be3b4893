#pragma once

// The new canvas size and where the old image stays on it: one of nine anchors, 3 x row +
// column (0 top left, 4 centre, 8 bottom right). The anchor starts at the centre every time.

#include "ui/editors/ImageSizeDialog.h"

#include <array>

class QComboBox;

class NSCanvasSize : public ImageSizeDialog
{
public:
    NSCanvasSize();

    int getPosition() const;

    void onComboPositionChanged();
    // n from 1 to 9.
    void onButtonPosition(int n);

    QComboBox* comboPosition = nullptr;
    std::array<QPushButton*, 9> buttonPosition{};

protected:
    void buildChoice(QDialog& window, QBoxLayout& layout) override;
    void windowDidLoad() override;
};
