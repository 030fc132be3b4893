/*
 * Offers frame numbers, counted from 0, in a combo box and keeps the chosen index. The list is
 * filled before the modal run, and OK then reads the index from it.
 */
#include "ui/dialogs/NSSelectFrame.h"

#include "ui/common/DialogButtons.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include <cstdio>

NSSelectFrame::NSSelectFrame() : PlatformWindowController("NSSelectFrame") {}

void NSSelectFrame::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Frame");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboFrames = new QComboBox(&window);
    comboFrames->setMinimumWidth(120);
    form->addRow("Frame:", comboFrames);
    layout->addLayout(form);
    AddDialogButtons(*this, window, *layout);
}

void NSSelectFrame::initWithFrameCount(uint64_t nCount, int32_t nActive)
{
    // comboFrames is null until buildWindow has run, so the window is asked for first.
    window();
    comboFrames->clear();
    // A list of millions of frames is no use to anyone; the combo box keeps to int's range.
    const uint64_t n = std::min<uint64_t>(nCount, INT32_MAX);
    char text[32];
    for (uint64_t i = 0; i < n; ++i)
    {
        // Pads to four characters so short numbers line up: 7 becomes "   7".
        std::snprintf(text, sizeof text, "%4zu", static_cast<size_t>(i));
        comboFrames->addItem(text);
    }
    selected = nActive;
    // An active frame outside the list selects nothing: 12 of 10 frames gives -1, which OK would
    // then return.
    comboFrames->setCurrentIndex(nActive >= 0 && static_cast<uint64_t>(nActive) < n ? nActive : -1);
}

void NSSelectFrame::buttonOK()
{
    selected = comboFrames->currentIndex();
    stopModal(CloseOK);
}

void NSSelectFrame::buttonCancel()
{
    // selected still holds the active frame passed in, so the close code has to tell a cancel from
    // a choice.
    stopModal(CloseCancel);
}
