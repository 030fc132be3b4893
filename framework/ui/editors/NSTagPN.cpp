/*
 * Splits a person name into five text fields and joins them again. The element is read once, when
 * the window loads: its text is decoded, stripped of padding and cut at the carets, and anything
 * beyond the fifth component is held in theRest. encode is the single way back to bytes;
 * acceptValue uses it to test whether the text can be written, and stringValue to deliver the
 * result.
 */
#include "ui/editors/NSTagPN.h"

#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <array>
#include <string>

NSTagPN::NSTagPN() : NSTagEditorWindow("NSTagPN", NSTagValueEditor::helpTextOfVR("PN"), 0) {}

void NSTagPN::setTag(const CDicomTag* tag, const CStringA& codePage)
{
    theTag = tag;
    theCodePage = codePage;
    if (tag != nullptr)
        theDescription = QString::fromUtf8(static_cast<const char*>(tag->GetDescription()));
}

void NSTagPN::buildValue(QGroupBox& box, QVBoxLayout& layout)
{
    auto* form = new QFormLayout;
    // Labels and slots are paired by index, in component order. The field arrays in the methods
    // below use the same order, so all of them have to change together.
    const char* const labels[] = {"Family Name:", "Given Name:", "Middle Name:", "Name Prefix:", "Name Suffix:"};
    QLineEdit** fieldSlots[] = {&textFieldFamilyName, &textFieldGivenName, &textFieldMiddleName, &textFieldNamePrefix,
                                &textFieldNameSuffix};
    for (int i = 0; i < 5; ++i)
    {
        *fieldSlots[i] = new QLineEdit(&box);
        (*fieldSlots[i])->setMinimumWidth(300);
        form->addRow(labels[i], *fieldSlots[i]);
    }
    layout.addLayout(form);
}

void NSTagPN::windowDidLoad()
{
    NSTagEditorWindow::windowDidLoad();
    if (theTag == nullptr)
        return;
    // Decoded before it is split: in a multi-byte code (JIS, KS X 1001) a byte 5EH inside a
    // character is no caret.
    QString value =
        QString::fromStdString(NSDicomString::getString(theTag->DataToCStringFullSize(theCodePage), theCodePage));
    // The pad of an odd-length value is no part of the suffix.
    while (value.endsWith(' ') || value.endsWith(QChar('\0')))
        value.chop(1);
    std::array<QString, 5> components;
    size_t nComponent = 0;
    // Whatever follows the fifth caret is not a component: it is kept aside as it is.
    qsizetype at = 0;
    for (; at < value.size(); ++at)
    {
        // Four carets separate five components, so the next one ends the split and stays at the
        // front of theRest. "A^B^C^D^E^F" fills the fields with A to E and keeps "^F";
        // "Doe^John^^Dr" leaves the middle name empty.
        if (value[at] == '^' && nComponent == 4)
            break;
        if (value[at] == '^')
            ++nComponent;
        else
            components[nComponent].append(value[at]);
    }
    theRest = value.mid(at).toStdString();
    QLineEdit* const all[] = {textFieldFamilyName, textFieldGivenName, textFieldMiddleName, textFieldNamePrefix,
                              textFieldNameSuffix};
    for (size_t i = 0; i < components.size(); ++i)
    {
        all[i]->setText(components[i]);
        // Read back from the field, so that anything the field itself does to the text does not
        // count as a change by the user.
        loadedFields[i] = all[i]->text();
    }
}

// theRest cannot be edited here and is not compared. Before the fields are built the answer is
// true.
bool NSTagPN::isChanged() const
{
    QLineEdit* const all[] = {textFieldFamilyName, textFieldGivenName, textFieldMiddleName, textFieldNamePrefix,
                              textFieldNameSuffix};
    for (size_t i = 0; i < loadedFields.size(); ++i)
        if (all[i] == nullptr || all[i]->text() != loadedFields[i])
            return true;
    return false;
}

// Returns false when getCString cannot write the text in theCodePage.
bool NSTagPN::encode(CStringA& result) const
{
    QLineEdit* const all[] = {textFieldFamilyName, textFieldGivenName, textFieldMiddleName, textFieldNamePrefix,
                              textFieldNameSuffix};
    std::string joined;
    for (size_t i = 0; i < 5; ++i)
    {
        if (i > 0)
            joined.push_back('^');
        joined += all[i] != nullptr ? all[i]->text().toStdString() : std::string();
    }
    // With a rest, empty components keep their carets, or the rest would slide into an earlier
    // place. Without one, trailing carets go: Doe and John give "Doe^John^^^", which is cut to
    // "Doe^John", and five empty fields give an empty value.
    if (!theRest.empty())
        joined += theRest;
    else
        while (!joined.empty() && joined.back() == '^')
            joined.pop_back();
    // Encoded whole, so that a code extension returns to the default set before each caret.
    return NSDicomString::getCString(joined, theCodePage, result);
}

CStringA NSTagPN::stringValue() const
{
    CStringA result;
    encode(result);
    return result;
}

// Runs the same encoding as stringValue, which itself drops the success flag, so this is where
// text that does not fit the character set is refused.
bool NSTagPN::acceptValue()
{
    CStringA result;
    if (!encode(result))
    {
        refuse("The text cannot be written in the character set of the file.", true);
        return false;
    }
    return true;
}
