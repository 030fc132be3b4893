/*
 * Shows a filter's result on one frame and takes it back again. setSeries notes the frame and its
 * unfiltered image, buttonPreview asks the derived dialog's previewImage for a filtered one and
 * puts it on the frame, and restoreImage undoes that before the next preview, on closing and on
 * destruction. A non-null pFImage marks a showing preview, and m_pOwnCopy decides who frees it.
 * NSValueControls keeps a parameter's slider, stepper and text equal by passing each change
 * through setValue.
 */
#include "NSFilterDialog.h"

#include "shell/AppDelegate.h"
#include "ui/common/HelpBook.h"

#include "image/MCImage.h"
#include "imageproc/CImageProc.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <memory>

void NSValueControls::create(QDialog& window, QGridLayout& grid, int row, const char* label, int minimum, int maximum,
                             int value)
{
    slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(minimum, maximum);
    stepper = new QSpinBox(&window);
    stepper->setRange(minimum, maximum);
    // The stepper shows only its arrows; the text field beside it is the one to type in.
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepper->setFixedWidth(22);
    text = new QLineEdit(&window);
    text->setValidator(new QIntValidator(text));
    text->setMaximumWidth(80);
    grid.addWidget(new QLabel(label, &window), row, 0);
    grid.addWidget(slider, row, 1);
    grid.addWidget(text, row, 2);
    grid.addWidget(stepper, row, 3);
    setValue(value);
    // The connections hold this, so the struct must stay at its address as long as the window can
    // send signals.
    QObject::connect(slider, &QSlider::valueChanged, &window, [this] { onSliderChanged(); });
    QObject::connect(stepper, &QSpinBox::valueChanged, &window, [this] { onStepperChanged(); });
    // The validator takes any int; the range is applied by setValue, so 500 typed where the
    // maximum is 100 becomes 100.
    QObject::connect(text, &QLineEdit::editingFinished, &window, [this] { setValue(text->text().toInt()); });
}

int NSValueControls::value() const
{
    return slider != nullptr ? slider->value() : 0;
}

void NSValueControls::setValue(int value)
{
    if (slider == nullptr)
        return;
    value = std::clamp(value, slider->minimum(), slider->maximum());
    // Without the blockers each setValue would come back through onSliderChanged or
    // onStepperChanged. The text field needs none, because setText does not emit editingFinished.
    const QSignalBlocker sliderBlock(slider), stepperBlock(stepper);
    slider->setValue(value);
    stepper->setValue(value);
    text->setText(QString::number(value));
}

void NSValueControls::setMaximum(int maximum)
{
    if (slider == nullptr)
        return;
    // Read first, because lowering the slider's maximum already cuts its value. The closing
    // setValue clamps again and rewrites the text: 80 under a new maximum of 50 ends as 50 in all
    // three.
    const int value = slider->value();
    slider->setMaximum(maximum);
    stepper->setMaximum(maximum);
    setValue(value);
}

int NSValueControls::maximum() const
{
    return slider != nullptr ? slider->maximum() : 0;
}

void NSValueControls::onSliderChanged()
{
    setValue(slider->value());
}

void NSValueControls::onStepperChanged()
{
    setValue(stepper->value());
}

NSFilterDialog::NSFilterDialog(std::string layoutName, std::string fixedHelpAnchor)
    : PlatformWindowController(std::move(layoutName)), strHelpAnchor(std::move(fixedHelpAnchor))
{
}

NSFilterDialog::~NSFilterDialog()
{
    // Restoring comes first, since it may copy from m_pOwnCopy. Once a close has restored the
    // image, pFImage is null and this does nothing.
    restoreImage();
    delete m_pOwnCopy;
}

// Call it only with no preview showing, since the former frame is not restored here.
void NSFilterDialog::setSeries(CDicomSeries* series)
{
    pSeries = series;
    m_pFrame = series != nullptr ? series->GetFrame() : nullptr;
    pImage = m_pFrame != nullptr ? m_pFrame->GetImage() : nullptr;
    delete m_pOwnCopy;
    m_pOwnCopy = nullptr;
    if (pImage != nullptr && (m_pFrame->GetCreateSingleImage() || series->GetCreateSingleImage()))
        m_pOwnCopy = new MCImage(pImage);
}

MCImage* NSFilterDialog::sourceImage() const
{
    return m_pOwnCopy != nullptr ? m_pOwnCopy : pImage;
}

void NSFilterDialog::windowDidLoad()
{
    setCloseCode(CloseCancel);
    pFImage = nullptr;
}

void NSFilterDialog::setThresholdSpan(NSValueControls& threshold, bool startAtHalf) const
{
    MCImage* image = sourceImage();
    if (image == nullptr || image->GetImage() == nullptr)
        return;
    // Widened before subtracting, so that the difference cannot overflow an int. Values from -1000
    // to 3000 give a maximum of 4000 and a half-way start of 2000.
    const long long span = static_cast<long long>(image->GetMaxValue()) - image->GetMinValue();
    const int maximum = static_cast<int>(std::clamp<long long>(span, 0, INT_MAX));
    threshold.setMaximum(maximum);
    threshold.setValue(startAtHalf ? maximum / 2 : 0);
}

void NSFilterDialog::addButtonRow(QDialog& window, QBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    buttonHelpControl = new QPushButton("Help", &window);
    buttonPreviewControl = new QPushButton("Preview", &window);
    auto* cancel = new QPushButton("Cancel", &window);
    auto* ok = new QPushButton("OK", &window);
    ok->setDefault(true);
    row->addWidget(buttonHelpControl);
    row->addWidget(buttonPreviewControl);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(ok);
    layout.addLayout(row);
    setStandardButtons(ok, cancel);
    QObject::connect(buttonHelpControl, &QPushButton::clicked, &window, [this] { buttonHelp(); });
    QObject::connect(buttonPreviewControl, &QPushButton::clicked, &window, [this] { buttonPreview(); });
    QObject::connect(ok, &QPushButton::clicked, &window, [this] { onButtonOK(); });
    QObject::connect(cancel, &QPushButton::clicked, &window, [this] { onButtonCancel(); });
}

void NSFilterDialog::restoreImage()
{
    if (pFImage == nullptr || m_pFrame == nullptr)
        return;
    if (m_pOwnCopy != nullptr)
    {
        // The frame frees the preview it owns when it takes a fresh copy of the original.
        m_pFrame->SetNewImage(new MCImage(m_pOwnCopy));
    }
    else
    {
        // The frame points at the preview until it gets pImage back, so the delete must follow.
        // Here the dialog owns the preview; in the branch above the frame does, and a delete would
        // free it twice.
        m_pFrame->SetNewImage(pImage);
        delete pFImage;
    }
    pFImage = nullptr;
}

void NSFilterDialog::buttonPreview()
{
    MCImage* source = sourceImage();
    if (pSeries == nullptr || source == nullptr || m_pFrame == nullptr)
        return;
    // Every preview starts again from the unfiltered image.
    restoreImage();
    // Held by the unique_ptr until it is known to have pixels, so a refused result is freed and
    // the frame keeps the unfiltered image.
    std::unique_ptr<MCImage> result(previewImage(source, m_pFrame->GetRegion()));
    if (result == nullptr || result->GetImage() == nullptr)
        return;
    pFImage = result.release();
    m_pFrame->SetNewImage(pFImage);
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->redrawViews();
}

void NSFilterDialog::buttonHelp()
{
    HelpBook::Open(strHelpAnchor);
}

void NSFilterDialog::windowWillClose()
{
    restoreImage();
    PlatformWindowController::windowWillClose();
}
