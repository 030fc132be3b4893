/*
 * Keeps DICOM files in a four-level tree where parents list their children by raw pointer and
 * children point back to their parent. A file enters at CDicomDir, and AddFile on the patient,
 * study and series levels reports by bool whether the node took it; a series ends up with the
 * loaded file itself or just a record of it. Nodes built from a DICOMDIR also point at record
 * headers held by the CDicomDir, so those headers have to live as long as the nodes. Position in
 * the tree is given by zero-based patient, study and series indexes, and CDicomDir remembers one
 * such triple as the active series.
 */
#pragma once

// Patients > studies > series > images, built from a DICOMDIR, a folder walk or a file list.

#include "core/CStringA.h"
#include "core/Portability.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pointers and references to these classes are all that is used below, so declarations are enough
// and the full headers stay out of every includer. Inline code that calls into CDicomFile,
// CDicomHeader, CDicomTag or CFileNames would need their headers here.
class CDicomDir;
class CDicomDirPatient;
class CDicomDirStudy;
class CDicomDirSeries;
class CDicomFile;
class CDicomHeader;
class CDicomTag;
class CFileNames;

// Plain base of every node: the directory record the node was made from, null for nodes
// made from files. Patient, study and series nodes borrow it from the tree's record list.
class CDicomDirContent
{
public:
    // The destructor of this base is not virtual, unlike those of the four node classes, so a node
    // must be deleted through a pointer to its own class and not through CDicomDirContent*.
    CDicomDirContent() = default;
    explicit CDicomDirContent(CDicomHeader* lpHeader) : m_lpDicomHeader(lpHeader) {}
    // Callers have to allow for null here. The const protects just the node: the header comes back
    // writable, and a change made to it shows for everyone else who holds the same record.
    CDicomHeader* GetRecordHeader() const { return m_lpDicomHeader; }

protected:
    CDicomHeader* m_lpDicomHeader = nullptr;
};

class CDicomDirImage : public CDicomDirContent
{
public:
    CDicomDirImage(CDicomDirSeries* lpParent, CDicomHeader* lpHeader);
    // Copying is written by hand, so a field added to this class is not carried over until the
    // copying code handles it too.
    CDicomDirImage(const CDicomDirImage& source);
    CDicomDirImage& operator=(const CDicomDirImage& source);
    virtual ~CDicomDirImage();

    CDicomDirSeries* GetParent() const { return m_lpParent; }
    CStringA GetPath() const;
    CStringA GetFileName() const;
    // File name and path file name are two independent fields. Setting one leaves the other as it
    // was, so a caller that renames a file has to update both.
    void SetFileName(CStringA strName) { m_strFileName = strName; }
    CStringA GetPathFileName() const;
    void SetPathFileName(CStringA strName) { m_strPathFileName = strName; }
    CStringA GetPathName() const;
    CStringA GetImageType() const { return m_strImageType; }
    void SetImageType(CStringA str) { m_strImageType = str; }
    CStringA GetChracterSet() const { return m_strCharacterSet; }
    void SetChracterSet(CStringA str) { m_strCharacterSet = str; }
    CStringA GetSOPClassUID() const { return m_strSOPClassUID; }
    void SetSOPClassUID(CStringA str) { m_strSOPClassUID = str; }
    CStringA GetSOPInstanceUID() const { return m_strSOPInstanceUID; }
    void SetSOPInstanceUID(CStringA str) { m_strSOPInstanceUID = str; }
    uint64_t GetOrder() const { return m_nOrder; }
    uint64_t SetOrder(uint64_t nOrder);
    // Hands out the same pointer as GetRecordHeader in the base, so it too is null for an image
    // that was made from a file.
    CDicomHeader* GetDicomHeader() const { return m_lpDicomHeader; }
    uint64_t GetMemRequired() const { return m_nMemRequired; }
    void SetMemRequired(uint64_t n) { m_nMemRequired = n; }

private:
    void CopyFrom(const CDicomDirImage& source);

    // Has no default value, so every constructor must set it; otherwise GetParent would return an
    // indeterminate pointer.
    CDicomDirSeries* m_lpParent;
    CStringA m_strFileName;
    CStringA m_strPathFileName;
    CStringA m_strImageType;
    CStringA m_strCharacterSet;
    CStringA m_strSOPClassUID;
    CStringA m_strSOPInstanceUID;
    uint64_t m_nOrder = 0;
    uint64_t m_nMemRequired = 0;
};

class CDicomDirSeries : public CDicomDirContent
{
public:
    CDicomDirSeries(CDicomDirStudy* lpParent, CDicomHeader* lpHeader);
    // A memberwise copy would leave two series holding the same image nodes and the same mutex
    // handle, which is why copy construction and assignment are declared here. New fields need
    // adding to the copying code by hand.
    CDicomDirSeries(const CDicomDirSeries& source);
    CDicomDirSeries& operator=(const CDicomDirSeries& source);
    virtual ~CDicomDirSeries();

    CStringA GetSeriesInstanceUID() const { return m_strSeriesInstanceUID; }
    void SetSeriesInstanceUID(CStringA s) { m_strSeriesInstanceUID = s; }
    CStringA GetSeriesNumber() const { return m_strSeriesNumber; }
    void SetSeriesNumber(CStringA s) { m_strSeriesNumber = s; }
    CStringA GetFrameOfReferenceUID() const { return m_strFrameOfReferenceUID; }
    void SetFrameOfReferenceUID(CStringA s) { m_strFrameOfReferenceUID = s; }
    CStringA GetSeriesDescription() const { return m_strSeriesDescription; }
    void SetSeriesDescription(CStringA s) { m_strSeriesDescription = s; }
    CStringA GetModality() const { return m_strModality; }
    void SetModality(CStringA s) { m_strModality = s; }
    CStringA GetChracterSet() const { return m_strCharacterSet; }
    void SetChracterSet(CStringA s) { m_strCharacterSet = s; }

    // The series has no fields for these study and patient values; its link to them is m_lpParent.
    // To change one, use the setter on the study or patient node, as there is none here.
    CStringA GetStudyDate() const;
    CStringA GetStudyID() const;
    CStringA GetStudyInstanceUID() const;
    CStringA GetStudyDescription() const;
    CStringA GetStudyComments() const;
    CStringA GetAccessionNumber() const;
    CStringA GetInstitutionName() const;
    CStringA GetReferringPhysician() const;
    CStringA GetPatientName() const;
    CStringA GetPatientID() const;
    CStringA GetPatientBirthDate() const;
    CStringA GetPatientSex() const;

    // These sizes start at 0 and stay so until the series is given values, so check them before
    // dividing by one or sizing a buffer from them.
    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    int GetBitsAllocated() const { return m_nBitsAllocated; }
    int GetBitsStored() const { return m_nBitsStored; }
    int GetHighBit() const { return m_nHighBit; }
    uint64_t GetFrameCount() const { return m_nFrameCount; }
    // Reads the stored total and works nothing out itself; the field is 0 in a new series.
    uint64_t GetMemRequired() const { return m_nMemRequired; }
    void CalcMemRequired();

    unsigned long GetFileCount() const { return static_cast<unsigned long>(m_vImages.size()); }
    unsigned long GetTotalFileCount();
    // Valid indexes run from 0 to GetFileCount() - 1. With three images, 2 gives the last one and
    // 3 gives null instead of reading past the end.
    CDicomDirImage* GetImage(unsigned long n) const { return n < m_vImages.size() ? m_vImages[n] : nullptr; }
    CStringA GetFileName(unsigned long n) const;
    CStringA GetPathName(unsigned long n) const;
    CStringA GetPathFileName(unsigned long n) const;
    CStringA GetSOPInstanceUID(unsigned long n) const;
    CStringA GetImageType(unsigned long n) const;
    void SetImageType(unsigned long n, CStringA str);
    void SetFileName(unsigned long n, CStringA strName);
    void SetFileName(CStringA strOld, CStringA strNew);
    uint64_t GetFileOrder(unsigned long n) const;
    uint64_t SetFileOrder(unsigned long n, uint64_t nOrder);
    CDicomHeader* GetFileDicomHeader(unsigned long n) const;
    void RemoveFile(unsigned long n);
    void RemoveFile(CStringA strName);

    unsigned long GetLoadedFileCount();
    // Takes the file at the end of the list, or null when none is loaded. After the list has been
    // sorted this need not be the file that was pushed last.
    CDicomFile* GetDicomFile() const { return m_vFiles.empty() ? nullptr : m_vFiles.back(); }
    CDicomFile* GetDicomFile(unsigned long n) const { return n < m_vFiles.size() ? m_vFiles[n] : nullptr; }
    // The series takes the file and deletes it with itself (a copy sharing loaded files does not).
    void SetDicomFile(unsigned long n, CDicomFile* lpFile);
    // Ownership passes to the series as with SetDicomFile, so the caller must not delete the file
    // afterwards or push the same pointer into a second series.
    void PushBackDicomFile(CDicomFile* lpFile);
    void SortDicomFiles();

    unsigned long GetExtraTagCount() const { return static_cast<unsigned long>(m_vExtraTags.size()); }
    CDicomTag* GetExtraTag(unsigned long n) const { return n < m_vExtraTags.size() ? m_vExtraTags[n] : nullptr; }

    int GetEncrypted() const { return m_nEncrypted; }
    void SetEncrypted(int n) { m_nEncrypted = n; }
    CStringA GetPassword() const { return m_strPassword; }
    void SetPassword(CStringA s) { m_strPassword = s; }
    CStringA GetSOPClassUID() const;
    CDicomDirStudy* GetParent() const { return m_lpParent; }
    CStringA GetPath() const;
    void Clear();
    void ClearMemory() { Clear(); }

    // Building (offering a file, and a record of a read DICOMDIR).
    // False when the file belongs to another series (nothing is taken). Otherwise with bKeepFile
    // the series owns the file; without it only a record is kept and the file stays the caller's.
    bool AddFile(CDicomFile* lpDicomFile, uint64_t nOrder, bool bKeepFile, CDicomFile* lpTemplate);
    bool AddFile(CStringA strFileName, uint64_t nOrder, bool bKeepFile, CDicomHeader* lpRecord);
    void ReorderFiles();
    void CopyValuesFrom(const CDicomDirSeries& source);

private:
    void CopyFrom(const CDicomDirSeries& source);
    void TakeSeriesValues(CDicomFile* lpFile);
    bool Accepts(CDicomFile* lpFile);
    void UpdateFrameCountFromFiles();

    // Back link without a default value; each constructor has to fill it in.
    CDicomDirStudy* m_lpParent;
    CStringA m_strSOPClassUID;
    CStringA m_strSeriesInstanceUID;
    CStringA m_strSeriesNumber;
    CStringA m_strFrameOfReferenceUID;
    CStringA m_strSeriesDescription;
    CStringA m_strModality;
    CStringA m_strCharacterSet;
    uint64_t m_nFrameCount = 0;
    int m_nRows = 0;
    int m_nColumns = 0;
    int m_nBitsAllocated = 0;
    int m_nBitsStored = 0;
    // In DICOM the high bit is normally one less than the bits stored: 16 bits allocated with 12
    // stored gives a high bit of 11.
    int m_nHighBit = 0;
    uint64_t m_nMemRequired = 0;
    std::vector<CDicomTag*> m_vExtraTags;
    // Loaded files, counted apart from m_vImages. A file added without bKeepFile leaves an image
    // record but no entry here, so an index valid for one list may be past the end of the other.
    std::vector<CDicomFile*> m_vFiles;
    // One flag covers the whole of m_vFiles, so a series cannot mix files it owns with files it
    // shares. A sharing copy must not be used after the source has deleted the files.
    bool m_bOwnsFiles = true; // false for a copy that shares the source's loaded files
    // The starting value -1 is nonzero, so a plain truth test would also pass for a series on
    // which nothing has been set. Compare with a specific value instead.
    int m_nEncrypted = -1;
    std::vector<CDicomDirImage*> m_vImages;
    // Belongs to one series object. A copy needs a handle of its own, since closing a shared one
    // would leave the other object with a dead handle.
    HANDLE m_hMutex;
    CStringA m_strPassword;
};

class CDicomDirStudy : public CDicomDirContent
{
public:
    CDicomDirStudy(CDicomDirPatient* lpParent, CDicomHeader* lpHeader);
    CDicomDirStudy(const CDicomDirStudy& source);
    CDicomDirStudy& operator=(const CDicomDirStudy& source);
    virtual ~CDicomDirStudy();

// Generates a getter and setter pair for one text field: (StudyDate, m_strStudyDate) becomes
// GetStudyDate and SetStudyDate. The body ends with the setter's closing brace, so uses take no
// semicolon.
#define LUMORA_DICOMDIR_TEXT(name, member)                                                                             \
    CStringA Get##name() const                                                                                         \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Set##name(CStringA s)                                                                                         \
    {                                                                                                                  \
        member = s;                                                                                                    \
    }
    LUMORA_DICOMDIR_TEXT(StudyDate, m_strStudyDate)
    LUMORA_DICOMDIR_TEXT(StudyID, m_strStudyID)
    LUMORA_DICOMDIR_TEXT(StudyInstanceUID, m_strStudyInstanceUID)
    LUMORA_DICOMDIR_TEXT(StudyDescription, m_strStudyDescription)
    LUMORA_DICOMDIR_TEXT(StudyComments, m_strStudyComments)
    LUMORA_DICOMDIR_TEXT(AccessionNumber, m_strAccessionNumber)
    LUMORA_DICOMDIR_TEXT(InstitutionName, m_strInstitutionName)
    LUMORA_DICOMDIR_TEXT(ReferringPhysician, m_strReferringPhysician)
    LUMORA_DICOMDIR_TEXT(ChracterSet, m_strCharacterSet)

    CStringA GetPatientName() const;
    // Patient values have no field in the study, so a correction to one belongs on the patient
    // node, which m_lpParent leads to.
    CStringA GetPatientID() const;
    CStringA GetPatientBirthDate() const;
    CStringA GetPatientSex() const;
    CDicomDirPatient* GetParent() const
    {
        return m_lpParent;
    }
    CStringA GetPath() const;
    unsigned long GetSeriesCount() const
    {
        return static_cast<unsigned long>(m_vSeries.size());
    }
    CDicomDirSeries* GetSeries(unsigned long n) const
    {
        return n < m_vSeries.size() ? m_vSeries[n] : nullptr;
    }
    CDicomDirSeries* GetLastSeries() const
    {
        return m_lpLastSeries;
    }
    void AddSeries(CDicomDirSeries* lpSeries);
    void RemoveSeries(CDicomDirSeries* lpSeries);
    void CreateSubDir(CDicomDirStudy* lpSource, unsigned long r);
    void Clear();
    // Just another name for Clear, so any change to the clean-up goes into Clear.
    void ClearMemory()
    {
        Clear();
    }

    bool AddFile(CDicomFile* lpDicomFile, bool bKeepFile, CDicomFile* lpTemplate);
    void ReorderFiles();

private:
    void CopyTexts(const CDicomDirStudy& source);
    void SortSeries();

    CDicomDirPatient* m_lpParent;
    std::vector<CDicomDirSeries*> m_vSeries;
    CStringA m_strStudyDate;
    CStringA m_strStudyID;
    CStringA m_strStudyInstanceUID;
    CStringA m_strStudyDescription;
    CStringA m_strStudyComments;
    CStringA m_strAccessionNumber;
    CStringA m_strInstitutionName;
    CStringA m_strReferringPhysician;
    CStringA m_strCharacterSet;
    // Kept apart from m_vSeries: it starts as null and does not follow the list by itself. Code
    // that deletes a series has to reset it when it points there, or GetLastSeries would hand out
    // a dangling pointer.
    CDicomDirSeries* m_lpLastSeries = nullptr;
};

class CDicomDirPatient : public CDicomDirContent
{
public:
    CDicomDirPatient(CDicomDir* lpParent, CDicomHeader* lpHeader);
    CDicomDirPatient(const CDicomDirPatient& source);
    CDicomDirPatient& operator=(const CDicomDirPatient& source);
    virtual ~CDicomDirPatient();

    // Macros ignore class scope, so the one defined inside CDicomDirStudy still works here. The
    // #undef has to stay after these last uses, and it keeps the name from leaking into includers.
    LUMORA_DICOMDIR_TEXT(PatientName, m_strPatientName)
    LUMORA_DICOMDIR_TEXT(PatientID, m_strPatientID)
    LUMORA_DICOMDIR_TEXT(PatientBirthDate, m_strPatientBirthDate)
    LUMORA_DICOMDIR_TEXT(PatientSex, m_strPatientSex)
    LUMORA_DICOMDIR_TEXT(ChracterSet, m_strCharacterSet)
#undef LUMORA_DICOMDIR_TEXT

    CDicomDir* GetParent() const
    {
        return m_lpParent;
    }
    CStringA GetPath() const;
    unsigned long GetStudyCount() const
    {
        return static_cast<unsigned long>(m_vStudies.size());
    }
    CDicomDirStudy* GetStudy(unsigned long n) const
    {
        return n < m_vStudies.size() ? m_vStudies[n] : nullptr;
    }
    CDicomDirStudy* GetLastStudy() const
    {
        return m_lpLastStudy;
    }
    CDicomDirSeries* GetLastSeries() const
    {
        return nullptr;
    }
    void AddStudy(CDicomDirStudy* lpStudy);
    void RemoveStudy(CDicomDirStudy* lpStudy);
    void CreateSubDir(CDicomDirPatient* lpSource, unsigned long s, unsigned long r);
    void Clear();
    void ClearMemory()
    {
        Clear();
    }

    bool AddFile(CDicomFile* lpDicomFile, bool bKeepFile, CDicomFile* lpTemplate);
    void ReorderFiles();

private:
    void CopyTexts(const CDicomDirPatient& source);
    void CopyStudies(const CDicomDirPatient& source);

    CDicomDir* m_lpParent;
    std::vector<CDicomDirStudy*> m_vStudies;
    CStringA m_strPatientName;
    CStringA m_strPatientID;
    CStringA m_strPatientBirthDate;
    CStringA m_strPatientSex;
    CStringA m_strCharacterSet;
    // Follows the same rule as m_lpLastSeries in the study: it is a second pointer beside the list
    // and must not outlast the study it points to.
    CDicomDirStudy* m_lpLastStudy = nullptr;
};

class CDicomDir
{
public:
    // Series-splitting switches the application sets from its options.
    static bool m_bOneSeriesPerUSFile;
    // Being static, these switches hold for all trees in the process; one tree cannot be built
    // with a different setting while another is in use.
    static bool m_bOneSeriesPerMGFile;
    static bool m_bSeriesPerUSFile;
    static bool m_bSeriesPerMGFile;
    static bool m_bUseSizesInDICOMDIR;

    CDicomDir();
    CDicomDir(const CDicomDir& source);
    CDicomDir& operator=(const CDicomDir& source);
    virtual ~CDicomDir();

    CStringA GetPath() const { return m_strPath; }
    void SetPath(CStringA strPath) { m_strPath = strPath; }
    CStringA GetPassword() const { return m_strPassword; }
    void SetPassword(CStringA s) { m_strPassword = s; }
    unsigned long GetPatientCount();
    CDicomDirPatient* GetPatient(unsigned long n);
    unsigned long GetHeaderCount();
    CDicomHeader* GetHeader(unsigned long n);
    CDicomDirStudy* GetStudy(unsigned long k);
    CDicomDirSeries* GetSeries(unsigned long k);
    CDicomDirSeries* GetSeries(unsigned long p, unsigned long s, unsigned long r);
    bool SetCurrentSeries(unsigned long p, unsigned long s, unsigned long r);
    CDicomDirSeries* GetCurrentSeries();
    // All three indexes start at 0, so 0, 0, 0 does not prove that a series was selected or even
    // exists. They are 64 bits wide while GetPatient and GetSeries take unsigned long, which is 32
    // bits on Windows, so passing them on narrows them there.
    uint64_t GetActivePatient() const { return m_nActivePatient; }
    uint64_t GetActiveStudy() const { return m_nActiveStudy; }
    uint64_t GetActiveSeries() const { return m_nActiveSeries; }
    CDicomDirPatient* GetLastPatient() const { return m_lpLastPatient; }
    CDicomDirStudy* GetLastStudy() const { return nullptr; }
    CDicomDirSeries* GetLastSeries() const { return nullptr; }
    bool HasEncryptedSeries() const;
    unsigned long GetEncodedFileNameCount() const { return static_cast<unsigned long>(m_vEncodedFileNames.size()); }
    // An index past the end gives an empty string, not an error, so loop up to
    // GetEncodedFileNameCount() instead of waiting for an empty name.
    CStringA GetEncodedFileName(unsigned long n) const
    {
        return n < m_vEncodedFileNames.size() ? m_vEncodedFileNames[n] : CStringA();
    }
    void RemovePatient(CDicomDirPatient* lpPatient);
    void RemoveStudy(CDicomDirStudy* lpStudy);
    void RemoveSeries(CDicomDirSeries* lpSeries);
    // CreateSubDir takes one index fewer at each level down: p, s, r here, s, r on the patient and
    // r on the study. The source is always a node of the same level as the target.
    void CreateSubDir(CDicomDir* lpSource, unsigned long p, unsigned long s, unsigned long r);
    void ClearMemory();
    // Forwards the opposite way from the nodes: here ClearMemory holds the work and Clear calls
    // it, while in the series, study and patient ClearMemory calls Clear.
    void Clear() { ClearMemory(); }

    // Building from files.
    // With bKeepFile the tree takes the files, otherwise it keeps records only.
    void AddDicomFile(CDicomFile* lpFile, bool bKeepFile);
    // With bKeepFile the pointers in the caller's vector no longer belong to the caller, so it
    // must not delete them after the call.
    void AddDicomFiles(std::vector<CDicomFile*>& files, bool bKeepFile);
    void CreateFromFiles(std::vector<CDicomFile*>& files);
    void CreateFromFileNames(CFileNames& names, CStringA strTemplatePath);
    void CreateFromFileNames(CStringA strFolder, CFileNames& names, CStringA strTemplatePath);
    void CreateFromFileNames(const std::vector<CStringA>& paths);
    void CreateFromPath(CStringA strPath, bool bIncludeSubfolders, CStringA strTemplatePath, bool bUpperLevel);
    void CreateFromFile(CStringA strFolder, CStringA strFileName);
    void ReorderPatientFiles();
    // Asked before each file that a build from names reads, with the files read so far and
    // their count; answering false ends the build there, with the files read until then.
    using NameStep = std::function<bool(unsigned long nDone, unsigned long nCount)>;
    // The function stays stored until it is replaced, so whatever it captures by reference must
    // live as long as builds from names can run on this tree. Passing an empty function removes
    // the step.
    void SetNameStep(NameStep step) { m_nameStep = std::move(step); }

    // Reading and writing DICOMDIR files.
    bool CreateFromDICOMDIR(CStringA strFolder, CStringA strFileName);
    bool CreateFromDICOMDIR(CStringA strFolder, CDicomHeader* lpDicomDir);
    bool FillStudies();
    // With pUnreferenced, files whose names are no valid File ID (at most 8 components of 1 to 8
    // characters A-Z, 0-9 and _) are left out of the DICOMDIR and their names added to it.
    static bool CreateDICOMDIRFile(CDicomDir* lpDir, bool bExplicitLengths,
                                   std::vector<CStringA>* pUnreferenced = nullptr);
    // By the DICOM rules IM000001 is valid with its 8 characters, IM0000001 is one too long, and
    // image.dcm fails for its lower case letters and its dot.
    static bool IsValidFileID(const CStringA& strName);
    // The name copies of a file set take: the prefix and n with leading zeros, 8 characters in
    // all ("IM000001"), so a valid File ID component; "" when n does not fit.
    static std::string NumberedFileIDComponent(const char* szPrefix, unsigned long n);
    // The message naming the files a DICOMDIR left out ("" when none).
    static std::string UnreferencedFilesText(const std::vector<CStringA>& names);

private:
    // Takes a non-const source, unlike the copy constructor and assignment, because getters such
    // as GetPatientCount and GetPatient are not const and could not be called through a const
    // reference.
    void CopyFrom(CDicomDir& source);
    void OfferFile(CDicomFile* lpFile, CDicomFile* lpTemplate);
    void BuildFromNames(const std::vector<CStringA>& names, CDicomFile* lpTemplate, bool bContainers, bool bFullPaths);

    HANDLE m_hMutex;
    CStringA m_strPath;
    // Holds pointers and not the nodes themselves, so growth of the list never moves a patient,
    // and the parent links in its studies stay valid.
    std::vector<CDicomDirPatient*> m_vPatients;
    // Record list that patient, study and series nodes point into through m_lpDicomHeader.
    // Deleting a header while its node remains would leave GetRecordHeader dangling, so drop the
    // nodes first or together with it.
    std::vector<CDicomHeader*> m_vHeaders;
    std::vector<CStringA> m_vEncodedFileNames;
    uint64_t m_nActivePatient = 0;
    uint64_t m_nActiveStudy = 0;
    uint64_t m_nActiveSeries = 0;
    CStringA m_strPassword;
    // Starts as null and has to be reset when the patient it points to is deleted, as nothing ties
    // it to m_vPatients.
    CDicomDirPatient* m_lpLastPatient = nullptr;
    // Empty until SetNameStep is called. Calling an empty std::function throws
    // std::bad_function_call, so test it before each use.
    NameStep m_nameStep;
};
