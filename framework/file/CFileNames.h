#pragma once

#include "core/CStringA.h"

#include <vector>

// Candidate DICOM file names of a folder, relative to it, chosen by name and extension.
// The scans walk with absolute paths and never change the working directory.
class CFileNames : private std::vector<CStringA>
{
public:
    CFileNames() = default;
    CFileNames(const CFileNames& source) = default;
    CFileNames& operator=(const CFileNames& source) = default;
    virtual ~CFileNames() = default;

    void ClearMemory() { clear(); }
    // Always true; a name already listed is not added twice.
    bool Add(CStringA strName);
    void Remove(CStringA strName);
    // The list is replaced; false when the folder is missing or no name is left.
    bool CreateFromFiles(CStringA strFolder, const std::vector<CStringA>& paths);
    bool CreateFromFiles(const std::vector<CStringA>& paths);
    bool Collect(CStringA strFolder, bool bRecursive);
    bool Collect(CStringA strFolder, CStringA strPrefix, CStringA strPattern, bool bRecursive);
    void Sort();
    static CStringA GetCurrentDirectory();
    unsigned long GetFileCount() const { return static_cast<unsigned long>(size()); }
    CStringA GetFileName(unsigned long nIndex) const { return nIndex < size() ? at(nIndex) : CStringA(); }

    // Appends the absolute paths of the DICOM images found below folder.
    static void SearchFolderForDicomFiles(const char* szFolder, bool bRecursive, std::vector<CStringA>& paths);

private:
    static bool IsCandidate(const CStringA& strCandidate);
};
