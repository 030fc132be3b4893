/*
 * Loads DICOM data from a path, an open FILE or a memory block into tags, and decodes the frames
 * at once or when they are asked for. A read clears the object, lets CDicomHeader parse the tags
 * and then ends in shared steps that make the images and set up spacing, thickness and file type.
 * The frame count and the vector of image slots are the state between them: a slot is null until
 * its frame is decoded. Encrypted files are decrypted in memory first and then take the memory
 * route. Ultrasound regions and the splitting of path names are served alongside.
 */
#include "file/CDicomFile.h"

#include "core/FileEncryption.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

// One switch for all objects: while it is set, ApplyReadRules puts ultrasound files with two or
// more frames into single-image mode.
bool CDicomFile::m_bDisableUndoInUS = false;

namespace
{

// Holds the file mutex for a scope when asked to.
class FileLock
{
public:
    explicit FileLock(bool bTake) : m_bTaken(bTake)
    {
        // Waits without a time limit. The destructor releases the mutex, so each return path of
        // the locked scope gives it back.
        if (m_bTaken)
            WaitForSingleObject(CDicomFile::m_hDicomFileMutex, -1);
    }
    ~FileLock()
    {
        if (m_bTaken)
            ReleaseMutex(CDicomFile::m_hDicomFileMutex);
    }
    // A copy would release the same mutex a second time, so copying is ruled out.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    // Keeps the decision made at construction, so the release matches the wait even if the
    // condition behind it changes in between.
    bool m_bTaken;
};

} // namespace

CDicomFile::CDicomFile()
    : m_bFreeImages(true), m_bCreateImages(true), m_nMinValue(0), m_nMaxValue(0), m_bCreateSingleImage(false)
{
    m_fileType = FileTypeNone;
    m_nFrameCount = 0;
}

CDicomFile::CDicomFile(CStringA strPath) : CDicomFile()
{
    // A constructor cannot return the result: after a failed read the object is simply empty,
    // which a caller can see from its tag count.
    ReadFile(strPath, true);
}

// Copies the tags and settings of another file but not its decoded images; the new object has no
// slots until frames are asked for. A null source gives an empty object.
CDicomFile::CDicomFile(CDicomFile* lpSource, bool bWithPixelData) : CDicomFile()
{
    if (lpSource == nullptr)
        return;
    m_strPathName = lpSource->m_strPathName;
    m_strFileName = lpSource->m_strFileName;
    m_strPathFileName = lpSource->m_strPathFileName;
    m_fileType = lpSource->m_fileType;
    m_bCreateSingleImage = lpSource->m_bCreateSingleImage;
    m_bExplicitVRFile = lpSource->m_bExplicitVRFile;
    m_nFrameCount = 0;
    m_bFreeImages = true;
    // Without bWithPixelData group 7FE0 is left out, except for MPEG, whose pixel data is always
    // kept.
    bool bKeepPixels = bWithPixelData || lpSource->IsMPEG();
    for (CDicomTag* lpTag : *lpSource)
    {
        if (lpTag == nullptr || (!bKeepPixels && lpTag->GetGroup() == 0x7FE0))
            continue;
        CDicomTag* lpCopy = CDicomTag::NewCopy(lpTag, false);
        InsertTag(lpCopy, true);
    }
    SetPixelModule(*this);
    // The source's count was bounded by what its pixel data held.
    if (lpSource->m_nFrameCount != 0 && m_nFrameCount > lpSource->m_nFrameCount)
        m_nFrameCount = lpSource->m_nFrameCount;
    m_bHasPreable = lpSource->m_bHasPreable;
    m_bExplicitVRFile = lpSource->m_bExplicitVRFile;
    m_bLittleEndianFile = lpSource->m_bLittleEndianFile;
    m_bHasGroupLength = lpSource->m_bHasGroupLength;
    CheckTransferSyntax();
    if (lpSource != this)
    {
        m_vDataWindow = lpSource->m_vDataWindow;
        m_vDataRescale = lpSource->m_vDataRescale;
    }
    m_bCreateImages = lpSource->m_bCreateImages;
    m_nMinValue = lpSource->m_nMinValue;
    m_nMaxValue = lpSource->m_nMaxValue;
    m_nCodec = lpSource->m_nCodec;
}

// Takes the tags of a header without group 7FE0, so there is nothing to decode. With m_bFreeImages
// off, images put in later through SetImages are not deleted by Clear and remain the caller's.
CDicomFile::CDicomFile(CDicomHeader* lpHeader) : CDicomFile()
{
    m_bFreeImages = false;
    m_bCreateImages = false;
    if (lpHeader == nullptr)
        return;
    for (CDicomTag* lpTag : *lpHeader)
    {
        if (lpTag == nullptr || lpTag->GetGroup() == 0x7FE0)
            continue;
        CDicomTag* lpCopy = new CDicomTag(lpTag, false);
        InsertTag(lpCopy, true);
    }
    SetPixelModule(*this);
    m_bHasPreable = lpHeader->m_bHasPreable;
    m_bExplicitVRFile = lpHeader->m_bExplicitVRFile;
    m_bLittleEndianFile = lpHeader->m_bLittleEndianFile;
    m_bHasGroupLength = lpHeader->m_bHasGroupLength;
    CheckTransferSyntax();
}

CDicomFile::CDicomFile(const unsigned char* pData, uint64_t nSize, bool bCreateImages)
    : CDicomFile(const_cast<unsigned char*>(pData), nSize, bCreateImages, false)
{
}

// With bTakeData the block passes to this object even if the read is refused. It must come from
// malloc, since the refusal path releases it with free.
CDicomFile::CDicomFile(unsigned char* pData, uint64_t nSize, bool bCreateImages, bool bTakeData) : CDicomFile()
{
    m_bFreeImages = true;
    m_bCreateImages = bCreateImages;
    if (ReadFile(pData, nSize, bCreateImages, bTakeData))
    {
        // The regions are built here after a successful memory read; the read methods below do not
        // do it, so their callers use UpdateUSRegion.
        if (IsUSModality())
            m_clUSRegions.Create(this);
        m_nMinValue = 0;
        m_nMaxValue = 0;
    }
}

CDicomFile::~CDicomFile()
{
    Clear();
}

void CDicomFile::Clear()
{
    // Images are deleted only when this object owns them, but the slots are emptied in either
    // case. The ownership and create flags are not reset and carry over to the next read.
    if (m_bFreeImages)
        for (MCImage* lpImage : m_vImages)
            delete lpImage;
    m_vImages.clear();
    m_vFrameStates.clear();
    m_lpReadPixelData.reset();
    m_readBeyondFrames = BeyondFrames();
    m_vCodedDigests.clear();
    m_nFrameCount = 0;
    CDicomHeader::Clear();
}

// --- reading ---------------------------------------------------------------------------

void CDicomFile::ApplyReadRules(bool bSingleImageRule)
{
    if (bSingleImageRule)
        m_bCreateSingleImage = m_bDisableUndoInUS && m_nFrameCount >= 2 && IsUSModality();
}

// The common end of the ReadFile methods: a failed parse or a failed decode leaves the object
// empty and returns false. Memory reads pass bSetCreateImages as false, which leaves
// m_bCreateImages as it was.
bool CDicomFile::FinishRead(bool bRead, bool bSetCreateImages, bool bCreateImages)
{
    if (!bRead)
    {
        Clear();
        return false;
    }
    ApplyReadRules(true);
    if (bSetCreateImages)
        m_bCreateImages = bCreateImages;
    // A memory read decodes whenever asked; the others only files with frames.
    if (bCreateImages && (!bSetCreateImages || m_nFrameCount != 0) && !CreateImages())
    {
        // The decoders' own reason, when they gave one, says more.
        const std::string strWhy = GetLastFailure().IsSet()
                                       ? GetLastFailure().what
                                       : std::string("the images of the pixel data cannot be made");
        // The reason was copied into strWhy beforehand, so it does not depend on what Clear
        // resets.
        Clear();
        return Fail(strWhy);
    }
    return FinishSetup();
}

// Returns true in each case, so that a read method can end with it.
bool CDicomFile::FinishSetup()
{
    SetupPixelSpacing();
    SetupSliceThickness();
    SetFileType();
    return true;
}

bool CDicomFile::ReadFile(CStringA strPath, bool bCreateImages)
{
    Clear();
    // Set for the duration of the base class's read alone and switched off before FinishRead, so
    // that later operations do not see it.
    m_bReadIntoImages = bCreateImages;
    const bool bRead = CDicomHeader::ReadFile(strPath, true);
    m_bReadIntoImages = false;
    return FinishRead(bRead, true, bCreateImages);
}

bool CDicomFile::ReadFile(FILE* fp, bool bCreateImages)
{
    Clear();
    m_bReadIntoImages = bCreateImages;
    // A null fp counts as a failed read and goes through the same cleanup. An open fp is not
    // closed here and stays with the caller.
    const bool bRead = fp != nullptr && CDicomHeader::ReadFile(fp, true);
    m_bReadIntoImages = false;
    return FinishRead(bRead, true, bCreateImages);
}

bool CDicomFile::ReadFile(const unsigned char* pData, uint64_t nSize, bool bCreateImages)
{
    return ReadFile(const_cast<unsigned char*>(pData), nSize, bCreateImages, false);
}

bool CDicomFile::ReadFile(unsigned char* pData, uint64_t nSize, bool bCreateImages, bool bTakeData)
{
    Clear();
    BeginRead();
    // Sizes up to 0xFFFFFFFF pass, so the cast to 32 bits below loses nothing.
    if (pData == nullptr || nSize == 0 || nSize > 0xFFFFFFFFull)
    {
        // A block that was handed over is released even when it is refused, so the caller must not
        // free it in any case.
        if (bTakeData)
            std::free(pData);
        return FinishRead(
            Fail(pData == nullptr || nSize == 0 ? "the data are empty" : "the data are larger than 4 GiB"), false,
            false);
    }
    // The data-set reader takes 32-bit sizes for memory images.
    const auto nSize32 = static_cast<unsigned long>(nSize);
    bool bRead = bTakeData ? CDicomHeader::ReadFileTaking(pData, nSize32) : CDicomHeader::ReadFile(pData, nSize32);
    return FinishRead(bRead, false, bCreateImages);
}

bool CDicomFile::ReadFileForSerialization(CStringA strPath, bool bCreateImages)
{
    bool bOk = ReadFile(strPath, bCreateImages);
    // Switched off after the read so that SetImageNull and DiscardImage do nothing and the frames
    // stay in their slots.
    m_bCreateSingleImage = false;
    return bOk;
}

// Reads the tags and makes empty slots without decoding a frame. A frame count that EnsureSlots
// refuses makes the whole read fail and leaves the object empty.
bool CDicomFile::ReadFileInSafeMode(CStringA strPath, bool bKeepPixelData)
{
    Clear();
    bool bOk = CDicomHeader::ReadFile(strPath, false);
    ApplyReadRules(true);
    m_bCreateImages = false;
    if (!bOk)
    {
        Clear();
        return false;
    }
    if (!EnsureSlots())
    {
        Clear();
        return false;
    }
    // Removes the pixel data of a single uncompressed frame unless the caller wants it; files with
    // several frames or compressed data keep theirs.
    if (m_nFrameCount == 1 && !bKeepPixelData && IsCompression("NONE"))
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    return FinishSetup();
}

bool CDicomFile::PreviewFile(CStringA strPath)
{
    Clear();
    // This path does not use FinishRead: on failure it returns without clearing the object itself,
    // so the caller must go by the result.
    if (!CDicomHeader::PreviewFile(strPath, true) || !CreateImages())
        return false;
    return FinishSetup();
}

bool CDicomFile::PreviewFile(FILE* fp)
{
    Clear();
    if (fp == nullptr || !CDicomHeader::PreviewFile(fp, true) || !CreateImages())
        return false;
    return FinishSetup();
}

// More than a test: it replaces the content of this object and answers true only when the images
// could be made as well.
bool CDicomFile::IsDicomImage(CStringA strPath)
{
    Clear();
    if (!CDicomHeader::IsDicomImage(strPath) || !CreateImages())
        return false;
    return FinishSetup();
}

bool CDicomFile::IsDicomImage(FILE* fp)
{
    Clear();
    if (fp == nullptr || !CDicomHeader::IsDicomImage(fp) || !CreateImages())
        return false;
    return FinishSetup();
}

// Returns a new object that the caller must delete, or null when the file is missing, empty,
// cannot be decrypted or yields too few tags. The images are not decoded here.
CDicomFile* CDicomFile::ReadFile(CStringA strPath, CStringA strPassword)
{
    if (access(strPath, F_OK) != 0)
        return nullptr;
    unsigned char* pData = nullptr;
    unsigned long nLength = 0;
    if (!ReadBinaryFile(strPath, pData, nLength) || pData == nullptr || nLength == 0)
    {
        free(pData);
        return nullptr;
    }
    // ReadBinaryFile appends a NUL, so the magic compare cannot run past the block.
    if (strcmp(reinterpret_cast<const char*>(pData), g_szEncryptedFileMagic) == 0 && !strPassword.IsEmpty())
    {
        CChar password = CStringToUTF8(strPassword);
        unsigned char* pPlain = nullptr;
        unsigned long nPlain = 0;
        DecryptFile(pData, nLength, password, pPlain, nPlain);
        free(pData);
        // A decryption that failed shows by its missing output; the encrypted block has already
        // been freed at this point.
        if (pPlain == nullptr || nPlain == 0)
        {
            free(pPlain);
            return nullptr;
        }
        pData = pPlain;
        nLength = nPlain;
    }
    // This constructor does not take the block over, so it is freed right after the parse.
    auto* lpFile = new CDicomFile(pData, nLength, false);
    free(pData);
    // The constructor cannot report a failed read, so the number of tags decides: a failed one
    // leaves 0.
    if (lpFile->GetTagCount() < 8)
    {
        delete lpFile;
        return nullptr;
    }
    // A memory read knows no path, so the file's names are set here.
    lpFile->CreatePathStrings(strPath);
    return lpFile;
}

bool CDicomFile::IsEncryptedFile(CStringA strPath)
{
    FILE* fp = fopen(strPath, "rb");
    if (fp == nullptr)
        return false;
    // Reads just the first 7 bytes, which keeps the test cheap for large files. A file that cannot
    // be opened or is shorter counts as not encrypted.
    char magic[7] = {};
    size_t n = fread(magic, 1, sizeof(magic), fp);
    fclose(fp);
    return n == sizeof(magic) && memcmp(magic, g_szEncryptedFileMagic, sizeof(magic)) == 0;
}

// --- image slots ------------------------------------------------------------------------

bool CDicomFile::EnsureSlots()
{
    if (!m_vImages.empty())
        return true;
    // A frame count from the file can be anything: never more slots than the file has bytes.
    uint64_t nLimit = m_nFileSize > 65536 ? m_nFileSize : 65536;
    // For a file of 10000 bytes the limit is 65536, so a claimed 70000 frames are refused before
    // any memory is requested. Existing slots are kept, which makes repeated calls harmless.
    if (m_nFrameCount > nLimit)
        return false;
    try
    {
        m_vImages.assign(m_nFrameCount, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

MCImage* CDicomFile::GetImage(uint32_t nFrame)
{
    // The mutex is taken for files with several frames and covers making the slots as well as the
    // decoding. The returned image stays in its slot, so the caller must not delete it.
    FileLock lock(m_nFrameCount > 1);
    if (m_nFrameCount == 0)
        return nullptr;
    if (!EnsureSlots())
        return nullptr;
    if (nFrame >= m_nFrameCount || nFrame >= m_vImages.size())
        return nullptr;
    // A frame that failed stays empty: decoding it again would cost the same and fail again.
    if (m_vImages[nFrame] == nullptr && GetFrameState(nFrame) != FrameFailed)
        CreateImage(nFrame);
    return nFrame < m_vImages.size() ? m_vImages[nFrame] : nullptr;
}

bool CDicomFile::IsImageNull(uint64_t nFrame)
{
    // An index past the slots also counts as null. Nothing is decoded, so true may just mean that
    // the frame has not been asked for yet.
    return nFrame >= m_vImages.size() || m_vImages[nFrame] == nullptr;
}

// Empties the slot without deleting the image, so whoever fetched the pointer before must take
// care of it. DiscardImage is the counterpart that deletes. A later GetImage can decode the frame
// again.
void CDicomFile::SetImageNull(uint64_t nFrame)
{
    if (m_bCreateSingleImage && nFrame < m_vImages.size())
        m_vImages[nFrame] = nullptr;
}

void CDicomFile::DiscardImage(uint64_t nFrame)
{
    if (m_bCreateSingleImage && nFrame < m_vImages.size())
    {
        delete m_vImages[nFrame];
        m_vImages[nFrame] = nullptr;
    }
}

void CDicomFile::DiscardImages()
{
    // Works in any mode. The slots themselves remain, now null, so GetImage can fill them again.
    for (MCImage*& lpImage : m_vImages)
    {
        delete lpImage;
        lpImage = nullptr;
    }
}

void CDicomFile::SetImages(std::vector<MCImage*>& images)
{
    if (images.empty())
        return;
    // Replaces the slots with the given pointers without deleting the earlier images. Whether
    // Clear deletes the new ones depends on m_bFreeImages. An empty list changes nothing.
    m_vImages = images;
    m_nFrameCount = static_cast<uint32_t>(images.size());
}

void CDicomFile::SetImages(CDicomFile* lpFile, std::vector<MCImage*>& images)
{
    if (lpFile != nullptr)
        lpFile->SetImages(images);
}

// --- ultrasound regions ---------------------------------------------------------------------

void CDicomFile::UpdateUSRegion()
{
    if (IsUSModality())
        m_clUSRegions.Create(this);
}

uint64_t CDicomFile::GetUSRegionCount()
{
    // The region methods from here on forward to m_clUSRegions, which Create fills. After a read
    // from a path, UpdateUSRegion has to run before they can describe the new file.
    return m_clUSRegions.GetUSRegionCount();
}
CUSRegion* CDicomFile::GetUSRegion()
{
    return m_clUSRegions.GetUSRegion();
}
CUSRegion* CDicomFile::GetUSRegionTissue()
{
    return m_clUSRegions.GetUSRegionTissue();
}
CUSRegion* CDicomFile::GetUSRegion(uint64_t nIndex)
{
    return m_clUSRegions.GetUSRegion(nIndex);
}
uint64_t CDicomFile::GetCurrentUSRegion()
{
    return m_clUSRegions.GetCurrentUSRegion();
}
void CDicomFile::SetCurrentUSRegion(uint64_t nIndex)
{
    m_clUSRegions.SetCurrentUSRegion(nIndex);
}
bool CDicomFile::GetUSRegionRect(CRect& rect)
{
    return m_clUSRegions.GetUSRegionRect(rect);
}
bool CDicomFile::GetUSRegionRect(uint64_t nIndex, CRect& rect)
{
    return m_clUSRegions.GetUSRegionRect(nIndex, rect);
}
bool CDicomFile::GetShowAllUSRegions()
{
    return m_clUSRegions.GetShowAll();
}
void CDicomFile::SetShowAllUSRegions(bool bShowAll)
{
    m_clUSRegions.SetShowAll(bShowAll);
}

// --- file names ------------------------------------------------------------------------------

CStringA CDicomFile::GetPathFromFullName(CStringA strPath)
{
    int n = strPath.ReverseFind('/');
    // The slash stays on the path so that a name can be appended directly: "/data/a/I1.dcm" gives
    // "/data/a/". A name without a slash gives an empty string.
    return n < 0 ? CStringA() : strPath.Left(n + 1);
}

CStringA CDicomFile::GetFileNameFromFullName(CStringA strPath)
{
    int n = strPath.ReverseFind('/');
    // A path that ends in a slash has no name part and is returned whole.
    if (n < 0 || n + 1 >= strPath.GetLength())
        return strPath;
    return strPath.Mid(n + 1);
}

CStringA CDicomFile::GetFileTitleFromFullName(CStringA strPath)
{
    CStringA strName = GetFileNameFromFullName(strPath);
    int n = strName.ReverseFind('.');
    // A dot at the front does not start an extension: ".scan" stays whole, while "scan.1.dcm"
    // becomes "scan.1".
    if (n <= 0)
        return strName;
    return strName.Left(n);
}

CStringA CDicomFile::GetCurrentDirectory()
{
    char szPath[4096];
    // Falls back to the root when the folder cannot be determined or its path does not fit the
    // buffer. The result ends in a slash in either case.
    if (getcwd(szPath, sizeof(szPath)) == nullptr)
        return CStringA("/");
    CStringA strPath(szPath);
    if (strPath.IsEmpty() || strPath.GetAt(strPath.GetLength() - 1) != '/')
        strPath += "/";
    return strPath;
}

CStringA CDicomFile::GetFileTitle()
{
    CStringA strTitle = GetFileTitleFromFullName(m_strPathFileName);
    // An object read from memory may have no path, and then gets this placeholder as its title.
    return strTitle.IsEmpty() ? CStringA("Anonymous") : strTitle;
}
