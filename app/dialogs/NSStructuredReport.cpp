/*
 * Writes a DICOM structured report as styled, read-only text when the window loads: patient, study
 * and report facts, then the title, then the tree of content items. The tree is walked depth
 * first, each item before its children and each level one tab deeper. All text passes through
 * append, which adds at the end of the document, so the order of calls is the order on screen.
 * Values are trimmed and decoded in ValueOf, and an absent element stays distinct from an empty
 * one there, because the item writer picks its output by what is present.
 */
#include "dialogs/NSStructuredReport.h"
#include "dialogs/NSViewFileHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"

#include "PlatformFont.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cctype>
#include <cstdio>
#include <optional>

namespace
{
// One viewer for all windows of the program. While it is empty, onButtonViewFileHeader opens its
// own dialog.
NSStructuredReport::HeaderViewer g_headerViewer;

using Tag = std::pair<unsigned short, unsigned short>;

// Reads exactly count digits starting at from, and fails if the text is too short or another
// character turns up. On "143005", from 2 and count 2 give 30. After a failure value may hold a
// partial number, so callers use it only on true.
bool Digits(const std::string& text, size_t from, size_t count, int& value)
{
    if (from + count > text.size())
        return false;
    value = 0;
    for (size_t i = from; i < from + count; ++i)
    {
        // The cast is needed because isdigit is undefined for negative values, which bytes of
        // non-ASCII text can be where char is signed.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// A value of the data set or of an item, trimmed and decoded from the character set; nothing
// when the element is absent.
std::optional<std::string> ValueOf(CDicomTag* tag, const CStringA& charset)
{
    // Absent is reported as nullopt, while a present but blank element gives an empty string.
    if (tag == nullptr)
        return std::nullopt;
    CStringA value = tag->DataToCStringFullSize(charset);
    value.Trim();
    return NSDicomString::getString(static_cast<const char*>(value), static_cast<const char*>(charset));
}

// For the header sections absent and empty mean the same, so both become an empty string here.
std::string Text(CDicomHeader& header, unsigned short group, unsigned short element)
{
    return ValueOf(header.GetTag(group, element), header.GetCodePageString()).value_or("");
}

// A null item passes through as null, so lookups can be chained with a single check at the end.
CDicomTag* Child(CDicomTag* item, Tag tag)
{
    return item != nullptr ? item->GetSQTag(tag.first, tag.second) : nullptr;
}

// Item i of the sequence tag inside item; null when there is none.
CDicomTag* ItemOf(CDicomTag* item, Tag sequence, unsigned long i)
{
    CDicomTag* seq = Child(item, sequence);
    // The index is checked against the count first, as callers pass the index of a name, and the
    // value sequence may be shorter than the name sequence.
    return seq != nullptr && i < seq->GetSQTagCount() ? seq->GetSQTag(i) : nullptr;
}

// The separator appears only between two non-empty parts: "a" and "" give "a", and two empty parts
// give "".
std::string JoinTwo(const std::string& a, const std::string& b, const char* between)
{
    if (!a.empty() && !b.empty())
        return a + between + b;
    return a.empty() ? b : a;
}
} // namespace

NSStructuredReport::NSStructuredReport() : PlatformWindowController("NSStructuredReport") {}

void NSStructuredReport::setHeaderViewer(HeaderViewer viewer)
{
    // Passing an empty function brings the built-in header dialog back.
    g_headerViewer = std::move(viewer);
}

void NSStructuredReport::buildWindow(QDialog& window)
{
    window.setWindowTitle("Structured Report");
    auto* layout = new QVBoxLayout(&window);
    textViewSR = new QTextEdit(&window);
    textViewSR->setReadOnly(true);
    layout->addWidget(textViewSR, 1);
    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("Help", &window);
    // In a QDialog an auto-default button takes the Enter key when it has the focus; switched off,
    // Enter is left to OK.
    help->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    buttons->addWidget(help);
    buttonCopyToPasteboard = new QPushButton("Copy to Clipboard", &window);
    buttonCopyToPasteboard->setAutoDefault(false);
    QObject::connect(buttonCopyToPasteboard, &QPushButton::clicked, [this] { onButtonCopyToPasteboard(); });
    buttons->addWidget(buttonCopyToPasteboard);
    buttonViewFileHeader = new QPushButton("View File Header", &window);
    buttonViewFileHeader->setAutoDefault(false);
    QObject::connect(buttonViewFileHeader, &QPushButton::clicked, [this] { onButtonViewFileHeader(); });
    buttons->addWidget(buttonViewFileHeader);
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", &window);
    QObject::connect(ok, &QPushButton::clicked, [this] { onButtonOK(); });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setStandardButtons(ok, nullptr);
    window.resize(640, 560);
}

void NSStructuredReport::windowDidLoad()
{
    setCloseCode(CloseCancel);
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    CStringA modality = pFile != nullptr ? pFile->GetModality() : CStringA();
    // DICOM pads text values with spaces, which would make the comparison with "SR" fail.
    modality.Trim();
    // Without a file, or with another modality, the text stays empty, so there is nothing to copy
    // and both buttons are disabled.
    if (pFile == nullptr || !(modality == "SR"))
    {
        buttonCopyToPasteboard->setEnabled(false);
        buttonViewFileHeader->setEnabled(false);
        return;
    }
    insertPatientInformation(*pFile);
    append("\r\n", Style::Plain);
    insertStudyInformation(*pFile);
    append("\r\n", Style::Plain);
    insertStructuredReportInformation(*pFile);
    append("\r\n\r\n", Style::Plain);
    CStringA title = pFile->GetStructuredReportTitle();
    append(
        NSDicomString::getString(static_cast<const char*>(title), static_cast<const char*>(pFile->GetCodePageString())),
        Style::Title);
    append("\r\n", Style::Plain);
    // Top-level items start with no indent; the recursion adds the tabs.
    insertStructuredReportBody("", *pFile);
    // Insertions at the end carry the view's own cursor along, so it is put back to show the top
    // of the report.
    textViewSR->moveCursor(QTextCursor::Start);
}

std::string NSStructuredReport::text() const
{
    // The text view exists only once the window has been built.
    if (textViewSR == nullptr)
        return {};
    // Lines end as they were written, with CR LF.
    QString plain = textViewSR->toPlainText();
    plain.replace("\n", "\r\n");
    return plain.toStdString();
}

void NSStructuredReport::append(const std::string& text, Style style)
{
    // A separate cursor moved to the end makes the insertion independent of where the user has
    // clicked or what is selected.
    QTextCursor cursor(textViewSR->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    const bool title = style == Style::Title;
    QFont font(QString::fromStdString(
        PlatformFont::SubstituteFamily(style == Style::Plain ? "HelveticaNeue" : "HelveticaNeue-Bold")));
    font.setPointSizeF(title ? 16 : 12);
    font.setBold(style != Style::Plain);
    format.setFont(font);
    format.setForeground(style == Style::Heading ? QColor(Qt::blue)
                                                 : (title ? QColor(128, 0, 128) : QColor(Qt::black)));
    if (title)
    {
        // Alignment belongs to the whole paragraph, so the title must begin on a fresh line; the
        // line breaks written before it see to that.
        QTextBlockFormat block = cursor.blockFormat();
        block.setAlignment(Qt::AlignHCenter);
        cursor.setBlockFormat(block);
    }
    // The document keeps "\r\n" as one line end; the plain text gives it back as "\n".
    QString chunk = QString::fromStdString(text);
    chunk.replace("\r\n", "\n");
    cursor.insertText(chunk, format);
    // The line after the title is left-aligned again.
    if (!title && chunk.contains('\n') && cursor.blockFormat().alignment() != Qt::AlignLeft)
    {
        // A new paragraph inherits the format of the one it was split from, so the break after the
        // title would leave the rest of the report centred. The cursor is already past the break,
        // so the title itself stays centred.
        QTextBlockFormat block = cursor.blockFormat();
        block.setAlignment(Qt::AlignLeft);
        cursor.setBlockFormat(block);
    }
}

void NSStructuredReport::insertText(const std::string& indent, const std::string& text, Style style)
{
    // A line the text goes on with is indented as its first; the line after the text's last
    // break belongs to the next item, which brings its own indent.
    std::string out;
    // With a tab as indent, "a\nb\n" becomes "a\n\tb\n". The first line gets no indent here, so
    // the caller has to write that one itself.
    for (size_t i = 0; i < text.size(); ++i)
    {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += indent;
    }
    append(out, style);
}

void NSStructuredReport::label(const char* name, const std::string& value)
{
    append(name, Style::Bold);
    append(value + "\r\n", Style::Plain);
}

void NSStructuredReport::insertPatientInformation(CDicomHeader& header)
{
    append("PATIENT INFORMATION\r\n", Style::Heading);
    // The name line is written even when empty; the three below it appear only with a value.
    label("Patient Name: ", Text(header, 0x0010, 0x0010));
    if (const std::string id = Text(header, 0x0010, 0x0020); !id.empty())
        label("Patient ID: ", id);
    if (const std::string birth = Text(header, 0x0010, 0x0030); !birth.empty())
        label("Birth Date: ", formatDate(birth));
    if (const std::string sex = Text(header, 0x0010, 0x0040); !sex.empty())
        label("Sex: ", sex);
}

void NSStructuredReport::insertStudyInformation(CDicomHeader& header)
{
    append("STUDY INFORMATION\r\n", Style::Heading);
    const struct
    {
        const char* name;
        unsigned short group, element;
    } first[] = {{"Study Instance UID: ", 0x0020, 0x000D},
                 {"Study Description: ", 0x0008, 0x1030},
                 {"Study ID: ", 0x0020, 0x0010},
                 {"Accession Number: ", 0x0008, 0x0050}};
    // The order of the table is the order of the lines, and empty values leave no line.
    for (const auto& each : first)
        if (const std::string value = Text(header, each.group, each.element); !value.empty())
            label(each.name, value);
    const std::string studyDate = Text(header, 0x0008, 0x0020);
    const std::string creationDate = Text(header, 0x0008, 0x0012);
    // The creation date stands in only when there is no study date. Each date is paired with its
    // own time element, so the two sources are not mixed, and a missing time leaves the date alone
    // without a comma.
    if (!studyDate.empty())
    {
        const std::string time = Text(header, 0x0008, 0x0030);
        label("Study Date: ", formatDate(studyDate) + (time.empty() ? "" : ", " + formatTime(time)));
    }
    else if (!creationDate.empty())
    {
        const std::string time = Text(header, 0x0008, 0x0013);
        label("Creation Date: ", formatDate(creationDate) + (time.empty() ? "" : ", " + formatTime(time)));
    }
    if (const std::string value = Text(header, 0x0008, 0x103E); !value.empty())
        label("Series Description: ", value);
    if (const std::string value = Text(header, 0x0018, 0x1030); !value.empty())
        label("Protocol: ", value);
    const std::string model = Text(header, 0x0008, 0x1090);
    const std::string maker = Text(header, 0x0008, 0x0070);
    // One shared line when both are known, otherwise a line for the one that is.
    if (!model.empty() && !maker.empty())
        label("Model / Manufacturer: ", model + " / " + maker);
    else if (!model.empty())
        label("Model: ", model);
    else if (!maker.empty())
        label("Manufacturer: ", maker);
    if (const std::string value = Text(header, 0x0008, 0x0080); !value.empty())
        label("Institution: ", value);
    if (const std::string value = Text(header, 0x0008, 0x0090); !value.empty())
        label("Referring Physician: ", value);
}

void NSStructuredReport::insertStructuredReportInformation(CDicomHeader& header)
{
    append("STRUCTURED REPORT INFORMATION\r\n", Style::Heading);
    // Both flags are written even when empty, so a blank shows that the report does not state
    // them.
    label("Completion Flag: ", Text(header, 0x0040, 0xA491));
    label("Verification Flag: ", Text(header, 0x0040, 0xA493));
}

void NSStructuredReport::insertStructuredReportBody(const std::string& indent, CDicomHeader& header)
{
    // The Content Sequence of the data set holds the top-level items. Items carry the same
    // sequence for their children, which is what the group writer recurses on.
    CDicomTag* content = header.GetTag(static_cast<unsigned short>(0x0040), static_cast<unsigned short>(0xA730));
    if (content == nullptr)
        return;
    for (unsigned long i = 0; i < content->GetSQTagCount(); ++i)
    {
        insertStructuredReportGroup(indent, header, content->GetSQTag(i));
        // Leaves a blank line after each top-level item with its whole subtree; nested items get
        // none.
        append("\r\n", Style::Plain);
    }
}

void NSStructuredReport::insertStructuredReportGroup(const std::string& indent, CDicomHeader& header, CDicomTag* item)
{
    if (item == nullptr)
        return;
    const CStringA charset = header.GetCodePageString();
    const auto value = [&](CDicomTag* owner, Tag tag) { return ValueOf(Child(owner, tag), charset); };
    const auto put = [&](const std::string& text) { insertText(indent, text, Style::Plain); };
    // The concept names drive the loop: name i is paired with entry i of the value sequence. An
    // item without a name writes no line of its own, but its children are still visited below.
    CDicomTag* names = Child(item, {0x0040, 0xA043});
    const unsigned long nNames = names != nullptr ? names->GetSQTagCount() : 0;
    for (unsigned long i = 0; i < nNames; ++i)
    {
        if (const auto meaning = value(names->GetSQTag(i), {0x0008, 0x0104}))
        {
            // The name opens the line, so its indent is written here; insertText adds it only to
            // continuation lines.
            append(indent, Style::Plain);
            insertText(indent, *meaning, Style::Bold);
        }
        // The chain below is a priority list: the first kind of value present is written and the
        // others are not looked at. Coded concepts come first, then measurements, references,
        // dates and times, text, and positions.
        if (Child(item, {0x0040, 0xA168}) != nullptr)
        {
            if (const auto meaning = value(ItemOf(item, {0x0040, 0xA168}, i), {0x0008, 0x0104}))
                put(": " + *meaning + "\r\n");
        }
        else if (Child(item, {0x0040, 0xA300}) != nullptr)
        {
            CDicomTag* measured = ItemOf(item, {0x0040, 0xA300}, i);
            std::string line;
            // A number 12.5 with unit code mm gives ": 12.5 mm". The unit's code is preferred to
            // its meaning, and without a number the unit is left out and the line just ends.
            if (const auto number = value(measured, {0x0040, 0xA30A}))
            {
                line = ": " + *number;
                CDicomTag* unit = ItemOf(measured, {0x0040, 0x08EA}, 0);
                if (const auto code = value(unit, {0x0008, 0x0100}))
                    line += " " + *code;
                else if (const auto meaning = value(unit, {0x0008, 0x0104}))
                    line += " " + *meaning;
            }
            put(line + "\r\n");
        }
        else if (Child(item, {0x0008, 0x1199}) != nullptr)
        {
            CDicomTag* reference = ItemOf(item, {0x0008, 0x1199}, i);
            // The instance identifier is what makes the reference usable, so a class without an
            // instance writes only the line end.
            const auto sopClass = value(reference, {0x0008, 0x1150});
            const auto instance = value(reference, {0x0008, 0x1155});
            if (sopClass && instance)
                put(": " + *sopClass + "  " + *instance + "\r\n");
            else if (instance)
                put(": " + *instance + "\r\n");
            else
                put("\r\n");
        }
        else if (const auto dateTime = value(item, {0x0040, 0xA120}))
        {
            // The first eight characters are the date and the rest is the time, so a remainder of
            // "143005" is shown as 14:30:05. substr stops at the end of a shorter value, which
            // then has a date part only.
            const std::string date = dateTime->substr(0, 8);
            const std::string time = dateTime->size() > 8 ? dateTime->substr(8) : std::string();
            put(": " + JoinTwo(date.empty() ? "" : formatDate(date), time.empty() ? "" : formatTime(time), ", ") +
                "\r\n");
        }
        else if (const auto date = value(item, {0x0040, 0xA121}))
            put(": " + formatDate(*date) + "\r\n");
        else if (const auto time = value(item, {0x0040, 0xA122}))
            put(": " + formatTime(*time) + "\r\n");
        else if (const auto text = [&]() -> std::optional<std::string>
                 {
                     // The first of person name, UID and text value that is present wins, even if
                     // it is empty; the line then shows just the colon.
                     for (Tag tag : {Tag{0x0040, 0xA123}, Tag{0x0040, 0xA124}, Tag{0x0040, 0xA160}})
                         if (auto found = value(item, tag))
                             return found;
                     return std::nullopt;
                 }())
            put(": " + *text + "\r\n");
        else if (Child(item, {0x0040, 0xA130}) != nullptr || Child(item, {0x0040, 0xA138}) != nullptr)
            put(": (" +
                JoinTwo(value(item, {0x0040, 0xA130}).value_or(""), value(item, {0x0040, 0xA138}).value_or(""), ", ") +
                ")\r\n");
        else if (Child(item, {0x0070, 0x0022}) != nullptr || Child(item, {0x0070, 0x0023}) != nullptr)
            put(": (" +
                JoinTwo(value(item, {0x0070, 0x0023}).value_or(""), value(item, {0x0070, 0x0022}).value_or(""), ", ") +
                ")\r\n");
        else
            put("\r\n");
    }
    // Children follow the item's own lines. An item without this sequence is a leaf and ends the
    // recursion.
    CDicomTag* children = Child(item, {0x0040, 0xA730});
    if (children == nullptr)
        return;
    // A new string rather than a change to indent, so the siblings of this item keep their own
    // level.
    const std::string deeper = indent + "\t";
    for (unsigned long i = 0; i < children->GetSQTagCount(); ++i)
        insertStructuredReportGroup(deeper, header, children->GetSQTag(i));
}

std::string NSStructuredReport::formatDate(const std::string& date)
{
    int year = 0, month = 0, day = 0;
    bool read = false;
    // Eight characters are read as year, month and day without separators. Ten are read with a
    // separator after the year and after the month, and any character is accepted there. Text of
    // another length or with other characters in the digit places is returned as it came, so
    // nothing is lost from the report.
    if (date.size() == 8)
        read = Digits(date, 0, 4, year) && Digits(date, 4, 2, month) && Digits(date, 6, 2, day);
    else if (date.size() == 10)
        read = Digits(date, 0, 4, year) && Digits(date, 5, 2, month) && Digits(date, 8, 2, day);
    if (!read)
        return date;
    char text[32];
    // Month and day keep two digits, so month 3 is shown as 03.
    std::snprintf(text, sizeof(text), "%d/%02d/%02d", year, month, day);
    return text;
}

std::string NSStructuredReport::formatTime(const std::string& time)
{
    const bool plain = time.size() == 6;
    // A fraction counts only when the first point stands right after the six digits. "143005.25"
    // gives 14:30:05.25, while "1430" fits neither form and is returned unchanged.
    const bool fraction = time.size() >= 7 && time.find('.') == 6;
    int hours = 0, minutes = 0, seconds = 0;
    if (!(plain || fraction) || !Digits(time, 0, 2, hours) || !Digits(time, 2, 2, minutes) ||
        !Digits(time, 4, 2, seconds))
        return time;
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, seconds);
    std::string out = text;
    if (fraction)
    {
        // Starts behind the point and takes digits as written, without rounding. It stops at the
        // first other character, so a zone suffix such as +0100 after the fraction is dropped, and
        // a point with no digits adds nothing.
        size_t end = 7;
        while (end < time.size() && std::isdigit(static_cast<unsigned char>(time[end])))
            ++end;
        if (end > 7)
            out += "." + time.substr(7, end - 7);
    }
    return out;
}

void NSStructuredReport::onButtonCopyToPasteboard()
{
    // Copies plain text without fonts and colours, with CR LF line ends from text().
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text()));
}

void NSStructuredReport::onButtonViewFileHeader()
{
    // The file is asked for again at the click instead of being kept from loading.
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr)
        return;
    // An installed viewer replaces the built-in dialog completely.
    if (g_headerViewer)
    {
        g_headerViewer(pFile);
        return;
    }
    // A local object is enough, since the dialog runs modally and is done when runModal returns.
    NSViewFileHeader header;
    header.setDicomFile(pFile);
    header.runModal();
}

void NSStructuredReport::onButtonHelp()
{
    HelpBook::Open("view_file_header");
}
