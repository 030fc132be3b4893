/*
 * Holds the elements of a DICOM data set as a list of owned pointers, works out how many bytes
 * they take when written, and answers questions about patient, image and transfer syntax from
 * them. Elements come in through InsertTag or AddTag, which keep tag order unless the caller skips
 * the check; lookups rely on that order for speed, not for correctness. The size functions feed
 * UpdateSQSize and UpdateGroupLengthField, which write the results back into the list.
 * UpdateTransferSyntax sets the encoding flags the sizes depend on, so it has to run before them.
 * Colour and position questions also read the pixel module's members, which must be filled first.
 */
#include "dicom/CTagArray.h"
#include "core/Portability.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CElementSlab.h"
#include "core/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace
{

bool IsVR(const CStringA& vr, const char* s)
{
    return strcmp(static_cast<const char*>(vr), s) == 0;
}

// An item (FFFE,E000) wraps the elements of one sequence entry. It carries no VR, so its size
// comes from ItemSize and not from the element rules.
bool IsItem(CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000;
}

bool IsPixelData(CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010;
}

// The transfer syntax UID as its element holds it: the text up to the first NUL without the
// blanks around it (UIDs are padded to even length; some writers pad with a blank instead of a
// NUL). Empty when the element is absent or holds nothing. Read in place: the syntax is asked
// many times per file, by every reader of the pixel data.
std::string_view SyntaxText(const CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return {};
    const unsigned char* pData = lpTag->GetData();
    const unsigned int nSize = lpTag->GetDataSize();
    // 0xFFFFFFFF marks an undefined length, not a byte count, so it must not reach strnlen as a
    // limit.
    if (pData == nullptr || nSize == 0 || nSize == 0xFFFFFFFF)
        return {};
    // The value need not end in a NUL, hence the bound. The view points into the element's own
    // bytes and is good only while the element keeps them.
    std::string_view text(reinterpret_cast<const char*>(pData), strnlen(reinterpret_cast<const char*>(pData), nSize));
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameUID(std::string_view uid, const char* szUID)
{
    // The view has no terminating NUL, so lengths are compared first and the comparison is
    // bounded. "1.2.840.10008.1.2" (17 characters) therefore does not match "1.2.840.10008.1.2.1"
    // (19).
    return strlen(szUID) == uid.size() && strncasecmp(uid.data(), szUID, uid.size()) == 0;
}

// Walks a list that must end in nullptr, the only thing that stops the loop. An empty UID matches
// nothing.
bool SyntaxInList(std::string_view uid, const char* const* uids)
{
    if (uid.empty())
        return false;
    for (const char* const* p = uids; *p != nullptr; p++)
        if (SameUID(uid, *p))
            return true;
    return false;
}

} // namespace

// Until UpdateTransferSyntax finds a syntax element, the data set counts as explicit VR, little
// endian.
CTagArray::CTagArray()
    : m_bHasPreable(false), m_bExplicitVRFile(true), m_bLittleEndianFile(true), m_bHasGroupLength(true)
{
}

CTagArray::~CTagArray()
{
    // Declared before the loop so that it is alive across all the Delete calls and ends only when
    // the destructor does.
    const CElementSlab::FreeBatch batch;
    for (CDicomTag* lpTag : *this)
        CDicomTag::Delete(lpTag);
    // The elements are gone at this point; emptying the list keeps base-class destructors from
    // seeing dangling pointers.
    clear();
}

// ---------------------------------------------------------------------------------------
// Element store

bool CTagArray::InsertTag(CDicomTag*& lpTag, bool bCheck)
{
    // On true the list has taken over the element. The pointer is passed by reference because the
    // object may be freed and replaced by the one the list holds, so the caller must go on with
    // the value found in it afterwards. Group lengths are not touched here.
    if (lpTag == nullptr)
        return false;
    // Without the check the element is appended as it is: no VR is filled in, and neither order
    // nor duplicates are looked at. GetTag copes with the resulting disorder by walking the part
    // that is out of order.
    if (!bCheck)
    {
        push_back(lpTag);
        return true;
    }
    if (lpTag->GetVR().IsEmpty())
        lpTag->SetVR(lpTag->GetPossibleVR());
    // Appending in tag order is the reader's common case; anything else is placed by
    // AddTag, which copies the element.
    const unsigned long nLast =
        (static_cast<unsigned long>(empty() ? 0 : back()->GetGroup()) << 16) | (empty() ? 0 : back()->GetElement());
    const unsigned long nNew = (static_cast<unsigned long>(lpTag->GetGroup()) << 16) | lpTag->GetElement();
    // An equal tag is appended too, so a repeat of the last element becomes a second entry; GetTag
    // then returns the first of the two.
    if (empty() || nLast <= nNew)
    {
        push_back(lpTag);
        return true;
    }
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    AddTag(lpTag);
    CDicomTag* lpHeld = GetTag(g, e);
    // AddTag has copied the content into an element of the list, so the passed object is surplus
    // and is freed. If the lookup returns that very object, it was already in the list and must
    // stay.
    if (lpHeld != lpTag)
    {
        delete lpTag;
        lpTag = lpHeld;
    }
    return true;
}

// Stores a copy and leaves lpTag with the caller, which is why stack objects can be passed. A tag
// already present has its content overwritten in place; otherwise a new element goes in at its
// ordered position.
bool CTagArray::AddTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return false;
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    size_t pos = 0;
    for (; pos < size(); pos++)
    {
        CDicomTag* lpHeld = (*this)[pos];
        if (lpHeld->GetGroup() == g && lpHeld->GetElement() == e)
        {
            // Passing the held element itself counts as success without copying it onto itself.
            if (lpHeld != lpTag)
                CopyInto(lpHeld, lpTag);
            return true;
        }
    }
    // Finds the place by group, then by element within the group. With (0008,0060), (0010,0010),
    // (0010,0030) held, (0010,0020) stops the first loop at 1 and the second at 2, so it lands
    // between the last two.
    pos = 0;
    while (pos < size() && (*this)[pos]->GetGroup() < g)
        pos++;
    while (pos < size() && (*this)[pos]->GetGroup() == g && (*this)[pos]->GetElement() < e)
        pos++;
    // The choice of class depends on IsMPEG, which reads (0002,0010) from this list, so the
    // transfer syntax has to be in the list before Pixel Data is added.
    CDicomTag* lpNew = NewCopy(lpTag, !IsMPEG());
    insert(begin() + static_cast<std::ptrdiff_t>(pos), lpNew);
    return true;
}

// Makes an element the caller owns. Top-level Pixel Data gets its own class when bPixelClass is
// set, because TagSize and IsUncompressed find the frames through a dynamic_cast to it; MPEG data
// is kept as a plain element.
CDicomTag* CTagArray::NewCopy(CDicomTag* lpTag, bool bPixelClass)
{
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    if (g == 0x7FE0 && e == 0x0010 && bPixelClass)
    {
        auto* lpPixel = new CDicomTag7FE0(g, e);
        // Pixel Data can also arrive as a plain element. There are no frames to take over then, so
        // the qualified call runs the base class copy on the new pixel object.
        auto* lpSrcPixel = dynamic_cast<CDicomTag7FE0*>(lpTag);
        if (lpSrcPixel != nullptr)
            lpPixel->Modify(lpSrcPixel);
        else
            lpPixel->CDicomTag::Modify(lpTag, false);
        return lpPixel;
    }
    CDicomTag* lpNew = new CDicomTag(g, e);
    lpNew->Modify(lpTag, false);
    return lpNew;
}

// Replaces the content but keeps the held object, so pointers to it stay valid. The pixel copy is
// used only when both sides are of the pixel class; any other pairing takes the general copy.
void CTagArray::CopyInto(CDicomTag* lpHeld, CDicomTag* lpTag)
{
    auto* lpHeldPixel = dynamic_cast<CDicomTag7FE0*>(lpHeld);
    auto* lpSrcPixel = dynamic_cast<CDicomTag7FE0*>(lpTag);
    if (lpHeldPixel != nullptr && lpSrcPixel != nullptr)
        lpHeldPixel->Modify(lpSrcPixel);
    else
        lpHeld->Modify(lpTag, false);
}

CDicomTag* CTagArray::GetTag(unsigned long nIndex)
{
    return nIndex < size() ? (*this)[nIndex] : nullptr;
}

namespace
{
// Counted per thread, so the counting needs no lock and LookupSteps reports only the work of the
// calling thread.
thread_local unsigned long t_nLookupSteps = 0;

// Lists shorter than this are walked: the walk is as quick as learning their order.
constexpr size_t kSearchFrom = 64;

// Puts the group in the high half so that comparing one number orders by group, then element:
// (0008,0060) gives 0x00080060, which is below 0x00100010 for (0010,0010).
uint32_t TagKeyOf(const CDicomTag* lpTag)
{
    return (static_cast<uint32_t>(lpTag->GetGroup()) << 16) | lpTag->GetElement();
}

// Folds the address of the list's storage and of the last element known to be in order into 32
// bits. A reallocation changes the first input, and an insertion or removal ahead of that element
// changes the second.
uint32_t OrderMark(const void* pList, const CDicomTag* lpLast)
{
    const auto n = reinterpret_cast<uintptr_t>(pList) ^ (reinterpret_cast<uintptr_t>(lpLast) * 0x9E3779B97F4A7C15ull);
    return static_cast<uint32_t>(n ^ (n >> 32));
}
} // namespace

unsigned long CTagArray::LookupSteps()
{
    return t_nLookupSteps;
}

// Returns how many elements from the front are in ascending tag order, equal tags allowed. The
// result is remembered between calls, so a list that only grows is not walked again from the
// start.
size_t CTagArray::OrderedLength() const
{
    const size_t n = size();
    // The count sits in the low 32 bits and its mark in the high 32, in one atomic value, so a
    // reader cannot combine the count of one store with the mark of another. Relaxed order is
    // enough because the pair is checked against the list itself.
    const uint64_t nState = m_nOrdered.load(std::memory_order_relaxed);
    size_t nOrdered = static_cast<uint32_t>(nState);
    // The state holds while its last element in order is still where it was in the same block.
    if (nOrdered > n || (nOrdered != 0 && OrderMark(data(), (*this)[nOrdered - 1]) != nState >> 32))
        nOrdered = 0;
    const size_t nKnown = nOrdered;
    // One element is in order by itself, and the loop below needs a predecessor to compare with.
    if (nOrdered == 0 && n != 0)
        nOrdered = 1;
    // Continues from the known length. With 100 elements known and one appended in order, without
    // a reallocation, this makes one comparison and the length becomes 101.
    while (nOrdered < n && TagKeyOf((*this)[nOrdered - 1]) <= TagKeyOf((*this)[nOrdered]))
        nOrdered++;
    t_nLookupSteps += nOrdered - nKnown;
    // Stores only when the length changed, and only if it fits the 32 bits set aside for it.
    if (nOrdered != nKnown && nOrdered <= UINT32_MAX)
        m_nOrdered.store((static_cast<uint64_t>(OrderMark(data(), (*this)[nOrdered - 1])) << 32) | nOrdered,
                         std::memory_order_relaxed);
    return nOrdered;
}

CDicomTag* CTagArray::GetTag(unsigned short nGroup, unsigned short nElement)
{
    // Short lists are walked from the front. Longer ones get a binary search over the ordered part
    // and then a walk over the rest: with 100 elements of which 90 are in order, that is at most 7
    // halvings and 10 elements.
    const size_t n = size();
    size_t nFrom = 0;
    if (n >= kSearchFrom)
    {
        // The first element not before the tag in the part in order is the first of that tag
        // there, and any in the rest comes later in the list.
        const uint32_t nKey = (static_cast<uint32_t>(nGroup) << 16) | nElement;
        const size_t nOrdered = OrderedLength();
        size_t nLow = 0, nHigh = nOrdered;
        while (nLow < nHigh)
        {
            const size_t nMid = nLow + (nHigh - nLow) / 2;
            if (TagKeyOf((*this)[nMid]) < nKey)
                nLow = nMid + 1;
            else
                nHigh = nMid;
            ++t_nLookupSteps;
        }
        // nLow equal to nOrdered means that no key in the ordered part reaches the wanted one. The
        // element at that index, if there is one, belongs to the unordered rest and is left to the
        // walk.
        if (nLow < nOrdered && TagKeyOf((*this)[nLow]) == nKey)
            return (*this)[nLow];
        nFrom = nOrdered;
    }
    for (size_t i = nFrom; i < n; i++)
    {
        CDicomTag* lpTag = (*this)[i];
        if (lpTag->GetGroup() == nGroup && lpTag->GetElement() == nElement)
        {
            t_nLookupSteps += i - nFrom + 1;
            return lpTag;
        }
    }
    t_nLookupSteps += n - nFrom;
    return nullptr;
}

bool CTagArray::GetTag(unsigned long nIndex, CDicomTag* lpTarget)
{
    CDicomTag* lpTag = GetTag(nIndex);
    if (lpTag == nullptr)
        return false;
    // With a null target the call only tells whether the index exists.
    if (lpTarget != nullptr)
        lpTarget->Modify(lpTag, false);
    return true;
}

bool CTagArray::GetTag(unsigned short nGroup, unsigned short nElement, CDicomTag* lpTarget)
{
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    // Here a null target counts as failure even when the element is present, unlike in the
    // overload by index.
    if (lpTarget == nullptr || lpTag == nullptr)
        return false;
    *lpTarget = *lpTag;
    return true;
}

CDicomTag* CTagArray::GetTagCopy(unsigned long nIndex)
{
    CDicomTag* lpTag = GetTag(nIndex);
    // The copy belongs to the caller and is not linked to the list; changing it leaves the data
    // set as it was.
    return lpTag != nullptr ? new CDicomTag(lpTag, false) : nullptr;
}

CDicomTag* CTagArray::GetTagCopy(unsigned short nGroup, unsigned short nElement)
{
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    return lpTag != nullptr ? new CDicomTag(lpTag, false) : nullptr;
}

bool CTagArray::RemoveTag(unsigned long nIndex)
{
    if (nIndex >= size())
        return false;
    CDicomTag* lpTag = (*this)[nIndex];
    // Group and element are read before the delete, since they are needed after the object is
    // gone.
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    delete lpTag;
    erase(begin() + static_cast<std::ptrdiff_t>(nIndex));
    // Removing a group length must not trigger the update, which could put it straight back. For
    // other elements the update may add or remove a length element, so indices held by the caller
    // are no longer reliable after this call.
    if (e != 0x0000)
        UpdateGroupLengthField(g);
    return true;
}

// Removes only the first element with this tag, and does it through the overload by index so that
// the group length follows.
bool CTagArray::RemoveTag(unsigned short nGroup, unsigned short nElement)
{
    for (size_t i = 0; i < size(); i++)
        if ((*this)[i]->GetGroup() == nGroup && (*this)[i]->GetElement() == nElement)
            return RemoveTag(static_cast<unsigned long>(i));
    return false;
}

// ---------------------------------------------------------------------------------------
// Sizes. They count exactly what the writer writes: a short-VR value of 64 KiB or more is
// written as UN with a 32-bit length, and the content of a UN sequence is implicit VR.

unsigned int CTagArray::TagSize(CDicomTag* lpTag, bool bExplicit)
{
    if (lpTag == nullptr)
        return 0;
    CStringA vr = lpTag->GetVR();
    if (vr.IsEmpty())
        vr = lpTag->GetPossibleVR();
    // The raw length field is asked for here because it shows whether the length is undefined;
    // GetDataSize gives the bytes to count.
    unsigned int len32 = lpTag->GetLongSize();
    bool bUndefined = len32 == 0xFFFFFFFF;
    // The long explicit header takes 12 bytes (tag 4, VR 2, reserved 2, length 4) against 8 in
    // implicit VR, so E is the difference.
    unsigned int E = bExplicit ? 4 : 0;
    bool bPixel = IsPixelData(lpTag);
    // Encapsulated data: each fragment is an item with an 8-byte header, and an 8-byte delimiter
    // closes the sequence. In explicit VR an empty offset table and one fragment of 1000 bytes
    // give 12 + 8 + 1008 + 8 = 1036.
    if (bUndefined && (IsVR(vr, "OB") || bPixel))
    {
        unsigned int nSize = 8 + E;
        for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        {
            CDicomTag* lpItem = lpTag->GetSQTag(i);
            if (lpItem != nullptr)
                nSize += 8 + lpItem->GetDataSize();
        }
        return nSize + 8;
    }
    // An element of undefined length is a sequence even without the VR SQ if the encoding is
    // implicit or its VR is UN or unknown. An explicit SQ with one 20-byte item takes 12 + 8 + 20
    // = 40 bytes with defined lengths, and 56 when both lengths are undefined, for the two
    // delimiters.
    if (IsVR(vr, "SQ") || (bUndefined && (!bExplicit || IsVR(vr, "UN") || vr.IsEmpty())))
    {
        if (IsItem(lpTag))
            return ItemSize(lpTag, bExplicit);
        // The switch to implicit VR is handed down, so it holds for all levels below a UN
        // sequence.
        bool bInner = bExplicit && !IsVR(vr, "UN");
        unsigned int nSize = 8 + E;
        for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        {
            CDicomTag* lpSub = lpTag->GetSQTag(i);
            if (lpSub == nullptr)
                continue;
            nSize += IsItem(lpSub) ? ItemSize(lpSub, bInner) : TagSize(lpSub, bInner);
        }
        if (bUndefined)
            nSize += 8;
        return nSize;
    }
    if (bPixel)
    {
        auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(lpTag);
        uint64_t nData = lpTag->GetDataSize();
        // For plain frames at the top level the size comes from the frames the pixel object
        // describes. Nested Pixel Data, such as an icon image, and compressed data count their
        // stored bytes.
        if (lpPixel != nullptr && lpTag->GetParentTag() == nullptr && IsUncompressed())
        {
            uint64_t nSum = lpPixel->GetNativeValueLength();
            // DICOM values have even length, so nine bytes of pixels are counted as ten.
            nSum += nSum & 1;
            nData = nSum;
        }
        return static_cast<unsigned int>(8 + E + nData);
    }
    if (IsItem(lpTag))
        return ItemSize(lpTag, bExplicit);
    unsigned int nData = lpTag->GetDataSize();
    // Group 0002 is explicit VR in any file, whatever the data set uses. A 16-byte CS value takes
    // 24 bytes in both encodings; a 70000-byte value of a short VR takes 70012, because its length
    // no longer fits 16 bits.
    if (bExplicit || lpTag->GetGroup() == 0x0002)
        return nData + 8 + ((CDicomTag::IsTagWithLongSizeData(vr) || nData > 0xFFFF) ? 4 : 0);
    return nData + 8;
}

unsigned int CTagArray::ItemSize(CDicomTag* lpItem, bool bExplicit)
{
    if (lpItem == nullptr)
        return 0;
    // The item header is tag and length, 8 bytes in both encodings.
    unsigned int nSize = 8;
    // An item without parsed elements is counted by its raw bytes. With an undefined length it
    // falls through, and only header and delimiter are counted.
    if (lpItem->GetSQTagCount() == 0 && lpItem->GetLongSize() != 0xFFFFFFFF)
        return nSize + lpItem->GetDataSize();
    for (unsigned long i = 0; i < lpItem->GetSQTagCount(); i++)
        nSize += TagSize(lpItem->GetSQTag(i), bExplicit);
    if (lpItem->GetLongSize() == 0xFFFFFFFF)
        nSize += 8;
    return nSize;
}

unsigned int CTagArray::CalculateTagSize(CDicomTag* lpTag)
{
    return TagSize(lpTag, m_bExplicitVRFile);
}

unsigned int CTagArray::CalculateSequenceItemSize(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return 0;
    ASSERT(lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000);
    return ItemSize(lpTag, m_bExplicitVRFile);
}

// Sums the items only: the sequence's own header and its closing delimiter are not included,
// unlike in CalculateTagSize.
unsigned int CTagArray::CalculateSequenceDataSize(CDicomTag* lpTag)
{
    ASSERT(strcmp(lpTag->GetVR(), "SQ") == 0);
    unsigned int nSize = 0;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        nSize += ItemSize(lpTag->GetSQTag(i), m_bExplicitVRFile);
    return nSize;
}

namespace
{

// Whether the content of an element is encoded in explicit VR: inside a UN sequence it is not.
bool ContextExplicit(CDicomTag* lpTag, bool bExplicit)
{
    // The walk starts at the element itself, so a UN element already reports its own content as
    // implicit, and anything nested below it does the same.
    for (CDicomTag* p = lpTag; p != nullptr; p = p->GetParentTag())
        if (strcmp(p->GetVR(), "UN") == 0)
            return false;
    return bExplicit;
}

} // namespace

// Recomputes the stored lengths from lpTag up through its parents after a change inside a
// sequence. Pass a sequence or an item: the length is summed from the child elements, so an
// element without any is given a sum of 0.
void CTagArray::UpdateSQSize(CDicomTag* lpTag)
{
    CDicomTag* lpTop = nullptr;
    for (CDicomTag* p = lpTag; p != nullptr; p = p->GetParentTag())
    {
        lpTop = p;
        // An undefined length stays undefined, but the walk goes on, because a parent further up
        // may have a defined length that includes this level.
        if (p->GetLongSize() == 0xFFFFFFFF)
            continue;
        bool bExplicit = ContextExplicit(p, m_bExplicitVRFile);
        uint64_t nSum = 0;
        for (unsigned long i = 0; i < p->GetSQTagCount(); i++)
            nSum += TagSize(p->GetSQTag(i), bExplicit);
        p->UpdateDataSize(static_cast<unsigned int>(nSum));
    }
    // Comes last, since the group length sums the element sizes that were just brought up to date.
    if (lpTop != nullptr)
        UpdateGroupLengthField(lpTop->GetGroup());
}

void CTagArray::UpdateGroupLengthField(unsigned short nGroup)
{
    // Group FFFE holds only items and delimiters and has no group length.
    if (nGroup == 0xFFFE)
        return;
    uint64_t nSum = 0;
    for (CDicomTag* lpTag : *this)
    {
        // Sequences of any group are visited, because their items can hold elements of nGroup with
        // a length of their own.
        if (strcmp(lpTag->GetVR(), "SQ") == 0)
            UpdateSQGroupLengthField(lpTag, nGroup);
        // The length element does not count itself. In explicit VR, (0010,0010) with 8 value bytes
        // and (0010,0020) with 4 give 16 + 12 = 28.
        if (lpTag->GetGroup() == nGroup && lpTag->GetElement() != 0x0000)
            nSum += CalculateTagSize(lpTag);
    }
    auto removeLength = [this, nGroup]()
    {
        for (size_t i = 0; i < size(); i++)
        {
            if ((*this)[i]->GetGroup() == nGroup && (*this)[i]->GetElement() == 0x0000)
            {
                delete (*this)[i];
                erase(begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    };
    // Nothing but the length element is left in the group, so that goes as well.
    if (nSum == 0)
    {
        removeLength();
        return;
    }
    CDicomTag* lpOld = GetTag(nGroup, 0x0000);
    // With group lengths switched off, an existing length is dropped. Group 0002 is the exception,
    // since the file header needs its length: it is refreshed when present but not created.
    if (!m_bHasGroupLength)
    {
        if (nGroup != 0x0002)
        {
            removeLength();
            return;
        }
        if (lpOld == nullptr)
            return;
    }
    CDicomTag clNew(nGroup, 0x0000);
    clNew.SetVR(CStringA("UL"));
    unsigned char* pValue = static_cast<unsigned char*>(malloc(4));
    if (pValue != nullptr)
    {
        uint32_t v = static_cast<uint32_t>(nSum);
        memcpy(pValue, &v, 4);
        if (m_bExplicitVRFile || (nGroup == 0x0002 && m_bHasPreable))
            clNew.SetData(4, 0, pValue);
        else
            clNew.SetData(0, 4, pValue);
    }
    clNew.ValidateTag(nullptr);
    // The replacement keeps the file offset of the element it stands in for.
    if (lpOld != nullptr)
        clNew.SetOffset(lpOld->GetOffset());
    // AddTag copies, so the local element may end with this function; an existing length is
    // overwritten in place.
    AddTag(&clNew);
}

// Brings the length of one group inside one item up to date. With bInsert false only an existing
// length element is refreshed; with true a missing one is created, provided the group has any
// bytes.
void CTagArray::SumItemGroup(CDicomTag* lpItem, unsigned short nGroup, bool bInsert)
{
    bool bExplicit = ContextExplicit(lpItem, m_bExplicitVRFile);
    uint64_t nSum = 0;
    CDicomTag* lpLength = nullptr;
    for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
    {
        CDicomTag* lpSub = lpItem->GetSQTag(j);
        if (lpSub == nullptr || lpSub->GetGroup() != nGroup)
            continue;
        // Length elements are left out of the sum. If the item has several for this group, the
        // first is the one updated.
        if (lpSub->GetElement() == 0x0000)
        {
            if (lpLength == nullptr)
                lpLength = lpSub;
            continue;
        }
        nSum += TagSize(lpSub, bExplicit);
    }
    unsigned char value[4];
    uint32_t v = static_cast<uint32_t>(nSum);
    memcpy(value, &v, 4);
    if (lpLength != nullptr)
    {
        // The new value is allocated before the element is touched, so a failed allocation leaves
        // the old length in place.
        unsigned char* pValue = static_cast<unsigned char*>(malloc(4));
        if (pValue == nullptr)
            return;
        memcpy(pValue, value, 4);
        lpLength->SetData(4, 0, pValue);
    }
    else if (bInsert && nSum != 0)
    {
        CDicomTag clNew(nGroup, 0x0000);
        unsigned char* pValue = static_cast<unsigned char*>(malloc(4));
        if (pValue == nullptr)
            return;
        memcpy(pValue, value, 4);
        clNew.SetVR(CStringA("UL"));
        clNew.SetData(4, 0, pValue);
        lpItem->AddTag(&clNew);
        // The copy takes the parent of its source; it lives in the item.
        CDicomTag* lpHeld = lpItem->GetSQTag(nGroup, 0x0000);
        if (lpHeld != nullptr)
            lpHeld->SetParentTag(lpItem);
    }
}

void CTagArray::UpdateSQGroupLengthField(CDicomTag* lpSequence, unsigned short nGroup)
{
    if (lpSequence == nullptr)
        return;
    for (unsigned long i = 0; i < lpSequence->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpSequence->GetSQTag(i);
        if (lpItem == nullptr || lpItem->GetSQTagCount() == 0)
            continue;
        // Nested sequences are handled before the item that contains them, so the recursion works
        // from the innermost level outwards.
        for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
        {
            CDicomTag* lpSub = lpItem->GetSQTag(j);
            if (lpSub != nullptr && strcmp(lpSub->GetVR(), "SQ") == 0)
                UpdateSQGroupLengthField(lpSub, nGroup);
        }
        // In an item in tag order the group length comes first in its group. If the item opens
        // with another element of nGroup, say (0008,0100) for group 0008, there is no length to
        // refresh and the sum can be skipped.
        CDicomTag* lpFirst = lpItem->GetSQTag(0ul);
        if (lpFirst != nullptr && lpFirst->GetGroup() == nGroup && lpFirst->GetElement() != 0x0000)
            continue;
        SumItemGroup(lpItem, nGroup, false);
    }
}

void CTagArray::InsertSQGroupLengthField(CDicomTag* lpSequence)
{
    if (lpSequence == nullptr)
        return;
    for (unsigned long i = 0; i < lpSequence->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpSequence->GetSQTag(i);
        if (lpItem == nullptr)
            continue;
        // The groups are collected first because SumItemGroup inserts into this same item, which
        // would shift the elements under the index loop.
        std::vector<unsigned short> groups;
        for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
        {
            CDicomTag* lpSub = lpItem->GetSQTag(j);
            if (lpSub == nullptr)
                continue;
            // Must come before this item's own sums: a length element added further down takes 12
            // bytes and enlarges the sequence that is counted here.
            if (strcmp(lpSub->GetVR(), "SQ") == 0)
                InsertSQGroupLengthField(lpSub);
            bool bSeen = false;
            for (unsigned short g : groups)
                bSeen = bSeen || g == lpSub->GetGroup();
            if (!bSeen)
                groups.push_back(lpSub->GetGroup());
        }
        for (unsigned short g : groups)
            if (g != 0xFFFE)
                SumItemGroup(lpItem, g, true);
    }
}

void CTagArray::SetHasGroupLength(bool bValue)
{
    bool bWasOn = m_bHasGroupLength;
    m_bHasGroupLength = bValue;
    // Work is done only on the change from off to on. Switching off just sets the flag; existing
    // length elements stay until UpdateGroupLengthField runs for their group.
    if (bWasOn || !bValue)
        return;
    // Collected up front because the loop further down adds elements to the list. Comparing with
    // the last group alone is enough while the list is in tag order; otherwise a group is simply
    // updated twice.
    std::vector<unsigned short> groups;
    for (CDicomTag* lpTag : *this)
        if (groups.empty() || groups.back() != lpTag->GetGroup())
            groups.push_back(lpTag->GetGroup());
    // Lengths inside sequences go in first, since they add to the sizes the top-level groups sum
    // up.
    for (CDicomTag* lpTag : *this)
        if (strcmp(lpTag->GetVR(), "SQ") == 0)
            InsertSQGroupLengthField(lpTag);
    for (unsigned short g : groups)
    {
        if (g == 0xFFFE)
            continue;
        if (GetTag(g, 0x0000) == nullptr)
        {
            // The placeholder has element 0000 and so is not counted; the update then overwrites
            // it with the real length, or removes it if the group sums to 0.
            CDicomTag clEmpty(g, 0x0000);
            AddTag(&clEmpty);
        }
        UpdateGroupLengthField(g);
    }
}

// ---------------------------------------------------------------------------------------
// Transfer syntax and character set

void CTagArray::UpdateTransferSyntax()
{
    for (CDicomTag* lpTag : *this)
    {
        // The file header comes first in tag order, so the search ends at the first higher group.
        // Without a syntax element both flags keep their values.
        if (lpTag->GetGroup() > 0x0002)
            break;
        if (lpTag->GetGroup() != 0x0002 || lpTag->GetElement() != 0x0010 || lpTag->GetDataSize() == 0)
            continue;
        // Besides the plain syntaxes, any UID with the DICOM root counts as explicit little
        // endian, which is how compressed files are encoded: "1.2.840.10008.1.2.4.70" ends up
        // there. A UID without that root is taken as implicit VR.
        const std::string_view uid = SyntaxText(lpTag);
        m_bLittleEndianFile = true;
        if (SameUID(uid, "1.2.840.10008.1.2.1"))
            m_bExplicitVRFile = true;
        else if (SameUID(uid, "1.2.840.10008.1.2.2"))
        {
            m_bExplicitVRFile = true;
            m_bLittleEndianFile = false;
        }
        else if (SameUID(uid, "1.2.840.10008.1.2") || SameUID(uid, "1.2.840.10008.1.20"))
            m_bExplicitVRFile = false;
        else
            m_bExplicitVRFile = uid.find("1.2.840.10008") != std::string_view::npos;
        return;
    }
}

CStringA CTagArray::GetTransferSyntax()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010));
    // A missing element means implicit VR little endian, the DICOM default. An element that is
    // present but empty gives an empty string instead.
    if (lpTag == nullptr)
        return CStringA("1.2.840.10008.1.2");
    const std::string_view uid = SyntaxText(lpTag);
    return CStringA(uid.data(), static_cast<unsigned long>(uid.size()));
}

CStringA CTagArray::GetCodePageString()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005));
    if (lpTag == nullptr)
        return CStringA();
    return CStringA(ValueText(lpTag).data());
}

unsigned int CTagArray::GetCodePage()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005));
    if (lpTag == nullptr)
        return 0;
    return CDicomTag::CStringCodePageToUINTCodePage(CStringA(ValueText(lpTag).data()));
}

// ---------------------------------------------------------------------------------------
// Attributes

CStringA CTagArray::Decoded(unsigned short nGroup, unsigned short nElement)
{
    // For text that may use the data set's character set (0008,0005), such as names and
    // descriptions. An absent element and an empty one both give an empty string.
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    if (lpTag == nullptr)
        return CStringA();
    // The whole text, never a placeholder for long values: callers store what they get.
    CStringA s = lpTag->DataToCStringFullSize(GetCodePageString());
    s.Trim();
    return s;
}

CStringA CTagArray::Ascii(unsigned short nGroup, unsigned short nElement)
{
    CDicomTag* lpTag = GetTag(nGroup, nElement);
    if (lpTag == nullptr)
        return CStringA();
    // For codes, dates, times and UIDs, whose VRs are limited to the default character set, so
    // (0008,0005) is not consulted.
    CStringA s = lpTag->GetAsciiString();
    s.Trim();
    return s;
}

CStringA CTagArray::GetPatientName()
{
    return Decoded(0x0010, 0x0010);
}
CStringA CTagArray::GetPatientID()
{
    return Decoded(0x0010, 0x0020);
}
CStringA CTagArray::GetPatientBirthDate()
{
    return Ascii(0x0010, 0x0030);
}
CStringA CTagArray::GetPatientAge()
{
    return Decoded(0x0010, 0x1010);
}
CStringA CTagArray::GetPatientWeight()
{
    return Decoded(0x0010, 0x1030);
}
CStringA CTagArray::GetPatientPosition()
{
    return Ascii(0x0018, 0x5100);
}
CStringA CTagArray::GetReferPhysician()
{
    return Decoded(0x0008, 0x0090);
}
// Reads the same element as GetReferPhysician; the two are interchangeable.
CStringA CTagArray::GetReferringPhysician()
{
    return Decoded(0x0008, 0x0090);
}
CStringA CTagArray::GetInstitutionalDepartmentName()
{
    return Decoded(0x0008, 0x1040);
}
CStringA CTagArray::GetInstitutionName()
{
    return Decoded(0x0008, 0x0080);
}
CStringA CTagArray::GetAccessionNumber()
{
    return Decoded(0x0008, 0x0050);
}
CStringA CTagArray::GetProtocolName()
{
    return Decoded(0x0018, 0x1030);
}
CStringA CTagArray::GetContrastBolusAgent()
{
    return Decoded(0x0018, 0x0010);
}
CStringA CTagArray::GetBodyPartExamined()
{
    return Decoded(0x0018, 0x0015);
}
CStringA CTagArray::GetModality()
{
    return Ascii(0x0008, 0x0060);
}
CStringA CTagArray::GetModalitiesInStudy()
{
    return Ascii(0x0008, 0x0061);
}
CStringA CTagArray::GetManufacturer()
{
    return Decoded(0x0008, 0x0070);
}
CStringA CTagArray::GetModelName()
{
    return Decoded(0x0008, 0x1090);
}
CStringA CTagArray::GetStationName()
{
    return Decoded(0x0008, 0x1010);
}
CStringA CTagArray::GetStudyDate()
{
    return Ascii(0x0008, 0x0020);
}
CStringA CTagArray::GetStudyTime()
{
    return Ascii(0x0008, 0x0030);
}
CStringA CTagArray::GetStudyID()
{
    return Decoded(0x0020, 0x0010);
}
CStringA CTagArray::GetStudyInstanceUID()
{
    return Ascii(0x0020, 0x000D);
}
CStringA CTagArray::GetStudyDescription()
{
    return Decoded(0x0008, 0x1030);
}
CStringA CTagArray::GetStudyComments()
{
    return Decoded(0x0032, 0x4000);
}
CStringA CTagArray::GetSeriesInstanceUID()
{
    return Ascii(0x0020, 0x000E);
}
CStringA CTagArray::GetSeriesDescription()
{
    return Decoded(0x0008, 0x103E);
}
CStringA CTagArray::GetSeriesDate()
{
    return Ascii(0x0008, 0x0021);
}
CStringA CTagArray::GetSeriesTime()
{
    return Ascii(0x0008, 0x0031);
}
CStringA CTagArray::GetSeriesNumber()
{
    return Ascii(0x0020, 0x0011);
}
CStringA CTagArray::GetSOPInstanceUID()
{
    return Ascii(0x0008, 0x0018);
}
CStringA CTagArray::GetFrameOfReferenceUID()
{
    return Ascii(0x0020, 0x0052);
}
CStringA CTagArray::GetImageType()
{
    return Ascii(0x0008, 0x0008);
}
CStringA CTagArray::GetImageDate()
{
    return Ascii(0x0008, 0x0023);
}
CStringA CTagArray::GetImageTime()
{
    return Ascii(0x0008, 0x0033);
}
CStringA CTagArray::GetAcquisitionNumber()
{
    return Ascii(0x0020, 0x0012);
}
CStringA CTagArray::GetPhotometricInterpretation()
{
    return Ascii(0x0028, 0x0004);
}
CStringA CTagArray::GetCompletionFlag()
{
    return Ascii(0x0040, 0xA491);
}
CStringA CTagArray::GetVerificationFlag()
{
    return Ascii(0x0040, 0xA493);
}
CStringA CTagArray::GetInstanceCreationDate()
{
    return Ascii(0x0008, 0x0012);
}
CStringA CTagArray::GetInstanceCreationTime()
{
    return Ascii(0x0008, 0x0013);
}

CStringA CTagArray::GetPatientSex()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x0040));
    if (lpTag == nullptr)
        return CStringA();
    CStringA s = lpTag->DataToCStringFullSize(GetCodePageString());
    // The defined values are one letter, padded to two characters. Anything longer is reported as
    // "O", so "MALE" gives "O" while "M " gives "M".
    if (s.GetLength() > 2)
        s = "O ";
    s.Trim();
    return s;
}

CStringA CTagArray::GetSOPClassUID()
{
    // Falls back to the class in the file header only when the element is absent; one that is
    // present but empty gives an empty string.
    if (GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0016)) != nullptr)
        return Ascii(0x0008, 0x0016);
    return Ascii(0x0002, 0x0002);
}

CStringA CTagArray::GetAcquisitionDate()
{
    // The series date stands in when there is no acquisition date element. As in GetSOPClassUID,
    // an empty element does not trigger the fallback.
    if (GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0022)) != nullptr)
        return Ascii(0x0008, 0x0022);
    return Ascii(0x0008, 0x0021);
}

CStringA CTagArray::GetAcquisitionTime()
{
    // The same rule for the time, with the series time as the substitute.
    if (GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0032)) != nullptr)
        return Ascii(0x0008, 0x0032);
    return Ascii(0x0008, 0x0031);
}

CStringA CTagArray::GetStructuredReportTitle()
{
    // The title is the code meaning (0008,0104) in the first item of the concept name sequence
    // (0040,A043) at the top level; further items are not looked at.
    CDicomTag* lpSeq = GetTag(static_cast<unsigned short>(0x0040), static_cast<unsigned short>(0xA043));
    if (lpSeq == nullptr || lpSeq->GetSQTagCount() == 0 || lpSeq->GetSQTag(0ul) == nullptr)
        return CStringA();
    CDicomTag* lpTag =
        lpSeq->GetSQTag(0ul)->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0104));
    if (lpTag == nullptr)
        return CStringA();
    CStringA s = lpTag->DataToCStringFullSize(GetCodePageString());
    s.Trim();
    return s;
}

int CTagArray::GetInstanceNumber()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0013));
    // A missing element also gives 0, so callers cannot tell it from an instance numbered 0.
    return lpTag != nullptr ? lpTag->GetIntegerValue() : 0;
}

void CTagArray::GetSliceLocation(unsigned long nFrame, double& x, double& y, double& z)
{
    // The outputs are set first, so a data set without a position yields 0, 0, 0 and the caller
    // gets no other sign of it.
    x = y = z = 0.0;
    CDicomTag* lpFound = nullptr;
    // In multi-frame images the position belongs to the frame. The shared groups are excluded,
    // since one position for all frames would not tell the slices apart. m_nFrameCount must be
    // filled before this is asked.
    if ((IsCTModality() || IsMRModality() || IsMGModality()) && m_nFrameCount >= 2)
        lpFound = GetFunctionalGroupTag(*this, nFrame, 0x0020, 0x9113, 0x0020, 0x0032, true, true, false);
    else if (IsUSModality() && m_nFrameCount >= 2)
        lpFound = GetFunctionalGroupTag(*this, nFrame, 0x0020, 0x930E, 0x0020, 0x9301, true, true, false);
    // Single-frame images, other modalities and frames without a usable entry take the position of
    // the data set itself.
    if (lpFound == nullptr)
    {
        CDicomTag* lpTop = GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0032));
        if (lpTop != nullptr && lpTop->GetDataSize() != 0 && lpTop->GetData() != nullptr)
            lpFound = lpTop;
    }
    if (lpFound == nullptr)
        return;
    std::vector<char> text = ValueText(lpFound);
    // Three numbers parted by backslashes go to x, y and z in that order. If the text ends early,
    // the remaining coordinates keep their 0.
    double* out[3] = {&x, &y, &z};
    const char* p = text.data();
    for (int i = 0; i < 3 && *p != '\0'; i++)
    {
        *out[i] = AtofC(p);
        const char* bs = strchr(p, '\\');
        if (bs == nullptr)
            break;
        p = bs + 1;
    }
}

bool CTagArray::GetPixelSpacing(CDicomTag* lpTag, double& x, double& y)
{
    if (lpTag == nullptr)
        return false;
    std::vector<char> text = ValueText(lpTag);
    const char* s = text.data();
    const char* bs = strchr(s, '\\');
    // The first number is the distance between rows and so belongs to y, the second the distance
    // between columns: "0.5\0.7" gives y = 0.5 and x = 0.7. A single number serves for both.
    if (bs != nullptr)
    {
        y = AtofC(std::string(s, static_cast<size_t>(bs - s)).c_str());
        x = AtofC(bs + 1);
    }
    else
        x = y = AtofC(s);
    // A value outside the plausible range becomes 0, which makes the return value false. The
    // outputs are written even then, so callers must look at the result.
    if (x < 0.00001 || x > 10000)
        x = 0;
    if (y < 0.00001 || y > 10000)
        y = 0;
    CDicomTag* lpMag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x1114));
    if (lpMag != nullptr)
    {
        double m = ValueToDouble(lpMag);
        // The magnification brings a spacing measured at the detector down to the object: 0.2 with
        // a factor of 2 gives 0.1. A factor of 0 is ignored so that nothing is divided by it.
        if (m != 0.0)
        {
            x /= m;
            y /= m;
        }
    }
    return x > 0 && y > 0;
}

bool CTagArray::GetPixelSpacing(unsigned long nFrame, double& x, double& y)
{
    CStringA modality = GetModality();
    // Projection images are asked for the detector spacing (0018,1164) first. Next comes the
    // general pixel spacing, and for CT and MR the frame's or shared functional groups. The first
    // element found is final: if its value is unusable, the others are not tried.
    bool bImager = modality.CompareNoCase("CR") == 0 || modality.CompareNoCase("DX") == 0 ||
                   modality.CompareNoCase("XA") == 0 || modality.CompareNoCase("MG") == 0;
    CDicomTag* lpTag = nullptr;
    if (bImager)
        lpTag = GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x1164));
    if (lpTag == nullptr)
        lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0030));
    if (lpTag == nullptr && (IsCTModality() || IsMRModality()))
        lpTag = GetFunctionalGroupTag(*this, nFrame, 0x0028, 0x9110, 0x0028, 0x0030, true);
    if (lpTag == nullptr)
        return false;
    return GetPixelSpacing(lpTag, x, y);
}

bool CTagArray::GetPalette(tagCUSTOMPALETTE& palette)
{
    // The caller's structure is left untouched when the image has no palette.
    if (!IsPaletteColor())
        return false;
    memset(&palette, 0, sizeof(palette));
    CDicomTag* lpName = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0070));
    if (lpName == nullptr)
        strcpy(palette.szName, "NewPalette");
    else if (lpName->GetData() != nullptr && lpName->GetDataSize() != 0)
    {
        uint64_t n = lpName->GetDataSize();
        uint64_t nCopy = n <= 126 ? n - 1 : 127;
        memcpy(palette.szName, lpName->GetData(), nCopy);
        palette.szName[nCopy] = '\0';
    }
    // Pairs each colour table with its output so that one loop serves all three. The tables are
    // buffers handed over to this function, which releases them with free below.
    struct
    {
        unsigned char* table;
        int32_t* out;
    } colours[3] = {
        {GetRedPalette(), palette.nRed}, {GetGreenPalette(), palette.nGreen}, {GetBluePalette(), palette.nBlue}};
    // The shortest table sets the length for all three, and at least 1 keeps the index from going
    // below 0. With 16 entries, outputs 16 to 255 repeat entry 15.
    const int32_t nLength = std::max(1, std::min({m_nRedPaletteSize, m_nGreenPaletteSize, m_nBluePaletteSize}));
    for (auto& c : colours)
    {
        // A colour without a table keeps the zeros from the memset, and free accepts the null
        // pointer.
        for (int i = 0; i < 256 && c.table != nullptr; i++)
            c.out[i] = c.table[std::min(i, nLength - 1)];
        free(c.table);
    }
    for (char* p = palette.szName; *p != '\0'; p++)
        if (*p == ' ')
            *p = '_';
    return true;
}

bool CTagArray::IsCTModality()
{
    // GetModality trims the padding, so the whole value is compared without regard to case. Each
    // such question looks the element up again, so keep the answer when asking in a loop.
    return GetModality().CompareNoCase("CT") == 0;
}
bool CTagArray::IsMRModality()
{
    return GetModality().CompareNoCase("MR") == 0;
}
bool CTagArray::IsMGModality()
{
    return GetModality().CompareNoCase("MG") == 0;
}
bool CTagArray::IsUSModality()
{
    return GetModality().CompareNoCase("US") == 0;
}
bool CTagArray::IsPTModality()
{
    return GetModality().CompareNoCase("PT") == 0;
}
bool CTagArray::IsOTModality()
{
    return GetModality().CompareNoCase("OT") == 0;
}
bool CTagArray::IsRTDOSEModality()
{
    return GetModality().CompareNoCase("RTDOSE") == 0;
}

bool CTagArray::IsEnhancedUSModality()
{
    if (!IsUSModality())
        return false;
    double x = 0, y = 0;
    // The suffix matters: a plain 0 would also convert to a null element pointer and leave the
    // choice between the two overloads ambiguous.
    if (!GetPixelSpacing(0ul, x, y))
        return false;
    // Only the per-frame groups of the first frame are looked at; a volume position there is what
    // tells these images from ordinary ultrasound.
    return GetFunctionalGroupTag(*this, 0, 0x0020, 0x930E, 0x0020, 0x9301, true, true, false) != nullptr;
}

bool CTagArray::PhotometricIs(const char* szValue)
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004));
    if (lpTag == nullptr)
        return false;
    // The value's text up to its first NUL, without the blanks around it, compared in place.
    const char* pText = reinterpret_cast<const char*>(lpTag->GetData());
    size_t nText = 0;
    if (pText != nullptr && lpTag->GetDataSize() != 0xFFFFFFFF)
        nText = strnlen(pText, lpTag->GetDataSize());
    auto isBlank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; };
    while (nText > 0 && isBlank(*pText))
    {
        ++pText;
        --nText;
    }
    while (nText > 0 && isBlank(pText[nText - 1]))
        --nText;
    // Equal length is required first, so "YBR_FULL" does not match "YBR_FULL_422". The comparison
    // is case-sensitive, and memcmp is skipped for an empty text because pText may be null.
    return strlen(szValue) == nText && (nText == 0 || memcmp(pText, szValue, nText) == 0);
}

namespace
{
// Decides who answers the colour questions: when the element is present its text is binding, and
// guessing from the pixel layout is left for data sets without it.
bool HasPhotometric(CTagArray* p)
{
    return p->GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004)) != nullptr;
}
} // namespace

bool CTagArray::IsMonochrome1()
{
    return PhotometricIs("MONOCHROME1");
}

bool CTagArray::IsMonochrome2()
{
    if (HasPhotometric(this))
        return PhotometricIs("MONOCHROME2");
    // Guess for a data set without the element: no bits means no image, more than 8 bits means
    // grey, and up to 8 bits means grey unless there are several samples or a loaded palette. The
    // depth test comes first, so deep images are not tested further.
    if (m_nBitsAllocated == 0)
        return false;
    if (m_nBitsAllocated > 8)
        return true;
    if (m_nSamplesPerPixel > 1)
        return false;
    return m_pBluePalette == nullptr;
}

bool CTagArray::IsMonochrome()
{
    return IsMonochrome1() || IsMonochrome2();
}

bool CTagArray::IsPaletteColor()
{
    if (HasPhotometric(this))
        return PhotometricIs("PALETTE COLOR");
    // Without the element, a loaded blue table is taken as the sign of a palette image, the
    // counterpart of the last test in IsMonochrome2.
    return m_nSamplesPerPixel <= 1 && m_pBluePalette != nullptr;
}

bool CTagArray::IsRGBColor()
{
    // Both the name and the number of samples must agree, so an image labelled RGB with one sample
    // is not treated as RGB.
    if (HasPhotometric(this))
        return PhotometricIs("RGB") && m_nSamplesPerPixel == 3;
    return m_nSamplesPerPixel == 3;
}

bool CTagArray::IsARGBColor()
{
    if (HasPhotometric(this))
        return PhotometricIs("ARGB") && m_nSamplesPerPixel == 4;
    return m_nSamplesPerPixel == 4;
}

bool CTagArray::IsRGBAColor()
{
    // There is no guess here or in the colour questions below: four samples without a photometric
    // element count as ARGB, and the others need the element.
    return PhotometricIs("RGBA") && m_nSamplesPerPixel == 4;
}
bool CTagArray::IsHSVColor()
{
    return PhotometricIs("HSV") && m_nSamplesPerPixel == 3;
}
bool CTagArray::IsCMYKColor()
{
    return PhotometricIs("CMYK") && m_nSamplesPerPixel == 4;
}
bool CTagArray::IsYBRFullColor()
{
    return PhotometricIs("YBR_FULL") && m_nSamplesPerPixel == 3;
}
bool CTagArray::IsYBRFull422Color()
{
    return PhotometricIs("YBR_FULL_422") && m_nSamplesPerPixel == 3;
}
bool CTagArray::IsYBRPartial422Color()
{
    return PhotometricIs("YBR_PARTIAL_422") && m_nSamplesPerPixel == 3;
}
bool CTagArray::IsYBR_ICT()
{
    return PhotometricIs("YBR_ICT") && m_nSamplesPerPixel == 3;
}
bool CTagArray::IsYBR_RCT()
{
    return PhotometricIs("YBR_RCT") && m_nSamplesPerPixel == 3;
}

bool CTagArray::TransferSyntaxIn(const char* const* uids)
{
    // A missing syntax element gives an empty text, which is in no list, so all the questions
    // built on this answer false for it.
    return SyntaxInList(SyntaxText(GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010))),
                        uids);
}

namespace
{
// The lists end in nullptr, as SyntaxInList requires, and no UID stands in two of them, so at most
// one of the questions below is true. A UID added here also becomes known to IsKnownSyntax.
const char* const kRLE[] = {"1.2.840.10008.1.2.5", nullptr};
// .59 (extended hierarchical, processes 16 and 18) is lossy.
const char* const kJPEG[] = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
                             "1.2.840.10008.1.2.4.52", "1.2.840.10008.1.2.4.53",
                             "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55",
                             "1.2.840.10008.1.2.4.56", "1.2.840.10008.1.2.4.59",
                             "1.2.840.10008.1.2.4.60", "1.2.840.10008.1.2.4.61",
                             "1.2.840.10008.1.2.4.62", "1.2.840.10008.1.2.4.63",
                             "1.2.840.10008.1.2.4.64", nullptr};
const char* const kJPEGLossless[] = {"1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.58", "1.2.840.10008.1.2.4.65",
                                     "1.2.840.10008.1.2.4.66", "1.2.840.10008.1.2.4.70", nullptr};
const char* const kJPEGLS[] = {"1.2.840.10008.1.2.4.81", nullptr};
const char* const kJPEGLSLossless[] = {"1.2.840.10008.1.2.4.80", nullptr};
const char* const kJ2K[] = {"1.2.840.10008.1.2.4.91", nullptr};
const char* const kJ2KLossless[] = {"1.2.840.10008.1.2.4.90", nullptr};
const char* const kMPEG[] = {"1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.101", "1.2.840.10008.1.2.4.102", nullptr};
// Syntaxes whose frames are stored uncompressed. The deflated one (.1.99) belongs here because
// deflation is applied to the data set as a whole and not to its frames.
const char* const kNative[] = {"1.2.840.10008.1.2",   "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.1.99",
                               "1.2.840.10008.1.2.2", "1.2.840.10008.1.20",  nullptr};
} // namespace

bool CTagArray::IsRLE()
{
    return TransferSyntaxIn(kRLE);
}
// Covers the lossy processes only; a caller that wants any JPEG has to ask IsJPEGLossless as well.
// JPEG-LS and JPEG 2000 are split the same way.
bool CTagArray::IsJPEG()
{
    return TransferSyntaxIn(kJPEG);
}
bool CTagArray::IsJPEGLossless()
{
    return TransferSyntaxIn(kJPEGLossless);
}
bool CTagArray::IsJPEG_LS()
{
    return TransferSyntaxIn(kJPEGLS);
}
bool CTagArray::IsJPEG_LS_Lossless()
{
    return TransferSyntaxIn(kJPEGLSLossless);
}
bool CTagArray::IsJPEG2000()
{
    return TransferSyntaxIn(kJ2K);
}
bool CTagArray::IsJPEG2000_Lossless()
{
    return TransferSyntaxIn(kJ2KLossless);
}
bool CTagArray::IsMPEG()
{
    return TransferSyntaxIn(kMPEG);
}

namespace
{
bool IsKnownSyntax(std::string_view uid)
{
    // A list of syntaxes added above must be named here too, or IsUncompressed will judge its
    // files by the shape of their Pixel Data.
    for (const char* const* list :
         {kNative, kRLE, kJPEG, kJPEGLossless, kJPEGLS, kJPEGLSLossless, kJ2K, kJ2KLossless, kMPEG})
        if (SyntaxInList(uid, list))
            return true;
    return false;
}
} // namespace

bool CTagArray::IsUncompressed()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010));
    // No syntax element means the implicit default, and big endian exists only for uncompressed
    // data, so neither case needs the UID.
    if (lpTag == nullptr || IsBigEndian())
        return true;
    const std::string_view uid = SyntaxText(lpTag);
    if (uid.empty() || SyntaxInList(uid, kNative))
        return true;
    // A syntax we do not know holds plain frames when its Pixel Data was read as such (it has
    // a defined length); MPEG and encapsulated data are not plain frames.
    if (IsKnownSyntax(uid))
        return false;
    auto* lpPixel =
        dynamic_cast<CDicomTag7FE0*>(GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    // All three conditions are needed: Pixel Data held in the pixel class, no encapsulated
    // fragments, and at least one frame. TagSize uses this answer to choose between the frame
    // length and the stored bytes.
    return lpPixel != nullptr && lpPixel->GetSQTagCount() == 0 && lpPixel->GetFrameCount() != 0;
}

bool CTagArray::IsKnownTransferSyntax()
{
    // A missing or empty syntax is not known, although IsUncompressed answers true for it, so the
    // two results have to be read separately.
    return IsKnownSyntax(SyntaxText(GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010))));
}
