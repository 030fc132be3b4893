#include "dialogs/NSLevelWindowPanel.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMSeries.h"
#include "shell/SeriesAccess.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

void DiscardUIImages(CDicomSeries* series)
{
    // Through the series' owner, which knows what its decode tasks are touching; a series with no
    // owner in the document drops the display images of the frames that have their image.
    if (series == nullptr)
        return;
    if (DICOMSeries* owner = SeriesAccess::applicationSeriesOf(series))
    {
        owner->discardUIImages();
        return;
    }
    for (unsigned long p = 0; p < series->GetActualFrameCount(); ++p)
        if (CDicomFrame* frame = series->GetActualFrame(p); frame != nullptr && frame->HasImage())
            frame->DiscardUIImage();
}

namespace
{
void Redraw()
{
    if (AppDelegate* app = AppDelegate::shared())
        app->redrawViews();
}

void SetRange(NSValueControls& controls, int a, int b, int value)
{
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    // Filling is not a change of the user's: no action may follow from it.
    const QSignalBlocker sliderBlock(controls.slider), stepperBlock(controls.stepper);
    controls.slider->setRange(low, high);
    controls.stepper->setRange(low, high);
    controls.setValue(value);
    // A value outside the range still shows as it is in the text field.
    controls.text->setText(QString::number(value));
}
} // namespace

NSLevelWindowPanel::NSLevelWindowPanel() : PlatformWindowController("NSLevelWindowPanel") {}

void NSLevelWindowPanel::buildWindow(QDialog& window)
{
    window.setWindowTitle("Level-Window");
    window.setModal(false);
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    center.create(window, *grid, 0, "Level:", 0, 255, 0);
    width.create(window, *grid, 1, "Window:", 0, 255, 0);
    // The text fields show whole numbers without grouping; typing is not an action.
    for (NSValueControls* controls : {&center, &width})
        controls->text->setReadOnly(true);
    layout->addLayout(grid);
    QObject::connect(center.slider, &QSlider::valueChanged, &window, [this] { onSliderCenter(); });
    QObject::connect(center.stepper, &QSpinBox::valueChanged, &window, [this] { onStepperCenter(); });
    QObject::connect(width.slider, &QSlider::valueChanged, &window, [this] { onSliderWidth(); });
    QObject::connect(width.stepper, &QSpinBox::valueChanged, &window, [this] { onStepperWidth(); });

    auto* lut = new QGridLayout;
    checkEnableLUT = new QCheckBox("VOI LUT", &window);
    comboLUT = new QComboBox(&window);
    lut->addWidget(checkEnableLUT, 0, 0);
    lut->addWidget(comboLUT, 0, 1);
    layout->addLayout(lut);
    QObject::connect(checkEnableLUT, &QCheckBox::clicked, &window, [this] { onCheckLUT(); });
    QObject::connect(comboLUT, &QComboBox::activated, &window, [this] { onComboLUTChanged(); });
}

void NSLevelWindowPanel::windowDidLoad()
{
    initializeControls();
}

void NSLevelWindowPanel::setSeries(CDicomSeries* series)
{
    m_series = SeriesAccess::SeriesHandle(series);
    initializeControls();
}

void NSLevelWindowPanel::initializeControls()
{
    if (!isWindowLoaded())
        return;
    fillWindowControls();
    updateVoiLUTControl();
}

void NSLevelWindowPanel::updateWindowControls()
{
    if (isWindowLoaded())
        fillWindowControls();
}

void NSLevelWindowPanel::fillWindowControls()
{
    CDicomSeries* pSeries = getSeries();
    if (pSeries != nullptr)
    {
        SetRange(center, pSeries->GetMinCenter(), pSeries->GetMaxCenter(), pSeries->GetCurrentCenter());
        SetRange(width, pSeries->GetMinWidth(), pSeries->GetMaxWidth(), pSeries->GetCurrentWidth());
    }
    else
    {
        SetRange(center, 0, 255, 0);
        SetRange(width, 0, 255, 0);
    }
}

void NSLevelWindowPanel::enableWindowControls(bool bEnable)
{
    for (NSValueControls* controls : {&center, &width})
    {
        controls->slider->setEnabled(bEnable);
        controls->stepper->setEnabled(bEnable);
        controls->text->setEnabled(bEnable);
    }
}

void NSLevelWindowPanel::updateVoiLUTControl()
{
    if (!isWindowLoaded())
        return;
    CDicomSeries* pSeries = getSeries();
    const bool bHasLUT = pSeries != nullptr && pSeries->HasVOILUT();
    checkEnableLUT->setEnabled(bHasLUT);
    checkEnableLUT->setChecked(bHasLUT && pSeries->IsVOILUTEnabled());
    const QSignalBlocker blocker(comboLUT);
    comboLUT->clear();
    if (pSeries == nullptr)
    {
        enableWindowControls(false);
        comboLUT->setEnabled(false);
        return;
    }
    comboLUT->setEnabled(bHasLUT);
    if (bHasLUT)
    {
        for (unsigned long i = 0; i < pSeries->GetVOILUTCount(); ++i)
            comboLUT->addItem(QString::number(i + 1));
        if (comboLUT->count() > 0)
            comboLUT->setCurrentIndex(0);
    }
    enableWindowControls(!checkEnableLUT->isChecked());
}

void NSLevelWindowPanel::applyWindow()
{
    CDicomSeries* pSeries = getSeries();
    if (pSeries == nullptr)
        return;
    pSeries->UpdateWindow(center.value(), width.value(), GetApplyWindowToRange(), false);
    Redraw();
}

void NSLevelWindowPanel::onSliderCenter()
{
    center.onSliderChanged();
    applyWindow();
}

void NSLevelWindowPanel::onStepperCenter()
{
    center.onStepperChanged();
    applyWindow();
}

void NSLevelWindowPanel::onSliderWidth()
{
    width.onSliderChanged();
    applyWindow();
}

void NSLevelWindowPanel::onStepperWidth()
{
    width.onStepperChanged();
    applyWindow();
}

void NSLevelWindowPanel::onComboLUTChanged()
{
    CDicomSeries* pSeries = getSeries();
    if (pSeries == nullptr || !checkEnableLUT->isChecked())
        return;
    pSeries->SetVOILUT(std::max(0, comboLUT->currentIndex()));
    DiscardUIImages(pSeries);
    Redraw();
}

void NSLevelWindowPanel::onCheckLUT()
{
    CDicomSeries* pSeries = getSeries();
    if (pSeries == nullptr)
        return;
    if (checkEnableLUT->isChecked())
    {
        pSeries->EnableVOILUT(true);
        pSeries->SetVOILUT(std::max(0, comboLUT->currentIndex()));
    }
    else
        pSeries->EnableVOILUT(false);
    enableWindowControls(!checkEnableLUT->isChecked());
    DiscardUIImages(pSeries);
    if (AppDelegate* app = AppDelegate::shared())
        app->onSeriesChanged(false);
}
