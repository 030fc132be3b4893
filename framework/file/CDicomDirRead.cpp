// Reading DICOMDIR files into the tree.

#include "core/Assert.h"
#include "core/FileEncryption.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

namespace
{

// An absent or empty tag counts as offset 0 and is a success. False is kept for a value that is
// not exactly four bytes long or has no data.
bool ReadUL(CDicomTag* lpTag, uint64_t& nValue)
{
    nValue = 0;
    if (lpTag == nullptr)
        return true;
    if (lpTag->GetDataSize() == 0)
        return true;
    if (lpTag->GetDataSize() != 4 || lpTag->GetData() == nullptr)
        return false;
    const unsigned char* p = lpTag->GetData();
    // The value is little endian: the hex bytes 10 02 00 00 give 16 + 2 * 256 = 528. Each byte is
    // widened before its shift, so a large top byte cannot run into the sign bit of an int.
    nValue = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
             static_cast<uint64_t>(p[3]) << 24;
    return true;
}

// The record offsets must each name the start of an item of the record sequence, and the
// records they link must form a tree: none reached twice, so no loops.
bool RecordOffsetsValid(CDicomHeader* lpDicomDir)
{
    CDicomTag* lpRecords = lpDicomDir->GetTag(0x0004, 0x1220);
    if (lpRecords == nullptr)
        return true;
    // Record offsets count from the start of the file, so the position of each item is rebuilt by
    // adding up sizes. With a preamble, 128 bytes and the four letters DICM come first, hence 132.
    uint64_t nPosition = lpDicomDir->GetHasPreable() ? 132 : 0;
    for (CDicomTag* lpTag : *lpDicomDir)
    {
        if (lpTag == lpRecords)
            break;
        nPosition += lpDicomDir->CalculateTagSize(lpTag);
    }
    // Steps over the sequence's own header to reach the first item. In explicit VR that is tag
    // (4), VR (2), reserved (2) and length (4).
    nPosition += 12;
    std::map<uint64_t, size_t> starts;
    std::vector<uint64_t> nexts;
    std::vector<uint64_t> lowers;
    for (unsigned long i = 0; i < lpRecords->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpRecords->GetSQTag(i);
        if (lpItem == nullptr)
            continue;
        uint64_t nNext = 0;
        uint64_t nLower = 0;
        if (!ReadUL(lpItem->GetSQTag(0x0004, 0x1400), nNext) || !ReadUL(lpItem->GetSQTag(0x0004, 0x1420), nLower))
            return false;
        // Maps the item's offset to its index in nexts and lowers. The size is read before the
        // push, so it is the index this item is about to get.
        starts[nPosition] = nexts.size();
        nexts.push_back(nNext);
        lowers.push_back(nLower);
        nPosition += lpDicomDir->CalculateSequenceItemSize(lpItem);
    }
    uint64_t nFirst = 0;
    uint64_t nLast = 0;
    if (!ReadUL(lpDicomDir->GetTag(0x0004, 0x1200), nFirst) || !ReadUL(lpDicomDir->GetTag(0x0004, 0x1202), nLast))
        return false;
    auto known = [&](uint64_t nOffset) { return nOffset == 0 || starts.count(nOffset) != 0; };
    if (!starts.empty() && (!known(nFirst) || !known(nLast)))
        return false;
    for (size_t i = 0; i < nexts.size(); i++)
        if (!known(nexts[i]) || !known(lowers[i]))
            return false;
    // Follows next and lower links from the first record with a stack of its own instead of
    // recursion, so long chains cannot exhaust the call stack. An index met twice means a loop or
    // a shared record. The lookup in starts adds no entry, because the offsets were checked above.
    std::vector<bool> visited(nexts.size(), false);
    std::vector<uint64_t> pending;
    if (!starts.empty())
        pending.push_back(nFirst);
    while (!pending.empty())
    {
        uint64_t nOffset = pending.back();
        pending.pop_back();
        if (nOffset == 0)
            continue;
        size_t n = starts[nOffset];
        if (visited[n])
            return false;
        visited[n] = true;
        pending.push_back(nexts[n]);
        pending.push_back(lowers[n]);
    }
    return true;
}

// A Referenced File ID names a file inside the file set: no absolute path, no "..".
bool IsInsideFileSet(const CStringA& strFileID)
{
    CStringA str = strFileID;
    str.Replace('\\', '/');
    if (str.IsEmpty() || str.GetAt(0) == '/')
        return false;
    int nStart = 0;
    // The bound is inclusive so that an empty part after a trailing slash is seen as well: for
    // "A/" the second round starts at 2, equal to the length, and finds an empty part.
    while (nStart <= str.GetLength())
    {
        int nEnd = str.Find('/', nStart);
        if (nEnd < 0)
            nEnd = str.GetLength();
        CStringA strPart = str.Mid(nStart, nEnd - nStart);
        if (strPart == ".." || strPart.IsEmpty())
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

// The text is copied into the string before its buffer is freed, and a null buffer gives an empty
// string.
CStringA TypeText(CDicomTag* lpTag)
{
    char* sz = lpTag->DataToChar(false);
    CStringA str(sz != nullptr ? sz : "");
    free(sz);
    return str;
}

// DICOM pads text to an even length, so the seven letters of "PATIENT" arrive with a blank behind
// them, while "SERIES" needs none. Both forms match, whatever the case.
bool IsType(const CStringA& strValue, const char* szType)
{
    CStringA strBlank = CStringA(szType) + " ";
    return strValue.CompareNoCase(szType) == 0 || strValue.CompareNoCase(strBlank) == 0;
}

// Gives 1 for a file that starts with the magic, 0 for one that does not or is shorter than seven
// bytes, and -1 when it cannot be opened. FillStudies treats -1 as not known yet.
int EncryptedState(const CStringA& strPath)
{
    FILE* fp = fopen(strPath, "rb");
    if (fp == nullptr)
        return -1;
    char magic[7] = {};
    size_t n = fread(magic, 1, sizeof(magic), fp);
    fclose(fp);
    return n == sizeof(magic) && memcmp(magic, g_szEncryptedFileMagic, sizeof(magic)) == 0 ? 1 : 0;
}

} // namespace

bool CDicomDir::CreateFromDICOMDIR(CStringA strFolder, CStringA strFileName)
{
    ClearMemory();
    m_strPath = strFolder;
    if (m_strPath.IsEmpty() || m_strPath.GetAt(m_strPath.GetLength() - 1) != '/')
        m_strPath += "/";
    CStringA strPath;
    strPath.Format("%s%s", static_cast<const char*>(m_strPath), static_cast<const char*>(strFileName));
    CDicomFile file;
    if (!file.ReadDICOMDIR(strPath, CStringA()) || file.GetFileType() != CDicomHeader::FileTypeDicomDir)
        return false;
    return CreateFromDICOMDIR(m_strPath, &file);
}

// Turns each non-empty item of the record sequence into a header in m_vHeaders, keeping the file's
// order, which FillStudies relies on. Invalid offsets end the call before a record is taken.
bool CDicomDir::CreateFromDICOMDIR(CStringA strFolder, CDicomHeader* lpDicomDir)
{
    ASSERT(lpDicomDir != NULL);
    // strFolder is passed by value, so clearing the members cannot disturb it even when the caller
    // handed in m_strPath itself.
    ClearMemory();
    m_strPath = strFolder;
    if (m_strPath.IsEmpty() || m_strPath.GetAt(m_strPath.GetLength() - 1) != '/')
        m_strPath += "/";
    if (!RecordOffsetsValid(lpDicomDir))
        return false;
    CDicomTag* lpRecords = lpDicomDir->GetTag(0x0004, 0x1220);
    for (unsigned long i = 0; lpRecords != nullptr && i < lpRecords->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpRecords->GetSQTag(i);
        if (lpItem == nullptr || lpItem->GetSQTagCount() == 0)
            continue;
        auto* lpHeader = new CDicomHeader();
        for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
            lpHeader->AddDICOMDIRTag(lpItem->GetSQTag(j));
        m_vHeaders.push_back(lpHeader);
    }
    return FillStudies();
}

// Reads the records in stored order and does not follow their offsets: a study goes to the last
// patient seen, a series to the last study, an image to the last series. Records that come before
// any possible parent are skipped.
bool CDicomDir::FillStudies()
{
    if (m_vHeaders.empty())
        return true;
    CStringA strBase = m_strPath;
    if (!strBase.IsEmpty() && strBase.GetAt(strBase.GetLength() - 1) != '/')
        strBase += "/";
    CDicomDirPatient* lpPatient = nullptr;
    CDicomDirStudy* lpStudy = nullptr;
    CDicomDirSeries* lpSeries = nullptr;
    CDicomHeader* lpSeriesRecord = nullptr;
    bool bPlaced = false;
    bool bUS = false;
    bool bMG = false;
    // Overwrites lpSeries without deleting it, so the previous series must have been placed in a
    // study or deleted beforehand. Until bPlaced is set, the series belongs to this function.
    auto newSeries = [&](CDicomHeader* lpRecord)
    {
        lpSeries = new CDicomDirSeries(lpStudy, lpRecord);
        lpSeries->SetSeriesInstanceUID(lpRecord->GetSeriesInstanceUID());
        lpSeries->SetSeriesNumber(lpRecord->GetSeriesNumber());
        lpSeries->SetFrameOfReferenceUID(lpRecord->GetFrameOfReferenceUID());
        lpSeries->SetSeriesDescription(lpRecord->GetSeriesDescription());
        lpSeries->SetModality(lpRecord->GetModality());
        lpSeries->SetChracterSet(lpRecord->GetCodePageString());
        bPlaced = false;
    };
    for (CDicomHeader* lpRecord : m_vHeaders)
    {
        CDicomTag* lpType = lpRecord != nullptr ? lpRecord->GetTag(0x0004, 0x1430) : nullptr;
        if (lpType == nullptr || lpType->GetData() == nullptr)
            continue;
        CStringA strType = TypeText(lpType);
        if (IsType(strType, "PATIENT"))
        {
            lpPatient = new CDicomDirPatient(this, lpRecord);
            lpPatient->SetPatientName(lpRecord->GetPatientName());
            lpPatient->SetPatientID(lpRecord->GetPatientID());
            lpPatient->SetChracterSet(lpRecord->GetCodePageString());
            m_vPatients.push_back(lpPatient);
        }
        else if (IsType(strType, "STUDY"))
        {
            if (lpPatient == nullptr)
                continue;
            lpStudy = new CDicomDirStudy(lpPatient, lpRecord);
            lpStudy->SetStudyDate(lpRecord->GetStudyDate());
            lpStudy->SetStudyID(lpRecord->GetStudyID());
            lpStudy->SetStudyInstanceUID(lpRecord->GetStudyInstanceUID());
            lpStudy->SetStudyDescription(lpRecord->GetStudyDescription());
            lpStudy->SetStudyComments(lpRecord->GetStudyComments());
            lpStudy->SetChracterSet(lpRecord->GetCodePageString());
            lpPatient->AddStudy(lpStudy);
        }
        else if (IsType(strType, "SERIES"))
        {
            if (lpStudy == nullptr)
                continue;
            // A series is handed to its study with its first image. One that got no image is
            // deleted here and does not show up in the tree.
            if (lpSeries != nullptr && !bPlaced)
                delete lpSeries;
            newSeries(lpRecord);
            bUS = lpSeries->GetModality() == "US";
            bMG = lpSeries->GetModality() == "MG";
            lpSeriesRecord = lpRecord;
        }
        else if (IsType(strType, "IMAGE"))
        {
            CDicomTag* lpFileID = lpRecord->GetTag(0x0004, 0x1500);
            if (lpSeries == nullptr || lpFileID == nullptr || lpFileID->GetData() == nullptr)
                continue;
            CStringA strFileID = TypeText(lpFileID);
            if (!strFileID.IsEmpty() && strFileID.GetAt(strFileID.GetLength() - 1) == ' ')
                strFileID = strFileID.Left(strFileID.GetLength() - 1);
            if (!IsInsideFileSet(strFileID))
                continue;
            // One file that can be opened settles the state for the series. A missing or
            // unreadable one leaves it at -1, so the next image tries again.
            if (lpSeries->GetEncrypted() == -1)
            {
                CStringA strPath = strBase + strFileID;
                strPath.Replace('\\', '/');
                if (access(strPath, F_OK) == 0)
                    lpSeries->SetEncrypted(EncryptedState(strPath));
            }
            // Each image gets order 0, and ReorderFiles swaps only on a smaller order, so the
            // images keep the sequence of their records.
            lpSeries->AddFile(strFileID, 0, false, lpRecord);
            if (!bPlaced)
            {
                lpStudy->AddSeries(lpSeries);
                bPlaced = true;
            }
            // Opens a fresh series from the same record for the next file. A US record with three
            // images gives three series of one image each; the fourth, still empty, is deleted at
            // the next series record or after the loop.
            if ((m_bSeriesPerUSFile && bUS) || (m_bSeriesPerMGFile && bMG))
                newSeries(lpSeriesRecord);
        }
    }
    if (lpSeries != nullptr && !bPlaced)
        delete lpSeries;
    return true;
}
