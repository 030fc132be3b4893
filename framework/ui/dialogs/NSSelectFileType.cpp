/*
 * Asks through two radio buttons which kind of file to make. nSelection holds the answer, and
 * showSelection copies it to the buttons after each change, so the handlers can also be called
 * from code and the screen follows.
 */
#include "ui/dialogs/NSSelectFileType.h"

#include "ui/common/DialogButtons.h"

#include <QRadioButton>
#include <QVBoxLayout>

NSSelectFileType::NSSelectFileType() : PlatformWindowController("NSSelectFileType") {}

void NSSelectFileType::buildWindow(QDialog& window)
{
    window.setWindowTitle("File Type");
    auto* layout = new QVBoxLayout(&window);
    radioMultiFrame = new QRadioButton("One multi-frame file", &window);
    radioSingleFrame = new QRadioButton("Single-frame files", &window);
    QObject::connect(radioMultiFrame, &QRadioButton::clicked, [this] { onRadioMultiFrame(); });
    QObject::connect(radioSingleFrame, &QRadioButton::clicked, [this] { onRadioSingleFrame(); });
    layout->addWidget(radioMultiFrame);
    layout->addWidget(radioSingleFrame);
    AddDialogButtons(*this, window, *layout, false);
}

void NSSelectFileType::windowDidLoad()
{
    setCloseCode(CloseOK);
    // Overwrites a value put into nSelection before the window loads.
    nSelection = 0;
    showSelection();
}

void NSSelectFileType::showSelection()
{
    // setChecked does not emit clicked, the signal the handlers are connected to, so updating the
    // buttons here does not call them again.
    radioMultiFrame->setChecked(nSelection == 0);
    radioSingleFrame->setChecked(nSelection == 1);
}

void NSSelectFileType::onRadioMultiFrame()
{
    nSelection = 0;
    showSelection();
}

void NSSelectFileType::onRadioSingleFrame()
{
    nSelection = 1;
    showSelection();
}

void NSSelectFileType::windowWillClose()
{
    // Esc and the close box answer like OK: the dialog has no way to decline.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}
