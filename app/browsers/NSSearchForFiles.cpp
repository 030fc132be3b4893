/*
 * Decides, header by header, whether a DICOM file fits the criteria typed into the search window.
 * buildCriteria creates the fields; match passes each header to meetCriteria, which tests the text
 * patterns first and the study date last, and turns a hit into a result row. The fields are read
 * anew for each header and are used unchecked, so the window must be built before a header is
 * matched.
 */
#include "browsers/NSSearchForFiles.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cctype>
#include <tuple>

namespace
{
// A field takes part unless it is empty, "*" or "?".
bool TakesPart(const std::string& text)
{
    // A lone wildcard is skipped rather than matched, so a header that lacks the element still
    // passes. Other patterns, "**" among them, need the element to be there.
    return !text.empty() && text != "*" && text != "?";
}

// Drops separators but keeps the order: "2024-03-15" becomes "20240315", so a date has to be typed
// year first.
std::string DigitsOf(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// Needs at least eight digits, as std::stoi and substr throw on too short a text; compareDate
// checks this first. The year, month, day order makes tuples compare as dates, and digits after
// the eighth are ignored.
std::tuple<int, int, int> DateOf(const std::string& digits)
{
    return {std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)), std::stoi(digits.substr(6, 2))};
}
} // namespace

NSSearchForFiles::NSSearchForFiles()
    : SearchWindow("NSSearchForFiles", "Search Folder for Files", "file_search_for_files")
{
}

std::unique_ptr<TableSearchForFiles> NSSearchForFiles::makeTable() const
{
    return std::make_unique<TableSearchForFiles>();
}

void NSSearchForFiles::buildCriteria(QDialog& window, QVBoxLayout& layout)
{
    auto* form = new QFormLayout;
    // Pairs each label with the address of its member, so that the loop can both create the field
    // and store it.
    const struct
    {
        const char* label;
        QLineEdit** field;
    } fields[] = {{"Patient Name:", &textFieldPatientName},
                  {"Patient ID:", &textFieldPatientID},
                  {"Physician Name:", &textFieldPhysicianName},
                  {"Study ID:", &textFieldStudyID}};
    for (const auto& each : fields)
    {
        *each.field = new QLineEdit(&window);
        form->addRow(each.label, *each.field);
    }
    auto* dates = new QHBoxLayout;
    textFieldStudyDate = new QLineEdit(&window);
    textFieldStudyDateTo = new QLineEdit(&window);
    dates->addWidget(textFieldStudyDate);
    dates->addWidget(new QLabel("to", &window));
    dates->addWidget(textFieldStudyDateTo);
    form->addRow("Study Date:", dates);
    layout.addLayout(form);
}

bool NSSearchForFiles::compareDate(const std::string& from, const std::string& to, const std::string& date)
{
    const std::string f = DigitsOf(from), t = DigitsOf(to), d = DigitsOf(date);
    // A header date of fewer than eight digits fails even when both bounds are empty.
    if (d.size() < 8 || (!f.empty() && f.size() < 8) || (!t.empty() && t.size() < 8))
        return false;
    const auto day = DateOf(d);
    // Written with "less than" alone so that both bounds are included: from 20240101 to 20240315
    // accepts 20240315 and rejects 20240316.
    return (f.empty() || !(day < DateOf(f))) && (t.empty() || !(DateOf(t) < day));
}

bool NSSearchForFiles::meetCriteria(CDicomHeader& header)
{
    const CStringA charset = header.GetCodePageString();
    // Returns false only for a missing element; one that is present but empty gives an empty
    // value, which is then compared. Trimming matters because DICOM pads text to an even length,
    // and a trailing space would spoil an exact match.
    const auto valueOf = [&](unsigned short group, unsigned short element, std::string& value)
    {
        CDicomTag* tag = header.GetTag(group, element);
        if (tag == nullptr)
            return false;
        CStringA text = tag->DataToCString(charset);
        text.Trim();
        value = NSDicomString::getString(static_cast<const char*>(text), static_cast<const char*>(charset));
        return true;
    };
    // Group and element numbers of the DICOM attributes; 0008,1050 is the performing physician,
    // not the referring one.
    const struct
    {
        QLineEdit* field;
        unsigned short group, element;
    } patterns[] = {{textFieldPatientName, 0x0010, 0x0010},
                    {textFieldPatientID, 0x0010, 0x0020},
                    {textFieldPhysicianName, 0x0008, 0x1050},
                    {textFieldStudyID, 0x0020, 0x0010}};
    for (const auto& each : patterns)
    {
        const std::string pattern = each.field->text().toStdString();
        if (!TakesPart(pattern))
            continue;
        std::string value;
        // Both sides are capitalised, so the case of the typed pattern does not matter. The first
        // criterion that fails ends the test.
        if (!valueOf(each.group, each.element, value) || !compareString(capitalized(pattern), capitalized(value)))
            return false;
    }
    const std::string from = textFieldStudyDate->text().toStdString();
    const std::string to = textFieldStudyDateTo->text().toStdString();
    // Without a date bound, a header that has no study date is still accepted; with one, it is
    // rejected below.
    if (!TakesPart(from) && !TakesPart(to))
        return true;
    std::string date;
    if (!valueOf(0x0008, 0x0020, date))
        return false;
    // A bound of "*" or "?" keeps no digit and so counts as none.
    return compareDate(from, to, date);
}

std::shared_ptr<NSSearchResult> NSSearchForFiles::match(const std::string& path, CDicomHeader& header)
{
    // A null result means the file is not a hit.
    return meetCriteria(header) ? resultOf(path, header) : nullptr;
}
