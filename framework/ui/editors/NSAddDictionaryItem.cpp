/*
 * Collects the parts of a dictionary entry in four line edits and tidies group, element and VR
 * while they are typed. Each text change passes through controlTextDidChange, which corrects the
 * field and then has enableOKButton judge whether the entry is complete. The getters keep no
 * copies but read the fields on each call, and before the window is built they answer 0, nothing
 * or an empty text.
 */
#include "ui/editors/NSAddDictionaryItem.h"

#include "dicom/CDicomVR.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

NSAddDictionaryItem::NSAddDictionaryItem() : PlatformWindowController("NSAddDictionaryItem") {}

void NSAddDictionaryItem::buildWindow(QDialog& window)
{
    window.setWindowTitle("Add Dictionary Entry");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textFieldGroup = new QLineEdit(&window);
    textFieldElement = new QLineEdit(&window);
    textFieldVR = new QLineEdit(&window);
    textFieldDescription = new QLineEdit(&window);
    textFieldDescription->setMaxLength(kLongestDescription);
    form->addRow("Group:", textFieldGroup);
    form->addRow("Element:", textFieldElement);
    form->addRow("VR:", textFieldVR);
    form->addRow("Description:", textFieldDescription);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", &window);
    buttonOK = new QPushButton("OK", &window);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(buttonOK);
    layout->addLayout(buttons);
    setStandardButtons(buttonOK, cancel);
    // textChanged also reports text set by code, so such text is tidied like typed text.
    for (QLineEdit* field : {textFieldGroup, textFieldElement, textFieldVR, textFieldDescription})
        QObject::connect(field, &QLineEdit::textChanged, [this, field] { controlTextDidChange(field); });
}

void NSAddDictionaryItem::windowDidLoad()
{
    PlatformWindowController::windowDidLoad();
    setCloseCode(CloseCancel);
    // No text has changed yet, so this call is what turns OK off for the empty fields.
    enableOKButton();
}

void NSAddDictionaryItem::controlTextDidChange(QLineEdit* field)
{
    QString text = field->text();
    if (field == textFieldGroup || field == textFieldElement)
    {
        QString digits;
        // "7fe0" becomes "7FE0", and "00g8" becomes "008".
        for (QChar ch : text.left(4))
        {
            // Only the ASCII hexadecimal digits; other scripts' digits read as no number.
            const QChar upper = ch.toUpper();
            if ((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F'))
                digits += upper;
        }
        text = digits;
    }
    else if (field == textFieldVR)
        text = text.toUpper();
    // Written back only when it differs, since setText moves the cursor to the end. The signal is
    // blocked because setText would otherwise call this method again.
    if (text != field->text())
    {
        const QSignalBlocker block(field);
        field->setText(text);
    }
    enableOKButton();
}

void NSAddDictionaryItem::enableOKButton()
{
    if (buttonOK == nullptr)
        return;
    // A group or element that is not empty holds hexadecimal digits only, so no further check is
    // needed. getVR() counts as true when it holds a value; the description may stay empty.
    buttonOK->setEnabled(!textFieldGroup->text().isEmpty() && !textFieldElement->text().isEmpty() && getVR());
}

namespace
{
// Reads the text as base 16, so "0010" gives 16. A missing or empty field gives 0, just like a
// typed "0000".
unsigned int HexField(const QLineEdit* field)
{
    bool ok = false;
    const unsigned int value = field != nullptr ? field->text().toUInt(&ok, 16) : 0;
    return ok ? value : 0;
}
} // namespace

unsigned int NSAddDictionaryItem::getGroup() const
{
    return HexField(textFieldGroup);
}

unsigned int NSAddDictionaryItem::getElement() const
{
    return HexField(textFieldElement);
}

std::optional<std::string> NSAddDictionaryItem::getVR() const
{
    if (textFieldVR == nullptr || textFieldVR->text().isEmpty())
        return std::nullopt;
    const std::string vr = textFieldVR->text().toStdString();
    // A code that is refused gives no value, which also keeps OK disabled.
    if (!CDicomVR::IsValidVR(CStringA(vr.c_str())))
        return std::nullopt;
    return vr;
}

std::string NSAddDictionaryItem::getDescription() const
{
    return textFieldDescription != nullptr ? textFieldDescription->text().toStdString() : std::string();
}
