// Character-set change, element editing, sequence item editing and DICOMDIR offsets.
#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

namespace
{

// These VRs hold text that follows Specific Character Set. Others, such as UI, DA or CS, are
// limited to the default repertoire and must not be transcoded.
bool IsTextVR(CDicomTag* lpTag)
{
    CStringA vr = lpTag->GetVR();
    return vr == "SH" || vr == "LO" || vr == "ST" || vr == "LT" || vr == "PN" || vr == "UT";
}

bool IsNestedData(CDicomTag* lpTag, bool bExplicit)
{
    if (lpTag->GetVR() == "SQ")
        return true;
    // In an implicit VR file an undefined length is enough to mean nested items. In an explicit
    // one only UN qualifies, since encapsulated pixel data also has an undefined length but holds
    // fragments, not elements.
    bool bUndefined = lpTag->GetLongSize() == 0xFFFFFFFF;
    return bUndefined && (!bExplicit || lpTag->GetVR() == "UN");
}

// The item's own Specific Character Set, empty when it declares none.
CStringA ItemCharacterSet(CDicomTag* lpItem)
{
    CDicomTag* lpSet = lpItem->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005));
    if (lpSet == nullptr)
        return CStringA();
    CStringA s = lpSet->GetAsciiString();
    s.Trim();
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Character-set change: the text values are transcoded from the old character set into
// the new one; when one cannot be represented the whole change is refused.

bool CDicomHeader::RecodeText(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo,
                              std::vector<unsigned char>& out, unsigned short& nShort, unsigned int& nLong)
{
    // The value is decoded from the old set and encoded again in the new one. Nothing is written
    // to lpTag, so this serves both the trial run in CanRecode and the real change in ReplaceText.
    // False means that a character has no form in the new set.
    CStringA strText = lpTag->DataToCStringFullSize(strFrom);
    std::string decoded = NSDicomString::getString(strText, strFrom);
    CStringA encoded;
    if (!NSDicomString::getCString(decoded, strTo, encoded))
        return false;
    // A temporary tag is built so that the bytes and sizes are those a real element would have
    // with this text.
    CDicomTag clNew(lpTag->GetGroup(), lpTag->GetElement(), encoded, strTo);
    if (clNew.GetData() == nullptr || clNew.GetDataSize() == 0)
    {
        // An empty result still counts as success, but the two sizes are left unset. ReplaceText
        // therefore checks for empty bytes before it uses them.
        out.clear();
        return true;
    }
    // The bytes are copied out because clNew frees its data at the end of this method.
    out.assign(clNew.GetData(), clNew.GetData() + clNew.GetDataSize());
    nShort = clNew.GetShortSize();
    nLong = clNew.GetLongSize();
    return true;
}

// On false the element keeps its old value and sizes. The new value is put in a malloc buffer
// because SetData passes it to the tag, which cannot own the vector's memory.
bool CDicomHeader::ReplaceText(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo)
{
    std::vector<unsigned char> bytes;
    unsigned short s = 0;
    unsigned int l = 0;
    if (!RecodeText(lpTag, strFrom, strTo, bytes, s, l) || bytes.empty())
        return false;
    unsigned char* p = static_cast<unsigned char*>(malloc(bytes.size()));
    if (p == nullptr)
        return false;
    memcpy(p, bytes.data(), bytes.size());
    lpTag->SetData(s, l, p);
    return true;
}

// A trial run that changes nothing: true means this element and everything nested in it can be
// represented in strTo. Empty texts and elements of other VRs do not stand in the way.
bool CDicomHeader::CanRecode(CDicomTag* lpTag, const CStringA& strFrom, const CStringA& strTo)
{
    if (IsTextVR(lpTag) && lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr)
    {
        std::vector<unsigned char> bytes;
        unsigned short s = 0;
        unsigned int l = 0;
        return RecodeText(lpTag, strFrom, strTo, bytes, s, l);
    }
    if (!IsNestedData(lpTag, m_bExplicitVRFile))
        return true;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpTag->GetSQTag(i);
        // An item that declares its own character set does not depend on the outer one, so its
        // texts are neither tested here nor changed in ChangeSQCodePage.
        if (lpItem == nullptr || !ItemCharacterSet(lpItem).IsEmpty())
            continue;
        if (!CanRecodeAll(*lpItem->GetSQSubTag(), strFrom, strTo))
            return false;
    }
    return true;
}

// Walks one list and returns at the first element that cannot be recoded. Together with CanRecode
// it recurses through the nested items.
bool CDicomHeader::CanRecodeAll(std::vector<CDicomTag*>& list, const CStringA& strFrom, const CStringA& strTo)
{
    for (CDicomTag* lpTag : list)
        if (lpTag != nullptr && !CanRecode(lpTag, strFrom, strTo))
            return false;
    return true;
}

// Recodes the texts directly in one item and passes nested sequences on to ChangeSQCodePage, which
// comes back here for each of their items. Callers test with CanRecodeAll beforehand, because a
// text that fails here is skipped and the rest go on.
void CDicomHeader::RecodeItem(CDicomTag* lpItem, const CStringA& strFrom, const CStringA& strTo, CDicomTag* lpSequence)
{
    for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
    {
        CDicomTag* lpSub = lpItem->GetSQTag(j);
        if (lpSub == nullptr)
            continue;
        if (IsTextVR(lpSub) && lpSub->GetDataSize() != 0 && lpSub->GetData() != nullptr)
        {
            if (ReplaceText(lpSub, strFrom, strTo) && lpSequence != nullptr)
                UpdateSQGroupLengthField(lpSequence, lpSub->GetGroup());
        }
        else if (IsNestedData(lpSub, m_bExplicitVRFile))
            ChangeSQCodePage(lpSub, strFrom, strTo);
    }
}

void CDicomHeader::ChangeSQCodePage(CDicomTag* lpSequence, CStringA strOld, CStringA strNew)
{
    if (lpSequence == nullptr || lpSequence->GetVR() != "SQ")
        return;
    for (unsigned long i = 0; i < lpSequence->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpSequence->GetSQTag(i);
        if (lpItem == nullptr || !ItemCharacterSet(lpItem).IsEmpty())
            continue;
        RecodeItem(lpItem, strOld, strNew, lpSequence);
    }
    // The sequence is measured once all its items are done. Nested sequences have finished their
    // own count by then, because the recursion returns first.
    CalculateSQSize(lpSequence);
}

// Works in two passes, so that a data set never ends up half in one character set and half in the
// other: every text is tested first, and a single failure means nothing is changed. The
// (0008,0005) element itself is not written here; callers set it before they call.
void CDicomHeader::ChangeCodePage(CStringA strOld, CStringA strNew)
{
    if (strOld == strNew || !CanRecodeAll(*this, strOld, strNew))
        return;
    for (CDicomTag* lpTag : *this)
    {
        if (IsTextVR(lpTag) && lpTag->GetDataSize() != 0 && lpTag->GetData() != nullptr)
            ReplaceText(lpTag, strOld, strNew);
        else if (lpTag->GetVR() == "SQ")
            ChangeSQCodePage(lpTag, strOld, strNew);
    }
    // Only groups that already have a length element are updated. The numbers are collected first,
    // so the header is not being walked while UpdateGroupLengthField runs.
    std::vector<unsigned short> groups;
    for (CDicomTag* lpTag : *this)
        if (lpTag->GetElement() == 0x0000)
            groups.push_back(lpTag->GetGroup());
    for (unsigned short g : groups)
        UpdateGroupLengthField(g);
}

// ---------------------------------------------------------------------------------------
// Element editing

bool CDicomHeader::AddDICOMDIRTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return false;
    // The character set is read before anything changes, because lpTag may itself replace it and
    // the old name is needed to decode the texts.
    CStringA strOld = GetCodePageString();
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    bool bCharset = g == 0x0008 && e == 0x0005;
    if (bCharset)
    {
        CStringA strNew = CStringA(ValueText(lpTag).data());
        // The test comes before the new declaration is stored. A refusal thus leaves both the
        // declaration and the texts as they were.
        if (strNew != strOld && !CanRecodeAll(*this, strOld, strNew))
            return false;
    }
    // An element already present is modified in place and a missing one is inserted as a copy. In
    // both cases lpTag still belongs to the caller.
    CDicomTag* lpHeld = CTagArray::GetTag(g, e);
    if (lpHeld != nullptr)
        lpHeld->Modify(lpTag, false);
    else
        insert(begin() + static_cast<std::ptrdiff_t>(InsertionPosition(g, e)), new CDicomTag(lpTag, false));
    // A copy keeps its source's parent, which may be a record about to be freed: a top-level
    // element has none, group lengths included.
    CDicomTag* lpNow = CTagArray::GetTag(g, e);
    if (lpNow != nullptr)
        lpNow->SetParentTag(nullptr);
    // A group length given by the caller stands as given; going on would count the group again.
    if (e == 0x0000)
        return true;
    // By now the header declares the new set, so GetCodePageString returns the target of the
    // change.
    if (bCharset)
        ChangeCodePage(strOld, GetCodePageString());
    UpdateGroupLengthField(g);
    return true;
}

// Stores lpTag itself and not a copy, so on success the header owns it and the caller must not
// delete it. With no element of that number, the tag is inserted at its place in the order.
bool CDicomHeader::ReplaceTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return false;
    CStringA strOld = GetCodePageString();
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    bool bReplaced = false;
    for (size_t i = 0; i < size(); i++)
    {
        if ((*this)[i]->GetGroup() == g && (*this)[i]->GetElement() == e)
        {
            // The caller may pass the very element the header already holds; deleting it then
            // would leave a dangling pointer in the list.
            if ((*this)[i] != lpTag)
                delete (*this)[i];
            (*this)[i] = lpTag;
            bReplaced = true;
            break;
        }
    }
    if (!bReplaced)
        insert(begin() + static_cast<std::ptrdiff_t>(InsertionPosition(g, e)), lpTag);
    lpTag->SetParentTag(nullptr);
    if (e == 0x0000)
        return true;
    if (g == 0x0008 && e == 0x0005)
        ChangeCodePage(strOld, GetCodePageString());
    UpdateGroupLengthField(g);
    return true;
}

bool CDicomHeader::RemoveTag(unsigned long nIndex)
{
    return CTagArray::RemoveTag(nIndex);
}

bool CDicomHeader::RemoveTag(unsigned short nGroup, unsigned short nElement)
{
    return CTagArray::RemoveTag(nGroup, nElement);
}

// Each use of the macro defines one ModifyValue overload for a number type. The result is false
// when the element is missing or the tag refuses the value.
#define MODIFY_NUMBER(type)                                                                                            \
    bool CDicomHeader::ModifyValue(unsigned short nGroup, unsigned short nElement, type value)                         \
    {                                                                                                                  \
        CDicomTag* lpTag = GetTag(nGroup, nElement);                                                                   \
        return lpTag != nullptr && lpTag->ModifyValue(value);                                                          \
    }

MODIFY_NUMBER(short)
MODIFY_NUMBER(int)
MODIFY_NUMBER(unsigned short)
MODIFY_NUMBER(float)
MODIFY_NUMBER(double)
#undef MODIFY_NUMBER

bool CDicomHeader::ModifyValue(unsigned short nGroup, unsigned short nElement, unsigned int nValue)
{
    if (nElement == 0x0002)
        return false;
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    return lpTag != nullptr && lpTag->ModifyValue(nValue);
}

bool CDicomHeader::ModifyValue(unsigned short nGroup, unsigned short nElement, char const* pValue, unsigned int nLength)
{
    CStringA strOld = GetCodePageString();
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    if (lpTag == nullptr)
        return false;
    bool bCharset = nGroup == 0x0008 && nElement == 0x0005;
    if (bCharset && pValue != nullptr && nLength != 0)
    {
        // strnlen stops at the first null or at nLength, so pValue need not be terminated and any
        // null padding is left out of the name.
        CStringA strNew(std::string(pValue, strnlen(pValue, nLength)).c_str());
        strNew.Trim();
        CStringA strOldTrimmed = strOld;
        strOldTrimmed.Trim();
        // Trimmed names are compared, so "ISO_IR 100 " and "ISO_IR 100" count as the same set and
        // need no trial run. A set that cannot hold the present texts is refused before the
        // element is touched.
        if (strNew != strOldTrimmed && !CanRecodeAll(*this, strOld, strNew))
            return false;
    }
    if (!lpTag->ModifyValue(pValue, nLength))
        return false;
    // The recoding has to follow the successful edit: it takes the old name saved at the top and
    // reads the new one from the header.
    if (bCharset)
        ChangeCodePage(strOld, GetCodePageString());
    UpdateGroupLengthField(nGroup);
    return true;
}

// Changes the declared character set and leaves the text bytes alone, where the other editing
// methods recode the texts. That suits a data set whose declaration did not match its texts.
// Elements other than (0008,0005) are refused.
bool CDicomHeader::ModifyWrongCodePageTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr || lpTag->GetGroup() != 0x0008 || lpTag->GetElement() != 0x0005)
        return false;
    CDicomTag* lpHeld = CTagArray::GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005));
    if (lpHeld != nullptr)
        lpHeld->Modify(lpTag, false);
    else
    {
        CDicomTag* lpNew = new CDicomTag(0x0008, 0x0005);
        lpNew->Modify(lpTag, false);
        insert(begin() + static_cast<std::ptrdiff_t>(InsertionPosition(0x0008, 0x0005)), lpNew);
        lpHeld = lpNew;
    }
    lpHeld->SetParentTag(nullptr);
    UpdateGroupLengthField(0x0008);
    return true;
}

// ---------------------------------------------------------------------------------------
// Sequence items

CDicomTag* CDicomHeader::GetSQTag(CDicomTag* lpSequence, unsigned long nItem, unsigned short nGroup,
                                  unsigned short nElement)
{
    // The item number is checked against the count first, so an index past the end gives null.
    if (lpSequence == nullptr || nItem >= lpSequence->GetSQTagCount())
        return nullptr;
    CDicomTag* lpItem = lpSequence->GetSQTag(nItem);
    if (lpItem == nullptr)
        return nullptr;
    // An entry without sub-elements may itself be an element placed directly in the sequence, so
    // it is compared by its own number. InsertSQTag has to allow for this result.
    if (lpItem->GetSQTagCount() == 0)
        return lpItem->GetGroup() == nGroup && lpItem->GetElement() == nElement ? lpItem : nullptr;
    return lpItem->GetSQTag(nGroup, nElement);
}

// Takes over lpTag in every case: it ends up in the item, or is deleted when the sequence, the
// item or the new character set does not allow the insertion. Callers must not use the pointer
// afterwards unless they know it was stored.
void CDicomHeader::InsertSQTag(CDicomTag* lpSequence, unsigned long nItem, CDicomTag* lpTag, CStringA strCharacterSet)
{
    if (lpTag == nullptr || lpSequence == nullptr || nItem >= lpSequence->GetSQTagCount())
    {
        delete lpTag;
        return;
    }
    CDicomTag* lpItem = lpSequence->GetSQTag(nItem);
    if (lpItem == nullptr)
    {
        delete lpTag;
        return;
    }
    if (lpTag->GetVR().IsEmpty())
        lpTag->SetVR(lpTag->GetPossibleVR());
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    bool bCharset = g == 0x0008 && e == 0x0005;
    // The item's texts follow the surrounding set passed in, unless the item declares its own,
    // which then takes precedence below.
    CStringA strOld = strCharacterSet;
    CStringA strNew;
    if (bCharset)
    {
        strNew = CStringA(ValueText(lpTag).data());
        CDicomTag* lpCurrent = GetSQTag(lpSequence, nItem, 0x0008, 0x0005);
        // GetSQTag can return the childless entry itself, which is not a declaration inside the
        // item, so that case is left out.
        if (lpCurrent != nullptr && lpCurrent != lpItem)
            strOld = CStringA(ValueText(lpCurrent).data());
        // If the item's texts cannot be represented in the new set, the declaration is dropped and
        // the item stays unchanged.
        if (strOld != strNew && !CanRecodeAll(*lpItem->GetSQSubTag(), strOld, strNew))
        {
            delete lpTag;
            return;
        }
    }
    std::vector<CDicomTag*>& subs = *lpItem->GetSQSubTag();
    // Finds the place that keeps the item sorted. With (0008,0060) and (0010,0010) held,
    // (0008,1030) stops the first loop at 0; the second passes 0060 and ends at 1, between the
    // two.
    size_t pos = 0;
    while (pos < subs.size() && subs[pos]->GetGroup() < g)
        pos++;
    while (pos < subs.size() && subs[pos]->GetGroup() == g && subs[pos]->GetElement() < e)
        pos++;
    if (pos < subs.size() && subs[pos]->GetGroup() == g && subs[pos]->GetElement() == e)
    {
        // The same element may be passed in again, and deleting it would free what is about to be
        // stored.
        if (subs[pos] != lpTag)
            delete subs[pos];
        subs[pos] = lpTag;
    }
    else
        subs.insert(subs.begin() + static_cast<std::ptrdiff_t>(pos), lpTag);
    lpTag->SetParentTag(lpItem);
    // The new declaration is already in the item at this point. It is not a text VR, so RecodeItem
    // leaves it alone and changes only the texts around it.
    if (bCharset && strOld != strNew)
        RecodeItem(lpItem, strOld, strNew, lpSequence);
    CalculateSQSize(lpSequence);
    UpdateSQGroupLengthField(lpSequence, g);
}

void CDicomHeader::AddSQTag(CDicomTag* lpSequence, unsigned long nItem, CDicomTag* lpTag, CStringA strCharacterSet)
{
    if (lpTag == nullptr)
        return;
    // InsertSQTag consumes what it is given, so it gets a copy and the caller keeps its own tag.
    InsertSQTag(lpSequence, nItem, new CDicomTag(lpTag, false), strCharacterSet);
}

void CDicomHeader::RemoveSQTag(CDicomTag* lpSequence, unsigned long nItem, unsigned short nGroup,
                               unsigned short nElement, CStringA strCharacterSet)
{
    if (lpSequence == nullptr || nItem >= lpSequence->GetSQTagCount())
        return;
    CDicomTag* lpItem = lpSequence->GetSQTag(nItem);
    if (lpItem == nullptr)
        return;
    CDicomTag* lpRemoved = nullptr;
    std::vector<CDicomTag*>& subs = *lpItem->GetSQSubTag();
    // An entry with sub-elements loses the matching one. A childless entry that has the number
    // itself is taken out of the sequence whole.
    if (!subs.empty())
    {
        for (size_t i = 0; i < subs.size(); i++)
        {
            if (subs[i]->GetGroup() == nGroup && subs[i]->GetElement() == nElement)
            {
                lpRemoved = subs[i];
                subs.erase(subs.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    else if (lpItem->GetGroup() == nGroup && lpItem->GetElement() == nElement)
    {
        std::vector<CDicomTag*>& items = *lpSequence->GetSQSubTag();
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(nItem));
        lpRemoved = lpItem;
    }
    // Without its own declaration the item falls back to the surrounding set, so its texts are
    // recoded from the removed value to strCharacterSet.
    if (lpRemoved != nullptr && lpRemoved != lpItem && nGroup == 0x0008 && nElement == 0x0005)
    {
        CStringA strValue(ValueText(lpRemoved).data());
        if (strValue != strCharacterSet && CanRecodeAll(subs, strValue, strCharacterSet))
            RecodeItem(lpItem, strValue, strCharacterSet, lpSequence);
    }
    // The deletion waits until here because the removed value is still read above. When nothing
    // matched the pointer is null, and deleting null does nothing.
    delete lpRemoved;
    CalculateSQSize(lpSequence);
    UpdateSQGroupLengthField(lpSequence, nGroup);
}

// ---------------------------------------------------------------------------------------
// DICOMDIR record offsets

void CDicomHeader::ValidateDICOMDIROffsets()
{
    // Looks for the Directory Record Sequence at the top level. Without one there are no offsets
    // to set.
    CDicomTag* lpRecords = nullptr;
    for (CDicomTag* lpTag : *this)
        if (lpTag->GetGroup() == 0x0004 && lpTag->GetElement() == 0x1220)
        {
            lpRecords = lpTag;
            break;
        }
    if (lpRecords == nullptr)
        return;
    const std::vector<uint64_t> positions = EncodedEntryPositions(lpRecords);
    // Positions are looked up by item index below, so there must be exactly one for each record.
    if (positions.size() != lpRecords->GetSQTagCount())
        return;
    CDicomTag* lpFirst = GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1200));
    CDicomTag* lpLast = GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1202));
    auto load = [](CDicomTag* lpTag) -> uint64_t
    {
        uint32_t v = 0;
        // A missing link, or one whose value is not four bytes, reads as 0, which in a DICOMDIR
        // means that no record is pointed at.
        if (lpTag != nullptr && lpTag->GetData() != nullptr && lpTag->GetDataSize() == 4)
            memcpy(&v, lpTag->GetData(), 4);
        return v;
    };
    auto store = [](CDicomTag* lpTag, uint64_t nOffset)
    {
        if (lpTag == nullptr)
            return;
        uint32_t v = static_cast<uint32_t>(nOffset);
        unsigned char b[4];
        memcpy(b, &v, 4);
        lpTag->ModifyData(4, b);
        // The offsets are UL elements, whose explicit VR length is 16 bits wide, so the size
        // belongs in the short field.
        lpTag->SetShortSize(4);
        lpTag->SetLongSize(0);
    };
    const uint64_t R0 = positions.empty() ? 0 : positions.front();
    std::vector<CStringA> types;
    std::vector<std::pair<CDicomTag*, uint64_t>> nexts;
    std::vector<CDicomTag*> lowers;
    // Every link as read, and where the record it was read from starts now.
    std::vector<CDicomTag*> links = {lpFirst, lpLast};
    std::map<uint64_t, uint64_t> moved;
    bool bAmbiguous = false;
    for (unsigned long i = 0; i < lpRecords->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpRecords->GetSQTag(i);
        if (lpItem == nullptr)
            continue;
        // The reader keeps where the item's value began, past its tag and length.
        if (lpItem->GetOffset() >= 8)
            bAmbiguous = !moved.emplace(lpItem->GetOffset() - 8, positions[i]).second || bAmbiguous;
        for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
        {
            CDicomTag* lpSub = lpItem->GetSQTag(j);
            if (lpSub == nullptr || lpSub->GetGroup() != 0x0004)
                continue;
            // The three lists run in parallel, one entry per record: the next link with the
            // record's present start, the lower-level link and the record type. They can be
            // matched by index only if each record supplies all three.
            if (lpSub->GetElement() == 0x1400)
                nexts.emplace_back(lpSub, positions[i]);
            else if (lpSub->GetElement() == 0x1420)
                lowers.push_back(lpSub);
            else if (lpSub->GetElement() == 0x1430)
            {
                CStringA t(ValueText(lpSub).data());
                t.Trim();
                types.push_back(t);
            }
            if (lpSub->GetElement() == 0x1400 || lpSub->GetElement() == 0x1420)
                links.push_back(lpSub);
        }
    }
    // A set read from a file keeps its tree whatever order its records stand in: each link
    // follows the record it pointed at. Only links that point nowhere (records built here,
    // or removed) make the tree be worked out from the order of the records.
    bool bFollow = !bAmbiguous && !moved.empty() && load(lpFirst) != 0;
    for (CDicomTag* lpLink : links)
        if (bFollow && lpLink != nullptr && load(lpLink) != 0 && moved.count(load(lpLink)) == 0)
            bFollow = false;
    if (bFollow)
    {
        // A link of 0 stays 0, as it ends a chain or marks a record with nothing below it.
        for (CDicomTag* lpLink : links)
            if (lpLink != nullptr && load(lpLink) != 0)
                store(lpLink, moved[load(lpLink)]);
        return;
    }
    store(lpFirst, R0);
    size_t n = types.size();
    // If some record lacks one of the three elements, the lists no longer line up by index. Only
    // the first and last root offsets are then set, both to the first record.
    if (n == 0 || nexts.size() != n || lowers.size() != n)
    {
        store(lpLast, R0);
        return;
    }
    // The level of a record in the tree: every record below a series (image, SR document,
    // presentation state, ...) is one level, so that the next-record chain of one directory
    // entity links them all whatever their types.
    auto level = [](const CStringA& T)
    {
        if (T.CompareNoCase("PATIENT") == 0)
            return 0;
        if (T.CompareNoCase("STUDY") == 0)
            return 1;
        if (T.CompareNoCase("SERIES") == 0)
            return 2;
        return 3;
    };
    // The next record is the nearest later one on the same level, provided no higher level comes
    // between. For PATIENT, STUDY, SERIES, IMAGE, IMAGE, PATIENT the first patient links to the
    // second and the first image to the second image. The study and the series meet the second
    // PATIENT first and get 0.
    auto next = [&](size_t i) -> uint64_t
    {
        const int L = level(types[i]);
        for (size_t j = i + 1; j < n; j++)
        {
            const int M = level(types[j]);
            if (M == L)
                return nexts[j].second;
            if (M < L)
                return 0;
        }
        return 0;
    };
    std::vector<uint64_t> nextLinks(n);
    for (size_t i = 0; i < n; i++)
    {
        nextLinks[i] = next(i);
        uint64_t lower = 0;
        // Records stand in depth-first order, so a record's first child can only be the one right
        // after it, exactly one level down. In the same example SERIES points at the first IMAGE,
        // while the first IMAGE is followed by its own level and gets 0.
        if (i + 1 < n && level(types[i + 1]) == level(types[i]) + 1)
            lower = nexts[i + 1].second;
        store(nexts[i].first, nextLinks[i]);
        store(lowers[i], lower);
    }
    // Follows the next links from the first record to find the last one on the root level. In the
    // example k goes from 0 to 5, where the link is 0, so the last-record offset becomes the start
    // of the second PATIENT.
    size_t k = 0;
    while (k < n && nextLinks[k] != 0)
    {
        size_t j = k + 1;
        while (j < n && nexts[j].second != nextLinks[k])
            j++;
        if (j >= n)
            break;
        k = j;
    }
    store(lpLast, n != 0 ? nexts[k].second : R0);
}
