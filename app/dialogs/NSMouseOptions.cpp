#include "dialogs/NSMouseOptions.h"

#include "dialogs/OptionDialogButtons.h"
#include "ui/common/NSUserOptions.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

NSMouseOptions::NSMouseOptions() : PlatformWindowController("NSMouseOptions") {}

NSMouseOption* NSMouseOptions::chosen()
{
    const int nIndex = comboTool != nullptr ? comboTool->currentIndex() : 0;
    if (!g_arMouseOptions || nIndex < 0 || static_cast<size_t>(nIndex) >= g_arMouseOptions->size())
        return nullptr;
    return &(*g_arMouseOptions)[static_cast<size_t>(nIndex)];
}

void NSMouseOptions::buildWindow(QDialog& window)
{
    window.setWindowTitle("Mouse Options");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboTool = new QComboBox(&window);
    comboTool->addItems({"Pan Hand", "Level/Window", "Zoom Tools"});
    comboMiddleTool = new QComboBox(&window);
    comboRightTool = new QComboBox(&window);
    for (QComboBox* combo : {comboMiddleTool, comboRightTool})
        combo->addItems({"Pan", "Level/Window", "Zoom In-Out", "Zoom Window", "Dynamic Zoom", "Frame Browser"});
    form->addRow("Left Button Tool:", comboTool);
    form->addRow("Middle Button:", comboMiddleTool);
    form->addRow("Right Button:", comboRightTool);
    layout->addLayout(form);
    QObject::connect(comboTool, &QComboBox::activated, &window, [this] { onComboTool(); });
    QObject::connect(comboMiddleTool, &QComboBox::activated, &window, [this] { onComboMiddleTool(); });
    QObject::connect(comboRightTool, &QComboBox::activated, &window, [this] { onComboRightTool(); });

    const char* const wheel[] = {"Scroll Image", "Zoom In-Out", "Next/Previous Image"};
    const auto addGroup =
        [&](const char* title, std::array<QRadioButton*, 3>& radios, void (NSMouseOptions::*action)(int))
    {
        auto* box = new QGroupBox(title, &window);
        auto* column = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < 3; ++i)
        {
            radios[i] = new QRadioButton(wheel[i], box);
            group->addButton(radios[i], i);
            column->addWidget(radios[i]);
            QObject::connect(radios[i], &QRadioButton::clicked, &window, [this, action, i] { (this->*action)(i); });
        }
        layout->addWidget(box);
    };
    addGroup("Wheel (this tool)", radio1, &NSMouseOptions::onRadio1);
    addGroup("Wheel (other tools)", radio2, &NSMouseOptions::onRadio2);

    auto* grid = new QGridLayout;
    sensitivity.create(window, *grid, 0, "Sensitivity:", 1, 100, 50);
    sensitivity.text->setReadOnly(true);
    layout->addLayout(grid);
    QObject::connect(sensitivity.slider, &QSlider::valueChanged, &window, [this] { onSliderSensitivity(); });
    QObject::connect(sensitivity.stepper, &QSpinBox::valueChanged, &window, [this] { onStepperSensitivity(); });

    AddOptionButtons(*this, window, *layout, "options_mouse_options");
}

void NSMouseOptions::windowDidLoad()
{
    setCloseCode(CloseCancel);
    LoadMouseOptions();
    comboTool->setCurrentIndex(0);
    onComboTool();
    adjustRadioGroup2();
    sensitivity.setValue(static_cast<int>(g_nMouseSensitivity));
}

void NSMouseOptions::adjustRadioGroup1()
{
    const NSMouseOption* record = chosen();
    if (record != nullptr && record->middleScroll >= 0 && record->middleScroll < 3)
        radio1[static_cast<size_t>(record->middleScroll)]->setChecked(true);
}

void NSMouseOptions::adjustRadioGroup2()
{
    if (g_nMiddleScrollType >= 0 && g_nMiddleScrollType < 3)
        radio2[static_cast<size_t>(g_nMiddleScrollType)]->setChecked(true);
}

void NSMouseOptions::onComboTool()
{
    if (const NSMouseOption* record = chosen())
    {
        // A stored tool outside the list shows no entry.
        comboMiddleTool->setCurrentIndex(
            record->middleTool >= 0 && record->middleTool < 6 ? static_cast<int>(record->middleTool) : -1);
        comboRightTool->setCurrentIndex(
            record->rightTool >= 0 && record->rightTool < 6 ? static_cast<int>(record->rightTool) : -1);
    }
    adjustRadioGroup1();
}

void NSMouseOptions::onComboMiddleTool()
{
    if (NSMouseOption* record = chosen(); record != nullptr && comboMiddleTool->currentIndex() >= 0)
        record->middleTool = comboMiddleTool->currentIndex();
}

void NSMouseOptions::onComboRightTool()
{
    if (NSMouseOption* record = chosen(); record != nullptr && comboRightTool->currentIndex() >= 0)
        record->rightTool = comboRightTool->currentIndex();
}

void NSMouseOptions::onRadio1(int nValue)
{
    if (NSMouseOption* record = chosen())
        record->middleScroll = nValue;
    adjustRadioGroup1();
}

void NSMouseOptions::onRadio2(int nValue)
{
    g_nMiddleScrollType = nValue;
    adjustRadioGroup2();
}

void NSMouseOptions::onSliderSensitivity()
{
    sensitivity.onSliderChanged();
    g_nMouseSensitivity = sensitivity.value();
}

void NSMouseOptions::onStepperSensitivity()
{
    sensitivity.onStepperChanged();
    g_nMouseSensitivity = sensitivity.value();
}

void NSMouseOptions::onButtonOK()
{
    SaveMouseOptions();
    closeWindow(CloseOK);
}

void NSMouseOptions::windowWillClose()
{
    // Cancel, Esc and the close box alike discard the changes.
    if (closeCode() != CloseOK)
        LoadMouseOptions();
    PlatformWindowController::windowWillClose();
}
