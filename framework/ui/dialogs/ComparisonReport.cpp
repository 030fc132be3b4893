/*
 * Builds an HTML page that sets two data sets side by side, element by element, and sends it to a
 * descriptor or to a file the user picks. document merges both sides into items and Row turns each
 * item into one table row; writeTo and exportToFile both take their text from document, so equal
 * arguments give equal output. File names, descriptions and VRs pass through escaped, element
 * values through valueReferences. An empty document stands for a missing data set, and both
 * writers rely on that.
 */
#include "ui/dialogs/ComparisonReport.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/NSCompareItem.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

namespace
{
// Counted in UTF-16 units, so a character above U+FFFF uses up two of them.
constexpr int kMaximumUnits = 512;

std::string Length(const CDicomTag& tag)
{
    return std::to_string(static_cast<unsigned long>(tag.GetDataSize()));
}

std::string Value(const CDicomTag& tag, const CStringA& characterSet)
{
    // The caller passes the character set of the side the tag came from, since the two files may
    // use different ones.
    return ComparisonReport::valueReferences(NSDicomString::getString(tag.DataToCString("ISO_IR 100"), characterSet));
}

std::string Cell(const std::string& opening, const std::string& text)
{
    return opening + text + "</td>";
}

std::string Row(const NSCompareItem& item, const CompareSide& first, const CompareSide& second)
{
    // At least one of the two tags must be set, because without pTag1 the second is dereferenced.
    // When both exist, the description and VR shown are those of the first.
    const CDicomTag& tag = item.pTag1 != nullptr ? *item.pTag1 : *item.pTag2;
    char tagText[16];
    // Four upper-case hex digits each, filled with zeros: group 0x8 and element 0x10 give
    // 0008,0010.
    std::snprintf(tagText, sizeof tagText, "%04X,%04X", tag.GetGroup(), tag.GetElement());
    // Description and VR come from the dictionary or the file; either may hold mark-up.
    std::string row = "\n<tr bgcolor=\"#ffffee\">" + Cell("\n<td>", tagText) +
                      Cell("\n<td>", ComparisonReport::escaped(std::string(tag.GetDescription()))) +
                      Cell("\n<td>", ComparisonReport::escaped(std::string(tag.GetVR())));
    if (item.pTag1 != nullptr && item.pTag2 != nullptr)
    {
        // With the element on both sides, the cells stay plain for kEqual; any other result
        // colours all four of them.
        const std::string c = item.result == NSCompareItem::kEqual ? "\n<td>" : "\n<TD bgcolor=\"#ffdddd\">";
        row += Cell(c, Length(*item.pTag1)) + Cell(c, Value(*item.pTag1, first.characterSet)) +
               Cell(c, Length(*item.pTag2)) + Cell(c, Value(*item.pTag2, second.characterSet));
    }
    else if (item.pTag1 != nullptr)
    {
        // Only the first side has the element. The two blank cells after it keep the row at seven
        // columns.
        const std::string c = "\n<TD bgcolor=\"#ddffdd\">";
        row += Cell(c, Length(*item.pTag1)) + Cell(c, Value(*item.pTag1, first.characterSet)) +
               "\n<td>&nbsp</td>\n<td>&nbsp</td>";
    }
    else
    {
        // Here the blank cells come first, so that the second side's length and value stay under
        // the right-hand headings.
        const std::string c = "\n<TD bgcolor=\"#bbeeff\">";
        row += "\n<td>&nbsp</td>\n<td>&nbsp</td>" + Cell(c, Length(*item.pTag2)) +
               Cell(c, Value(*item.pTag2, second.characterSet));
    }
    return row + "\n</tr>";
}
} // namespace

std::string ComparisonReport::escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        // A single pass over the input, so the ampersand that starts an entity is not itself
        // escaped again.
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ComparisonReport::valueReferences(const std::string& utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (text.isEmpty())
        return "&nbsp";
    std::string out;
    // A longer value is cut here without a mark: of 600 units the first 512 are written.
    const qsizetype limit = std::min<qsizetype>(text.size(), kMaximumUnits);
    char reference[24];
    for (qsizetype i = 0; i < limit; ++i)
    {
        const char16_t unit = text.at(i).unicode();
        // A lone unit is its own code. For a pair the second half is consumed inside the loop
        // body, so U+1F600, stored as D83D DE00, gives the single number 128512. A high half in
        // the last unit before the limit has no partner in range and becomes 65533.
        unsigned int code = unit;
        // A character above U+FFFF is one reference, not two halves without meaning.
        if (QChar::isHighSurrogate(unit) && i + 1 < limit && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            code = QChar::surrogateToUcs4(unit, text.at(++i).unicode());
        else if (QChar::isSurrogate(unit))
            code = 0xFFFD;
        std::snprintf(reference, sizeof reference, "&#%u", code);
        out += reference;
    }
    return out;
}

std::string ComparisonReport::document(CDicomFile* pFirst, CDicomFile* pSecond, Variant variant,
                                       const std::string& leftText, const std::string& rightText)
{
    if (pFirst == nullptr || pSecond == nullptr)
        return {};
    const bool bFiles = variant == Variant::FileComparison;
    std::string html = "<html>\n<head>\n<title>File comparison</title>\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                       "<style type=\"text/css\">\n<!--\n\nTABLE{\n\tfont-family : Verdana;\n\tfont-weight : "
                       "normal;\n\ttext-decoration : none;\n\tfont-size:90%;\n}\n-->\n</style>\n";
    if (bFiles)
        html += "<h3><font face=\"Verdana\">File comparison</font></h3>\r\n</head>\n";
    html += "\n<BODY bgcolor=\"#dedeff\">";
    if (bFiles)
        html += "\n<hr><H3 ALIGN=\"left\"><font face=\"Verdana\">Left File: " + escaped(leftText) +
                "</font></H3>\n<H3 ALIGN=\"left\"><font face=\"Verdana\">Right File: " + escaped(rightText) +
                "</font></H3><hr><br>";
    else
        html += "\n<hr><H3 ALIGN=\"left\"><font face=\"Verdana\">Changes of file: " +
                escaped(std::string(GetFilenameFromFullName(pFirst->GetFileName()))) + "</font></H3>";
    html += "\n<table border=\"1\" bordercolor=\"#666666\" rules=\"rows,columns\" cellpadding=\"5\" "
            "cellspacing=\"0\">\n<tbody>\n<tr bgcolor=\"#96aeff\">";
    // These seven labels must match the cells Row writes: three shared ones, then length and value
    // for each side.
    for (const char* label : {"<b>Group, Element</b>", "<b>Tag Description</b>", "<b>VR</b>", "<b>Length</b>",
                              "<b>Value</b>", "<b>Length</b>", "<b>Value</b>"})
        html += Cell("\n<td align=\"center\">", label);
    html += "\n</tr>";
    // Both sides stay alive until the last row is written, because Row needs their character sets
    // as well as the merged items.
    const CompareSide first = compare_rows::SideOf(pFirst);
    const CompareSide second = compare_rows::SideOf(pSecond);
    for (const NSCompareItem& item : compare_rows::Merge(first, second))
        html += Row(item, first, second);
    html += "\n</tbody>\n</table>\n<br><br>\n<br><br><hr><br><br>\n</body>\n</html>";
    return html;
}

void ComparisonReport::writeTo(int fd, CDicomFile* pFirst, CDicomFile* pSecond, Variant variant,
                               const std::string& leftText, const std::string& rightText)
{
    const std::string html = document(pFirst, pSecond, variant, leftText, rightText);
    size_t done = 0;
    while (done < html.size())
    {
        // A write may take only part of the text: if 600 of 1000 bytes are accepted, the next call
        // starts at offset 600 and asks for 400. An error or a zero count ends the loop without a
        // report, and the descriptor is left open for the caller.
        const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void ComparisonReport::exportToFile(const std::string& defaultName, CDicomFile* pFirst, CDicomFile* pSecond,
                                    Variant variant, const std::string& leftText, const std::string& rightText)
{
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = defaultName;
    request.allowedTypes = {"html"};
    const PanelResult answer = PlatformPanels::RunSave(request);
    if (!answer.ok || answer.Path().empty())
        return;
    // Built only after a file was chosen, so a cancelled panel costs no merge. A missing data set
    // gives an empty text, which is reported like a failed write and leaves an existing file
    // alone.
    const std::string html = document(pFirst, pSecond, variant, leftText, rightText);
    // Written whole beside the old file and renamed over it, so a failed write loses nothing.
    if (html.empty() || !WriteBinaryFile(answer.Path().c_str(), html.data(), static_cast<unsigned long>(html.size())))
    {
        NSUtilities::showWarningMessage("The file could not be created.");
        return;
    }
    NSPopUpHUD::showWithDelay(2, "The file was saved successfully", 1.0);
}
