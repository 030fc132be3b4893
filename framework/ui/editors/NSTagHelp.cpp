/*
 * Shows a read-only text in a modal window; title and text must be set before it loads, since
 * windowDidLoad copies them into the widgets.
 */
#include "ui/editors/NSTagHelp.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

NSTagHelp::NSTagHelp() : PlatformWindowController("NSTagHelp") {}

void NSTagHelp::buildWindow(QDialog& window)
{
    auto* layout = new QVBoxLayout(&window);
    textViewHelp = new QPlainTextEdit(&window);
    textViewHelp->setReadOnly(true);
    textViewHelp->setMinimumSize(480, 360);
    layout->addWidget(textViewHelp);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // There is no Cancel button to register.
    setStandardButtons(ok, nullptr);
}

void NSTagHelp::windowDidLoad()
{
    window()->setWindowTitle(strTitle);
    // CR LF line ends show as one line break each.
    QString text = strHelp;
    text.replace("\r\n", "\n");
    textViewHelp->setPlainText(text);
}

void NSTagHelp::windowWillClose()
{
    // Set before the base class handles the closing, so closing without the button also gives
    // CloseOK.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}
