/*
 * Lets a person name a group, element and VR by typing or by picking from the dictionary browser.
 * Both ways end in adjustControls, which looks the pair up in the built-in dictionary and decides
 * whether the VR can be edited and OK pressed. The results reach nGroup and nElement only in
 * onButtonOK, so a caller should read them after CloseOK. The picker is one static function shared
 * by all dialogs of this class.
 */
#include "ui/editors/NSInsertTag.h"

#include "ui/common/DialogButtons.h"
#include "dicom/CDicomDictionary.h"
#include "ui/common/HelpBook.h"
#include "ui/editors/NSTagDictionary.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// The dictionary browser in selection mode, with the preselection when there is one.
std::optional<std::pair<long long, long long>>
RunDictionaryBrowser(std::optional<std::pair<long long, long long>> preselected)
{
    NSTagDictionary browser;
    browser.setViewMode(false);
    if (preselected)
        browser.setSelectedGroup(preselected->first, preselected->second);
    // A negative group or element means that nothing was selected, even if the browser closed with
    // OK.
    if (browser.runModal() != PlatformWindowController::CloseOK || browser.getGroup() < 0 || browser.getElement() < 0)
        return std::nullopt;
    return std::make_pair<long long, long long>(browser.getGroup(), browser.getElement());
}

NSInsertTag::DictionaryPicker& Picker()
{
    // Returned by reference so that SetDictionaryPicker can replace it for every later use.
    static NSInsertTag::DictionaryPicker picker = RunDictionaryBrowser;
    return picker;
}

// The first four hexadecimal digits of a field, as "%04X" reads them.
bool FieldNumber(const QLineEdit* field, unsigned int& value)
{
    // Reading stops after four digits, so "12345" gives 0x1234. On failure value is left alone,
    // which is why callers start it at 0.
    const QByteArray text = field->text().toLatin1();
    return std::sscanf(text.constData(), "%04X", &value) == 1;
}

QString HexDigitsOnly(const QString& text)
{
    // Drops other characters and keeps the case: "00,1g0" becomes "0010". The length is not
    // limited here.
    QString kept;
    for (QChar ch : text)
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'))
            kept.append(ch);
    return kept;
}

const CDicomDictionary::CDictionaryData* BuiltInEntry(unsigned int group, unsigned int element)
{
    // A linear scan in which the first match wins. The entry still belongs to the dictionary, so
    // callers must not delete it.
    for (uint64_t i = 0; i < g_clDicomDictionary.GetDictionaryDataCount(); ++i)
    {
        const CDicomDictionary::CDictionaryData* entry = g_clDicomDictionary.GetDictionaryData(i);
        if (entry != nullptr && entry->group == group && entry->element == element)
            return entry;
    }
    return nullptr;
}
} // namespace

void NSInsertTag::SetDictionaryPicker(DictionaryPicker picker)
{
    // An empty std::function would throw when called, so it is replaced by the browser.
    Picker() = picker ? std::move(picker) : DictionaryPicker(RunDictionaryBrowser);
}

NSInsertTag::NSInsertTag() : PlatformWindowController("NSInsertTag") {}

void NSInsertTag::buildWindow(QDialog& window)
{
    window.setWindowTitle("Insert Tag");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textFieldGroup = new QLineEdit(&window);
    textFieldElement = new QLineEdit(&window);
    textFieldVR = new QLineEdit(&window);
    textFieldTagDescription = new QLabel(&window);
    form->addRow("Group:", textFieldGroup);
    form->addRow("Element:", textFieldElement);
    form->addRow("VR:", textFieldVR);
    form->addRow("Description:", textFieldTagDescription);
    layout->addLayout(form);
    // textEdited fires for typing only. With textChanged, the setText in controlTextDidChange
    // would call the handler again.
    for (QLineEdit* field : {textFieldGroup, textFieldElement, textFieldVR})
        QObject::connect(field, &QLineEdit::textEdited, [this, field] { controlTextDidChange(field); });
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, true, &buttonOK);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QPushButton* fromList = AddRowButton(*buttons, "From List...", QDialogButtonBox::ActionRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(fromList, &QPushButton::clicked, [this] { onButtonFromList(); });
}

void NSInsertTag::windowDidLoad()
{
    // Set first, so that closing by any way other than OK counts as a cancel.
    setCloseCode(CloseCancel);
    textFieldTagDescription->clear();
    adjustControls();
}

void NSInsertTag::controlTextDidChange(QLineEdit* field)
{
    const QString text = field->text();
    field->setText(field == textFieldVR ? text.toUpper() : HexDigitsOnly(text));
    adjustControls();
}

void NSInsertTag::adjustControls()
{
    unsigned int g = 0;
    unsigned int e = 0;
    // Without two readable numbers there is nothing to look up, so OK is off and the VR stays open
    // for typing.
    if (textFieldGroup->text().isEmpty() || textFieldElement->text().isEmpty() || !FieldNumber(textFieldGroup, g) ||
        !FieldNumber(textFieldElement, e))
    {
        textFieldVR->setEnabled(true);
        buttonOK->setEnabled(false);
        textFieldTagDescription->clear();
        return;
    }
    if (const CDicomDictionary::CDictionaryData* entry = BuiltInEntry(g, e))
    {
        // A known element takes the first VR of its entry and the field is locked, replacing what
        // was typed. An entry whose first VR is empty keeps OK disabled.
        strVR = QString::fromLatin1(entry->vrs[0]);
        textFieldTagDescription->setText(QString::fromLatin1(entry->description));
        textFieldVR->setText(strVR);
        textFieldVR->setEnabled(false);
        buttonOK->setEnabled(!strVR.isEmpty());
        return;
    }
    textFieldVR->setEnabled(true);
    textFieldTagDescription->clear();
    // An unknown element needs some VR text, which is not compared with a list of VRs, and a group
    // above 0. Group 9, element 1001 and "LO" enable OK; group 0 passes only through a dictionary
    // entry.
    buttonOK->setEnabled(!textFieldVR->text().isEmpty() && g > 0);
}

void NSInsertTag::onButtonFromList()
{
    unsigned int g = 0;
    unsigned int e = 0;
    std::optional<std::pair<long long, long long>> preselected;
    // Both fields must be readable, as half a tag cannot be preselected.
    if (!textFieldGroup->text().isEmpty() && !textFieldElement->text().isEmpty() && FieldNumber(textFieldGroup, g) &&
        FieldNumber(textFieldElement, e))
        preselected = std::make_pair<long long, long long>(g, e);
    const std::optional<std::pair<long long, long long>> chosen = Picker()(preselected);
    if (!chosen || (chosen->first < 1 && chosen->second < 0))
        return;
    // Written without leading zeros: 0x0010 shows as "10" and reads back as 0x10.
    textFieldGroup->setText(QString::asprintf("%lX", static_cast<unsigned long>(chosen->first)));
    textFieldElement->setText(QString::asprintf("%lX", static_cast<unsigned long>(chosen->second)));
    // setText does not emit textEdited, so the lookup has to be started by hand.
    adjustControls();
}

void NSInsertTag::onButtonHelp()
{
    HelpBook::Open("insert_tag");
}

void NSInsertTag::onButtonOK()
{
    unsigned int g = 0;
    unsigned int e = 0;
    // The results can be ignored because adjustControls enables OK only when both fields parse.
    // Four hex digits reach at most 0xFFFF, so the casts below lose nothing.
    FieldNumber(textFieldGroup, g);
    FieldNumber(textFieldElement, e);
    nGroup = static_cast<uint16_t>(g);
    nElement = static_cast<uint16_t>(e);
    // Taken from the field because strVR so far holds at most a dictionary VR, not a typed one.
    strVR = textFieldVR->text();
    closeWindow(CloseOK);
}
