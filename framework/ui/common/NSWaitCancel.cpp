/*
 * Holds a message and a cancelled flag for a caller that polls isCanceled. A message set before
 * the window loads waits in strMessage until windowDidLoad shows it. Cancelling only raises the
 * flag; nothing here closes the window.
 */
#include "ui/common/NSWaitCancel.h"

#include "ui/common/WaitWindowParts.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NSWaitCancel::NSWaitCancel() : PlatformWindowController("NSWaitCancel") {}

void NSWaitCancel::buildWindow(QDialog& window)
{
    QVBoxLayout* layout = AddWaitMessageField(window, textFieldMessage);
    buttonCancel = AddWaitCancelRow(window, *layout);
    setStandardButtons(nullptr, buttonCancel);
}

void NSWaitCancel::windowDidLoad()
{
    // Each load starts uncancelled, so a setCancel made before the load is lost.
    m_bCanceled = false;
    if (strMessage)
        textFieldMessage->setText(QString::fromStdString(*strMessage));
}

void NSWaitCancel::windowCloseRequested()
{
    onButtonCancel();
}

void NSWaitCancel::setMessageString(const std::string& message)
{
    strMessage = message;
    if (isWindowLoaded() && textFieldMessage)
        textFieldMessage->setText(QString::fromStdString(message));
}

void NSWaitCancel::onButtonCancel()
{
    PressWaitCancel(m_bCanceled, buttonCancel);
}
