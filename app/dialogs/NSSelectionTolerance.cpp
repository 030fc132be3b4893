/*
 * Shows the selection tolerance of a series in a slider, a spin box and a read-only text, and
 * writes each change straight back, so there is no OK step. Both change handlers end in apply,
 * which stores the value and redraws the views. Filling the controls goes the other way and must
 * not trigger that path.
 */
#include "dialogs/NSSelectionTolerance.h"

#include "shell/AppDelegate.h"

#include "series/CDicomSeries.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

NSSelectionTolerance::NSSelectionTolerance() : PlatformWindowController("NSSelectionTolerance") {}

void NSSelectionTolerance::buildWindow(QDialog& window)
{
    window.setWindowTitle("Selection Tolerance");
    window.setModal(false);
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    tolerance.create(window, *grid, 0, "Tolerance:", 0, 100, 0);
    tolerance.text->setReadOnly(true);
    layout->addLayout(grid);
    QObject::connect(tolerance.slider, &QSlider::valueChanged, &window, [this] { onSliderTolerance(); });
    QObject::connect(tolerance.stepper, &QSpinBox::valueChanged, &window, [this] { onStepperTolerance(); });
}

void NSSelectionTolerance::windowDidLoad()
{
    initializeControls();
}

void NSSelectionTolerance::setSeries(CDicomSeries* series)
{
    m_series = SeriesAccess::SeriesHandle(series);
    initializeControls();
}

void NSSelectionTolerance::initializeControls()
{
    if (!isWindowLoaded())
        return;
    CDicomSeries* pSeries = getSeries();
    // Setting a range or value emits valueChanged; unblocked, that would run apply and overwrite
    // the series' tolerance while the controls are still being filled.
    const QSignalBlocker sliderBlock(tolerance.slider), stepperBlock(tolerance.stepper);
    if (pSeries == nullptr)
    {
        tolerance.slider->setRange(0, 100);
        tolerance.stepper->setRange(0, 100);
        tolerance.setValue(0);
        return;
    }
    const int nMaximum = pSeries->GetMaxWidth() / 2;
    // Ranges come before the value, because Qt clamps a value to the current range. A width of 512
    // gives 0 to 256.
    tolerance.slider->setRange(0, nMaximum);
    tolerance.stepper->setRange(0, nMaximum);
    tolerance.setValue(pSeries->GetSelectionTolerance());
    tolerance.slider->setEnabled(true);
    tolerance.stepper->setEnabled(true);
    tolerance.text->setEnabled(true);
}

void NSSelectionTolerance::apply()
{
    CDicomSeries* pSeries = getSeries();
    if (pSeries == nullptr)
        return;
    pSeries->SetSelectionTolerance(tolerance.value());
    if (AppDelegate* app = AppDelegate::shared())
        app->redrawViews();
}

void NSSelectionTolerance::onSliderTolerance()
{
    tolerance.onSliderChanged();
    apply();
}

void NSSelectionTolerance::onStepperTolerance()
{
    // Comes before apply, which reads the common tolerance value.
    tolerance.onStepperChanged();
    apply();
}
