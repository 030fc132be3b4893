// The DICOMDIR tree: patients, studies, the tree itself, copies, current series and removal.

#include "file/CDicomDir.h"

#include "core/Assert.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <cstdlib>

bool CDicomDir::m_bOneSeriesPerUSFile = false;
bool CDicomDir::m_bOneSeriesPerMGFile = true;
bool CDicomDir::m_bSeriesPerUSFile = false;
bool CDicomDir::m_bSeriesPerMGFile = true;
bool CDicomDir::m_bUseSizesInDICOMDIR = false;

namespace
{

// Holds the mutex for the life of a scope, waiting without a time limit. The destructor releases
// it on every way out, which the lookups need because they return from inside their loops.
class CLock
{
public:
    explicit CLock(HANDLE h) : m_h(h) { WaitForSingleObject(m_h, -1); }
    ~CLock() { ReleaseMutex(m_h); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    HANDLE m_h;
};

// Translates a pointer into a source list to its counterpart in the copy. Both lists are filled in
// step, so the position links them: with from {A, B} and to {C, D}, B gives D. A null pointer, or
// one that is not in from, gives null.
template <typename T> T* Mapped(const std::vector<T*>& from, const std::vector<T*>& to, const T* lpNode)
{
    for (size_t i = 0; i < from.size() && i < to.size(); i++)
        if (from[i] == lpNode && lpNode != nullptr)
            return to[i];
    return nullptr;
}

// Deletes lpNode only if this list holds it, and tells whether it did. Callers may therefore offer
// a node to lists that do not own it.
template <typename T> bool RemoveNode(std::vector<T*>& list, T* lpNode, T*& lpLast)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (*it == lpNode)
        {
            // The remembered last node must not outlive the node it points at.
            if (lpLast == lpNode)
                lpLast = nullptr;
            delete lpNode;
            list.erase(it);
            // The erase invalidates the iterator, so the loop cannot go on from here.
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Study

CDicomDirStudy::CDicomDirStudy(CDicomDirPatient* lpParent, CDicomHeader* lpHeader)
    : CDicomDirContent(lpHeader), m_lpParent(lpParent)
{
    // The patient getters and GetPath go through the parent without a null test.
    ASSERT(lpParent);
}

// The copy points at the same patient but is not entered in that patient's list, so whoever makes
// it must delete it.
CDicomDirStudy::CDicomDirStudy(const CDicomDirStudy& source) : CDicomDirContent(nullptr), m_lpParent(source.m_lpParent)
{
    *this = source;
}

// Deep copy that leaves m_lpParent alone: the study stays with its own patient whichever patient
// the source belongs to. CopyStudies depends on this.
CDicomDirStudy& CDicomDirStudy::operator=(const CDicomDirStudy& source)
{
    // Without this test Clear would delete the very series that are about to be copied.
    if (this == &source)
        return *this;
    Clear();
    CopyTexts(source);
    std::vector<CDicomDirSeries*> from;
    std::vector<CDicomDirSeries*> to;
    for (CDicomDirSeries* lpSource : source.m_vSeries)
    {
        if (lpSource == nullptr)
            continue;
        auto* lpSeries = new CDicomDirSeries(this, nullptr);
        *lpSeries = *lpSource;
        // Pairs are recorded here because AddSeries sorts after each insertion, so a position in
        // m_vSeries need not match the one in the source.
        from.push_back(lpSource);
        to.push_back(lpSeries);
        AddSeries(lpSeries);
    }
    m_lpLastSeries = Mapped(from, to, source.m_lpLastSeries);
    return *this;
}

CDicomDirStudy::~CDicomDirStudy()
{
    Clear();
}

// A text added to the class belongs both here and in the list in Clear, or a refilled study would
// lose it or keep an old value.
void CDicomDirStudy::CopyTexts(const CDicomDirStudy& source)
{
    m_strStudyDate = source.m_strStudyDate;
    m_strStudyID = source.m_strStudyID;
    m_strStudyInstanceUID = source.m_strStudyInstanceUID;
    m_strStudyDescription = source.m_strStudyDescription;
    m_strStudyComments = source.m_strStudyComments;
    m_strAccessionNumber = source.m_strAccessionNumber;
    m_strInstitutionName = source.m_strInstitutionName;
    m_strReferringPhysician = source.m_strReferringPhysician;
    m_strCharacterSet = source.m_strCharacterSet;
}

// Deletes the series and empties the texts but keeps the parent, so the study can be filled again
// at once.
void CDicomDirStudy::Clear()
{
    for (CDicomDirSeries* lpSeries : m_vSeries)
        delete lpSeries;
    m_vSeries.clear();
    for (CStringA* lpText :
         {&m_strStudyDate, &m_strStudyID, &m_strStudyInstanceUID, &m_strStudyDescription, &m_strStudyComments,
          &m_strAccessionNumber, &m_strInstitutionName, &m_strReferringPhysician, &m_strCharacterSet})
        lpText->Empty();
    m_lpLastSeries = nullptr;
}

// Patient data is not stored in the study but read from the parent at each call, so the patient
// must outlive its studies.
CStringA CDicomDirStudy::GetPatientName() const
{
    return m_lpParent->GetPatientName();
}
CStringA CDicomDirStudy::GetPatientID() const
{
    return m_lpParent->GetPatientID();
}
CStringA CDicomDirStudy::GetPatientBirthDate() const
{
    return m_lpParent->GetPatientBirthDate();
}
CStringA CDicomDirStudy::GetPatientSex() const
{
    return m_lpParent->GetPatientSex();
}
// Climbs from study to patient to tree, where the path is stored once.
CStringA CDicomDirStudy::GetPath() const
{
    return m_lpParent->GetPath();
}

// Exchange sort by numeric value, not by text: "10", "9", "2" becomes "9", "10", "2", then "2",
// "10", "9" and finally "2", "9", "10". A number that does not parse counts as 0. Entries are
// dereferenced unchecked, so the list must hold no null.
void CDicomDirStudy::SortSeries()
{
    for (size_t i = 0; i < m_vSeries.size(); i++)
        for (size_t j = i + 1; j < m_vSeries.size(); j++)
            if (strtol(m_vSeries[j]->GetSeriesNumber(), nullptr, 10) <
                strtol(m_vSeries[i]->GetSeriesNumber(), nullptr, 10))
                std::swap(m_vSeries[i], m_vSeries[j]);
}

// Takes ownership of the series. The sort may move other series, so an index taken before this
// call can name a different one afterwards. Null is refused because SortSeries could not handle
// it.
void CDicomDirStudy::AddSeries(CDicomDirSeries* lpSeries)
{
    if (lpSeries == nullptr)
        return;
    m_vSeries.push_back(lpSeries);
    SortSeries();
}

void CDicomDirStudy::RemoveSeries(CDicomDirSeries* lpSeries)
{
    RemoveNode(m_vSeries, lpSeries, m_lpLastSeries);
}

// Turns this study into a copy of lpSource with series r alone. lpSource must be another study,
// since Clear runs before anything is read from it. If there is no series r, the texts are still
// copied and the list stays empty.
void CDicomDirStudy::CreateSubDir(CDicomDirStudy* lpSource, unsigned long r)
{
    Clear();
    CopyTexts(*lpSource);
    CDicomDirSeries* lpSourceSeries = lpSource->GetSeries(r);
    if (lpSourceSeries == nullptr)
        return;
    auto* lpSeries = new CDicomDirSeries(this, nullptr);
    *lpSeries = *lpSourceSeries;
    AddSeries(lpSeries);
    // The last series carries over only if it is the one that was kept; otherwise it stays null
    // from Clear.
    if (lpSource->m_lpLastSeries == lpSourceSeries)
        m_lpLastSeries = lpSeries;
}

void CDicomDirStudy::ReorderFiles()
{
    for (CDicomDirSeries* lpSeries : m_vSeries)
        if (lpSeries != nullptr)
            lpSeries->ReorderFiles();
}

// ---------------------------------------------------------------------------------------
// Patient

CDicomDirPatient::CDicomDirPatient(CDicomDir* lpParent, CDicomHeader* lpHeader)
    : CDicomDirContent(lpHeader), m_lpParent(lpParent)
{
    ASSERT(lpParent != NULL);
}

CDicomDirPatient::CDicomDirPatient(const CDicomDirPatient& source)
    : CDicomDirContent(nullptr), m_lpParent(source.m_lpParent)
{
    CopyTexts(source);
    CopyStudies(source);
}

CDicomDirPatient& CDicomDirPatient::operator=(const CDicomDirPatient& source)
{
    if (this != &source)
    {
        Clear();
        CopyTexts(source);
        CopyStudies(source);
    }
    return *this;
}

CDicomDirPatient::~CDicomDirPatient()
{
    Clear();
}

void CDicomDirPatient::CopyTexts(const CDicomDirPatient& source)
{
    m_strPatientName = source.m_strPatientName;
    m_strPatientID = source.m_strPatientID;
    m_strPatientBirthDate = source.m_strPatientBirthDate;
    m_strPatientSex = source.m_strPatientSex;
    m_strCharacterSet = source.m_strCharacterSet;
}

// Appends to m_vStudies, so an existing patient has to be cleared first.
void CDicomDirPatient::CopyStudies(const CDicomDirPatient& source)
{
    std::vector<CDicomDirStudy*> from;
    std::vector<CDicomDirStudy*> to;
    for (CDicomDirStudy* lpSource : source.m_vStudies)
    {
        if (lpSource == nullptr)
            continue;
        // Built with this patient as parent and then assigned, because the study's copy
        // constructor would keep the source's patient as parent.
        auto* lpStudy = new CDicomDirStudy(this, nullptr);
        *lpStudy = *lpSource;
        from.push_back(lpSource);
        to.push_back(lpStudy);
        m_vStudies.push_back(lpStudy);
    }
    m_lpLastStudy = Mapped(from, to, source.m_lpLastStudy);
}

// Birth date, sex and character set are left as they are; CopyTexts overwrites them when the
// patient is refilled.
void CDicomDirPatient::Clear()
{
    for (CDicomDirStudy* lpStudy : m_vStudies)
        delete lpStudy;
    m_vStudies.clear();
    m_strPatientName.Empty();
    m_strPatientID.Empty();
    m_lpLastStudy = nullptr;
}

CStringA CDicomDirPatient::GetPath() const
{
    return m_lpParent->GetPath();
}

// Takes ownership and keeps the order of arrival; unlike series, studies are not sorted.
void CDicomDirPatient::AddStudy(CDicomDirStudy* lpStudy)
{
    if (lpStudy != nullptr)
        m_vStudies.push_back(lpStudy);
}

void CDicomDirPatient::RemoveStudy(CDicomDirStudy* lpStudy)
{
    RemoveNode(m_vStudies, lpStudy, m_lpLastStudy);
}

// Same scheme as in the study, one level up: s picks the study, and r is passed on to pick the
// series in it. Without a study s the patient keeps its texts and has no studies.
void CDicomDirPatient::CreateSubDir(CDicomDirPatient* lpSource, unsigned long s, unsigned long r)
{
    Clear();
    CopyTexts(*lpSource);
    CDicomDirStudy* lpSourceStudy = lpSource->GetStudy(s);
    if (lpSourceStudy == nullptr)
        return;
    auto* lpStudy = new CDicomDirStudy(this, nullptr);
    lpStudy->CreateSubDir(lpSourceStudy, r);
    m_vStudies.push_back(lpStudy);
    if (lpSource->m_lpLastStudy == lpSourceStudy)
        m_lpLastStudy = lpStudy;
}

void CDicomDirPatient::ReorderFiles()
{
    for (CDicomDirStudy* lpStudy : m_vStudies)
        if (lpStudy != nullptr)
            lpStudy->ReorderFiles();
}

// ---------------------------------------------------------------------------------------
// Tree

CDicomDir::CDicomDir() : m_hMutex(CreateMutex(nullptr, 0, nullptr)) {}

// Each tree has its own mutex. The const_cast is needed because the counting and lookup methods
// lock, and so are not const.
CDicomDir::CDicomDir(const CDicomDir& source) : m_hMutex(CreateMutex(nullptr, 0, nullptr))
{
    CopyFrom(const_cast<CDicomDir&>(source));
}

CDicomDir& CDicomDir::operator=(const CDicomDir& source)
{
    if (this != &source)
    {
        ClearMemory();
        CopyFrom(const_cast<CDicomDir&>(source));
    }
    return *this;
}

CDicomDir::~CDicomDir()
{
    // ClearMemory takes no lock itself, so it can follow the closing of the handle. A method that
    // uses CLock must not be called after this point.
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    ClearMemory();
}

// Appends to the lists, so the caller starts from an empty tree. Each getter locks the source for
// its own call only, so the source must not change while it is copied.
void CDicomDir::CopyFrom(CDicomDir& source)
{
    m_strPath = source.m_strPath;
    for (unsigned long n = 0; n < source.GetPatientCount(); n++)
    {
        CDicomDirPatient* lpSource = source.GetPatient(n);
        if (lpSource == nullptr)
            continue;
        auto* lpPatient = new CDicomDirPatient(this, nullptr);
        *lpPatient = *lpSource;
        m_vPatients.push_back(lpPatient);
        // Patients are not sorted, so the counterpart can be set on the spot without Mapped.
        if (lpSource == source.m_lpLastPatient)
            m_lpLastPatient = lpPatient;
    }
    for (unsigned long n = 0; n < source.GetHeaderCount(); n++)
    {
        CDicomHeader* lpSource = source.GetHeader(n);
        if (lpSource == nullptr)
            continue;
        // Each header is rebuilt from tag copies, so both trees own their headers and ClearMemory
        // on one leaves the other's intact.
        auto* lpHeader = new CDicomHeader();
        for (unsigned long i = 0; i < lpSource->GetTagCount(); i++)
        {
            CDicomTag* lpTag = lpSource->GetTagCopy(i);
            if (lpTag != nullptr)
                lpHeader->InsertTag(lpTag, true);
        }
        m_vHeaders.push_back(lpHeader);
    }
    m_nActivePatient = m_nActiveStudy = m_nActiveSeries = 0;
}

// Leaves m_strPath as it is; CopyFrom and CreateSubDir set it anew.
void CDicomDir::ClearMemory()
{
    for (CDicomDirPatient* lpPatient : m_vPatients)
        delete lpPatient;
    m_vPatients.clear();
    for (CDicomHeader* lpHeader : m_vHeaders)
        delete lpHeader;
    m_vHeaders.clear();
    m_nActivePatient = m_nActiveStudy = m_nActiveSeries = 0;
    m_lpLastPatient = nullptr;
}

unsigned long CDicomDir::GetPatientCount()
{
    CLock lock(m_hMutex);
    return static_cast<unsigned long>(m_vPatients.size());
}

// The lock covers the lookup only. The tree still owns the patient, and the pointer is valid until
// that patient is removed or the tree is cleared.
CDicomDirPatient* CDicomDir::GetPatient(unsigned long n)
{
    CLock lock(m_hMutex);
    return n < m_vPatients.size() ? m_vPatients[n] : nullptr;
}

unsigned long CDicomDir::GetHeaderCount()
{
    CLock lock(m_hMutex);
    return static_cast<unsigned long>(m_vHeaders.size());
}

CDicomHeader* CDicomDir::GetHeader(unsigned long n)
{
    CLock lock(m_hMutex);
    return n < m_vHeaders.size() ? m_vHeaders[n] : nullptr;
}

// k counts studies through all patients in order. With 2 studies in the first patient and 3 in the
// second, k = 3 skips the first, becomes 1 and gives the second patient's second study.
CDicomDirStudy* CDicomDir::GetStudy(unsigned long k)
{
    CLock lock(m_hMutex);
    for (CDicomDirPatient* lpPatient : m_vPatients)
    {
        if (lpPatient == nullptr)
            continue;
        if (k < lpPatient->GetStudyCount())
            return lpPatient->GetStudy(k);
        k -= lpPatient->GetStudyCount();
    }
    return nullptr;
}

// k counts series across all studies of all patients. With studies of 2, 1 and 4 series, k = 4
// drops to 2, then to 1, and gives the second series of the third study.
CDicomDirSeries* CDicomDir::GetSeries(unsigned long k)
{
    CLock lock(m_hMutex);
    for (CDicomDirPatient* lpPatient : m_vPatients)
    {
        for (unsigned long s = 0; lpPatient != nullptr && s < lpPatient->GetStudyCount(); s++)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            if (lpStudy == nullptr)
                continue;
            if (k < lpStudy->GetSeriesCount())
                return lpStudy->GetSeries(k);
            k -= lpStudy->GetSeriesCount();
        }
    }
    return nullptr;
}

// Here each index counts within its own parent, and a null at one level makes the result null.
CDicomDirSeries* CDicomDir::GetSeries(unsigned long p, unsigned long s, unsigned long r)
{
    CDicomDirPatient* lpPatient = p < m_vPatients.size() ? m_vPatients[p] : nullptr;
    CDicomDirStudy* lpStudy = lpPatient != nullptr ? lpPatient->GetStudy(s) : nullptr;
    return lpStudy != nullptr ? lpStudy->GetSeries(r) : nullptr;
}

// A missing series or one without files is refused, and the previous selection stays in force.
bool CDicomDir::SetCurrentSeries(unsigned long p, unsigned long s, unsigned long r)
{
    CDicomDirSeries* lpSeries = GetSeries(p, s, r);
    if (lpSeries == nullptr || lpSeries->GetFileCount() == 0)
        return false;
    m_nActivePatient = p;
    m_nActiveStudy = s;
    m_nActiveSeries = r;
    return true;
}

// Checked again because the selection is kept as indexes, and the series may have been removed or
// emptied since. After a reset the indexes 0, 0, 0 mean the first series, not "none".
CDicomDirSeries* CDicomDir::GetCurrentSeries()
{
    CDicomDirSeries* lpSeries =
        GetSeries(static_cast<unsigned long>(m_nActivePatient), static_cast<unsigned long>(m_nActiveStudy),
                  static_cast<unsigned long>(m_nActiveSeries));
    return lpSeries != nullptr && lpSeries->GetFileCount() != 0 ? lpSeries : nullptr;
}

bool CDicomDir::HasEncryptedSeries() const
{
    // One recorded encoded file name is enough; the series are searched only when there is none.
    if (!m_vEncodedFileNames.empty())
        return true;
    for (CDicomDirPatient* lpPatient : m_vPatients)
        for (unsigned long s = 0; lpPatient != nullptr && s < lpPatient->GetStudyCount(); s++)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            for (unsigned long r = 0; lpStudy != nullptr && r < lpStudy->GetSeriesCount(); r++)
                if (lpStudy->GetSeries(r) != nullptr && lpStudy->GetSeries(r)->GetEncrypted() == 1)
                    return true;
        }
    return false;
}

void CDicomDir::RemovePatient(CDicomDirPatient* lpPatient)
{
    // The selection is reset only when its index falls off the end: with 3 patients and index 2, a
    // removal leaves 2 patients, and 2 >= 2 resets it to 0.
    if (RemoveNode(m_vPatients, lpPatient, m_lpLastPatient) && m_nActivePatient >= m_vPatients.size())
        m_nActivePatient = m_nActiveStudy = m_nActiveSeries = 0;
}

void CDicomDir::RemoveStudy(CDicomDirStudy* lpStudy)
{
    for (size_t p = 0; p < m_vPatients.size(); p++)
    {
        CDicomDirPatient* lpPatient = m_vPatients[p];
        if (lpPatient == nullptr)
            continue;
        // The study is offered to every patient; only the one whose list holds it deletes it.
        lpPatient->RemoveStudy(lpStudy);
        // Only the study and series indexes are reset, so the active patient stays selected.
        if (p == m_nActivePatient && m_nActiveStudy >= lpPatient->GetStudyCount())
            m_nActiveStudy = m_nActiveSeries = 0;
    }
}

// Searches every study for the series. A study that loses its last series stays in the tree, as
// does its patient.
void CDicomDir::RemoveSeries(CDicomDirSeries* lpSeries)
{
    for (size_t p = 0; p < m_vPatients.size(); p++)
    {
        CDicomDirPatient* lpPatient = m_vPatients[p];
        for (unsigned long s = 0; lpPatient != nullptr && s < lpPatient->GetStudyCount(); s++)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            if (lpStudy == nullptr)
                continue;
            lpStudy->RemoveSeries(lpSeries);
            // Falls back to the first series of the patient's first study, not to the first of the
            // same study.
            if (p == m_nActivePatient && s == m_nActiveStudy && m_nActiveSeries >= lpStudy->GetSeriesCount())
                m_nActiveStudy = m_nActiveSeries = 0;
        }
    }
}

// Fills this tree with one patient, one study and one series of lpSource, which must be another
// tree because this one is cleared first. The series ends up at 0, 0, 0, where ClearMemory has set
// the selection. Headers are not copied.
void CDicomDir::CreateSubDir(CDicomDir* lpSource, unsigned long p, unsigned long s, unsigned long r)
{
    ClearMemory();
    m_strPath = lpSource->GetPath();
    CDicomDirPatient* lpSourcePatient = lpSource->GetPatient(p);
    // Without a patient p the tree keeps only the path.
    if (lpSourcePatient == nullptr)
        return;
    auto* lpPatient = new CDicomDirPatient(this, nullptr);
    lpPatient->CreateSubDir(lpSourcePatient, s, r);
    m_vPatients.push_back(lpPatient);
    if (lpSource->m_lpLastPatient == lpSourcePatient)
        m_lpLastPatient = lpPatient;
}
