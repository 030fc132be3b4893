/*
 * Adds an anchor choice to the image size dialog and shows it twice, as a combo box and as a 3 x 3
 * grid of checkable buttons. The combo box holds the state and the grid mirrors it: a click on a
 * button is first written to the combo box, and the checks are then set again from its index.
 */
#include "ui/editors/NSCanvasSize.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalBlocker>

NSCanvasSize::NSCanvasSize() : ImageSizeDialog("NSCanvasSize", "Canvas Size", "image_image_resize_canvas_size") {}

int NSCanvasSize::getPosition() const
{
    // Without a built window there is no combo box, and the centre is answered.
    return comboPosition != nullptr ? comboPosition->currentIndex() : 4;
}

void NSCanvasSize::buildChoice(QDialog& window, QBoxLayout& layout)
{
    comboPosition = new QComboBox(&window);
    comboPosition->addItems({"Top Left", "Top Center", "Top Right", "Middle Left", "Center", "Middle Right",
                             "Bottom Left", "Bottom Center", "Bottom Right"});
    QObject::connect(comboPosition, &QComboBox::currentIndexChanged, [this] { onComboPositionChanged(); });
    auto* form = new QFormLayout;
    form->addRow("Anchor:", comboPosition);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 9; ++i)
    {
        auto* button = new QPushButton(&window);
        button->setCheckable(true);
        button->setFixedSize(28, 28);
        button->setAutoDefault(false);
        const int n = i + 1;
        QObject::connect(button, &QPushButton::clicked, [this, n] { onButtonPosition(n); });
        // Row and column come from the index: button 5 goes to row 5 / 3 = 1, column 5 % 3 = 2,
        // which is "Middle Right".
        grid->addWidget(button, i / 3, i % 3);
        buttonPosition[static_cast<size_t>(i)] = button;
    }
    form->addRow("", grid);
    layout.addLayout(form);
}

void NSCanvasSize::windowDidLoad()
{
    ImageSizeDialog::windowDidLoad();
    // Buttons count from 1, so 5 is index 4, the centre.
    onButtonPosition(5);
}

void NSCanvasSize::onButtonPosition(int n)
{
    if (n < 1 || n > 9)
        return;
    {
        // With the signal held back, the grid is refreshed once, by the call below. That call must
        // stay unconditional: a click on the button already chosen unchecks it without changing
        // the index, and the refresh checks it again.
        const QSignalBlocker block(comboPosition);
        comboPosition->setCurrentIndex(n - 1);
    }
    onComboPositionChanged();
}

void NSCanvasSize::onComboPositionChanged()
{
    const int chosen = comboPosition->currentIndex();
    for (int i = 0; i < 9; ++i)
        buttonPosition[static_cast<size_t>(i)]->setChecked(i == chosen);
}
