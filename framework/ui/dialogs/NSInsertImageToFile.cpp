/*
 * Offers four insertion places as radio buttons and records the chosen one as a Position code in
 * nSelection. Clicks and the onRadio methods both go through choose, which stores the code and
 * lets check redraw the buttons.
 */
#include "ui/dialogs/NSInsertImageToFile.h"

#include "ui/common/DialogButtons.h"

#include <QRadioButton>
#include <QVBoxLayout>

NSInsertImageToFile::NSInsertImageToFile() : PlatformWindowController("NSInsertImageToFile")
{
    setCloseCode(CloseOK);
}

void NSInsertImageToFile::buildWindow(QDialog& window)
{
    window.setWindowTitle("Insert Image");
    auto* layout = new QVBoxLayout(&window);
    const char* const texts[] = {"Before the first frame", "Before the current frame", "After the current frame",
                                 "After the last frame"};
    for (int i = 0; i < 4; ++i)
    {
        // The dialog sets the states itself, so the buttons do not exclude each other on their own.
        m_radios[i] = new QRadioButton(texts[i], &window);
        m_radios[i]->setAutoExclusive(false);
        layout->addWidget(m_radios[i]);
        // The loop index doubles as the Position code, so the order of the texts must match the
        // enum.
        const auto position = static_cast<Position>(i);
        QObject::connect(m_radios[i], &QRadioButton::clicked, [this, position] { choose(position); });
    }
    AddDialogButtons(*this, window, *layout, false);
}

void NSInsertImageToFile::windowDidLoad()
{
    // With one frame, before the first and before the current are the same place, as are the two
    // after it, so the outer choices are disabled.
    if (bIsSingleFrame)
    {
        check(BeforeCurrent);
        m_radios[BeforeFirst]->setEnabled(false);
        m_radios[AfterLast]->setEnabled(false);
    }
    else
        check(BeforeFirst);
}

void NSInsertImageToFile::check(Position on)
{
    for (int i = 0; i < 4; ++i)
        m_radios[i]->setChecked(i == on);
}

void NSInsertImageToFile::choose(Position position)
{
    nSelection = position;
    // Before loading there are no buttons to set. Afterwards check also restores a button that a
    // second click has just switched off, which a non-exclusive radio button allows.
    if (isWindowLoaded())
        check(position);
}
