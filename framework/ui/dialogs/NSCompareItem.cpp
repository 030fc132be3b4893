/*
 * Turns two lists of DICOM elements into table rows ordered by tag. SideOf gathers a file's
 * elements and character set; Merge sorts both sides and walks them together, making a two-sided
 * row with a comparison result where the tags match and a one-sided row elsewhere. The rows keep
 * pointers to the elements, so they must not be used once the files are gone.
 */
#include "ui/dialogs/NSCompareItem.h"

#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"

#include <algorithm>
#include <cstdio>

namespace compare_rows
{
namespace
{
// Group decides first, then element: (0008,0060) comes before (0010,0010). Merge relies on both
// lists being in this order.
bool Before(const CDicomTag* a, const CDicomTag* b)
{
    if (a->GetGroup() != b->GetGroup())
        return a->GetGroup() < b->GetGroup();
    return a->GetElement() < b->GetElement();
}

// Nulls are dropped, which lets Merge use null to mean that a list has run out. The sort is
// stable, so repeated tags keep their order and are paired first with first.
std::vector<CDicomTag*> Sorted(const std::vector<CDicomTag*>& tags)
{
    std::vector<CDicomTag*> sorted;
    for (CDicomTag* each : tags)
        if (each != nullptr)
            sorted.push_back(each);
    std::stable_sort(sorted.begin(), sorted.end(), Before);
    return sorted;
}

std::string Decoded(const CStringA& text, const CStringA& characterSet)
{
    return NSDicomString::getString(text, characterSet);
}

void Describe(NSCompareItem& item, const CDicomTag& tag, const CStringA& characterSet)
{
    item.tag = TagText(tag);
    item.vr = std::string(tag.GetVR());
    item.description = Decoded(tag.GetDescription(), characterSet);
}

NSCompareItem OneSided(CDicomTag* tag, const CStringA& characterSet, bool bFirst, bool bFormatDates)
{
    NSCompareItem item;
    Describe(item, *tag, characterSet);
    if (bFirst)
    {
        item.pTag1 = tag;
        item.firstLength = LengthText(*tag);
        item.firstValue = ValueText(*tag, characterSet, bFormatDates);
        item.result = NSCompareItem::kFirstOnly;
    }
    else
    {
        item.pTag2 = tag;
        item.secondLength = LengthText(*tag);
        item.secondValue = ValueText(*tag, characterSet, bFormatDates);
        item.result = NSCompareItem::kSecondOnly;
    }
    return item;
}
} // namespace

std::string TagText(const CDicomTag& tag)
{
    // The text takes ten characters, as in "0010, 0010", plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04X, %04X", tag.GetGroup(), tag.GetElement());
    return text;
}

std::string LengthText(const CDicomTag& tag)
{
    const unsigned int length = tag.GetDataSize();
    // 0xFFFFFFFF is the DICOM mark for undefined length, so it is shown in hex instead of as
    // 4294967295.
    return length == 0xFFFFFFFFu ? std::string("FFFFFFFF") : std::to_string(length);
}

std::string ValueText(const CDicomTag& tag, const CStringA& characterSet, bool bFormatDates)
{
    // The value is fetched under ISO_IR 100, a single-byte set, and only the last step applies the
    // side's own character set. Date and time formatting happens in between, on the undecoded
    // text.
    CStringA value = tag.DataToCString("ISO_IR 100");
    const CStringA vr = tag.GetVR();
    if (bFormatDates && vr == CStringA("DA"))
        value = FormatDate(value);
    else if (bFormatDates && vr == CStringA("TM"))
        value = FormatTime(value, false);
    return Decoded(value, characterSet);
}

CompareSide SideOf(CDicomFile* pFile)
{
    CompareSide side;
    side.pFile = pFile;
    side.bPresent = pFile != nullptr;
    if (pFile == nullptr)
        return side;
    side.tags.assign(pFile->begin(), pFile->end());
    side.characterSet = pFile->GetCodePageString();
    return side;
}

std::vector<NSCompareItem> Merge(const CompareSide& first, const CompareSide& second, MergeRules rules)
{
    std::vector<NSCompareItem> rows;
    const std::vector<CDicomTag*> a = first.bPresent ? Sorted(first.tags) : std::vector<CDicomTag*>();
    const std::vector<CDicomTag*> b = second.bPresent ? Sorted(second.tags) : std::vector<CDicomTag*>();
    size_t j = 0, i = 0;
    // Each pass takes the lower of the two front tags, or both if equal. With (0008,0060),
    // (0010,0010) against (0010,0010), (0020,000D), the rows are first only, a pair, second only.
    // Once one list runs out, the rest of the other becomes one-sided rows.
    while (j < a.size() || i < b.size())
    {
        CDicomTag* e1 = j < a.size() ? a[j] : nullptr;
        CDicomTag* e2 = i < b.size() ? b[i] : nullptr;
        if (e1 != nullptr && e2 != nullptr && e1->GetGroup() == e2->GetGroup() && e1->GetElement() == e2->GetElement())
        {
            NSCompareItem item;
            // In a two-sided row, tag, VR and description are taken from the first side's element.
            Describe(item, *e1, first.characterSet);
            item.pTag1 = e1;
            item.pTag2 = e2;
            item.firstLength = LengthText(*e1);
            item.firstValue = ValueText(*e1, first.characterSet, rules.bFormatDates);
            item.secondLength = LengthText(*e2);
            item.secondValue = ValueText(*e2, second.characterSet, rules.bFormatDates);
            const bool bEqual = rules.bCompareThroughFiles ? CDicomFile::IsEqualTags(first.pFile, e1, second.pFile, e2)
                                                           : CDicomTag::IsEqualTags(e1, e2);
            item.result = bEqual ? NSCompareItem::kEqual : NSCompareItem::kDifferent;
            rows.push_back(std::move(item));
            ++j;
            ++i;
        }
        else if (e1 != nullptr && (e2 == nullptr || Before(e1, e2)))
        {
            rows.push_back(OneSided(e1, first.characterSet, true, rules.bFormatDates));
            ++j;
        }
        else
        {
            // e2 cannot be null here: the loop needs one list to have elements left, and the
            // branch above takes e1 whenever e2 has run out.
            rows.push_back(OneSided(e2, second.characterSet, false, rules.bFormatDates));
            ++i;
        }
    }
    return rows;
}
} // namespace compare_rows
