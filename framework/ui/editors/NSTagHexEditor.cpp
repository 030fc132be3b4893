/*
 * Shows a byte sequence in an editable hex pane and keeps a value table, a size label, two
 * single-byte entry fields and the command buttons in step with it. Until the window has loaded
 * the bytes sit in m_vData; from then on hexView holds the working bytes, and getData and
 * getDataSize choose between the two. Commands that insert, delete, revert or load bytes finish
 * with refreshAll, while setting one byte needs just hexValueChanged. The calculator callback is
 * shared by all instances.
 */
#include "ui/editors/NSTagHexEditor.h"

#include "ui/editors/NSAddBytes.h"

#include "PlatformPanels.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <fstream>

namespace
{
// The callback object is built on the first call, so it can be installed without depending on the
// order in which globals are constructed. A reference is returned so that SetCalculatorStarter can
// replace what onButtonCalculator runs.
std::function<void()>& CalculatorStarter()
{
    static std::function<void()> starter;
    return starter;
}

// Accepts code units from space (32) to 'z' (122). These all fit in one byte, so the cast in
// onButtonSetASCIIValue loses nothing: 'A' passes as 65, while U+00E9 (233) is turned away.
bool IsShownChar(QChar ch)
{
    return ch.unicode() >= 32 && ch.unicode() <= 122;
}

// The whole content of a file, or nothing when it cannot be read or cannot be a value.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path)
{
    // Opening with ate puts the position at the end, so tellg gives the size. That is also why
    // seekg(0) must come before the read, which would otherwise find no bytes.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return std::nullopt;
    const std::streamoff size = file.tellg();
    // tellg reports failure as -1, so the sign is tested before the cast to unsigned. The limit is
    // tested before the buffer is allocated.
    if (size < 0 || static_cast<uint64_t>(size) > NSHexViewData::kMaximumSize)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    // An empty file skips the read and gives an empty vector, which the caller can tell from
    // nullopt. A file that delivers fewer bytes than were measured counts as unreadable.
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}
} // namespace

NSTagHexEditor::NSTagHexEditor() : NSTagHexEditor("NSTagHexEditor", "utilities_dicom_file_editor") {}

NSTagHexEditor::NSTagHexEditor(std::string layoutName, std::string helpAnchor)
    : NSHexViewerBase(std::move(layoutName)), m_strHelpAnchor(std::move(helpAnchor))
{
}

void NSTagHexEditor::SetCalculatorStarter(std::function<void()> starter)
{
    CalculatorStarter() = std::move(starter);
}

void NSTagHexEditor::initialize()
{
    NSHexViewerBase::initialize();
    theDescription = "File Contents";
}

// May be called before the window exists: the text is kept and becomes the group title when the
// window is built.
void NSTagHexEditor::setDescription(const CStringA& description)
{
    theDescription = QString::fromUtf8(static_cast<const char*>(description));
    if (tagDescription != nullptr)
        tagDescription->setTitle(theDescription);
}

void NSTagHexEditor::setData(const uint8_t* data, uint64_t size)
{
    NSHexViewerBase::setData(data, size);
    // refreshAll touches widgets that exist only in a loaded window; before that, windowDidLoad
    // does the refresh.
    if (isWindowLoaded())
        refreshAll();
}

// Edits are made in hexView, so once the window is loaded m_vData is no longer the place to read
// the result from.
std::vector<uint8_t> NSTagHexEditor::getData() const
{
    return hexView != nullptr && isWindowLoaded() ? hexView->getEditorData() : m_vData;
}

// Must pick its source by the same test as getData, or the count and the bytes could disagree.
uint64_t NSTagHexEditor::getDataSize() const
{
    return hexView != nullptr && isWindowLoaded() ? hexView->getDataSize() : m_vData.size();
}

// Adds nothing here. buildWindow calls it before it adds the group box, so the rows of an override
// land above the editor.
void NSTagHexEditor::buildTop(QDialog&, QBoxLayout&) {}

void NSTagHexEditor::buildWindow(QDialog& window)
{
    window.setWindowTitle("HEX Editor");
    auto* layout = new QVBoxLayout(&window);
    buildTop(window, *layout);

    tagDescription = new QGroupBox(theDescription, &window);
    auto* boxLayout = new QHBoxLayout(tagDescription);
    boxLayout->addWidget(buildHexPane(tagDescription), 1);

    auto* side = new QVBoxLayout;
    tableView = buildValueTable(tagDescription);
    side->addWidget(tableView, 1);
    auto* fields = new QGridLayout;
    textFieldHEXValue = new QLineEdit(tagDescription);
    textFieldASCIIValue = new QLineEdit(tagDescription);
    buttonSetHEXValue = new QPushButton("Set", tagDescription);
    buttonSetASCIIValue = new QPushButton("Set", tagDescription);
    fields->addWidget(new QLabel("HEX Value:", tagDescription), 0, 0);
    fields->addWidget(textFieldHEXValue, 0, 1);
    fields->addWidget(buttonSetHEXValue, 0, 2);
    fields->addWidget(new QLabel("Char:", tagDescription), 1, 0);
    fields->addWidget(textFieldASCIIValue, 1, 1);
    fields->addWidget(buttonSetASCIIValue, 1, 2);
    side->addLayout(fields);
    boxLayout->addLayout(side);
    layout->addWidget(tagDescription, 1);

    auto* commands = new QHBoxLayout;
    const auto addButton = [&](const char* title, void (NSTagHexEditor::*action)())
    {
        auto* button = new QPushButton(title, &window);
        // A push button in a QDialog is auto-default, so Enter in a line edit could press it. The
        // command buttons opt out, as OK and Cancel do below.
        button->setAutoDefault(false);
        // The member pointer is captured by value because the connection outlives this function's
        // local variables.
        QObject::connect(button, &QPushButton::clicked, [this, action] { (this->*action)(); });
        commands->addWidget(button);
        return button;
    };
    buttonAddBytes = addButton("Add Bytes...", &NSTagHexEditor::onButtonAddBytes);
    buttonDeleteData = addButton("Delete", &NSTagHexEditor::onButtonDeleteData);
    buttonReload = addButton("Reload", &NSTagHexEditor::onButtonReload);
    buttonLoadFromFile = addButton("Load From File...", &NSTagHexEditor::onButtonLoadFromFile);
    buttonExportToFile = addButton("Export To File...", &NSTagHexEditor::onButtonExportToFile);
    buttonCalculator = addButton("Calculator", &NSTagHexEditor::onButtonCalculator);
    commands->addStretch(1);
    addButton("Help", &NSTagHexEditor::onButtonHelp);
    auto* cancel = new QPushButton("Cancel", &window);
    auto* ok = new QPushButton("OK", &window);
    cancel->setAutoDefault(false);
    ok->setAutoDefault(false);
    commands->addWidget(cancel);
    commands->addWidget(ok);
    layout->addLayout(commands);
    setStandardButtons(ok, cancel);

    // textEdited reports the user's typing only. controlTextDidChange and hexValueChanged write to
    // these fields with setText, which would lead back here if textChanged were connected instead.
    QObject::connect(textFieldHEXValue, &QLineEdit::textEdited, [this] { controlTextDidChange(textFieldHEXValue); });
    QObject::connect(textFieldASCIIValue, &QLineEdit::textEdited,
                     [this] { controlTextDidChange(textFieldASCIIValue); });
    QObject::connect(buttonSetHEXValue, &QPushButton::clicked, [this] { onButtonSetHEXValue(); });
    QObject::connect(buttonSetASCIIValue, &QPushButton::clicked, [this] { onButtonSetASCIIValue(); });
    window.resize(900, 520);
}

void NSTagHexEditor::windowDidLoad()
{
    NSHexViewerBase::windowDidLoad();
    // Cancel stands as the result until another close code is set.
    setCloseCode(CloseCancel);
    hexView->enableEditing(true);
    tagDescription->setTitle(theDescription);
    refreshAll();
}

// Needs a built window, since hexView and the buttons are used without a null test. With 0 bytes
// Delete and Export are disabled.
void NSTagHexEditor::refreshAll()
{
    hexValueChanged();
    const uint64_t size = hexView->getDataSize();
    showSize(size);
    buttonDeleteData->setEnabled(size != 0);
    buttonExportToFile->setEnabled(size != 0);
}

void NSTagHexEditor::hexValueChanged()
{
    tableHexValue->reload();
    // buildWindow creates the hex pane before the entry fields, so the fields can still be null
    // while the pane already exists.
    if (textFieldHEXValue == nullptr)
        return;
    // Without a highlighted byte there is nothing to set, so both fields are blanked and locked
    // together with their buttons.
    if (NSHexView::IsNone(hexView->getHighlightedChar()))
    {
        for (QLineEdit* field : {textFieldHEXValue, textFieldASCIIValue})
        {
            field->setText(" ");
            field->setEnabled(false);
        }
        buttonSetHEXValue->setEnabled(false);
        buttonSetASCIIValue->setEnabled(false);
        return;
    }
    const QString character = hexView->getActualChar().value_or("");
    textFieldHEXValue->setText(hexView->getHEXValue().value_or(""));
    textFieldASCIIValue->setText(character);
    textFieldHEXValue->setEnabled(true);
    textFieldASCIIValue->setEnabled(true);
    buttonSetHEXValue->setEnabled(true);
    // A byte may have no character to show. Its hex value can still be set then, but the character
    // button waits until something acceptable is typed.
    buttonSetASCIIValue->setEnabled(!character.isEmpty());
}

void NSTagHexEditor::controlTextDidChange(QLineEdit* field)
{
    if (field == textFieldHEXValue)
    {
        QString digits;
        // Cuts to two characters first and filters afterwards: "7Fa" becomes "7F", and "g7F" is
        // cut to "g7" and ends as "7".
        for (QChar ch : textFieldHEXValue->text().left(2))
        {
            // Only the ASCII hexadecimal digits; other scripts' digits read as no number.
            if ((ch >= '0' && ch <= '9') || (ch.toUpper() >= 'A' && ch.toUpper() <= 'F'))
                digits += ch;
        }
        textFieldHEXValue->setText(digits);
        buttonSetHEXValue->setEnabled(!digits.isEmpty());
    }
    else if (field == textFieldASCIIValue)
    {
        const QString text = textFieldASCIIValue->text();
        // Only the first character counts: "AB" is kept as "A", and an unacceptable first
        // character empties the field even if a good one follows.
        const QString kept = !text.isEmpty() && IsShownChar(text[0]) ? text.left(1) : QString();
        textFieldASCIIValue->setText(kept);
        buttonSetASCIIValue->setEnabled(!kept.isEmpty());
    }
}

void NSTagHexEditor::onButtonSetHEXValue()
{
    bool ok = false;
    // Blank text is no number, so ok stays false and the byte is left alone. "7F" gives 127, and a
    // single digit such as "7" gives 7.
    const unsigned value = textFieldHEXValue->text().trimmed().toUInt(&ok, 16);
    if (!ok)
        return;
    hexView->setHighlightedCharValue(static_cast<uint8_t>(value & 0xFF));
    hexValueChanged();
}

void NSTagHexEditor::onButtonSetASCIIValue()
{
    const QString text = textFieldASCIIValue->text();
    if (text.isEmpty() || !IsShownChar(text[0]))
        return;
    hexView->setHighlightedCharValue(static_cast<uint8_t>(text[0].unicode()));
    hexValueChanged();
}

void NSTagHexEditor::onButtonAddBytes()
{
    NSAddBytes dialog;
    if (dialog.runModal() == CloseOK)
    {
        const uint64_t count = dialog.getNumberOfBytes();
        // A count of 0 or a refused insertion leaves the bytes as they were, so no refresh is
        // needed.
        if (count > 0 && hexView->insertZeros(count))
            refreshAll();
    }
    bringToFront();
}

void NSTagHexEditor::onButtonDeleteData()
{
    hexView->deleteData();
    refreshAll();
}

// Reverting is left to the undo of hexView; the full refresh also covers a change in length.
void NSTagHexEditor::onButtonReload()
{
    hexView->undo();
    refreshAll();
}

void NSTagHexEditor::onButtonLoadFromFile()
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.allowedTypes = {"bin"};
    const PanelResult result = PlatformPanels::Run(request);
    if (result.ok && !result.Path().empty())
    {
        const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(result.Path());
        // A failed read only warns and keeps the current bytes. An empty file is a valid result
        // and goes to the editor with size 0.
        if (!bytes)
            NSUtilities::showWarningMessage("The file could not be read!");
        else
        {
            hexView->setEditorData(bytes->data(), bytes->size(), false);
            refreshAll();
        }
    }
    bringToFront();
}

void NSTagHexEditor::onButtonExportToFile()
{
    exportViewToFile();
}

void NSTagHexEditor::onButtonCalculator()
{
    // An empty std::function throws when called, so it is tested first.
    if (CalculatorStarter())
        CalculatorStarter()();
}

void NSTagHexEditor::onButtonHelp()
{
    HelpBook::Open(m_strHelpAnchor);
}
