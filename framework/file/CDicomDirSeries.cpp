// Series and image records of a DICOMDIR tree.

#include "core/Assert.h"
#include "dicom/CDicomModality.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"

#include <cstdlib>

namespace
{

// DICOM separates the parts of a File ID with backslashes, while the paths here need forward
// slashes. The getters convert on reading, so the stored name keeps the form it was given in.
CStringA Slashed(CStringA str)
{
    str.Replace('\\', '/');
    return str;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Image records

CDicomDirImage::CDicomDirImage(CDicomDirSeries* lpParent, CDicomHeader* lpHeader)
    : CDicomDirContent(lpHeader != nullptr ? new CDicomHeader(lpHeader, true) : nullptr), m_lpParent(lpParent)
{
    ASSERT(lpParent);
    // The base class received a clone of the caller's header, so the image owns this one and
    // deletes it in its destructor, and the caller keeps its own.
    if (m_lpDicomHeader != nullptr)
        m_nMemRequired = m_lpDicomHeader->GetMemRequired();
}

CDicomDirImage::CDicomDirImage(const CDicomDirImage& source) : CDicomDirContent(), m_lpParent(source.m_lpParent)
{
    CopyFrom(source);
}

CDicomDirImage& CDicomDirImage::operator=(const CDicomDirImage& source)
{
    if (this != &source)
    {
        delete m_lpDicomHeader;
        m_lpDicomHeader = nullptr;
        m_lpParent = source.m_lpParent;
        CopyFrom(source);
    }
    return *this;
}

// Overwrites m_lpDicomHeader without deleting it, so an image that already has a header must
// delete it first, as operator= does. The self test there is needed for the same reason: the
// header to be cloned would be gone.
void CDicomDirImage::CopyFrom(const CDicomDirImage& source)
{
    m_strFileName = source.m_strFileName;
    m_strPathFileName = source.m_strPathFileName;
    m_strImageType = source.m_strImageType;
    m_strCharacterSet = source.m_strCharacterSet;
    m_strSOPClassUID = source.m_strSOPClassUID;
    m_strSOPInstanceUID = source.m_strSOPInstanceUID;
    m_nOrder = source.m_nOrder;
    m_lpDicomHeader = source.m_lpDicomHeader != nullptr ? new CDicomHeader(source.m_lpDicomHeader, true) : nullptr;
    m_nMemRequired = source.m_lpDicomHeader != nullptr ? source.m_lpDicomHeader->GetMemRequired() : 0;
}

CDicomDirImage::~CDicomDirImage()
{
    delete m_lpDicomHeader;
}

CStringA CDicomDirImage::GetPath() const
{
    return m_lpParent->GetPath();
}

CStringA CDicomDirImage::GetFileName() const
{
    return Slashed(m_strFileName);
}

CStringA CDicomDirImage::GetPathFileName() const
{
    return Slashed(m_strPathFileName);
}

CStringA CDicomDirImage::GetPathName() const
{
    CStringA str;
    str.Format("%s%s", static_cast<const char*>(GetPath()), static_cast<const char*>(GetFileName()));
    return str;
}

uint64_t CDicomDirImage::SetOrder(uint64_t nOrder)
{
    uint64_t nOld = m_nOrder;
    m_nOrder = nOrder;
    return nOld;
}

// ---------------------------------------------------------------------------------------
// Series

CDicomDirSeries::CDicomDirSeries(CDicomDirStudy* lpParent, CDicomHeader* lpHeader)
    : CDicomDirContent(lpHeader), m_lpParent(lpParent), m_hMutex(CreateMutex(nullptr, 0, nullptr))
{
    // Unlike an image, a series passes its header on without cloning it, and Clear does not delete
    // it. In a tree read from a DICOMDIR it is the record held in m_vHeaders.
    ASSERT(lpParent);
}

// The copy creates a mutex of its own instead of taking over the handle, because each destructor
// closes the handle it holds.
CDicomDirSeries::CDicomDirSeries(const CDicomDirSeries& source)
    : CDicomDirContent(nullptr), m_lpParent(source.m_lpParent), m_hMutex(CreateMutex(nullptr, 0, nullptr))
{
    CopyFrom(source);
}

// Replaces the contents but keeps this series' own parent and mutex. Clear has to run first, since
// CopyFrom appends to the lists, and the self test keeps Clear from emptying the source.
CDicomDirSeries& CDicomDirSeries::operator=(const CDicomDirSeries& source)
{
    if (this != &source)
    {
        Clear();
        CopyFrom(source);
    }
    return *this;
}

CDicomDirSeries::~CDicomDirSeries()
{
    Clear();
    CloseHandle(m_hMutex);
}

void CDicomDirSeries::CopyValuesFrom(const CDicomDirSeries& source)
{
    m_strSOPClassUID = source.m_strSOPClassUID;
    m_strSeriesInstanceUID = source.m_strSeriesInstanceUID;
    m_strSeriesNumber = source.m_strSeriesNumber;
    m_strFrameOfReferenceUID = source.m_strFrameOfReferenceUID;
    m_strSeriesDescription = source.m_strSeriesDescription;
    m_strModality = source.m_strModality;
    m_strCharacterSet = source.m_strCharacterSet;
}

void CDicomDirSeries::CopyFrom(const CDicomDirSeries& source)
{
    CopyValuesFrom(source);
    m_nFrameCount = source.m_nFrameCount;
    m_nRows = source.m_nRows;
    m_nColumns = source.m_nColumns;
    m_nBitsAllocated = source.m_nBitsAllocated;
    m_nBitsStored = source.m_nBitsStored;
    m_nHighBit = source.m_nHighBit;
    m_nMemRequired = source.m_nMemRequired;
    m_nEncrypted = source.m_nEncrypted;
    m_strPassword = source.m_strPassword;
    CStringA strClass = source.GetSOPClassUID();
    for (unsigned long n = 0; n < source.GetFileCount(); n++)
    {
        CDicomDirImage* lpSource = source.m_vImages[n];
        if (lpSource == nullptr)
            continue;
        auto* lpImage = new CDicomDirImage(this, lpSource->GetDicomHeader());
        lpImage->SetFileName(source.GetFileName(n));
        lpImage->SetOrder(lpSource->GetOrder());
        lpImage->SetMemRequired(lpSource->GetMemRequired());
        lpImage->SetSOPClassUID(strClass);
        m_vImages.push_back(lpImage);
    }
    for (CDicomTag* lpTag : source.m_vExtraTags)
        m_vExtraTags.push_back(new CDicomTag(lpTag, false));
    // The copy refers to the source's file objects; the source keeps deleting them.
    m_vFiles = source.m_vFiles;
    m_bOwnsFiles = m_vFiles.empty();
}

// Deletes the images and extra tags, but the loaded files only while m_bOwnsFiles is true; a copy
// with borrowed files must leave them to its source. With the list empty, ownership goes back to
// true for files added later. Header, parent and mutex stay.
void CDicomDirSeries::Clear()
{
    for (CDicomDirImage* lpImage : m_vImages)
        delete lpImage;
    m_vImages.clear();
    if (m_bOwnsFiles)
        for (CDicomFile* lpFile : m_vFiles)
            delete lpFile;
    m_vFiles.clear();
    m_bOwnsFiles = true;
    for (CDicomTag* lpTag : m_vExtraTags)
        delete lpTag;
    m_vExtraTags.clear();
    m_strSOPClassUID.Empty();
    m_strSeriesInstanceUID.Empty();
    m_strSeriesNumber.Empty();
    m_strFrameOfReferenceUID.Empty();
    m_strSeriesDescription.Empty();
    m_strModality.Empty();
    m_strCharacterSet.Empty();
    m_nFrameCount = 0;
    m_nRows = m_nColumns = m_nBitsAllocated = m_nBitsStored = m_nHighBit = 0;
    m_nMemRequired = 0;
    m_nEncrypted = -1;
    m_strPassword.Empty();
}

// Study and patient values are not stored in the series: each generated getter asks the parent
// study on every call. m_lpParent is used without a test, so the parent must outlive the series.
#define LUMORA_FROM_STUDY(name)                                                                                        \
    CStringA CDicomDirSeries::Get##name() const                                                                        \
    {                                                                                                                  \
        return m_lpParent->Get##name();                                                                                \
    }
LUMORA_FROM_STUDY(StudyDate)
LUMORA_FROM_STUDY(StudyID)
LUMORA_FROM_STUDY(StudyInstanceUID)
LUMORA_FROM_STUDY(StudyDescription)
LUMORA_FROM_STUDY(StudyComments)
LUMORA_FROM_STUDY(AccessionNumber)
LUMORA_FROM_STUDY(InstitutionName)
LUMORA_FROM_STUDY(ReferringPhysician)
LUMORA_FROM_STUDY(PatientName)
LUMORA_FROM_STUDY(PatientID)
LUMORA_FROM_STUDY(PatientBirthDate)
LUMORA_FROM_STUDY(PatientSex)
#undef LUMORA_FROM_STUDY

CStringA CDicomDirSeries::GetPath() const
{
    return m_lpParent->GetPath();
}

// Tries three sources in turn: the first image, the class listed for the modality code, and last
// the UID of Secondary Capture Image Storage. An empty series of an unknown modality therefore
// still gets a class. m_strSOPClassUID is not consulted.
CStringA CDicomDirSeries::GetSOPClassUID() const
{
    if (!m_vImages.empty() && m_vImages[0] != nullptr)
        return m_vImages[0]->GetSOPClassUID();
    for (int i = 0; i < CDicomModality::GetModalityCount(); i++)
        if (m_strModality.CompareNoCase(CDicomModality::clDicomModalities[i].code) == 0)
            return CStringA(CDicomModality::clDicomModalities[i].sopClassUID);
    return CStringA("1.2.840.10008.5.1.4.1.1.7");
}

// A total other than 0 is kept as it is. To have it counted anew, m_nMemRequired must go back to
// 0, as RemoveFile by index does.
void CDicomDirSeries::CalcMemRequired()
{
    if (m_nMemRequired != 0 || m_vImages.empty())
        return;
    uint64_t nTotal = 0;
    uint64_t nRemembered = 0;
    for (unsigned long n = 0; n < m_vImages.size(); n++)
    {
        CDicomDirImage* lpImage = m_vImages[n];
        if (lpImage == nullptr)
            continue;
        if (lpImage->GetMemRequired() == 0)
        {
            // One header read serves all images without a size. With sizes 0, 300 and 0 and a
            // header that gives 500, the total is 500 + 300 + 500 = 1300. A failed read leaves 0
            // here and lets the next such image try.
            if (nRemembered == 0)
            {
                CDicomFile file;
                CStringA strPath;
                strPath.Format("%s%s", static_cast<const char*>(GetPath()), static_cast<const char*>(GetFileName(n)));
                nRemembered = file.ReadHeader(strPath, true) ? file.GetMemRequired() : 0;
            }
            lpImage->SetMemRequired(nRemembered);
        }
        nTotal += lpImage->GetMemRequired();
    }
    m_nMemRequired = nTotal;
}

unsigned long CDicomDirSeries::GetTotalFileCount()
{
    WaitForSingleObject(m_hMutex, -1);
    unsigned long n = static_cast<unsigned long>(m_vImages.size());
    ReleaseMutex(m_hMutex);
    return n;
}

// The string getters by index share this rule: a position past the end or a null entry gives an
// empty string, so callers need no range test of their own.
CStringA CDicomDirSeries::GetFileName(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetFileName() : CStringA();
}

CStringA CDicomDirSeries::GetPathName(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetPathName() : CStringA();
}

CStringA CDicomDirSeries::GetPathFileName(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetPathFileName() : CStringA();
}

CStringA CDicomDirSeries::GetSOPInstanceUID(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetSOPInstanceUID() : CStringA();
}

CStringA CDicomDirSeries::GetImageType(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetImageType() : CStringA();
}

void CDicomDirSeries::SetImageType(unsigned long n, CStringA str)
{
    if (n < m_vImages.size() && m_vImages[n])
        m_vImages[n]->SetImageType(str);
}

void CDicomDirSeries::SetFileName(unsigned long n, CStringA strName)
{
    if (n < m_vImages.size() && m_vImages[n])
        m_vImages[n]->SetFileName(strName);
}

// Renames each matching image, not just the first, and ignores case. GetFileName answers with
// forward slashes, so strOld must be written with them too.
void CDicomDirSeries::SetFileName(CStringA strOld, CStringA strNew)
{
    for (CDicomDirImage* lpImage : m_vImages)
        if (lpImage != nullptr && lpImage->GetFileName().CompareNoCase(strOld) == 0)
            lpImage->SetFileName(strNew);
}

uint64_t CDicomDirSeries::GetFileOrder(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetOrder() : 0;
}

uint64_t CDicomDirSeries::SetFileOrder(unsigned long n, uint64_t nOrder)
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->SetOrder(nOrder) : 0;
}

CDicomHeader* CDicomDirSeries::GetFileDicomHeader(unsigned long n) const
{
    return n < m_vImages.size() && m_vImages[n] ? m_vImages[n]->GetDicomHeader() : nullptr;
}

// Drops the total instead of reducing it, so that CalcMemRequired adds it up again. Later images
// move down by one, so a loop that removes by index must look at the same position again.
void CDicomDirSeries::RemoveFile(unsigned long n)
{
    m_nMemRequired = 0;
    if (n >= m_vImages.size())
        return;
    delete m_vImages[n];
    m_vImages.erase(m_vImages.begin() + static_cast<std::ptrdiff_t>(n));
}

// Removes the first match only; here case counts, and the name needs forward slashes. The return
// directly after erase matters, because erase invalidates the iterator.
void CDicomDirSeries::RemoveFile(CStringA strName)
{
    for (auto it = m_vImages.begin(); it != m_vImages.end(); ++it)
    {
        if (*it != nullptr && (*it)->GetFileName() == strName)
        {
            // The minimum keeps the unsigned total from wrapping below zero: with a total of 100
            // and an image of 300, only 100 is taken off and 0 remains.
            if (m_nMemRequired != 0)
                m_nMemRequired -= std::min(m_nMemRequired, (*it)->GetMemRequired());
            delete *it;
            m_vImages.erase(it);
            return;
        }
    }
}

unsigned long CDicomDirSeries::GetLoadedFileCount()
{
    WaitForSingleObject(m_hMutex, -1);
    unsigned long n = static_cast<unsigned long>(m_vFiles.size());
    ReleaseMutex(m_hMutex);
    return n;
}

// Swaps the pointer without deleting the old file or recounting the frames; both are left to the
// caller. An index past the end is ignored and does not grow the list.
void CDicomDirSeries::SetDicomFile(unsigned long n, CDicomFile* lpFile)
{
    if (n < m_vFiles.size())
        m_vFiles[n] = lpFile;
}

// Counts loaded files only, so a series whose files were not kept gets 0. It takes no lock itself;
// PushBackDicomFile calls it while holding the mutex.
void CDicomDirSeries::UpdateFrameCountFromFiles()
{
    uint64_t nFrames = 0;
    for (CDicomFile* lpFile : m_vFiles)
        if (lpFile != nullptr)
            nFrames += lpFile->m_nFrameCount;
    m_nFrameCount = nFrames;
}

void CDicomDirSeries::PushBackDicomFile(CDicomFile* lpFile)
{
    WaitForSingleObject(m_hMutex, -1);
    m_vFiles.push_back(lpFile);
    UpdateFrameCountFromFiles();
    ReleaseMutex(m_hMutex);
}

// Sorts by Instance Number, tag (0020,0013), but only when each file has one: a single missing
// value or null entry leaves the list as it was. The values are compared as numbers, so 2 comes
// before 10.
void CDicomDirSeries::SortDicomFiles()
{
    auto number = [](CDicomFile* lpFile, bool& bPresent) -> long
    {
        CDicomTag* lpTag = lpFile != nullptr ? lpFile->GetTag(0x0020, 0x0013) : nullptr;
        CStringA str = lpTag != nullptr ? lpTag->DataToCString(CStringA("ISO_IR 100")) : CStringA();
        str.Trim();
        bPresent = !str.IsEmpty();
        return atol(str);
    };
    WaitForSingleObject(m_hMutex, -1);
    bool bAll = m_vFiles.size() >= 2;
    // The helper writes its finding into bAll, which ends the loop at the first file without a
    // number.
    for (size_t i = 0; bAll && i < m_vFiles.size(); i++)
        number(m_vFiles[i], bAll);
    if (bAll)
    {
        bool bPresent = true;
        // After each outer round the smallest remaining number sits at i. From 3, 1, 2 the first
        // round makes 1, 3, 2 and the second 1, 2, 3.
        for (size_t i = 0; i < m_vFiles.size(); i++)
            for (size_t j = i + 1; j < m_vFiles.size(); j++)
                if (number(m_vFiles[j], bPresent) < number(m_vFiles[i], bPresent))
                    std::swap(m_vFiles[i], m_vFiles[j]);
    }
    ReleaseMutex(m_hMutex);
}

// ---------------------------------------------------------------------------------------
// Building

void CDicomDirSeries::TakeSeriesValues(CDicomFile* lpFile)
{
    m_strSOPClassUID = lpFile->GetSOPClassUID();
    m_strSeriesInstanceUID = lpFile->GetSeriesInstanceUID();
    m_strSeriesNumber = lpFile->GetSeriesNumber();
    m_strFrameOfReferenceUID = lpFile->GetFrameOfReferenceUID();
    m_strSeriesDescription = lpFile->GetSeriesDescription();
    m_strModality = lpFile->GetModality();
    m_nRows = static_cast<int>(lpFile->m_nRows);
    m_nColumns = static_cast<int>(lpFile->m_nColumns);
    m_nBitsAllocated = lpFile->m_nBitsAllocated;
    m_nBitsStored = lpFile->m_nBitsStored;
    m_nHighBit = lpFile->m_nHighBit;
}

// Decides whether a file may join a series that already has images. False is no error: the study
// then offers the file to its next series or opens a new one.
bool CDicomDirSeries::Accepts(CDicomFile* lpFile)
{
    if (lpFile->GetSeriesInstanceUID() != m_strSeriesInstanceUID)
        return false;
    // With the switch on, a change of size splits a series: a 512 x 512 file does not join one
    // started at 256 x 256, although both carry the same UID.
    if (CDicomDir::m_bUseSizesInDICOMDIR &&
        (static_cast<int>(lpFile->m_nRows) != m_nRows || static_cast<int>(lpFile->m_nColumns) != m_nColumns))
        return false;
    CStringA strModality = lpFile->GetModality();
    CStringA strInstance = lpFile->GetSOPInstanceUID();
    bool bLoaded = false;
    for (CDicomFile* lpLoaded : m_vFiles)
        if (lpLoaded != nullptr && lpLoaded->GetSOPInstanceUID() == strInstance)
            bLoaded = true;
    // With one series per US or MG file, only a file whose SOP Instance UID is already among the
    // loaded files may join. m_vFiles is filled only with kept files, so without them each such
    // file opens its own series.
    if (!bLoaded && ((CDicomDir::m_bOneSeriesPerUSFile && strModality == "US") ||
                     (CDicomDir::m_bOneSeriesPerMGFile && strModality == "MG")))
        return false;
    // A multi-frame MR or CT file is refused and so starts a series of its own. A frame count of
    // 1, or none, passes.
    CDicomTag* lpFrames = lpFile->GetTag(0x0028, 0x0008);
    if (lpFrames != nullptr && lpFrames->GetIntegerValue() > 1 && (strModality == "MR" || strModality == "CT"))
        return false;
    // The extra tags are those of the template. A file that lacks one of them is not turned away
    // for it; only a value that is present and different refuses the file.
    for (CDicomTag* lpExtra : m_vExtraTags)
    {
        CDicomTag* lpHeld = lpFile->GetTag(lpExtra->GetGroup(), lpExtra->GetElement());
        if (lpHeld != nullptr && !CDicomTag::IsEqualTags(lpHeld, lpExtra))
            return false;
    }
    return true;
}

// A series without images takes any file and copies its values, so false can come only from
// Accepts, and then the series is unchanged. The second ASSERT demands that the file already has a
// name.
bool CDicomDirSeries::AddFile(CDicomFile* lpDicomFile, uint64_t nOrder, bool bKeepFile, CDicomFile* lpTemplate)
{
    ASSERT(lpDicomFile != NULL);
    ASSERT(!lpDicomFile->GetFileName().IsEmpty());
    if (m_vImages.empty())
    {
        TakeSeriesValues(lpDicomFile);
        // The tags are cloned, so the template may be destroyed once the build is over.
        if (lpTemplate != nullptr)
            for (CDicomTag* lpTag : *lpTemplate)
                m_vExtraTags.push_back(new CDicomTag(lpTag, false));
    }
    else if (!Accepts(lpDicomFile))
        return false;
    auto* lpImage = new CDicomDirImage(this, nullptr);
    lpImage->SetFileName(lpDicomFile->GetFileName());
    lpImage->SetPathFileName(lpDicomFile->GetPathFileName());
    lpImage->SetImageType(lpDicomFile->GetImageType());
    lpImage->SetOrder(nOrder);
    lpImage->SetSOPClassUID(lpDicomFile->GetSOPClassUID());
    lpImage->SetSOPInstanceUID(lpDicomFile->GetSOPInstanceUID());
    lpImage->SetMemRequired(lpDicomFile->GetMemRequired());
    m_vImages.push_back(lpImage);
    if (bKeepFile)
        m_vFiles.push_back(lpDicomFile);
    m_nMemRequired += lpImage->GetMemRequired();
    UpdateFrameCountFromFiles();
    return true;
}

// Takes a DICOMDIR record in place of a file and never refuses it. The unnamed flag has no effect,
// and the image clones the record, so the caller's header stays its own.
bool CDicomDirSeries::AddFile(CStringA strFileName, uint64_t nOrder, bool, CDicomHeader* lpRecord)
{
    auto* lpImage = new CDicomDirImage(this, lpRecord);
    lpImage->SetFileName(strFileName);
    if (lpRecord != nullptr)
    {
        lpImage->SetImageType(lpRecord->GetImageType());
        lpImage->SetSOPClassUID(lpRecord->GetSOPClassUID());
        lpImage->SetSOPInstanceUID(lpRecord->GetSOPInstanceUID());
    }
    lpImage->SetOrder(nOrder);
    m_vImages.push_back(lpImage);
    // Frames are summed from the record headers here, not from loaded files. Counting all images
    // again, instead of adding to the old value, keeps removed ones out of the sum.
    uint64_t nFrames = 0;
    for (CDicomDirImage* lpEach : m_vImages)
        if (lpEach != nullptr && lpEach->GetDicomHeader() != nullptr)
            nFrames += lpEach->GetDicomHeader()->m_nFrameCount;
    m_nFrameCount = nFrames;
    return true;
}

// Sorts the images by order, which is the image number in a tree built from files. m_vFiles is not
// moved along, so after this an index into the images need not fit the loaded files.
void CDicomDirSeries::ReorderFiles()
{
    for (size_t i = 0; i < m_vImages.size(); i++)
        for (size_t j = i + 1; j < m_vImages.size(); j++)
            if (m_vImages[j]->GetOrder() < m_vImages[i]->GetOrder())
                std::swap(m_vImages[i], m_vImages[j]);
}
