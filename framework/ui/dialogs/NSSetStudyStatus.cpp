/*
 * Keeps a study's status as a number in selection and mirrors it in two radio buttons. The
 * caller's value and both click handlers write selection first and then call setRadioState, which
 * is what switches the other button off. Leaving by Cancel does not put selection back, so the
 * caller has to go by the code of the modal run.
 */
#include "ui/dialogs/NSSetStudyStatus.h"

#include "ui/common/DialogButtons.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

NSSetStudyStatus::NSSetStudyStatus() : PlatformWindowController("NSSetStudyStatus") {}

void NSSetStudyStatus::buildWindow(QDialog& window)
{
    window.setWindowTitle("Study Status");
    auto* layout = new QVBoxLayout(&window);
    radioButton1 = new QRadioButton("Unread", &window);
    radioButton2 = new QRadioButton("Read", &window);
    // Both may be off (a status other than 0 or 1), which an exclusive group would not allow.
    radioButton1->setAutoExclusive(false);
    radioButton2->setAutoExclusive(false);
    // Qt emits clicked for user clicks but not for setChecked, so setRadioState cannot call these
    // handlers again.
    QObject::connect(radioButton1, &QRadioButton::clicked, [this] { onRadio1(); });
    QObject::connect(radioButton2, &QRadioButton::clicked, [this] { onRadio2(); });
    layout->addWidget(radioButton1);
    layout->addWidget(radioButton2);
    AddDialogButtons(*this, window, *layout);
}

void NSSetStudyStatus::windowDidLoad()
{
    setRadioState();
}

void NSSetStudyStatus::setSelection(int64_t value)
{
    selection = value;
    setRadioState();
}

// Does nothing before buildWindow has made the buttons, so a value set earlier is shown by
// windowDidLoad. A value such as 2 leaves both buttons as they are.
void NSSetStudyStatus::setRadioState()
{
    if (radioButton1 == nullptr || (selection != 0 && selection != 1))
        return;
    radioButton1->setChecked(selection == 0);
    radioButton2->setChecked(selection == 1);
}

void NSSetStudyStatus::onRadio1()
{
    selection = 0;
    setRadioState();
}

void NSSetStudyStatus::onRadio2()
{
    selection = 1;
    setRadioState();
}

void NSSetStudyStatus::onButtonOK()
{
    stopModal(CloseOK);
}

void NSSetStudyStatus::onButtonCancel()
{
    stopModal(CloseCancel);
}

void NSSetStudyStatus::windowWillClose()
{
    stopModal(CloseOK);
}
