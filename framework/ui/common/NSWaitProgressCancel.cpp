/*
 * Shows 64-bit progress on a bar that counts in int, by dividing the maximum and each position by
 * the same step size. windowDidLoad fixes that size, so the maximum has to be set before the load.
 * Cancel only raises a flag for the caller to poll.
 */
#include "ui/common/NSWaitProgressCancel.h"

#include "ui/common/PeekEvent.h"
#include "ui/common/WaitWindowParts.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

NSWaitProgressCancel::NSWaitProgressCancel() : PlatformWindowController("NSWaitProgressCancel") {}

void NSWaitProgressCancel::buildWindow(QDialog& window)
{
    QVBoxLayout* layout = AddWaitMessageField(window, textFieldMessage);
    progressBar = new QProgressBar(&window);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);
    buttonCancel = AddWaitCancelRow(window, *layout);
    setStandardButtons(nullptr, buttonCancel);
}

void NSWaitProgressCancel::windowDidLoad()
{
    m_bCanceled = false;
    if (strMessage)
        textFieldMessage->setText(QString::fromStdString(*strMessage));
    // The bar counts in int; a larger maximum is shown in proportional steps.
    const uint64_t limit = uint64_t(std::numeric_limits<int>::max());
    // The + 1 makes the result fit: for 4294967296 the quotient is 2, and steps of 2 units would
    // give 2147483648, one more than an int holds. Steps of 3 give 1431655765.
    m_nUnitsPerStep = nMaxValue > limit ? nMaxValue / limit + 1 : 1;
    // With a maximum of 0 the range is 0 to 0, which Qt draws as a busy indicator.
    progressBar->setRange(0, int(nMaxValue / m_nUnitsPerStep));
    progressBar->setValue(0);
    if (bHideCancel)
        buttonCancel->hide();
}

void NSWaitProgressCancel::windowWillClose()
{
    stopModal(1);
}

void NSWaitProgressCancel::windowCloseRequested()
{
    // isHidden is true only after hide, so this asks whether Cancel was taken away, not whether
    // the window is on screen.
    if (buttonCancel && !buttonCancel->isHidden())
        onButtonCancel();
}

void NSWaitProgressCancel::setMessageString(const std::string& message)
{
    strMessage = message;
    if (!isWindowLoaded() || !textFieldMessage)
        return;
    textFieldMessage->setText(QString::fromStdString(message));
    PeekEvent();
}

void NSWaitProgressCancel::setProgressMaxValue(uint64_t maxValue)
{
    nMaxValue = maxValue;
}

void NSWaitProgressCancel::setProgressPosition(uint64_t position)
{
    // Before the window is built there is no bar, and the position is dropped, not kept.
    if (!progressBar)
        return;
    // A position past the end shows a full bar (the bar would ignore it otherwise).
    progressBar->setValue(int(std::min<uint64_t>(position / m_nUnitsPerStep, uint64_t(progressBar->maximum()))));
}

void NSWaitProgressCancel::onButtonCancel()
{
    PressWaitCancel(m_bCanceled, buttonCancel);
}
