/*
 * Edits the global annotation options in place and keeps a snapshot to go back to. takeCopies
 * stores the snapshot and fills the controls through showValues; after that a control's handler
 * writes its option, updates what the panel shows and calls redrawMainWindow. The colour and font
 * panels are shared and call back into changeColor and changeFont, and opening one hides the
 * other. windowWillClose decides by the close code whether the options are saved or the snapshot
 * is put back.
 */
#include "dialogs/NSAnnotationFontSetup.h"

#include "dialogs/OptionDialogButtons.h"
#include "shell/AppDelegate.h"

#include "PlatformColorPanel.h"
#include "PlatformFontPanel.h"
#include "dialogs/NSLevelWindowPanel.h"
#include "ui/common/NSButtonColor.h"
#include "ui/common/NSUserOptions.h"

#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Rebuilt from its components, so a copy never shares the state of the original.
PlatformColor Rebuilt(const PlatformColor& color)
{
    return PlatformColor::FromRgb(color.Red(), color.Green(), color.Blue(), color.Alpha());
}

// Must keep the order of the table in colorOption: index 2 is "Angles:" here and colorAngle there.
const char* const kColorLabels[NSAnnotationFontSetup::kColorCount] = {
    "Annotations:", "Distances:", "Angles:", "Regions of Interest:", "Polylines:", "Overlays:"};

// Gives a reference to the option itself, so assigning to the result changes the option. An index
// other than 0 means the measurement font.
std::string& FontName(int which)
{
    return which == 0 ? strAnnotationFontName : strMeasurementFontName;
}
} // namespace

// An index outside the range is clamped, not refused: -1 gives colorAnnotation and 7 gives
// colorOverlay.
PlatformColor& NSAnnotationFontSetup::colorOption(int which)
{
    PlatformColor* const colors[kColorCount] = {&colorAnnotation, &colorDistance, &colorAngle,
                                                &colorROI,        &colorPolyline, &colorOverlay};
    return *colors[std::clamp(which, 0, kColorCount - 1)];
}

NSAnnotationFontSetup::NSAnnotationFontSetup() : PlatformWindowController("NSAnnotationFontSetup") {}

void NSAnnotationFontSetup::buildWindow(QDialog& window)
{
    window.setWindowTitle("Annotation Font Setup");
    // Non-modal, so the views stay usable while changes are tried out.
    window.setModal(false);
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    int row = 0;
    // The number shows in the read-only field, and the spin box is narrowed to little more than
    // its arrows. The member pointers come in by reference because the row creates the widgets
    // they will point to.
    const auto stepperRow = [&](const char* label, QLineEdit*& field, QSpinBox*& stepper, int minimum, int maximum,
                                void (NSAnnotationFontSetup::*action)())
    {
        field = new QLineEdit(&window);
        field->setReadOnly(true);
        field->setMaximumWidth(60);
        stepper = new QSpinBox(&window);
        stepper->setRange(minimum, maximum);
        stepper->setFixedWidth(22);
        grid->addWidget(new QLabel(label, &window), row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(stepper, row, 2);
        // The signal also fires when code changes the value, which is why showValues blocks it.
        // With the window as context, Qt drops the connection when the window is destroyed.
        QObject::connect(stepper, &QSpinBox::valueChanged, &window, [this, action] { (this->*action)(); });
        ++row;
    };
    const auto fontRow = [&](const char* label, QLabel*& name, QPushButton*& button, int which)
    {
        name = new QLabel(&window);
        button = new QPushButton("Font...", &window);
        button->setAutoDefault(false);
        grid->addWidget(new QLabel(label, &window), row, 0);
        grid->addWidget(name, row, 1);
        grid->addWidget(button, row, 2);
        QObject::connect(button, &QPushButton::clicked, &window, [this, which] { onButtonFontName(which); });
        ++row;
    };
    fontRow("Annotation Font:", labelAnnotationFont, buttonAnnotationFont, 0);
    stepperRow("Annotation Size:", textFieldAnnotationFontSize, stepperAnnotationFontSize, 20, 80,
               &NSAnnotationFontSetup::onStepperAnnotationFontSize);
    fontRow("Measurement Font:", labelMeasurementFont, buttonMeasurementFont, 1);
    stepperRow("Measurement Size:", textFieldMeasurementFontSize, stepperMeasurementFontSize, 20, 80,
               &NSAnnotationFontSetup::onStepperMeasurementFontSize);
    // The click handler captures i by value, so a button keeps its own index after the loop has
    // ended.
    for (int i = 0; i < kColorCount; ++i)
    {
        buttonColor[i] = new NSButtonColor(&window);
        buttonColor[i]->setFixedSize(40, 20);
        grid->addWidget(new QLabel(kColorLabels[i], &window), row, 0);
        grid->addWidget(buttonColor[i], row, 1);
        QObject::connect(buttonColor[i], &QPushButton::clicked, &window, [this, i] { onButtonColor(i); });
        ++row;
    }
    stepperRow("Line Width:", textFieldLineWidth, stepperLineWidth, 1, 4, &NSAnnotationFontSetup::onStepperLineWidth);
    layout->addLayout(grid);
    AddOptionButtons(*this, window, *layout, "options_annotation_font_setup");
}

// The name is drawn in the font it names, at a fixed 16 points whatever the size factor is.
void NSAnnotationFontSetup::showFontLabel(QLabel* label, const std::string& name)
{
    label->setText(QString::fromStdString(name));
    QFont font(QString::fromStdString(name));
    font.setPointSize(16);
    label->setFont(font);
}

void NSAnnotationFontSetup::showValues()
{
    for (int i = 0; i < kColorCount; ++i)
        buttonColor[i]->setColor(colorOption(i));
    showFontLabel(labelAnnotationFont, strAnnotationFontName);
    showFontLabel(labelMeasurementFont, strMeasurementFontName);
    const struct
    {
        QSpinBox* stepper;
        QLineEdit* field;
        int32_t value;
    } steppers[] = {{stepperLineWidth, textFieldLineWidth, nAnnotationLineWidth},
                    {stepperAnnotationFontSize, textFieldAnnotationFontSize, nAnnotationFontFactor},
                    {stepperMeasurementFontSize, textFieldMeasurementFontSize, nMeasurementFontFactor}};
    for (const auto& each : steppers)
    {
        // Without the block, setValue would run the stepper's handler, which writes the option and
        // redraws the views while the panel is only being filled.
        const QSignalBlocker blocker(each.stepper);
        each.stepper->setValue(each.value);
        each.field->setText(QString::number(each.value));
    }
}

// Needs the controls from buildWindow, since takeCopies ends by filling them.
void NSAnnotationFontSetup::windowDidLoad()
{
    takeCopies();
    PlatformColorPanel::Hide();
}

void NSAnnotationFontSetup::showWindow()
{
    // Each showing starts a visit of its own: Cancel goes back to the values it began with.
    if (!window()->isVisible())
        takeCopies();
    window()->show();
    window()->raise();
}

void NSAnnotationFontSetup::takeCopies()
{
    // Reset for each visit: a CloseOK left from the last one would make a plain close save instead
    // of restoring.
    setCloseCode(CloseCancel);
    strAnnotationFontNameCopy = strAnnotationFontName;
    strMeasurementFontNameCopy = strMeasurementFontName;
    nAnnotationFontFactorCopy = nAnnotationFontFactor;
    nMeasurementFontFactorCopy = nMeasurementFontFactor;
    for (int i = 0; i < kColorCount; ++i)
        colorCopy[i] = Rebuilt(colorOption(i));
    nAnnotationLineWidthCopy = nAnnotationLineWidth;
    showValues();
}

// Does nothing while there is no delegate. The active series' images are discarded before the
// redraw, so that it cannot reuse ones drawn with the old options.
void NSAnnotationFontSetup::redrawMainWindow()
{
    AppDelegate* app = AppDelegate::shared();
    if (app == nullptr)
        return;
    DiscardUIImages(app->activeDicomSeries());
    app->redrawViews();
}

// The index travels with the callback, so the shared panel's changes go to the colour whose button
// was pressed last.
void NSAnnotationFontSetup::onButtonColor(int which)
{
    PlatformFontPanel::Hide();
    PlatformColorPanel::Show(colorOption(which),
                             [this, which](const PlatformColor& color) { changeColor(which, color); });
}

void NSAnnotationFontSetup::changeColor(int which, const PlatformColor& color)
{
    // Checked here although colorOption clamps, because buttonColor is indexed directly.
    if (which < 0 || which >= kColorCount)
        return;
    colorOption(which) = Rebuilt(color);
    buttonColor[which]->setColor(colorOption(which));
    redrawMainWindow();
}

void NSAnnotationFontSetup::onButtonFontName(int which)
{
    PlatformColorPanel::Hide();
    FontChoice font;
    font.family = FontName(which);
    // Only a starting size for the panel; changeFont ignores the size that comes back.
    font.pointSize = 16;
    PlatformFontPanel::Show(font, [this, which](const FontChoice& chosen) { changeFont(which, chosen); });
}

void NSAnnotationFontSetup::changeFont(int which, const FontChoice& font)
{
    // Only the name counts: the size on screen follows the size factor.
    if (font.family.empty())
        return;
    // The option is set before the redraw, which draws from it. The caller's index also picks the
    // label to update.
    FontName(which) = font.family;
    showFontLabel(which == 0 ? labelAnnotationFont : labelMeasurementFont, font.family);
    redrawMainWindow();
}

void NSAnnotationFontSetup::onStepperAnnotationFontSize()
{
    nAnnotationFontFactor = stepperAnnotationFontSize->value();
    textFieldAnnotationFontSize->setText(QString::number(nAnnotationFontFactor));
    redrawMainWindow();
}

void NSAnnotationFontSetup::onStepperMeasurementFontSize()
{
    nMeasurementFontFactor = stepperMeasurementFontSize->value();
    textFieldMeasurementFontSize->setText(QString::number(nMeasurementFontFactor));
    redrawMainWindow();
}

void NSAnnotationFontSetup::onStepperLineWidth()
{
    nAnnotationLineWidth = stepperLineWidth->value();
    textFieldLineWidth->setText(QString::number(nAnnotationLineWidth));
    redrawMainWindow();
}

void NSAnnotationFontSetup::windowWillClose()
{
    // The shared panels are hidden before the options are settled, so neither stays open with a
    // callback into this window.
    PlatformFontPanel::Hide();
    PlatformColorPanel::Hide();
    if (closeCode() == CloseOK)
    {
        // Colours, sizes and width are read from the controls. The font names need no step here,
        // as changeFont has already put them in the options.
        for (int i = 0; i < kColorCount; ++i)
            colorOption(i) = Rebuilt(buttonColor[i]->getColor());
        nAnnotationLineWidth = stepperLineWidth->value();
        nAnnotationFontFactor = stepperAnnotationFontSize->value();
        nMeasurementFontFactor = stepperMeasurementFontSize->value();
        SaveAnnotationProperties();
    }
    else
    {
        strAnnotationFontName = strAnnotationFontNameCopy;
        strMeasurementFontName = strMeasurementFontNameCopy;
        nAnnotationFontFactor = nAnnotationFontFactorCopy;
        nMeasurementFontFactor = nMeasurementFontFactorCopy;
        for (int i = 0; i < kColorCount; ++i)
            colorOption(i) = Rebuilt(colorCopy[i]);
        nAnnotationLineWidth = nAnnotationLineWidthCopy;
        // Brings the controls back in line too: a width of 2 changed to 4 and then cancelled is 2
        // again in the option, the field and the stepper.
        showValues();
    }
    // Needed after a restore as well, since showValues sets the steppers with their signals
    // blocked and so no handler has redrawn.
    redrawMainWindow();
    PlatformWindowController::windowWillClose();
}
