/*
 * Builds a small pixel-count window in which a slider and a stepper mirror each other through
 * their change signals, and either one writes the number into the text field. The slider holds the
 * value that getPixels answers. The protected constructor lets a derived window reuse all this
 * with its own range and start value.
 */
#include "ui/dialogs/NSFeather.h"

#include "ui/common/HelpBook.h"
#include "ui/common/DialogButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace
{
constexpr int kMinimum = 1;
constexpr int kMaximum = 50;
constexpr int kStart = 3;
} // namespace

NSFeather::NSFeather() : NSFeather("NSFeather", kMinimum, kMaximum, kStart) {}

NSFeather::NSFeather(std::string layoutName, int minimum, int maximum, int start)
    : PlatformWindowController(std::move(layoutName)), m_nMinimum(minimum), m_nMaximum(maximum), m_nStart(start)
{
}

void NSFeather::buildWindow(QDialog& window)
{
    window.setWindowTitle(layoutName() == "NSFeather" ? "Feather" : "Pixels");
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    sliderPixels = new QSlider(Qt::Horizontal, &window);
    // The range is set before the value because Qt clamps a value to the range in force at that
    // moment.
    sliderPixels->setRange(m_nMinimum, m_nMaximum);
    sliderPixels->setValue(m_nStart);
    sliderPixels->setMinimumWidth(220);
    textFieldPixels = new QLineEdit(&window);
    textFieldPixels->setMaximumWidth(60);
    stepperPixels = new QSpinBox(&window);
    stepperPixels->setRange(m_nMinimum, m_nMaximum);
    stepperPixels->setValue(m_nStart);
    // The stepper shows only its arrows; the text field shows the number.
    stepperPixels->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepperPixels->setMaximumWidth(24);
    row->addWidget(new QLabel("Pixels:", &window));
    row->addWidget(sliderPixels);
    row->addWidget(textFieldPixels);
    row->addWidget(stepperPixels);
    layout->addLayout(row);
    // Connected only after both start values are set, so building the window runs neither handler;
    // windowDidLoad writes the first number into the text field.
    QObject::connect(sliderPixels, &QSlider::valueChanged, [this] { onSliderChanged(); });
    QObject::connect(stepperPixels, &QSpinBox::valueChanged, [this] { onStepperChanged(); });

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QObject::connect(AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole), &QPushButton::clicked,
                     [this] { buttonHelp(); });
}

void NSFeather::windowDidLoad()
{
    setCloseCode(CloseCancel);
    textFieldPixels->setText(QString::number(sliderPixels->value()));
}

void NSFeather::onSliderChanged()
{
    const int value = sliderPixels->value();
    // The comparison ends the exchange between the two controls. Moving the slider from 3 to 7
    // sets the stepper to 7, whose handler finds the slider already at 7 and only writes the text.
    if (stepperPixels->value() != value)
        stepperPixels->setValue(value);
    textFieldPixels->setText(QString::number(value));
}

void NSFeather::onStepperChanged()
{
    const int value = stepperPixels->value();
    if (sliderPixels->value() != value)
        sliderPixels->setValue(value);
    textFieldPixels->setText(QString::number(value));
}

int NSFeather::getPixels() const
{
    // Before the window is built there is no slider, and the start value is the answer.
    return sliderPixels != nullptr ? sliderPixels->value() : m_nStart;
}

void NSFeather::buttonHelp()
{
    HelpBook::Open("selection_feather");
}
