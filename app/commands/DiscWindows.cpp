#include "DiscWindows.h"

#include "PlatformDisc.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace
{
QString ToQ(const std::string& text)
{
    return QString::fromStdString(text);
}

std::function<void(NSWriteSeries&)>& StepObserver()
{
    static std::function<void(NSWriteSeries&)> observer;
    return observer;
}
} // namespace

void AddStandardButtons(PlatformWindowController& controller, QDialog& window, QLayout& layout, bool withOK)
{
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = withOK ? buttons->addButton(QDialogButtonBox::Ok) : nullptr;
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    if (ok != nullptr)
        QObject::connect(ok, &QPushButton::clicked, &window, [&controller] { controller.onButtonOK(); });
    QObject::connect(cancel, &QPushButton::clicked, &window, [&controller] { controller.onButtonCancel(); });
    layout.addWidget(buttons);
    controller.setStandardButtons(ok, cancel);
}

// --- NSSelectCDBehavior -------------------------------------------------------------------------

NSSelectCDBehavior::NSSelectCDBehavior() : PlatformWindowController("NSSelectCDBehavior") {}

void NSSelectCDBehavior::buildWindow(QDialog& window)
{
    window.setWindowTitle("CD/DVD Options");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    popupBehavior = new QComboBox(&window);
    popupBehavior->addItems(
        {"Open the viewer on the disc's files", "Open the viewer with the DICOMDIR", "Keep the disc's own autorun"});
    popupCompression = new QComboBox(&window);
    popupCompression->addItems({"JPEG 2000", "JPEG", "As stored"});
    popupCompression->setCurrentIndex(2);
    form->addRow("Autorun:", popupBehavior);
    form->addRow("Compression:", popupCompression);
    layout->addLayout(form);
    AddStandardButtons(*this, window, *layout);
}

int NSSelectCDBehavior::getSelection() const
{
    return popupBehavior != nullptr ? popupBehavior->currentIndex() : 0;
}

int NSSelectCDBehavior::getCompressionSelection() const
{
    return popupCompression != nullptr ? popupCompression->currentIndex() : 2;
}

void NSSelectCDBehavior::setSelection(int selection)
{
    window();
    popupBehavior->setCurrentIndex(selection);
}

void NSSelectCDBehavior::setCompressionSelection(int selection)
{
    window();
    popupCompression->setCurrentIndex(selection);
}

// --- NSWriteSeries ------------------------------------------------------------------------------

NSWriteSeries::NSWriteSeries() : PlatformWindowController("NSWriteSeries") {}

void NSWriteSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Writing Series");
    auto* layout = new QVBoxLayout(&window);
    textSeries = new QLabel(&window);
    progressSeries = new QProgressBar(&window);
    textFile = new QLabel(&window);
    progressFile = new QProgressBar(&window);
    for (QWidget* widget : std::initializer_list<QWidget*>{textSeries, progressSeries, textFile, progressFile})
        layout->addWidget(widget);
    textSeries->setMinimumWidth(360);
    AddStandardButtons(*this, window, *layout, false);
}

void NSWriteSeries::setSeriesMaxValue(long value)
{
    window();
    progressSeries->setMaximum(static_cast<int>(std::min<long>(value, INT32_MAX)));
}

void NSWriteSeries::setSeriesPosition(long value)
{
    window();
    progressSeries->setValue(static_cast<int>(std::min<long>(value, progressSeries->maximum())));
}

void NSWriteSeries::setSeriesText(const std::string& text)
{
    window();
    textSeries->setText(ToQ(text));
}

void NSWriteSeries::setFileMaxValue(long value)
{
    window();
    progressFile->setMaximum(static_cast<int>(std::min<long>(value, INT32_MAX)));
}

void NSWriteSeries::setFilePosition(long value)
{
    window();
    progressFile->setValue(static_cast<int>(std::min<long>(value, progressFile->maximum())));
}

void NSWriteSeries::setFileText(const std::string& text)
{
    window();
    textFile->setText(ToQ(text));
}

void NSWriteSeries::onButtonCancel()
{
    m_bCancel = true;
    if (cancelButton() != nullptr)
        cancelButton()->setEnabled(false);
}

void NSWriteSeries::windowCloseRequested()
{
    onButtonCancel();
}

void NSWriteSeries::setStepObserver(std::function<void(NSWriteSeries&)> observer)
{
    StepObserver() = std::move(observer);
}

void NSWriteSeries::notifyStep(NSWriteSeries& window)
{
    if (StepObserver())
        StepObserver()(window);
}

// --- NSBurnSetup --------------------------------------------------------------------------------

NSBurnSetup::NSBurnSetup() : PlatformWindowController("NSBurnSetup") {}

void NSBurnSetup::buildWindow(QDialog& window)
{
    window.setWindowTitle("Burn");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    popupDrive = new QComboBox(&window);
    popupDrive->setEditable(true);
    popupDrive->setMinimumWidth(320);
    fieldVolume = new QComboBox(&window);
    fieldVolume->setEditable(true);
    fieldVolume->addItem("DICOM");
    form->addRow("Drive:", popupDrive);
    form->addRow("Disc name:", fieldVolume);
    layout->addLayout(form);
    AddStandardButtons(*this, window, *layout);
    okButton()->setText("Burn");
}

void NSBurnSetup::windowDidLoad()
{
    for (const std::string& drive : PlatformDisc::ListDrives())
        popupDrive->addItem(ToQ(drive));
}

std::string NSBurnSetup::getDrive() const
{
    return popupDrive != nullptr ? popupDrive->currentText().trimmed().toStdString() : std::string();
}

void NSBurnSetup::setDrive(const std::string& address)
{
    window();
    popupDrive->setEditText(ToQ(address));
}

std::string NSBurnSetup::getVolumeName() const
{
    return fieldVolume != nullptr ? fieldVolume->currentText().trimmed().toStdString() : std::string("DICOM");
}
