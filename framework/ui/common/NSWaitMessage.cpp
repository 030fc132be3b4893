/*
 * Keeps the latest message for the window's load, and lets updateMessageString replace it on
 * screen while the main thread is still busy with the caller's work.
 */
#include "ui/common/NSWaitMessage.h"

#include "ui/common/PeekEvent.h"
#include "ui/common/WaitWindowParts.h"

#include <QDialog>
#include <QLabel>

NSWaitMessage::NSWaitMessage() : PlatformWindowController("NSWaitMessage") {}

void NSWaitMessage::buildWindow(QDialog& window)
{
    AddWaitMessageField(window, textFieldMessage);
}

void NSWaitMessage::windowDidLoad()
{
    if (strMessage)
        textFieldMessage->setText(QString::fromStdString(*strMessage));
}

void NSWaitMessage::updateMessageString(const std::string& message)
{
    strMessage = message;
    if (!isWindowLoaded() || !textFieldMessage)
        return;
    textFieldMessage->setText(QString::fromStdString(message));
    // repaint draws the label at once, where setText alone would only schedule a paint.
    textFieldMessage->repaint();
    PeekEvent();
}
