/*
 * Keeps a DICOM header as an ordered array of element pointers, with pixel, window and path fields
 * derived from the elements. A header can be copied element by element, or packed into one block
 * that Materialise later turns back into elements. AddTag puts new elements at their sorted place
 * and then refreshes the values that depend on them, so edits should go through it. The size
 * functions follow the layout the header is written in, chosen by m_bExplicitVRFile, and several
 * of them also store corrected lengths in the sequences and items they measure.
 */
#include "dicom/CDicomHeader.h"

#include "core/Assert.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CElementSlab.h"
#include "dicom/CPackedElements.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <typeinfo>

namespace
{

bool VRIs(CDicomTag* lpTag, const char* vr)
{
    return strcmp(lpTag->GetVR(), vr) == 0;
}

bool IsItemTag(CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000;
}

} // namespace

CDicomHeader::CDicomHeader()
    : m_bIsStartedAsNEMA(false), m_bFirstSave(true), m_lpFileData(nullptr), m_nFileSize(0), m_nSizeReaded(0),
      m_nFileOffset(0), m_fileType(FileTypeNone), m_lpUnparsedData(nullptr), m_nUnparsedDataSize(0),
      m_nParsedDataSize(0), m_bReadHeader(false), m_bCheckForImage(false), m_bPreviewFile(false), m_bFileChecker(false),
      m_nQuality(96), m_nMemRequired(0), m_nCodec(0), m_hWindowMutex(nullptr), m_bOwnFileData(true),
      m_nSequenceDepth(0), m_pPacked(nullptr)
{
    memset(m_lpPreamble, 0, sizeof(m_lpPreamble));
    memset(m_lpPrefix, 0, sizeof(m_lpPrefix));
    pthread_mutex_init(&m_windowMutex, nullptr);
    // The handle is the address of this object's own mutex, so it must not be carried from one
    // header to another; CopyPlainFields leaves it out.
    m_hWindowMutex = &m_windowMutex;
}

// Without pixel data the copy ends at the first element of group 7FE0, so whatever follows that
// group is dropped too. CopyWithoutPixelData instead skips just the pixel element and its group
// length and goes on to the end.
CDicomHeader::CDicomHeader(CDicomHeader* lpSource, bool bWithPixelData)
    : CDicomHeader(lpSource, bWithPixelData ? PixelCopy::All : PixelCopy::StopAtGroup)
{
}

CDicomHeader* CDicomHeader::CopyWithoutPixelData(CDicomHeader* lpSource)
{
    return new CDicomHeader(lpSource, PixelCopy::SkipPixels);
}

// Packs the source's elements into one block instead of copying each one; they become elements of
// the copy only when Materialise runs. If any element cannot be packed, the result is an ordinary
// copy. The caller owns the returned header in both cases.
CDicomHeader* CDicomHeader::DeferredCopyWithoutPixelData(CDicomHeader* lpSource)
{
    if (lpSource == nullptr)
        return CopyWithoutPixelData(lpSource);
    auto* lpCopy = new CDicomHeader();
    lpCopy->CopyPlainFields(lpSource);
    if (!lpCopy->PackElements(lpSource))
    {
        // PackElements may already have filled some pixel fields before it gave up, so the partial
        // copy is dropped and a new one is made from the start.
        delete lpCopy;
        return CopyWithoutPixelData(lpSource);
    }
    // The window and rescale values as the copy takes them; palettes from the same elements
    // the copy would hold.
    if (lpSource->IsPaletteColor())
        lpCopy->FillPalettes(*lpSource);
    // These come last, so that the source's current values replace whatever the walk in
    // PackElements derived from the elements.
    lpCopy->m_vDataWindow = lpSource->m_vDataWindow;
    lpCopy->m_vDataRescale = lpSource->m_vDataRescale;
    return lpCopy;
}

// A null entry counts as left out, which lets callers use the element without a further null
// check. The group length (7FE0,0000) goes with the pixel data because it would otherwise count
// bytes that are no longer there.
bool CDicomHeader::IsLeftOutWithoutPixels(const CDicomTag* lpTag)
{
    return lpTag == nullptr ||
           (lpTag->GetGroup() == 0x7FE0 && (lpTag->GetElement() == 0x0010 || lpTag->GetElement() == 0x0000));
}

// Writes the elements into one block and fills this header's pixel fields in the same pass. False
// means that nothing was stored in m_pPacked, though pixel fields may have changed; the caller
// then discards this header.
bool CDicomHeader::PackElements(CDicomHeader* lpSource)
{
    // About what a CT header's records take: a record and a short value per element.
    CPackedElements::Writer writer(lpSource->size() * 64);
    // SetPixelModule's walk over the elements the copy will hold: the source's elements are
    // read, never changed; an element whose VR the walk may change goes through a copy, and
    // the block keeps the copy.
    strcpy(m_szCompression, "NONE");
    bool bWalk = true;
    for (CDicomTag* lpTag : *lpSource)
    {
        if (IsLeftOutWithoutPixels(lpTag))
            continue;
        // A top-level element's parent is taken over as it is: only a null one is packed. An
        // element of a derived class is copied by its class.
        if (lpTag->GetParentTag() != nullptr || typeid(*lpTag) != typeid(CDicomTag))
            return false;
        // Once a group above 0028 has been met the walk stays off, so a later element of a lower
        // group is packed but no longer read into the pixel fields.
        if (bWalk && lpTag->GetGroup() > 0x0028)
            bWalk = false;
        if (bWalk && lpTag->GetGroup() == 0x0028 && lpTag->GetElement() >= 0x0104 && lpTag->GetElement() <= 0x0111)
        {
            CDicomTag clRetyped(*lpTag);
            UpdatePixelModule(&clRetyped);
            if (!writer.Put(clRetyped))
                return false;
            continue;
        }
        if (bWalk && ConcernsPixelModule(lpTag->GetGroup(), lpTag->GetElement()))
            UpdatePixelModule(lpTag);
        if (!writer.Put(*lpTag))
            return false;
    }
    // An image with rows but no stated number of frames has one frame; CalculateMemRequired
    // multiplies by this count.
    if (m_nFrameCount == 0 && m_nRows != 0)
        m_nFrameCount = 1;
    unsigned char* pBlock = writer.Take();
    if (pBlock == nullptr)
        return false;
    // The release store pairs with the acquire load in Materialise: a thread that sees the pointer
    // also sees the finished block.
    m_pPacked.store(pBlock, std::memory_order_release);
    return true;
}

namespace
{
// Materialising is rare (an undo that needs the original header): one lock serves all copies.
std::mutex& PackedMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}
} // namespace

// Turns the packed block into elements, once, even when several threads ask together. The first
// check avoids the lock when there is nothing to unpack; the second, under the lock, catches a
// thread that waited while another did the work.
bool CDicomHeader::Materialise()
{
    if (m_pPacked.load(std::memory_order_acquire) == nullptr)
        return true;
    std::lock_guard<std::mutex> lock(PackedMutex());
    unsigned char* pBlock = m_pPacked.load(std::memory_order_relaxed);
    if (pBlock == nullptr)
        return true;
    // On failure the block stays in m_pPacked and remains owned by this header; Clear frees it.
    if (!CPackedElements::Unpack(pBlock, *this))
        return false;
    // The regions are built before the pointer becomes null, because a thread that finds null
    // returns at once without taking the lock and may use them.
    if (IsUSModality())
        m_clUSRegions.Create(this);
    m_pPacked.store(nullptr, std::memory_order_release);
    free(pBlock);
    return true;
}

// Copies the elements one by one in the source's order. A null source gives an empty header.
CDicomHeader::CDicomHeader(CDicomHeader* lpSource, PixelCopy pixels) : CDicomHeader()
{
    if (lpSource == nullptr)
        return;
    CopyPlainFields(lpSource);
    reserve(lpSource->size());
    // Room for one element record with its overhead for each top-level entry of the source, so the
    // copies made in this scope can lie together.
    CElementSlab::Scope slab(lpSource->size() * (sizeof(CDicomTag) + CElementSlab::kOverhead));
    for (CDicomTag* lpTag : *lpSource)
    {
        if (lpTag == nullptr)
            continue;
        // Leaving the loop here, rather than skipping, relies on the elements being in ascending
        // order of group.
        if (pixels == PixelCopy::StopAtGroup && lpTag->GetGroup() == 0x7FE0)
            break;
        if (pixels == PixelCopy::SkipPixels && IsLeftOutWithoutPixels(lpTag))
            continue;
        // Pixel Data keeps its frames: a copy without them would be written with a length
        // and no bytes.
        push_back(CDicomTag::NewCopy(lpTag, false));
    }
    // The window and rescale values are the source's own, which may have been set apart from
    // its elements.
    SetPixelModule(*this, false);
    if (IsPaletteColor())
        FillPalettes(*this);
    m_vDataWindow = lpSource->m_vDataWindow;
    m_vDataRescale = lpSource->m_vDataRescale;
    if (IsUSModality())
        m_clUSRegions.Create(this);
}

// Copies what is not held in elements. The target must be a fresh header: its unparsed buffer is
// overwritten without being freed.
void CDicomHeader::CopyPlainFields(CDicomHeader* lpSource)
{
    m_strFileName = lpSource->m_strFileName;
    m_strPathName = lpSource->m_strPathName;
    m_strPathFileName = lpSource->m_strPathFileName;
    m_bFirstSave = lpSource->m_bFirstSave;
    if (lpSource->m_lpUnparsedData != nullptr && lpSource->m_nUnparsedDataSize != 0)
    {
        // The copy needs a buffer of its own, since each header frees its buffer in Clear. If the
        // allocation fails, the copy has no unparsed data and its size stays 0.
        m_lpUnparsedData = static_cast<unsigned char*>(malloc(lpSource->m_nUnparsedDataSize));
        if (m_lpUnparsedData != nullptr)
        {
            memcpy(m_lpUnparsedData, lpSource->m_lpUnparsedData, lpSource->m_nUnparsedDataSize);
            m_nUnparsedDataSize = lpSource->m_nUnparsedDataSize;
        }
    }
    memcpy(m_lpPreamble, lpSource->m_lpPreamble, sizeof(m_lpPreamble));
    memcpy(m_lpPrefix, lpSource->m_lpPrefix, sizeof(m_lpPrefix));
    m_bReadHeader = lpSource->m_bReadHeader;
    m_bCheckForImage = lpSource->m_bCheckForImage;
    m_bPreviewFile = lpSource->m_bPreviewFile;
    m_bFileChecker = lpSource->m_bFileChecker;
    m_bHasPreable = lpSource->m_bHasPreable;
    m_bExplicitVRFile = lpSource->m_bExplicitVRFile;
    m_bLittleEndianFile = lpSource->m_bLittleEndianFile;
    m_bHasGroupLength = lpSource->m_bHasGroupLength;
    // Derived rather than copied: a source with implicit VR makes the copy count as started as
    // NEMA.
    m_bIsStartedAsNEMA = !lpSource->m_bExplicitVRFile;
    m_vOrgPixelSpacingX = lpSource->m_vOrgPixelSpacingX;
    m_vOrgPixelSpacingY = lpSource->m_vOrgPixelSpacingY;
    m_vOrgSliceThickness = lpSource->m_vOrgSliceThickness;
    m_nCodec = lpSource->m_nCodec;
    m_nQuality = lpSource->m_nQuality;
    m_nMemRequired = lpSource->m_nMemRequired;
}

CDicomHeader::~CDicomHeader()
{
    Clear();
    pthread_mutex_destroy(&m_windowMutex);
}

// Frees what the header owns and returns it to an empty state, ready to be filled again. The
// destructor uses it too.
void CDicomHeader::Clear()
{
    m_pInflate.reset();
    // The exchange takes the pointer out in one step, so the block has one owner when it is freed;
    // freeing null does nothing.
    free(m_pPacked.exchange(nullptr, std::memory_order_acq_rel));
    // File data that belongs to someone else is only let go of. Ownership then returns to true,
    // the state a new header starts with.
    if (m_bOwnFileData)
        free(m_lpFileData);
    m_lpFileData = nullptr;
    m_bOwnFileData = true;
    free(m_lpUnparsedData);
    m_lpUnparsedData = nullptr;
    m_nSizeReaded = 0;
    m_nFileOffset = 0;
    m_nFileSize = 0;
    m_fileType = FileTypeNone;
    m_nUnparsedDataSize = 0;
    m_nParsedDataSize = 0;
    memset(m_lpPreamble, 0, sizeof(m_lpPreamble));
    memset(m_lpPrefix, 0, sizeof(m_lpPrefix));
    // A header freed long after it was read (a series' files at its close) is mostly out of
    // the cache: the elements a few places ahead are asked for while one is freed.
    constexpr size_t kAhead = 4;
    // Its elements lie in a few blocks: each block counts off its deleted elements at once.
    const CElementSlab::FreeBatch batch;
    for (size_t i = 0, n = size(); i < n; i++)
    {
        // With 10 elements, the passes for 0 to 5 prefetch elements 4 to 9 and the last four
        // passes prefetch nothing.
        if (i + kAhead < n)
        {
            const char* pAhead = reinterpret_cast<const char*>((*this)[i + kAhead]);
            __builtin_prefetch(pAhead);
            __builtin_prefetch(pAhead + 64);
            __builtin_prefetch(pAhead + 128);
        }
        CDicomTag::Delete((*this)[i]);
    }
    clear();
    m_strFileName.Empty();
    m_strPathName.Empty();
    m_strPathFileName.Empty();
    m_bFirstSave = true;
    m_bReadHeader = m_bCheckForImage = m_bPreviewFile = m_bFileChecker = false;
    m_bHasPreable = false;
    // An empty header stands for explicit VR, little endian, with group lengths.
    m_bExplicitVRFile = m_bLittleEndianFile = m_bHasGroupLength = true;
    CPixelModule::Clear();
    m_vOrgPixelSpacingX.clear();
    m_vOrgPixelSpacingY.clear();
    m_vOrgSliceThickness.clear();
    m_nQuality = 96;
    m_nMemRequired = 0;
    m_nCodec = 0;
    m_nSequenceDepth = 0;
}

void CDicomHeader::CreatePathStrings(const CStringA& strPath)
{
    // The temporary copy selects the overload that takes over its argument and leaves the caller's
    // string unchanged. Passing strPath itself would call this same function without end.
    CreatePathStrings(CStringA(strPath));
}

// Splits a path into folder, name and full name: "/data/ct/a.dcm" gives "/data/ct/", "a.dcm" and
// the whole path. An empty path empties all three. A name without a slash is placed in the working
// directory.
void CDicomHeader::CreatePathStrings(CStringA&& strPath)
{
    if (strPath.IsEmpty())
    {
        m_strFileName.Empty();
        m_strPathName.Empty();
        m_strPathFileName.Empty();
        return;
    }
    // The folder with its "/" and the name after it, cut from the path in place (every file a
    // series reads passes here); the path itself becomes the full name.
    const char* szPath = strPath;
    if (const char* szSlash = strrchr(szPath, '/'))
    {
        m_strPathName = CStringA(szPath, static_cast<unsigned long>(szSlash - szPath + 1));
        // A path that ends in a slash has no name after it, so the whole path serves as the file
        // name.
        m_strFileName = szSlash[1] != 0 ? CStringA(szSlash + 1) : strPath;
        // The move must come last, because szPath and szSlash point into the string's own buffer.
        m_strPathFileName = std::move(strPath);
        return;
    }
    m_strPathName = GetCurrentDirectory();
    m_strFileName = strPath;
    CStringA strFolder = m_strPathName;
    // The working directory comes with its "/" already.
    if (strFolder.GetLength() > 0 && strFolder[strFolder.GetLength() - 1] == '/')
        strFolder = strFolder.Left(strFolder.GetLength() - 1);
    // The slash removed above is put back here, so "/work/" and "a.dcm" give "/work/a.dcm" without
    // a doubled slash, and the root folder gives "/a.dcm".
    m_strPathFileName = strFolder + "/" + strPath;
}

// The first matching test decides, so the order matters: the file name, then a Photometric
// Interpretation with a value, then a waveform sequence, then a directory record sequence. A file
// with both an image and a waveform is therefore an ordinary DICOM file. The name must be set
// beforehand, as CreatePathStrings does.
void CDicomHeader::SetFileType()
{
    if (m_strFileName.CompareNoCase("DICOMDIR") == 0 || m_strFileName.CompareNoCase("DICOMDIR.OLD") == 0)
    {
        m_fileType = FileTypeDicomDir;
        return;
    }
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004));
    if (lpTag != nullptr && lpTag->GetDataSize() != 0)
    {
        m_fileType = FileTypeDicom;
        return;
    }
    lpTag = GetTag(static_cast<unsigned short>(0x5400), static_cast<unsigned short>(0x0100));
    if (lpTag != nullptr && (lpTag->GetDataSize() != 0 || lpTag->GetSQTagCount() != 0))
    {
        m_fileType = FileTypeWaveform;
        return;
    }
    lpTag = GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1220));
    if (lpTag != nullptr)
    {
        // A directory record sequence without records does not make the file a directory.
        m_fileType = lpTag->GetSQTagCount() != 0 ? FileTypeDicomDir : FileTypeDicom;
        return;
    }
    m_fileType = FileTypeDicom;
}

// Zero means not yet calculated. A value once stored is returned as it is, and CopyPlainFields
// carries it into copies.
uint64_t CDicomHeader::GetMemRequired()
{
    if (m_nMemRequired == 0)
        CalculateMemRequired();
    return m_nMemRequired;
}

// Returns the bytes for one frame but stores the total for all frames plus the file size. A
// monochrome 512 x 512 image with 16 bits takes 524288 bytes and another 786432 for the three
// extra bytes per pixel, so 1310720 is returned.
uint64_t CDicomHeader::CalculateMemRequired()
{
    uint64_t nBits = static_cast<uint64_t>(m_nBitsAllocated > 0 ? m_nBitsAllocated : 0);
    // Pixels that use 8 of their 16 allocated bits are counted as one byte each.
    if (m_nBitsAllocated == 16 && m_nBitsStored == 8)
        nBits = 8;
    uint64_t nPixels = static_cast<uint64_t>(m_nColumns) * m_nRows;
    // The division is in whole bytes: with 1 bit allocated this part is 0, and only the three
    // bytes per pixel added below remain.
    uint64_t nFrame = nPixels * (nBits / 8);
    if (IsRGBColor() || IsHSVColor() || IsYBRFullColor() || IsYBRFull422Color() || IsYBRPartial422Color() ||
        IsYBR_ICT() || IsYBR_RCT())
        nFrame *= 3;
    else if (IsCMYKColor() || IsARGBColor() || IsRGBAColor())
        nFrame *= 4;
    nFrame += nPixels * 3;
    m_nMemRequired = nFrame * m_nFrameCount + m_nFileSize;
    return nFrame;
}

// Tests for a Photometric Interpretation with a value; whether pixel data is present is not looked
// at.
bool CDicomHeader::IsImageFile()
{
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004));
    return lpTag != nullptr && lpTag->GetDataSize() != 0;
}

// ---------------------------------------------------------------------------------------
// Element access

CDicomTag* CDicomHeader::GetTag(unsigned short nGroup, unsigned short nElement)
{
    return CTagArray::GetTag(nGroup, nElement);
}

CDicomTag* CDicomHeader::GetTag(unsigned long nIndex)
{
    return CTagArray::GetTag(nIndex);
}

bool CDicomHeader::GetTag(unsigned short nGroup, unsigned short nElement, CDicomTag* lpTarget)
{
    return CTagArray::GetTag(nGroup, nElement, lpTarget);
}

// Goes through a temporary copy that is deleted here. With a null target the call only tells
// whether the element could be fetched.
bool CDicomHeader::GetTag(unsigned long nIndex, CDicomTag* lpTarget)
{
    CDicomTag* lpCopy = GetTagCopy(nIndex);
    if (lpCopy == nullptr)
        return false;
    if (lpTarget != nullptr)
        lpTarget->Modify(lpCopy, false);
    delete lpCopy;
    return true;
}

CDicomTag* CDicomHeader::GetTagCopy(unsigned long nIndex)
{
    return CTagArray::GetTagCopy(nIndex);
}

CDicomTag* CDicomHeader::GetTagCopy(unsigned short nGroup, unsigned short nElement)
{
    return CTagArray::GetTagCopy(nGroup, nElement);
}

// Finds the place that keeps the elements sorted by group, then by element. Among (0008,0005),
// (0008,0018) and (0010,0010), the tag (0008,0016) gets position 1. The entries must be sorted
// already and must not be null.
size_t CDicomHeader::InsertionPosition(unsigned short nGroup, unsigned short nElement)
{
    size_t pos = 0;
    while (pos < size() && (*this)[pos]->GetGroup() < nGroup)
        pos++;
    while (pos < size() && (*this)[pos]->GetGroup() == nGroup && (*this)[pos]->GetElement() < nElement)
        pos++;
    return pos;
}

// Updates the element already held for this tag, or inserts a copy at its sorted place. The header
// does not keep lpTag itself, so the caller still owns it. False means a null argument or a
// refused character set, and the header is then unchanged.
bool CDicomHeader::AddTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return false;
    // Read before any change, because ChangeCodePage needs both the old and the new character set.
    CStringA strOld = GetCodePageString();
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    if (g == 0x0008 && e == 0x0005)
    {
        // A new character set that some text value cannot be written in is refused.
        CStringA strNew(ValueText(lpTag).data());
        if (strNew != strOld && !CanRecodeAll(*this, strOld, strNew))
            return false;
    }
    CDicomTag* lpHeld = CTagArray::GetTag(g, e);
    if (lpHeld != nullptr)
    {
        // A caller may pass the very element the header holds, after editing it in place; then
        // there is nothing to copy and only the derived values are refreshed.
        if (lpHeld != lpTag)
            CopyInto(lpHeld, lpTag);
        UpdatePixelModule(lpHeld);
        UpdateWindowModule(*this);
    }
    else
    {
        CDicomTag* lpNew = NewCopy(lpTag, true);
        // The source may have been nested in a sequence, but the copy is a top-level element and
        // must not point to a parent.
        lpNew->SetParentTag(nullptr);
        UpdatePixelModule(lpNew);
        insert(begin() + static_cast<std::ptrdiff_t>(InsertionPosition(g, e)), lpNew);
    }
    // A group length is kept as the caller gave it, so the recalculation below is not reached.
    if (e == 0x0000)
        return true;
    if (g == 0x0008 && e == 0x0005)
        ChangeCodePage(strOld, GetCodePageString());
    UpdateGroupLengthField(g);
    if (g == 0x0018 && e == 0x6011)
        m_clUSRegions.Create(this);
    // UpdateWindowModule takes the whole header, so for a new element it has to wait until the
    // insertion is done. A replaced element was handled above.
    if (lpHeld == nullptr)
        UpdateWindowModule(*this);
    return true;
}

// Since this goes through AddTag, a tag the header already holds is not inserted a second time.
bool CDicomHeader::CreateTag(unsigned short nGroup, unsigned short nElement)
{
    CDicomTag clTag(nGroup, nElement);
    return AddTag(&clTag);
}

// A short size other than 0 takes precedence over the long size. An undefined length (0xFFFFFFFF)
// or two zero sizes give an element without a value. With null pData the value is filled with
// zeros; otherwise pData must hold as many bytes as the size in use.
bool CDicomHeader::Create(unsigned short nGroup, unsigned short nElement, unsigned int nOffset,
                          unsigned short nShortSize, unsigned int nLongSize, unsigned char* pData)
{
    CDicomTag clTag(nGroup, nElement);
    clTag.SetOffset(nOffset);
    unsigned char* pValue = nullptr;
    if (nShortSize != 0)
    {
        pValue = static_cast<unsigned char*>(malloc(nShortSize));
        if (pValue == nullptr)
            return false;
        if (pData != nullptr)
            memcpy(pValue, pData, nShortSize);
        else
            memset(pValue, 0, nShortSize);
    }
    else if (nLongSize != 0xFFFFFFFF && nLongSize != 0)
    {
        pValue = static_cast<unsigned char*>(calloc(nLongSize, 1));
        if (pValue == nullptr)
            return false;
        if (pData != nullptr)
            memcpy(pValue, pData, nLongSize);
    }
    clTag.SetData(nShortSize, nLongSize, pValue);
    return AddTag(&clTag);
}

void CDicomHeader::ValidateTag(CDicomTag* lpTag)
{
    if (lpTag != nullptr)
        lpTag->ValidateTag(nullptr);
}

// ---------------------------------------------------------------------------------------
// Encoded sizes

unsigned int CDicomHeader::CalculateTagDataSize(CDicomTag* lpTag)
{
    return lpTag != nullptr ? lpTag->GetDataSize() : 0;
}

// Counts the bytes between the tag and the value. Implicit VR has a 4-byte length. Explicit VR has
// 2 bytes of VR and a 2-byte length, or, for the long form, 2 bytes of VR, 2 reserved bytes and a
// 4-byte length.
unsigned int CDicomHeader::CalculateVRAndSizesSize(CDicomTag* lpTag)
{
    if (!m_bExplicitVRFile)
        return 4;
    CStringA vr = WrittenVR(lpTag, lpTag->GetDataSize());
    return CDicomTag::IsTagWithLongSizeData(vr) ? 8 : 4;
}

// Size of compressed pixel data, written with undefined length: the header, 8 bytes and the data
// for each fragment, and 8 bytes for the closing delimiter. In explicit VR, an empty offset table
// and one fragment of 1000 bytes give 12 + 8 + 1008 + 8 = 1036.
unsigned int CDicomHeader::CalculateImageSequenceSize(CDicomTag* lpTag)
{
    ASSERT(lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010);
    unsigned int nSize = 8 + (m_bExplicitVRFile ? 4 : 0);
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpTag->GetSQTag(i);
        if (lpItem != nullptr)
            nSize += 8 + lpItem->GetDataSize();
    }
    return nSize + 8;
}

// Measures a sequence with its header and corrects defined lengths on the way, from the inside
// out. An explicit VR sequence with one defined-length item of 20 bytes gets length 8 + 20 = 28,
// and 40 is returned. With both lengths undefined, two delimiters of 8 bytes are added and the
// result is 56.
unsigned int CDicomHeader::CalculateSequenceSize(CDicomTag* lpTag)
{
    ASSERT(IsWrittenAsSequence(lpTag));
    bool bSaved = m_bExplicitVRFile;
    // The contents of a UN element are encoded as implicit VR, so the flag is off while they are
    // measured, including nested ones. It is restored before this element's own header is counted.
    if (VRIs(lpTag, "UN"))
        m_bExplicitVRFile = false;
    uint64_t nSum = 0;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpSub = lpTag->GetSQTag(i);
        if (lpSub == nullptr)
            continue;
        if (!IsItemTag(lpSub) && lpSub->GetLongSize() != 0xFFFFFFFF)
        {
            nSum += CalculateTagItemSize(lpSub);
            continue;
        }
        // An item kept as bytes (a fragment, or an item not parsed) is written as it is.
        if (lpSub->GetSQTagCount() == 0 && lpSub->GetLongSize() != 0xFFFFFFFF &&
            (VRIs(lpSub, "OB") || lpSub->GetData() != nullptr))
        {
            nSum += 8 + lpSub->GetDataSize();
            continue;
        }
        uint64_t nItem = 0;
        for (unsigned long j = 0; j < lpSub->GetSQTagCount(); j++)
            nItem += CalculateTagItemSize(lpSub->GetSQTag(j));
        // An undefined length stays undefined; only a defined length that no longer matches the
        // contents is replaced.
        if (lpSub->GetLongSize() != 0xFFFFFFFF && lpSub->GetDataSize() != nItem)
        {
            lpSub->SetShortSize(0);
            lpSub->SetLongSize(static_cast<unsigned int>(nItem));
        }
        nSum += 8 + nItem + (lpSub->GetLongSize() == 0xFFFFFFFF ? 8 : 0);
    }
    m_bExplicitVRFile = bSaved;
    if (lpTag->GetLongSize() == 0xFFFFFFFF)
        nSum += 8;
    else if (lpTag->GetDataSize() != nSum)
    {
        lpTag->SetShortSize(0);
        lpTag->SetLongSize(static_cast<unsigned int>(nSum));
    }
    return static_cast<unsigned int>(nSum + 8 + (m_bExplicitVRFile ? 4 : 0));
}

// Picks the size rule for an element. Fragmented pixel data has to be tested first, since it holds
// nested entries but is not laid out like an ordinary sequence.
unsigned int CDicomHeader::CalculateTagItemSize(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return 0;
    if (lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010 && lpTag->GetSQTagCount() != 0)
        return CalculateImageSequenceSize(lpTag);
    if (IsWrittenAsSequence(lpTag))
    {
        // The VR is stored before measuring, so an element written as a sequence no longer has an
        // empty VR afterwards.
        if (lpTag->GetVR().IsEmpty())
            lpTag->SetVR(CStringA("SQ"));
        return CalculateSequenceSize(lpTag);
    }
    if (IsItemTag(lpTag))
        return ItemSize(lpTag, m_bExplicitVRFile);
    uint64_t nData = lpTag->GetDataSize();
    if (IsTopLevelNativePixelData(lpTag))
    {
        auto* lpPixel = static_cast<CDicomTag7FE0*>(lpTag);
        nData = lpPixel->GetNativeValueLength();
        // Values are written with an even length, so 7 bytes count as 8.
        nData += nData & 1;
    }
    unsigned int nHeader = 4;
    if (m_bExplicitVRFile)
        nHeader = CDicomTag::IsTagWithLongSizeData(WrittenVR(lpTag, nData)) ? 8 : 4;
    // The first 4 bytes are the tag. A US value of 2 bytes in explicit VR gives 4 + 4 + 2 = 10.
    return static_cast<unsigned int>(4 + nHeader + nData);
}

unsigned int CDicomHeader::CalculateTagSize(CDicomTag* lpTag)
{
    return TagSize(lpTag, m_bExplicitVRFile);
}

unsigned int CDicomHeader::CalculateSequenceItemSize(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return 0;
    if (!IsItemTag(lpTag))
        return CalculateTagSize(lpTag);
    unsigned int nSize = ItemSize(lpTag, m_bExplicitVRFile);
    // An item that holds only raw bytes keeps its length. Other items of defined length get the
    // measured size less their own 8-byte header, so 28 bytes are stored as 20.
    if (lpTag->GetLongSize() != 0xFFFFFFFF && (lpTag->GetSQTagCount() != 0 || lpTag->GetData() == nullptr))
    {
        lpTag->SetShortSize(0);
        lpTag->SetLongSize(nSize - 8);
    }
    return nSize;
}

// Adds up the entries alone: neither the sequence's own header nor a closing delimiter is
// included.
unsigned int CDicomHeader::CalculateSequenceDataSize(CDicomTag* lpTag)
{
    ASSERT(strcmp(lpTag->GetVR(), "SQ") == 0);
    unsigned int nSize = 0;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
        nSize += CalculateSequenceItemSize(lpTag->GetSQTag(i));
    return nSize;
}

// Brings the stored lengths up to date after a change inside a sequence: first everything below
// the element, then the element and each parent up to the top, and last the group length of the
// top-level group. Undefined lengths stay undefined.
void CDicomHeader::CalculateSQSize(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return;
    // An element inside a UN element at any depth, or one that is UN itself, has its contents
    // measured as implicit VR.
    auto explicitFor = [this](CDicomTag* p)
    {
        for (CDicomTag* q = p; q != nullptr; q = q->GetParentTag())
            if (VRIs(q, "UN"))
                return false;
        return m_bExplicitVRFile;
    };
    // Below the element first, at every depth: an item of defined length inside a sequence of
    // undefined length still counts what it holds.
    auto refreshBelow = [&](auto& self, CDicomTag* p) -> void
    {
        for (unsigned long i = 0; i < p->GetSQTagCount(); i++)
        {
            CDicomTag* lpSub = p->GetSQTag(i);
            // Plain elements need no work, but an item without contents is kept in the walk so
            // that its length becomes 0.
            if (lpSub == nullptr || (lpSub->GetSQTagCount() == 0 && !IsItemTag(lpSub)))
                continue;
            // The deeper lengths must be right before this one is summed from them.
            self(self, lpSub);
            if (lpSub->GetLongSize() == 0xFFFFFFFF || (lpSub->GetSQTagCount() == 0 && lpSub->GetData() != nullptr))
                continue;
            bool bExplicit = explicitFor(lpSub);
            uint64_t nSum = 0;
            for (unsigned long j = 0; j < lpSub->GetSQTagCount(); j++)
                nSum += TagSize(lpSub->GetSQTag(j), bExplicit);
            lpSub->SetShortSize(0);
            lpSub->SetLongSize(static_cast<unsigned int>(nSum));
        }
    };
    if (!(lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010))
        refreshBelow(refreshBelow, lpTag);
    CDicomTag* lpTop = nullptr;
    for (CDicomTag* p = lpTag; p != nullptr; p = p->GetParentTag())
    {
        lpTop = p;
        if (IsItemTag(p))
        {
            // Item-level group lengths first: they count in the item's length.
            std::vector<unsigned short> groups;
            for (unsigned long i = 0; i < p->GetSQTagCount(); i++)
            {
                CDicomTag* lpSub = p->GetSQTag(i);
                if (lpSub != nullptr && lpSub->GetElement() == 0x0000)
                    groups.push_back(lpSub->GetGroup());
            }
            for (unsigned short g : groups)
                SumItemGroup(p, g, false);
        }
        // Only the length is left alone; the walk still goes on to the parents, which may have a
        // defined length that includes this element.
        if (p->GetLongSize() == 0xFFFFFFFF)
            continue;
        bool bExplicit = explicitFor(p);
        uint64_t nSum = 0;
        for (unsigned long i = 0; i < p->GetSQTagCount(); i++)
            nSum += TagSize(p->GetSQTag(i), bExplicit);
        // An entry that holds its value as bytes has no nested elements to sum, and storing 0
        // would lose its real length.
        if (p->GetSQTagCount() == 0 && p->GetData() != nullptr)
            continue;
        p->SetShortSize(0);
        p->SetLongSize(static_cast<unsigned int>(nSum));
    }
    if (lpTop != nullptr)
        UpdateGroupLengthField(lpTop->GetGroup());
}

unsigned int CDicomHeader::CalculatePreableSize()
{
    // The preamble of 128 bytes and the 4-byte prefix after it.
    return m_bHasPreable ? 132 : 0;
}

// Group 0002 is encoded in explicit VR whatever the rest of the file uses, so m_bExplicitVRFile is
// not consulted: a UI value of 20 bytes counts 8 + 20 = 28. The group length element is counted as
// well if the header holds one.
unsigned int CDicomHeader::CalculatePart10TagsSize()
{
    uint64_t nSize = 0;
    for (CDicomTag* lpTag : *this)
    {
        if (lpTag->GetGroup() != 0x0002)
            continue;
        uint64_t nData = lpTag->GetDataSize();
        nSize += (CDicomTag::IsTagWithLongSizeData(WrittenVR(lpTag, nData)) ? 12 : 8) + nData;
    }
    return static_cast<unsigned int>(nSize);
}
