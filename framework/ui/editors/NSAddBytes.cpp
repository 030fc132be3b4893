/*
 * Builds a dialog with a single digits-only field and turns its text into a number on request, so
 * the line edit is the only place where the count is kept.
 */
#include "ui/editors/NSAddBytes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

NSAddBytes::NSAddBytes() : PlatformWindowController("NSAddBytes") {}

void NSAddBytes::buildWindow(QDialog& window)
{
    window.setWindowTitle("Add Bytes");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textFieldNumberOfBytes = new QLineEdit(&window);
    // Whole numbers only; ten digits reach the largest value a hex view holds.
    textFieldNumberOfBytes->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), &window));
    form->addRow("Number of bytes:", textFieldNumberOfBytes);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
    layout->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    setStandardButtons(ok, cancel);
}

void NSAddBytes::windowDidLoad()
{
    PlatformWindowController::windowDidLoad();
    // Set after the base class has run, so that Cancel stands as the result until the window is
    // confirmed.
    setCloseCode(CloseCancel);
}

uint64_t NSAddBytes::getNumberOfBytes() const
{
    // The field exists only once buildWindow has run.
    if (textFieldNumberOfBytes == nullptr)
        return 0;
    bool ok = false;
    const qulonglong value = textFieldNumberOfBytes->text().toULongLong(&ok);
    // An empty field does not parse and gives 0, the same answer as a typed 0.
    return ok ? value : 0;
}
