/*
 * Decides which files match a DICOM element given by group and element number, with or without a
 * value. The text fields hold the numbers and a text value, while pDicomTag holds a value
 * confirmed in the value editor. controlTextDidChange drops that confirmed value once the numbers
 * name another element. match reads both for one file at a time: text elements are compared with
 * the value field, others with pDicomTag.
 */
#include "dialogs/NSSearchForTags.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "ui/editors/NSTagDictionary.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// One editor function shared by all windows of this class. Until setValueEditor supplies one,
// onButtonValue leaves the value as it is.
NSSearchForTags::ValueEditor g_valueEditor;

// Up to four hexadecimal digits; nothing for any other text.
bool ParseHex(const QString& text, unsigned short& value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4)
        return false;
    bool ok = false;
    const unsigned parsed = trimmed.toUInt(&ok, 16);
    if (!ok)
        return false;
    // Four hexadecimal digits reach at most FFFF, so the cast loses nothing. On failure the
    // caller's variable keeps its old content.
    value = static_cast<unsigned short>(parsed);
    return true;
}

// The element's value as display text in the file's character set.
std::string DisplayText(const CDicomTag& tag, const CStringA& charset)
{
    // The text is taken out as ISO_IR 100, which is Latin-1, and trimmed first; the file's own
    // character set comes in only with getString.
    CStringA text = tag.DataToCString("ISO_IR 100");
    text.Trim();
    return NSDicomString::getString(static_cast<const char*>(text), static_cast<const char*>(charset));
}
} // namespace

NSSearchForTags::NSSearchForTags() : SearchWindow("NSSearchForTags", "Search Folder for Tags", "file_search_for_tags")
{
}

NSSearchForTags::~NSSearchForTags() = default;

void NSSearchForTags::setValueEditor(ValueEditor editor)
{
    g_valueEditor = std::move(editor);
}

void NSSearchForTags::setSearchTag(const CDicomTag& element)
{
    pDicomTag = std::make_unique<CDicomTag>(element);
}

std::unique_ptr<TableSearchForFiles> NSSearchForTags::makeTable() const
{
    return std::make_unique<TableSearchForTag>();
}

void NSSearchForTags::buildCriteria(QDialog& window, QVBoxLayout& layout)
{
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Group:", &window), 0, 0);
    textFieldGroup = new QLineEdit(&window);
    grid->addWidget(textFieldGroup, 0, 1);
    grid->addWidget(new QLabel("Element:", &window), 0, 2);
    textFieldElement = new QLineEdit(&window);
    grid->addWidget(textFieldElement, 0, 3);
    buttonFromList = new QPushButton("From List...", &window);
    buttonFromList->setAutoDefault(false);
    grid->addWidget(buttonFromList, 0, 4);
    grid->addWidget(new QLabel("Value:", &window), 1, 0);
    textFieldValue = new QLineEdit(&window);
    grid->addWidget(textFieldValue, 1, 1, 1, 3);
    buttonValue = new QPushButton("Edit Value...", &window);
    buttonValue->setAutoDefault(false);
    grid->addWidget(buttonValue, 1, 4);
    buttonClear = new QPushButton("Clear", &window);
    buttonClear->setAutoDefault(false);
    grid->addWidget(buttonClear, 1, 5);
    layout.addLayout(grid);
    // textEdited reports typing only, so code that fills these two fields has to call
    // controlTextDidChange itself, as onButtonFromList does.
    QObject::connect(textFieldGroup, &QLineEdit::textEdited, [this] { controlTextDidChange(); });
    QObject::connect(textFieldElement, &QLineEdit::textEdited, [this] { controlTextDidChange(); });
    QObject::connect(buttonFromList, &QPushButton::clicked, [this] { onButtonFromList(); });
    QObject::connect(buttonValue, &QPushButton::clicked, [this] { onButtonValue(); });
    QObject::connect(buttonClear, &QPushButton::clicked, [this] { onButtonClear(); });
    // textChanged also reports setText and clear, which keeps the Clear button in step however the
    // value changes.
    QObject::connect(textFieldValue, &QLineEdit::textChanged,
                     [this] { buttonClear->setEnabled(!textFieldValue->text().isEmpty()); });
}

void NSSearchForTags::windowDidLoad()
{
    SearchWindow::windowDidLoad();
    // A value has no meaning without an element, so these stay off until controlTextDidChange
    // finds text in both number fields.
    for (QWidget* each : std::initializer_list<QWidget*>{textFieldValue, buttonValue, buttonClear})
        each->setEnabled(false);
}

void NSSearchForTags::controlTextDidChange()
{
    // A confirmed value belongs to its element: another element searches without it.
    unsigned short group = 0, element = 0;
    // The numbers are compared, not their spelling: 10 and 0010 name the same group and keep the
    // tag. Text that does not parse counts as another element and drops it.
    if (pDicomTag && !(ParseHex(textFieldGroup->text(), group) && ParseHex(textFieldElement->text(), element) &&
                       group == pDicomTag->GetGroup() && element == pDicomTag->GetElement()))
        pDicomTag.reset();
    const bool both = !textFieldGroup->text().isEmpty() && !textFieldElement->text().isEmpty();
    textFieldValue->setEnabled(both);
    buttonValue->setEnabled(both);
    textFieldValue->clear();
    buttonClear->setEnabled(false);
}

void NSSearchForTags::onButtonFromList()
{
    NSTagDictionary browser;
    browser.setViewMode(false);
    unsigned short group = 0, element = 0;
    if (ParseHex(textFieldGroup->text(), group) && ParseHex(textFieldElement->text(), element))
        browser.setSelectedGroup(group, element);
    // Group 0 is accepted as long as the element is 0 or more, since group 0000 holds real
    // elements.
    if (browser.runModal() == CloseCancel || !(browser.getGroup() > 0 || browser.getElement() >= 0))
        return;
    // Written without leading zeros, so 0x0010 appears as 10, which ParseHex reads back to the
    // same number.
    textFieldGroup->setText(QString::asprintf("%lX", static_cast<unsigned long>(browser.getGroup())));
    textFieldElement->setText(QString::asprintf("%lX", static_cast<unsigned long>(browser.getElement())));
    controlTextDidChange();
}

void NSSearchForTags::onButtonValue()
{
    unsigned short group = 0, element = 0;
    if (g_valueEditor && ParseHex(textFieldGroup->text(), group) && ParseHex(textFieldElement->text(), element))
    {
        // Editing works on a new element, and pDicomTag is replaced only when the editor returns
        // true; otherwise an earlier confirmed value stays.
        CDicomTag edited(group, element);
        if (g_valueEditor(edited))
        {
            pDicomTag = std::make_unique<CDicomTag>(edited);
            textFieldValue->setText(QString::fromStdString(DisplayText(edited, "")));
        }
    }
    buttonClear->setEnabled(!textFieldValue->text().isEmpty());
}

void NSSearchForTags::onButtonClear()
{
    pDicomTag.reset();
    textFieldValue->clear();
    buttonClear->setEnabled(false);
}

// Returns null for a file that does not match. If either number is missing or does not parse, the
// element test is skipped and the file gets a result without a tag value.
std::shared_ptr<NSSearchResult> NSSearchForTags::match(const std::string& path, CDicomHeader& header)
{
    unsigned short group = 0, element = 0;
    const bool bElement = ParseHex(textFieldGroup->text(), group) && ParseHex(textFieldElement->text(), element);
    if (!bElement)
        return resultOf(path, header);
    CDicomTag* found = header.GetTag(group, element);
    if (found == nullptr)
        return nullptr;
    const CStringA charset = header.GetCodePageString();
    std::shared_ptr<NSSearchResult> result;
    if (found->IsAlphaNumeric())
    {
        const std::string value = DisplayText(*found, charset);
        // Both sides pass through capitalized, so the typed and the stored text are compared in
        // the same form.
        if (!compareString(capitalized(textFieldValue->text().toStdString()), capitalized(value)))
            return nullptr;
        result = resultOf(path, header);
        result->tagValue = value;
    }
    else
    {
        // A value that is not text is compared as an element with the confirmed one. With none
        // confirmed, having the element is enough to match, and tagValue is not filled in.
        if (pDicomTag && !CDicomTag::IsEqualTags(found, pDicomTag.get()))
            return nullptr;
        result = resultOf(path, header);
        if (pDicomTag)
            result->tagValue = DisplayText(*found, charset);
    }
    return result;
}
