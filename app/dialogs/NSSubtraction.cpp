/*
 * Lets the user pick a mask frame, a shift in whole pixels and an inversion, and previews the
 * source image with that mask subtracted. The text fields hold the values in force: each stepper
 * writes into its field, and the preview reads the fields back through the getters. The controls
 * are made in buildWindow, and windowDidLoad needs them to limit the mask stepper and to fill the
 * fields.
 */
#include "NSSubtraction.h"

#include "imageproc/CImageProc.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// A stepper whose changes are copied into its text field.
void AddNumberRow(QDialog& window, QGridLayout& grid, int row, const char* label, QLineEdit*& text, QSpinBox*& stepper,
                  int minimum, int maximum)
{
    text = new QLineEdit(&window);
    text->setValidator(new QIntValidator(text));
    stepper = new QSpinBox(&window);
    stepper->setRange(minimum, maximum);
    stepper->setFixedWidth(22);
    grid.addWidget(new QLabel(label, &window), row, 0);
    grid.addWidget(text, row, 1);
    grid.addWidget(stepper, row, 2);
    // The lambda captures a copy of the pointer, because text is a reference to the caller's
    // variable.
    QLineEdit* field = text;
    QObject::connect(stepper, &QSpinBox::valueChanged, &window,
                     [field](int value) { field->setText(QString::number(value)); });
}

int SubtractionNumber(const QLineEdit* field)
{
    // Text that is not a whole number, such as an empty field or a lone minus sign, counts as 0.
    return field != nullptr ? field->text().toInt() : 0;
}
} // namespace

NSSubtraction::NSSubtraction() : NSFilterDialog("NSSubtraction", "filter_subtraction") {}

void NSSubtraction::buildWindow(QDialog& window)
{
    window.setWindowTitle("Subtraction");
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    AddNumberRow(window, *grid, 0, "Mask frame:", textFieldMaskImage, stepperMaskImage, 0, 0);
    AddNumberRow(window, *grid, 1, "Offset X:", textFieldOffsetX, stepperOffsetX, -1000, 1000);
    AddNumberRow(window, *grid, 2, "Offset Y:", textFieldOffsetY, stepperOffsetY, -1000, 1000);
    checkInvert = new QCheckBox("Invert", &window);
    grid->addWidget(checkInvert, 3, 1);
    layout->addLayout(grid);
    addButtonRow(window, *layout);
}

void NSSubtraction::windowDidLoad()
{
    NSFilterDialog::windowDidLoad();
    // The mask stepper stays within the series' frames.
    if (series() != nullptr && series()->GetFrameCount() > 0)
        stepperMaskImage->setMaximum(static_cast<int>(std::min<unsigned long>(series()->GetFrameCount() - 1, INT_MAX)));
    // A stepper still at its initial 0 has sent no valueChanged, so its field would stay empty
    // without this first copy.
    for (auto [field, stepper] :
         {std::pair{textFieldMaskImage, stepperMaskImage}, std::pair{textFieldOffsetX, stepperOffsetX},
          std::pair{textFieldOffsetY, stepperOffsetY}})
        field->setText(QString::number(stepper->value()));
}

int NSSubtraction::getMaskImage() const
{
    return SubtractionNumber(textFieldMaskImage);
}

int NSSubtraction::getOffsetX() const
{
    return SubtractionNumber(textFieldOffsetX);
}

int NSSubtraction::getOffsetY() const
{
    return SubtractionNumber(textFieldOffsetY);
}

int NSSubtraction::getInvert() const
{
    return checkInvert != nullptr && checkInvert->isChecked() ? 1 : 0;
}

MCImage* NSSubtraction::previewImage(MCImage* source, MCRegion* region)
{
    const int index = getMaskImage();
    // The stepper's range does not bind typed text, so a negative index is turned away before the
    // cast to unsigned long makes it huge.
    if (series() == nullptr || index < 0)
        return nullptr;
    CDicomFrame* frame = series()->GetFrame(static_cast<unsigned long>(index));
    // A missing frame and a frame without an image both end in a null mask, and so in no preview.
    MCImage* mask = frame != nullptr ? frame->GetImage() : nullptr;
    if (mask == nullptr)
        return nullptr;
    return CImageProc(source, region).Subtraction(mask, getOffsetX(), getOffsetY(), getInvert() == 1);
}
