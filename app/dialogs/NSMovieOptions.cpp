/*
 * Two linked number fields hold a frame time in milliseconds and a rate in frames per second, each
 * worked out as 1000 divided by the other. windowDidLoad fills both from the time given to
 * setFrameTime, which must come first, and the combo box picks the one field open to typing. Each
 * valid edit goes through controlTextDidChange straight into the members, so the getters change
 * while the dialog is still open.
 */
#include "dialogs/NSMovieOptions.h"

#include "PlatformColorPanel.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/DecimalFormatter.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

NSMovieOptions::NSMovieOptions() : PlatformWindowController("NSMovieOptions") {}

void NSMovieOptions::setFrameTime(double dMilliseconds)
{
    dFrameTime = dMilliseconds;
    dHeaderFrameTime = dMilliseconds;
}

double NSMovieOptions::Hundredths(double x)
{
    // Adding 0.5 before the cut rounds to the nearest hundredth for values of zero or more: 1000 /
    // 60 = 16.666... becomes 1667.16..., is cut to 1667 and gives 16.67.
    return std::trunc(x * 100 + 0.5) / 100;
}

void NSMovieOptions::buildWindow(QDialog& window)
{
    window.setWindowTitle("Movie Options");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboFrameTime = new QComboBox(&window);
    comboFrameTime->addItems({"Frame Time", "Frames per Second"});
    // Connected after addItems, because filling an empty combo box moves its index to 0 and the
    // handler would then use fields that are still null.
    QObject::connect(comboFrameTime, &QComboBox::currentIndexChanged, [this] { onComboFrameTimeChanged(); });
    form->addRow("Set:", comboFrameTime);
    // Rates and times are never negative.
    auto* decimals = NewDecimalValidator(&window, false);
    textFieldFrameTime = new QLineEdit(&window);
    textFieldFramesPerSecond = new QLineEdit(&window);
    for (QLineEdit* field : {textFieldFrameTime, textFieldFramesPerSecond})
    {
        field->setValidator(decimals);
        // textEdited fires for typing but not for setText, so writing the other field does not
        // call the handler again.
        QObject::connect(field, &QLineEdit::textEdited, [this, field] { controlTextDidChange(field); });
    }
    form->addRow("Frame Time (ms):", textFieldFrameTime);
    form->addRow("Frames per Second:", textFieldFramesPerSecond);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    buttonOriginalValue = buttons->addButton("Original Value", QDialogButtonBox::ResetRole);
    buttonOriginalValue->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonOriginalValue, &QPushButton::clicked, [this] { onButtonOriginalValue(); });
    layout->addWidget(buttons);
    setStandardButtons(ok, cancel);
}

void NSMovieOptions::windowDidLoad()
{
    setCloseCode(CloseCancel);
    dHeaderFrameTime = dFrameTime;
    if (dFrameTime > 0)
        dFramePerSec = 1000 / dFrameTime;
    textFieldFrameTime->setText(DecimalText(dFrameTime));
    textFieldFramesPerSecond->setText(DecimalText(dFramePerSec));
    buttonOriginalValue->setEnabled(false);
    comboFrameTime->setCurrentIndex(0);
    // Called directly because setting index 0 on a combo box already at 0 emits no signal.
    onComboFrameTimeChanged();
}

void NSMovieOptions::controlTextDidChange(QLineEdit* field)
{
    const bool bTime = field == textFieldFrameTime;
    QLineEdit* other = bTime ? textFieldFramesPerSecond : textFieldFrameTime;
    bool ok = false;
    const double value = field->text().toDouble(&ok);
    if (field->text().isEmpty() || !ok)
    {
        other->setText("0");
        return;
    }
    // Zero gives zero instead of a division by zero.
    const double derived = value > 0 ? Hundredths(1000 / value) : 0;
    if (bTime)
    {
        dFrameTime = value;
        dFramePerSec = derived;
    }
    else
    {
        dFramePerSec = value;
        dFrameTime = derived;
    }
    other->setText(DecimalText(derived));
    // The comparison is exact: with a starting time of 33.33, typing 30 frames per second gives
    // 33.33 again and the button stays off. A starting time of 0 leaves nothing to go back to.
    buttonOriginalValue->setEnabled(dHeaderFrameTime != 0 && dHeaderFrameTime != dFrameTime);
}

void NSMovieOptions::onComboFrameTimeChanged()
{
    const bool bTime = comboFrameTime->currentIndex() == 0;
    textFieldFrameTime->setEnabled(bTime);
    textFieldFramesPerSecond->setEnabled(!bTime);
}

void NSMovieOptions::onButtonOriginalValue()
{
    dFrameTime = dHeaderFrameTime;
    dFramePerSec = dHeaderFrameTime > 0 ? 1000 / dHeaderFrameTime : 0;
    textFieldFrameTime->setText(DecimalText(dFrameTime));
    textFieldFramesPerSecond->setText(DecimalText(dFramePerSec));
    buttonOriginalValue->setEnabled(false);
}

void NSMovieOptions::onButtonHelp()
{
    HelpBook::Open("movie_options");
}

void NSMovieOptions::windowWillClose()
{
    // The shared colour panel, opened from elsewhere, does not outlive the dialog.
    PlatformColorPanel::Hide();
    PlatformWindowController::windowWillClose();
}
