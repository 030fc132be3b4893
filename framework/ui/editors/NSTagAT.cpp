#include "ui/editors/NSTagAT.h"

#include "dicom/CDicomTag.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace
{
// Reads a field as the C library's "%X" does; false when it does not begin with a number.
bool HexNumber(const QLineEdit* field, unsigned int& value)
{
    const QByteArray text = field->text().toLatin1();
    return std::sscanf(text.constData(), "%X", &value) == 1;
}
} // namespace

NSTagAT::NSTagAT() : NSTagEditorWindow("NSTagAT", NSTagValueEditor::helpTextOfVR("AT"), 130) {}

void NSTagAT::buildValue(QGroupBox& box, QVBoxLayout& layout)
{
    box.setTitle("Attribute Tag");
    auto* form = new QFormLayout;
    textFieldGroup = new QLineEdit(&box);
    textFieldElement = new QLineEdit(&box);
    form->addRow("Group:", textFieldGroup);
    form->addRow("Element:", textFieldElement);
    layout.addLayout(form);
}

void NSTagAT::windowDidLoad()
{
    const QString layoutTitle = tagDescription->title();
    setCloseCode(CloseCancel);
    if (textFieldHelp != nullptr)
        textFieldHelp->setPlainText(strHelp);
    if (theTag == nullptr || theTag->GetData() == nullptr || theTag->GetDataSize() < 4)
    {
        // Without a value the fields stay empty and the box keeps its own title.
        tagDescription->setTitle(layoutTitle);
        return;
    }
    theDescription = QString::fromUtf8(static_cast<const char*>(theTag->GetDescription()));
    tagDescription->setTitle(theDescription);
    std::memcpy(arValue, theTag->GetData(), sizeof(arValue));
    textFieldGroup->setText(QString::asprintf("%X", arValue[0]));
    textFieldElement->setText(QString::asprintf("%X", arValue[1]));
}

bool NSTagAT::acceptValue()
{
    const bool bGroup = !textFieldGroup->text().isEmpty();
    const bool bElement = !textFieldElement->text().isEmpty();
    if (!bGroup && !bElement)
        return true;
    unsigned int nGroup = 0;
    unsigned int nElement = 0;
    // A field that holds no hexadecimal number is refused like an empty one, so no
    // undefined value is stored.
    if (!bGroup || !HexNumber(textFieldGroup, nGroup))
    {
        refuse("Please complete the Group value or press Cancel.)", true);
        textFieldGroup->setFocus();
        return false;
    }
    if (!bElement || !HexNumber(textFieldElement, nElement))
    {
        refuse("Please complete the Element value or press Cancel.)", true);
        textFieldElement->setFocus();
        return false;
    }
    arValue[0] = static_cast<uint16_t>(nGroup & 0xFFFF);
    arValue[1] = static_cast<uint16_t>(nElement & 0xFFFF);
    return true;
}
