// Building patient, study and series trees from files, file lists and folders.

#include "core/Assert.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "file/CFileNames.h"

#include <memory>

namespace
{

// An empty string becomes "/", and "/data" becomes "/data/". The empty test has to come first,
// because GetAt would otherwise be asked for position -1.
CStringA WithSlash(CStringA str)
{
    if (str.IsEmpty() || str.GetAt(str.GetLength() - 1) != '/')
        str += "/";
    return str;
}

} // namespace

// False means only that the file carries another Study Instance UID. Once the UID matches, or
// while the study has no series, the file is placed: in the first series that accepts it, or else
// in a new one.
bool CDicomDirStudy::AddFile(CDicomFile* lpDicomFile, bool bKeepFile, CDicomFile* lpTemplate)
{
    ASSERT(lpDicomFile);
    // The image number becomes the sort key that CDicomDirSeries::ReorderFiles uses later.
    uint64_t nOrder = lpDicomFile->m_nImageNumber;
    // The first file defines the study. Its values are taken without a check, and later files are
    // measured against its Study Instance UID alone.
    if (m_vSeries.empty())
    {
        m_strStudyDate = lpDicomFile->GetStudyDate();
        m_strStudyID = lpDicomFile->GetStudyID();
        m_strStudyInstanceUID = lpDicomFile->GetStudyInstanceUID();
        m_strStudyDescription = lpDicomFile->GetStudyDescription();
        m_strStudyComments = lpDicomFile->GetStudyComments();
        m_strAccessionNumber = lpDicomFile->GetAccessionNumber();
        m_strInstitutionName = lpDicomFile->GetInstitutionName();
        m_strReferringPhysician = lpDicomFile->GetReferringPhysician();
    }
    else
    {
        if (lpDicomFile->GetStudyInstanceUID() != m_strStudyInstanceUID)
            return false;
        for (CDicomDirSeries* lpSeries : m_vSeries)
        {
            if (lpSeries != nullptr && lpSeries->AddFile(lpDicomFile, nOrder, bKeepFile, lpTemplate))
            {
                m_lpLastSeries = lpSeries;
                return true;
            }
        }
    }
    auto* lpSeries = new CDicomDirSeries(this, nullptr);
    // The result can be ignored, since a series without images takes whatever file it is given and
    // fills its own values from it.
    lpSeries->AddFile(lpDicomFile, nOrder, bKeepFile, lpTemplate);
    AddSeries(lpSeries);
    m_lpLastSeries = lpSeries;
    return true;
}

bool CDicomDirPatient::AddFile(CDicomFile* lpDicomFile, bool bKeepFile, CDicomFile* lpTemplate)
{
    ASSERT(lpDicomFile);
    if (m_vStudies.empty())
    {
        m_strPatientName = lpDicomFile->GetPatientName();
        m_strPatientID = lpDicomFile->GetPatientID();
        m_strPatientBirthDate = lpDicomFile->GetPatientBirthDate();
        m_strPatientSex = lpDicomFile->GetPatientSex();
        m_strCharacterSet = lpDicomFile->GetCodePageString();
    }
    else
    {
        // Name and ID must both match. Birth date and sex are stored from the first file but not
        // compared, so a difference there does not split the patient.
        if (lpDicomFile->GetPatientName() != m_strPatientName || lpDicomFile->GetPatientID() != m_strPatientID)
            return false;
        for (CDicomDirStudy* lpStudy : m_vStudies)
        {
            if (lpStudy != nullptr && lpStudy->AddFile(lpDicomFile, bKeepFile, lpTemplate))
            {
                m_lpLastStudy = lpStudy;
                return true;
            }
        }
    }
    auto* lpStudy = new CDicomDirStudy(this, nullptr);
    lpStudy->AddFile(lpDicomFile, bKeepFile, lpTemplate);
    m_vStudies.push_back(lpStudy);
    m_lpLastStudy = lpStudy;
    return true;
}

// Passes false for bKeepFile throughout, because BuildFromNames destroys each file object after
// the call. The tree may hold values taken from the file, but not the pointer.
void CDicomDir::OfferFile(CDicomFile* lpFile, CDicomFile* lpTemplate)
{
    for (CDicomDirPatient* lpPatient : m_vPatients)
    {
        if (lpPatient != nullptr && lpPatient->AddFile(lpFile, false, lpTemplate))
        {
            m_lpLastPatient = lpPatient;
            return;
        }
    }
    auto* lpPatient = new CDicomDirPatient(this, nullptr);
    lpPatient->AddFile(lpFile, false, nullptr);
    m_vPatients.push_back(lpPatient);
    m_lpLastPatient = lpPatient;
}

// Adds to the existing tree without locking or sorting; AddDicomFiles and CreateFromFiles call it
// in a loop and sort once at the end. With bKeepFile set, the series stores the pointer and, while
// it owns its files, deletes it when cleared, so the caller must not delete the file as well.
void CDicomDir::AddDicomFile(CDicomFile* lpFile, bool bKeepFile)
{
    if (lpFile == nullptr)
        return;
    for (CDicomDirPatient* lpPatient : m_vPatients)
    {
        if (lpPatient != nullptr && lpPatient->AddFile(lpFile, bKeepFile, nullptr))
        {
            m_lpLastPatient = lpPatient;
            return;
        }
    }
    auto* lpPatient = new CDicomDirPatient(this, nullptr);
    lpPatient->AddFile(lpFile, bKeepFile, nullptr);
    m_vPatients.push_back(lpPatient);
    m_lpLastPatient = lpPatient;
}

// Extends the tree that is already there, whereas CreateFromFiles clears it first. One hold of the
// mutex spans adding and sorting, and -1 waits for it without a time limit.
void CDicomDir::AddDicomFiles(std::vector<CDicomFile*>& files, bool bKeepFile)
{
    WaitForSingleObject(m_hMutex, -1);
    for (CDicomFile* lpFile : files)
        if (lpFile != nullptr)
            AddDicomFile(lpFile, bKeepFile);
    for (CDicomDirPatient* lpPatient : m_vPatients)
        if (lpPatient != nullptr)
            lpPatient->ReorderFiles();
    ReleaseMutex(m_hMutex);
}

void CDicomDir::CreateFromFiles(std::vector<CDicomFile*>& files)
{
    ClearMemory();
    for (CDicomFile* lpFile : files)
        if (lpFile != nullptr)
            AddDicomFile(lpFile, false);
    ReorderPatientFiles();
}

void CDicomDir::ReorderPatientFiles()
{
    for (CDicomDirPatient* lpPatient : m_vPatients)
        if (lpPatient != nullptr)
            lpPatient->ReorderFiles();
}

// One pass over names: the path is the folder and the name (or the name itself for full
// paths). A container that the tree's password cannot open ends the build early, and so does
// the name step answering false.
void CDicomDir::BuildFromNames(const std::vector<CStringA>& names, CDicomFile* lpTemplate, bool bContainers,
                               bool bFullPaths)
{
    const auto nCount = static_cast<unsigned long>(names.size());
    unsigned long nDone = 0;
    for (const CStringA& strName : names)
    {
        // The step is told how many names came before this one and the total: for three names it
        // gets (0, 3), (1, 3) and (2, 3). A false answer leaves the loop, but the files placed so
        // far are still sorted below.
        if (m_nameStep && !m_nameStep(nDone++, nCount))
            break;
        // No separator is inserted here, so m_strPath must already end in a slash: "/data/" and
        // "a.dcm" give "/data/a.dcm".
        CStringA strPath = bFullPaths ? strName : m_strPath + strName;
        if (bContainers && CDicomFile::IsEncryptedFile(strPath))
        {
            std::unique_ptr<CDicomFile> lpFile(CDicomFile::ReadFile(strPath, m_strPassword));
            if (lpFile == nullptr)
                return;
            // The tree stores the name as it was listed, not the joined path;
            // CDicomDirImage::GetPathName puts the folder in front again.
            lpFile->SetFileName(strName);
            OfferFile(lpFile.get(), lpTemplate);
            continue;
        }
        CDicomFile file;
        // A file without a readable header is passed over, and so is a DICOMDIR lying among the
        // images, since it lists files and is no image itself.
        if (!file.ReadHeader(strPath, true) || file.GetFileType() == CDicomHeader::FileTypeDicomDir)
            continue;
        file.SetFileName(strName);
        OfferFile(&file, lpTemplate);
    }
    ReorderPatientFiles();
}

namespace
{

std::vector<CStringA> NamesOf(CFileNames& names)
{
    std::vector<CStringA> list;
    for (unsigned long i = 0; i < names.GetFileCount(); i++)
        list.push_back(names.GetFileName(i));
    return list;
}

// An empty path and a template that cannot be read both give null, and the build then goes on
// without extra tags to compare.
std::unique_ptr<CDicomFile> ReadTemplateFile(const CStringA& strTemplatePath)
{
    if (strTemplatePath.IsEmpty())
        return nullptr;
    auto lpTemplate = std::make_unique<CDicomFile>();
    if (!lpTemplate->ReadTemplate(strTemplatePath))
        return nullptr;
    return lpTemplate;
}

} // namespace

void CDicomDir::CreateFromFileNames(CFileNames& names, CStringA strTemplatePath)
{
    ClearMemory();
    std::unique_ptr<CDicomFile> lpTemplate = ReadTemplateFile(strTemplatePath);
    BuildFromNames(NamesOf(names), lpTemplate.get(), true, false);
}

// Uses the folder as it stands, so it must come with its trailing slash. The container test is off
// here, so each file goes through the plain header read.
void CDicomDir::CreateFromFileNames(CStringA strFolder, CFileNames& names, CStringA strTemplatePath)
{
    ClearMemory();
    m_strPath = strFolder;
    std::unique_ptr<CDicomFile> lpTemplate = ReadTemplateFile(strTemplatePath);
    BuildFromNames(NamesOf(names), lpTemplate.get(), false, false);
}

void CDicomDir::CreateFromFileNames(const std::vector<CStringA>& paths)
{
    ClearMemory();
    BuildFromNames(paths, nullptr, false, true);
}

void CDicomDir::CreateFromPath(CStringA strPath, bool bIncludeSubfolders, CStringA strTemplatePath, bool bUpperLevel)
{
    ClearMemory();
    if (strPath.IsEmpty())
        return;
    m_strPath = WithSlash(strPath);
    CFileNames names;
    names.Collect(m_strPath, bIncludeSubfolders);
    if (!bUpperLevel)
    {
        CreateFromFileNames(names, strTemplatePath);
        return;
    }
    // For "/data/study/" the trimmed path is "/data/study", its last slash is at 5, the own name
    // is "study" and the upper folder is "/data/". A file "a.dcm" is then listed as "study/a.dcm",
    // which leads to the same file now that m_strPath is "/data/".
    CStringA strTrimmed = m_strPath.Left(m_strPath.GetLength() - 1);
    int nSlash = strTrimmed.ReverseFind('/');
    CStringA strOwnName = strTrimmed.Mid(nSlash + 1);
    CStringA strUpper = nSlash >= 0 ? strTrimmed.Left(nSlash + 1) : CStringA();
    m_strPath = WithSlash(strUpper.IsEmpty() ? strPath : strUpper);
    CFileNames upper;
    for (unsigned long i = 0; i < names.GetFileCount(); i++)
    {
        CStringA strName;
        strName.Format("%s%s%s", static_cast<const char*>(strOwnName), "/",
                       static_cast<const char*>(names.GetFileName(i)));
        upper.Add(strName);
    }
    CreateFromFileNames(upper, strTemplatePath);
}

void CDicomDir::CreateFromFile(CStringA strFolder, CStringA strFileName)
{
    ClearMemory();
    m_strPath = WithSlash(strFolder);
    CFileNames names;
    names.Add(strFileName);
    CreateFromFileNames(names, CStringA());
}
