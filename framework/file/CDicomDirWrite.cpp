// Writing the tree as a DICOMDIR file.

#include "core/FileEncryption.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// Copies nLength bytes of the value into a malloc block and hands that block to the tag through
// SetData, so the caller keeps its own buffer. With nLength 0 the tag gets its VR but no data. The
// returned tag belongs to the caller until it is inserted somewhere.
CDicomTag* NewTag(unsigned short g, unsigned short e, const char* szVR, const void* pValue, unsigned int nLength)
{
    auto* lpTag = new CDicomTag(g, e);
    lpTag->SetVR(CStringA(szVR));
    if (nLength != 0)
    {
        auto* p = static_cast<unsigned char*>(malloc(nLength));
        memcpy(p, pValue, nLength);
        // Explicit VR encoding gives OB and SQ a 32-bit length field and the other VRs used here a
        // 16-bit one. One of the two sizes passed to SetData is therefore 0, and a value of a
        // short-form VR must stay below 65536 bytes.
        bool bShort = strcmp(szVR, "OB") != 0 && strcmp(szVR, "SQ") != 0;
        lpTag->SetData(bShort ? static_cast<unsigned short>(nLength) : 0, bShort ? 0 : nLength, p);
    }
    return lpTag;
}

// Text padded to even length with the VR's padding byte.
CDicomTag* NewText(unsigned short g, unsigned short e, const char* szVR, const CStringA& strValue)
{
    std::string s(static_cast<const char*>(strValue));
    // DICOM values have even length: "IMAGE" has 5 characters and gets one trailing space,
    // "SERIES" has 6 and stays as it is. A UID is padded with NUL, because a space is not allowed
    // in it.
    if (s.size() & 1)
        s.push_back(strcmp(szVR, "UI") == 0 ? '\0' : ' ');
    return NewTag(g, e, szVR, s.data(), static_cast<unsigned int>(s.size()));
}

CDicomTag* NewUL(unsigned short g, unsigned short e, uint32_t n)
{
    // The bytes are laid out by shifts, low byte first, to match the little-endian transfer syntax
    // named in the file's meta group on any host: 0x0102 becomes 02 01 00 00.
    unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                          static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    return NewTag(g, e, "UL", b, 4);
}

CDicomTag* NewUS(unsigned short g, unsigned short e, uint16_t n)
{
    unsigned char b[2] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
    return NewTag(g, e, "US", b, 2);
}

// Group and element of a tag. In the UID lookup of AppendImageReferences a group of 0 means that
// there is no second place to look.
struct TagId
{
    unsigned short g;
    unsigned short e;
};

// Keys copied into a PATIENT record. The key lists are in ascending tag order, as a DICOM data set
// needs, and Append inserts them in that order. Each list starts with the character set
// (0008,0005), without which the text in the record could not be decoded.
constexpr TagId s_patientKeys[] = {
    {0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}};
constexpr TagId s_studyKeys[] = {{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
                                 {0x0008, 0x1030}, {0x0020, 0x000D}, {0x0020, 0x0010}};
constexpr TagId s_seriesKeys[] = {{0x0008, 0x0005}, {0x0008, 0x0021}, {0x0008, 0x0031}, {0x0008, 0x0060},
                                  {0x0008, 0x0080}, {0x0008, 0x0081}, {0x0008, 0x103E}, {0x0008, 0x1050},
                                  {0x0020, 0x000E}, {0x0020, 0x0011}};
constexpr TagId s_reportKeys[] = {{0x0008, 0x0005}, {0x0008, 0x0016}, {0x0008, 0x0018},
                                  {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013},
                                  {0x0040, 0xA043}, {0x0040, 0xA491}, {0x0040, 0xA493}};
constexpr TagId s_imageKeys[] = {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0016}, {0x0008, 0x0018},
                                 {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0018, 0x0015}, {0x0020, 0x0013},
                                 {0x0020, 0x0052}, {0x0028, 0x0010}, {0x0028, 0x0011}};

// Gives the VR for values that come from a fallback; tags copied from the source bring their own.
// It covers just the keys the fallbacks can answer, so a new fallback needs its VR here too:
// (0020,0010) gives SH, while (0020,0011) and (0020,0013) give IS.
const char* Type1VR(unsigned short g, unsigned short e)
{
    if (g == 0x0040)
        return "CS";
    if (g == 0x0008)
        return e == 0x0020 ? "DA" : e == 0x0030 ? "TM" : "CS";
    if (g == 0x0010)
        return "LO";
    return e == 0x0010 ? "SH" : "IS";
}

// The first value the source holds of the elements named, empty when it holds none.
CStringA FirstValue(CDicomHeader& source, std::initializer_list<TagId> tags)
{
    // The order of the list is the order of preference: a tag that is missing, empty or blank
    // passes the search on to the next one.
    for (const TagId& tag : tags)
    {
        CDicomTag* lpTag = source.GetTag(tag.g, tag.e);
        if (lpTag == nullptr || lpTag->GetDataSize() == 0 || lpTag->GetData() == nullptr)
            continue;
        CStringA str = lpTag->DataToCString(CStringA("ISO_IR 100"));
        // Trimming makes a value of nothing but padding spaces count as absent, so that the next
        // tag or a fallback is used instead.
        str.Trim();
        if (!str.IsEmpty())
            return str;
    }
    return CStringA();
}

// Keys a record holds even when empty.
bool IsType2Key(const char* szType, unsigned short g, unsigned short e)
{
    // Asked by Append when a key has neither a source tag nor a fallback value. The keys named
    // here then go in as tags without a value, while others are left out of the record.
    if (strcmp(szType, "PATIENT") == 0)
        return g == 0x0010 && e == 0x0010;
    if (strcmp(szType, "STUDY") == 0)
        return g == 0x0008 && (e == 0x0050 || e == 0x1030);
    return false;
}

// A Patient ID for a patient whose files hold none: the same name and birth date give the same
// ID in every file set; with neither, the patient's first study stands for the patient.
CStringA InventedPatientID(CDicomHeader& source)
{
    std::string key = static_cast<const char*>(FirstValue(source, {{0x0010, 0x0010}}));
    // The separator keeps the two parts apart: without it the name "AB" with "C" would hash like
    // the name "A" with "BC".
    key += '\x1f';
    key += static_cast<const char*>(FirstValue(source, {{0x0010, 0x0030}}));
    // A size of 1 means that only the separator is there, so name and birth date are both empty
    // and the study instance UID is added to tell such patients apart.
    if (key.size() == 1)
        key += static_cast<const char*>(FirstValue(source, {{0x0020, 0x000D}}));
    uint64_t nHash = 0xcbf29ce484222325ull;
    // FNV-1a over the bytes of the key; the multiplication wraps modulo 2^64 by design. Changing
    // the key's layout or this loop would give the same patient a different ID in file sets
    // written later.
    for (unsigned char c : key)
        nHash = (nHash ^ c) * 0x100000001b3ull;
    CStringA str;
    // "X" and 16 hexadecimal digits make 17 characters, well within the 64 that an LO value may
    // have.
    str.Format("X%016llX", static_cast<unsigned long long>(nHash));
    return str;
}

CStringA Number(unsigned long n)
{
    CStringA str;
    str.Format("%lu", n);
    return str;
}

// A File ID component is 1 to 8 characters of A-Z, 0-9 and _, and a File ID has at most 8 of them.
bool IsConformingFileID(const CStringA& strName)
{
    std::string name(static_cast<const char*>(strName));
    size_t nComponents = 0;
    size_t nStart = 0;
    // The comparison includes the end position so that an empty last component is examined. For
    // "A/" the second pass starts at 2, which is the size, finds a length of 0 and refuses the
    // name; an empty name is refused the same way.
    while (nStart <= name.size())
    {
        size_t nEnd = name.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = name.size();
        const size_t nLength = nEnd - nStart;
        // A leading slash gives an empty first component, so absolute paths fail here. The count
        // is raised once per component, and a ninth one fails.
        if (nLength == 0 || nLength > 8 || ++nComponents > 8)
            return false;
        for (size_t i = nStart; i < nEnd; i++)
        {
            const char c = name[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        }
        nStart = nEnd + 1;
    }
    return true;
}

// Builds directory records and adds them as items to one flat sequence. The order of the Append
// calls carries the tree: a parent comes first, then its children, as in PATIENT, STUDY, SERIES,
// IMAGE, IMAGE, SERIES, IMAGE. The writer owns neither the header nor the sequence, so both must
// outlive it.
class CRecordWriter
{
public:
    CRecordWriter(CDicomHeader& dicomdir, CDicomTag* lpRecords, bool bExplicit)
        : m_dicomdir(dicomdir), m_lpRecords(lpRecords), m_bExplicit(bExplicit)
    {
    }

    // fallback answers the value of a Type 1 key the source lacks (empty when it has none).
    template <size_t N> void Append(const char* szType, CDicomHeader& source, const TagId (&keys)[N],
                                    bool bSkipImageType,
                                    const std::function<CStringA(unsigned short, unsigned short)>& fallback)
    {
        auto* lpItem = new CDicomTag(0xFFFE, 0xE000);
        // The offsets to the next record (0004,1400) and to the first lower record (0004,1420)
        // start as 0, because positions in the file are not known until the last record is in. The
        // in-use flag (0004,1410) is FFFF, which marks the record as in use.
        lpItem->InsertTag(NewUL(0x0004, 0x1400, 0));
        lpItem->InsertTag(NewUS(0x0004, 0x1410, 0xFFFF));
        lpItem->InsertTag(NewUL(0x0004, 0x1420, 0));
        lpItem->InsertTag(NewText(0x0004, 0x1430, "CS", CStringA(szType)));
        // Placed between the record type (0004,1430) and the keys, so that the (0004,15xx)
        // references keep the tags of the item ascending.
        AppendImageReferences(lpItem, source, szType);
        for (const TagId& key : keys)
        {
            if (bSkipImageType && key.g == 0x0008 && key.e == 0x0008)
                continue;
            CDicomTag* lpTag = source.GetTag(key.g, key.e);
            // A source tag with a value is copied. If it is blank or missing, a fallback value
            // takes its place; with no fallback a blank tag is copied as it stands, and a missing
            // one is added empty when it is Type 2 or left out otherwise. For a series without
            // modality this gives "OT".
            const bool bHasValue = !FirstValue(source, {key}).IsEmpty();
            const CStringA strFallback = bHasValue ? CStringA() : fallback(key.g, key.e);
            if (!strFallback.IsEmpty())
                lpItem->InsertTag(NewText(key.g, key.e, Type1VR(key.g, key.e), strFallback));
            else if (lpTag != nullptr)
                lpItem->InsertTag(new CDicomTag(lpTag, false));
            else if (IsType2Key(szType, key.g, key.e))
                lpItem->InsertTag(new CDicomTag(key.g, key.e));
        }
        uint64_t nLength = 0;
        // The length is summed after the last InsertTag, since each further tag would change it.
        // Without explicit lengths the item gets 0xFFFFFFFF, the DICOM mark for undefined length.
        for (unsigned long i = 0; i < lpItem->GetSQTagCount(); i++)
            nLength += m_dicomdir.CalculateTagSize(lpItem->GetSQTag(i));
        lpItem->SetShortSize(0);
        lpItem->SetLongSize(m_bExplicit ? static_cast<uint32_t>(nLength) : 0xFFFFFFFF);
        m_lpRecords->InsertTag(lpItem);
    }

    CStringA m_strFileID; // set before an image record is appended

private:
    void AppendImageReferences(CDicomTag* lpItem, CDicomHeader& source, const char* szType)
    {
        // Only the records at the bottom of the tree refer to a file; PATIENT, STUDY and SERIES
        // records get no reference tags.
        if (strcmp(szType, "IMAGE") != 0 && strcmp(szType, "SR DOCUMENT") != 0)
            return;
        lpItem->InsertTag(NewText(0x0004, 0x1500, "CS", m_strFileID));
        auto uid = [&](TagId first, TagId second, const char* szFallback)
        {
            CDicomTag* lpTag = source.GetTag(first.g, first.e);
            // The file meta group is asked first, then the data set, for example (0002,0002)
            // before (0008,0016) for the SOP class. The second place is tried when the first tag
            // is missing, not when it is merely empty.
            if (lpTag == nullptr && second.g != 0)
                lpTag = source.GetTag(second.g, second.e);
            CStringA str = lpTag != nullptr ? lpTag->DataToCString(CStringA("ISO_IR 100")) : CStringA(szFallback);
            str.Trim();
            return str;
        };
        lpItem->InsertTag(
            NewText(0x0004, 0x1510, "UI", uid({0x0002, 0x0002}, {0x0008, 0x0016}, "1.840.99999.99.99.9")));
        lpItem->InsertTag(
            NewText(0x0004, 0x1511, "UI", uid({0x0002, 0x0003}, {0x0008, 0x0018}, "1.840.99999.99.99.9")));
        lpItem->InsertTag(NewText(0x0004, 0x1512, "UI", uid({0x0002, 0x0010}, {0, 0}, "1.840.10008.1.1")));
    }

    CDicomHeader& m_dicomdir;
    CDicomTag* m_lpRecords;
    bool m_bExplicit;
};

// The source data set of image record n: the record's file, its name made relative to the
// tree's folder when it was stored as a full path below it.
std::unique_ptr<CDicomHeader> ReadSource(CDicomDir* lpDir, CDicomDirSeries* lpSeries, unsigned long n)
{
    CStringA strFolder = lpDir->GetPath();
    CStringA strName = lpSeries->GetFileName(n);
    // With the folder "/data/cd/" the name "/data/cd/IMG/I1" becomes "IMG/I1". The change is
    // stored in the series, so callers must take the name from GetFileName after this call, not
    // before it.
    if (!strFolder.IsEmpty() && strName.Left(strFolder.GetLength()) == strFolder && access(strName, F_OK) == 0)
    {
        strName = strName.Right(strName.GetLength() - strFolder.GetLength());
        lpSeries->SetFileName(n, strName);
    }
    CStringA strPath;
    strPath.Format("%s%s", static_cast<const char*>(strFolder), static_cast<const char*>(strName));
    if (CDicomFile::IsEncryptedFile(strPath))
    {
        std::unique_ptr<CDicomFile> lpFile(CDicomFile::ReadFile(strPath, lpDir->GetPassword()));
        if (lpFile == nullptr)
            return nullptr;
        auto lpSource = std::make_unique<CDicomHeader>();
        for (unsigned long i = 0; i < lpFile->GetTagCount(); i++)
        {
            CDicomTag* lpTag = lpFile->GetTagCopy(i);
            // The record keys end in group 0040, so the copying stops after the first tag beyond
            // it, that tag included. The group is read before InsertTag because the copy is handed
            // over there.
            bool bLast = lpTag->GetGroup() > 0x0040;
            lpSource->InsertTag(lpTag, true);
            if (bLast)
                break;
        }
        return lpSource;
    }
    auto lpFile = std::make_unique<CDicomFile>();
    if (!lpFile->ReadHeader(strPath, true))
        return nullptr;
    // The keys of an SR document record lie beyond the image header; the document is small.
    if (lpFile->GetModality() == "SR")
    {
        // The whole document is read into a second object because ReadFile clears its object when
        // it fails; the header already in lpFile then still serves as the source.
        auto lpWhole = std::make_unique<CDicomFile>();
        if (lpWhole->ReadFile(strPath, true))
            return lpWhole;
    }
    return lpFile;
}

// The first file that can be read speaks for the whole series, and an unreadable one is passed
// over. A null series or one without a readable file gives null, and CreateDICOMDIRFile then
// writes no record for that level or anything below it.
std::unique_ptr<CDicomHeader> FirstSource(CDicomDir* lpDir, CDicomDirSeries* lpSeries)
{
    for (unsigned long n = 0; lpSeries != nullptr && n < lpSeries->GetFileCount(); n++)
        if (auto lpSource = ReadSource(lpDir, lpSeries, n))
            return lpSource;
    return nullptr;
}

std::unique_ptr<CDicomHeader> FirstSource(CDicomDir* lpDir, CDicomDirStudy* lpStudy)
{
    for (unsigned long r = 0; lpStudy != nullptr && r < lpStudy->GetSeriesCount(); r++)
        if (auto lpSource = FirstSource(lpDir, lpStudy->GetSeries(r)))
            return lpSource;
    return nullptr;
}

// Descends through the overloads for study and series: if the first study has no readable file,
// the second one supplies the patient's attributes.
std::unique_ptr<CDicomHeader> FirstSource(CDicomDir* lpDir, CDicomDirPatient* lpPatient)
{
    for (unsigned long s = 0; lpPatient != nullptr && s < lpPatient->GetStudyCount(); s++)
        if (auto lpSource = FirstSource(lpDir, lpPatient->GetStudy(s)))
            return lpSource;
    return nullptr;
}

// A new file beside the target, created with the mode the umask gives.
FILE* OpenBeside(const CStringA& strPath, CStringA& strTemp)
{
    for (int nTry = 0; nTry < 100; nTry++)
    {
        // The temporary file lies in the target's own folder, hence on the same file system, so
        // that rename can put it in place in one step. strTemp returns the name, which the caller
        // needs to rename or delete the file.
        strTemp.Format("%s.%d.%d.tmp", static_cast<const char*>(strPath), static_cast<int>(getpid()), nTry);
        int fd = open(strTemp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fdopen(fd, "w+b");
        // O_EXCL makes open fail on an existing name, and only that failure is worth another
        // number. Others, such as a missing folder, would be the same for each name tried.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace

// Lets callers test a name beforehand with the same check that CreateDICOMDIRFile uses; folders
// are separated by '/' here, not by a backslash.
bool CDicomDir::IsValidFileID(const CStringA& strName)
{
    return IsConformingFileID(strName);
}

std::string CDicomDir::NumberedFileIDComponent(const char* szPrefix, unsigned long n)
{
    const size_t nPrefix = strlen(szPrefix);
    // The result is 8 characters long, or empty when that cannot be done. "IMG" and 42 leave room
    // for 3 zeros and give "IMG00042"; "IMG" and 100000 would need 9 characters and give an empty
    // string. The characters of the prefix are not checked.
    if (nPrefix >= 8 || n == 0)
        return std::string();
    std::string digits = std::to_string(n);
    // This test must come before the subtraction below, which is unsigned and would wrap to a huge
    // count of zeros.
    if (nPrefix + digits.size() > 8)
        return std::string();
    return szPrefix + std::string(8 - nPrefix - digits.size(), '0') + digits;
}

std::string CDicomDir::UnreferencedFilesText(const std::vector<CStringA>& names)
{
    if (names.empty())
        return std::string();
    std::string text = "These files are not in the DICOMDIR: it can name only files whose folder and file names have "
                       "up to 8 characters A-Z, 0-9 and _, at most 8 levels deep.";
    // At most 10 names are listed: 12 names give 10 lines and "... and 2 more".
    const size_t nShown = std::min<size_t>(names.size(), 10);
    for (size_t i = 0; i < nShown; i++)
        text += std::string("\n") + static_cast<const char*>(names[i]);
    if (names.size() > nShown)
        text += "\n... and " + std::to_string(names.size() - nShown) + " more";
    return text;
}

// Builds the directory in memory, writes it to a temporary file and then puts that in place of
// DICOMDIR. Files that cannot be read are skipped without being reported; names are checked, and
// refused ones collected, when pUnreferenced is given. False means that the new DICOMDIR was not
// put in place.
bool CDicomDir::CreateDICOMDIRFile(CDicomDir* lpDir, bool bExplicitLengths, std::vector<CStringA>* pUnreferenced)
{
    if (lpDir == nullptr)
        return false;
    // Type 1 keys the files lack take values derived from what is known: the study's date and
    // time from the series, content or acquisition (else the file set's own), the numbers from
    // the positions in the tree.
    char strToday[16] = {}, strNow[16] = {};
    // The clock is read once, so studies without a date and time of their own all get the same
    // values.
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    strftime(strToday, sizeof strToday, "%Y%m%d", &local);
    strftime(strNow, sizeof strNow, "%H%M%S", &local);
    CDicomHeader dicomdir;
    dicomdir.SetPreable(true);
    dicomdir.SetHasGroupLength(false);
    char szUID[128] = {};
    CDicom::GenerateUniqueIdentifier(szUID, CDicom::m_strSOPInstanceUIDRoot);
    const unsigned char version[2] = {0x00, 0x01};
    // The file meta group and the file-set tags, in ascending order. The group length (0002,0000)
    // and the offsets of the first and last root record (0004,1200 and 1202) start as 0, since the
    // records do not exist yet.
    std::vector<CDicomTag*> top = {
        NewUL(0x0002, 0x0000, 0),
        NewTag(0x0002, 0x0001, "OB", version, 2),
        NewText(0x0002, 0x0002, "UI", CStringA("1.2.840.10008.1.3.10")),
        NewText(0x0002, 0x0003, "UI", CStringA(szUID)),
        NewText(0x0002, 0x0010, "UI", CStringA("1.2.840.10008.1.2.1")),
        NewText(0x0002, 0x0012, "UI", CDicom::m_strImplementationClassUID),
        NewText(0x0004, 0x1130, "CS", CStringA("KORVALINT ")),
        NewUL(0x0004, 0x1200, 0),
        NewUL(0x0004, 0x1202, 0),
        NewUS(0x0004, 0x1212, 0),
    };
    for (CDicomTag* lpTag : top)
    {
        // AddDICOMDIRTag leaves the tag with the caller, unlike InsertTag in CRecordWriter. That
        // is why the tag is deleted here and lpRecords stays in a unique_ptr.
        dicomdir.AddDICOMDIRTag(lpTag);
        delete lpTag;
    }
    std::unique_ptr<CDicomTag> lpRecords(new CDicomTag(0x0004, 0x1220));
    lpRecords->SetVR(CStringA("SQ"));
    CRecordWriter writer(dicomdir, lpRecords.get(), bExplicitLengths);
    for (unsigned long p = 0; p < lpDir->GetPatientCount(); p++)
    {
        CDicomDirPatient* lpPatient = lpDir->GetPatient(p);
        std::unique_ptr<CDicomHeader> lpPatientSource = FirstSource(lpDir, lpPatient);
        if (lpPatientSource == nullptr)
            continue;
        CDicomHeader& patient = *lpPatientSource;
        writer.Append("PATIENT", patient, s_patientKeys, false,
                      [&](unsigned short g, unsigned short e)
                      { return g == 0x0010 && e == 0x0020 ? InventedPatientID(patient) : CStringA(); });
        for (unsigned long s = 0; s < lpPatient->GetStudyCount(); s++)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            std::unique_ptr<CDicomHeader> lpStudySource = FirstSource(lpDir, lpStudy);
            if (lpStudySource == nullptr)
                continue;
            CDicomHeader& study = *lpStudySource;
            writer.Append(
                "STUDY", study, s_studyKeys, false,
                [&](unsigned short g, unsigned short e)
                {
                    if (g == 0x0008 && e == 0x0020)
                    {
                        CStringA str = FirstValue(study, {{0x0008, 0x0021}, {0x0008, 0x0023}, {0x0008, 0x0022}});
                        return str.IsEmpty() ? CStringA(strToday) : str;
                    }
                    if (g == 0x0008 && e == 0x0030)
                    {
                        CStringA str = FirstValue(study, {{0x0008, 0x0031}, {0x0008, 0x0033}, {0x0008, 0x0032}});
                        return str.IsEmpty() ? CStringA(strNow) : str;
                    }
                    // Positions count from 0 and the numbers from 1. Skipped studies keep their
                    // place in the count: if the first one is unreadable, the second still gets 2.
                    if (g == 0x0020 && e == 0x0010)
                        return Number(s + 1);
                    return CStringA();
                });
            for (unsigned long r = 0; r < lpStudy->GetSeriesCount(); r++)
            {
                CDicomDirSeries* lpSeries = lpStudy->GetSeries(r);
                std::unique_ptr<CDicomHeader> lpSeriesSource = FirstSource(lpDir, lpSeries);
                if (lpSeriesSource == nullptr)
                    continue;
                writer.Append("SERIES", *lpSeriesSource, s_seriesKeys, false,
                              [r](unsigned short g, unsigned short e)
                              {
                                  if (g == 0x0020 && e == 0x0011)
                                      return Number(r + 1);
                                  return g == 0x0008 && e == 0x0060 ? CStringA("OT") : CStringA();
                              });
                for (unsigned long n = 0; n < lpSeries->GetFileCount(); n++)
                {
                    // Read before the name is used, because ReadSource may first have to make the
                    // stored name relative to the folder.
                    std::unique_ptr<CDicomHeader> lpSource = ReadSource(lpDir, lpSeries, n);
                    if (lpSource == nullptr || lpSeries->GetFileName(n).GetLength() > 1022)
                        continue;
                    // A file the DICOMDIR cannot name is left out and reported, not referenced
                    // by an invalid File ID.
                    if (pUnreferenced != nullptr && !IsConformingFileID(lpSeries->GetFileName(n)))
                    {
                        pUnreferenced->push_back(lpSeries->GetFileName(n));
                        continue;
                    }
                    // The record names its file with backslashes between the folders.
                    writer.m_strFileID = lpSeries->GetFileName(n);
                    // Done after the name check, which splits at '/', and before Append, which
                    // copies m_strFileID into the record: "IMG/I1" is stored as "IMG\I1".
                    writer.m_strFileID.Replace('/', '\\');
                    bool bSR = lpSource->GetModality() == "SR";
                    // Flags a report lacks claim nothing: not complete, not verified.
                    auto derived = [n](unsigned short g, unsigned short e)
                    {
                        // The concept name (0040,A043) has no value that could be derived, so it
                        // gets an empty answer and Append copies the source's tag if there is one.
                        if (g == 0x0040)
                            return CStringA(e == 0xA491 ? "PARTIAL" : e == 0xA493 ? "UNVERIFIED" : "");
                        return g == 0x0020 && e == 0x0013 ? Number(n + 1) : CStringA();
                    };
                    if (bSR)
                        writer.Append("SR DOCUMENT", *lpSource, s_reportKeys, true, derived);
                    else
                        writer.Append("IMAGE", *lpSource, s_imageKeys, false, derived);
                }
            }
        }
    }
    if (bExplicitLengths)
    {
        lpRecords->SetShortSize(0);
        // The size covers the finished items, so it is computed after the last record and before
        // the sequence goes into the header.
        lpRecords->SetLongSize(dicomdir.CalculateSequenceDataSize(lpRecords.get()));
    }
    else
        lpRecords->SetLongSize(0xFFFFFFFF);
    dicomdir.AddDICOMDIRTag(lpRecords.get());
    // Runs last because the offsets are byte positions in the finished file; a later change to the
    // size of any tag would shift the records away from them.
    dicomdir.ValidateDICOMDIROffsets();

    CStringA strPath = lpDir->GetPath();
    if (strPath.IsEmpty() || strPath.GetAt(strPath.GetLength() - 1) != '/')
        strPath += "/";
    strPath += "DICOMDIR";
    CStringA strTemp;
    FILE* fp = OpenBeside(strPath, strTemp);
    if (fp == nullptr)
        return false;
    // A DICOM file starts with 128 preamble bytes and "DICM", and the directory offsets count from
    // the start of the preamble.
    static const unsigned char s_preamble[128] = {};
    bool bOk = fwrite(s_preamble, 1, sizeof(s_preamble), fp) == sizeof(s_preamble) && fwrite("DICM", 1, 4, fp) == 4;
    for (CDicomTag* lpTag : dicomdir)
        bOk = bOk && dicomdir.WriteTagItem(fp, lpTag);
    // The call stands before "&& bOk" so that flush, sync and above all fclose run even after a
    // failed write, while the earlier failure is kept in bOk.
    bOk = fflush(fp) == 0 && bOk;
    // The content must reach the disk before the rename; otherwise a crash could leave the name
    // DICOMDIR on an incomplete file.
    bOk = fsync(fileno(fp)) == 0 && bOk;
    bOk = fclose(fp) == 0 && bOk;
    // The old DICOMDIR is replaced only by a complete new one. A protected one is sealed from
    // the plain copy, which never takes the DICOMDIR's name: a seal that fails leaves no names
    // in the clear where the protected file should be.
    if (bOk && !lpDir->GetPassword().IsEmpty())
    {
        CChar password = CStringToUTF8(lpDir->GetPassword());
        bOk = EncryptFile(strTemp, strPath, password);
        unlink(strTemp);
        return bOk;
    }
    // A failed write and a failed rename end the same way: the temporary file is removed and an
    // existing DICOMDIR stays as it was.
    if (!bOk || rename(strTemp, strPath) != 0)
    {
        unlink(strTemp);
        return false;
    }
    return true;
}
