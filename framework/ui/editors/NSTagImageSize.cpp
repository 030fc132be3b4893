/*
 * Adds a resampling choice to the image size dialog and remembers it between uses: the stored
 * number is read when the window loads and written when it closes.
 */
#include "ui/editors/NSTagImageSize.h"

#include "UserDefaults.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>

NSTagImageSize::NSTagImageSize() : ImageSizeDialog("NSTagImageSize", "Image Size", "tag_edit_image_size") {}

// Answers 1 (bilinear) as long as the combo box has not been built.
int NSTagImageSize::getMethod() const
{
    return comboResampleMethod != nullptr ? comboResampleMethod->currentIndex() : 1;
}

void NSTagImageSize::buildChoice(QDialog& window, QBoxLayout& layout)
{
    comboResampleMethod = new QComboBox(&window);
    comboResampleMethod->addItems({"Nearest Neighbor", "Bilinear", "Bicubic"});
    auto* form = new QFormLayout;
    form->addRow("Resample Method:", comboResampleMethod);
    layout.addLayout(form);
}

void NSTagImageSize::windowDidLoad()
{
    ImageSizeDialog::windowDidLoad();
    const long long stored = UserDefaults::GetInteger(kResampleMethodKey).value_or(0);
    // Stored 1 to 3 map to index 0 to 2, so 3 selects Bicubic. A missing entry reads as 0 and,
    // like any other number outside the range, selects index 1.
    comboResampleMethod->setCurrentIndex(stored >= 1 && stored <= 3 ? static_cast<int>(stored - 1) : 1);
}

void NSTagImageSize::windowWillClose()
{
    UserDefaults::SetInteger(kResampleMethodKey, getMethod() + 1);
    ImageSizeDialog::windowWillClose();
}
