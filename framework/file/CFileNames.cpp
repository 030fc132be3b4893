/*
 * Builds lists of file names that may be DICOM images. One way judges by name: the two Collect
 * overloads walk a folder tree and keep the names that pass IsCandidate, relative to the starting
 * folder. The other, SearchFolderForDicomFiles, opens each file, reads its header and appends
 * absolute paths to the caller's vector without touching a list. Both read directories through
 * ReadFolder, which leaves out DICOMDIR index files.
 */
#include "file/CFileNames.h"

#include "dicom/CDicomModality.h"
#include "file/CDicomFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace
{

bool IsDicomDirName(const char* szName)
{
    return strcasecmp(szName, "DICOMDIR") == 0 || strcasecmp(szName, "DICOMDIR.OLD") == 0;
}

bool IsDotName(const char* szName)
{
    return strcmp(szName, ".") == 0 || strcmp(szName, "..") == 0;
}

CStringA Joined(const CStringA& strFolder, const char* szName)
{
    // The slash is added only when absent: "/" and "a" give "/a", "/d" and "a" give "/d/a".
    CStringA strPath = strFolder;
    if (strPath.IsEmpty() || strPath.GetAt(strPath.GetLength() - 1) != '/')
        strPath += "/";
    return strPath + szName;
}

// One folder's entries split into subfolders and files, in the order delivered. An entry
// counts as a folder only by its directory-entry type, so links are never followed.
bool ReadFolder(const CStringA& strFolder, std::vector<CStringA>* folders, std::vector<CStringA>& files)
{
    DIR* dir = opendir(strFolder);
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir))
    {
        // A directory has type 4, a regular file 8 and a link 10, so a link to a folder lands
        // among the files.
        if (entry->d_type & 4)
        {
            // Without the dot-name test the recursive callers would enter the same folder again
            // and again. A null list means the caller does not recurse, and subfolders are
            // dropped.
            if (folders != nullptr && !IsDotName(entry->d_name) && !IsDicomDirName(entry->d_name))
                folders->push_back(entry->d_name);
        }
        else if (!IsDicomDirName(entry->d_name))
            files.push_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

} // namespace

bool CFileNames::Add(CStringA strName)
{
    if (std::find(begin(), end(), strName) == end())
        push_back(strName);
    return true;
}

void CFileNames::Remove(CStringA strName)
{
    // Only the first match goes. CreateFromFiles does not filter duplicates, so an equal name may
    // remain.
    auto it = std::find(begin(), end(), strName);
    if (it != end())
        erase(it);
}

bool CFileNames::CreateFromFiles(CStringA strFolder, const std::vector<CStringA>& paths)
{
    clear();
    if (access(strFolder, F_OK) != 0)
        return false;
    for (const CStringA& strPath : paths)
    {
        // Cuts as many leading characters as the folder has, without comparing them, so each path
        // must begin with strFolder. "/d/" and "/d/a.dcm" leave 8 - 3 = 5 characters, "a.dcm"; a
        // path no longer than the folder is listed as an empty name.
        int n = strPath.GetLength() - strFolder.GetLength();
        push_back(n > 0 ? strPath.Right(n) : CStringA());
    }
    return !empty();
}

bool CFileNames::CreateFromFiles(const std::vector<CStringA>& paths)
{
    clear();
    // Missing files are skipped. Files of the same name from different folders give equal entries.
    for (const CStringA& strPath : paths)
        if (access(strPath, F_OK) == 0)
            push_back(GetFilenameFromFullName(strPath));
    return !empty();
}

bool CFileNames::Collect(CStringA strFolder, bool bRecursive)
{
    clear();
    if (access(strFolder, F_OK) != 0)
        return false;
    Collect(strFolder, CStringA(), CStringA("*"), bRecursive);
    Sort();
    return !empty();
}

bool CFileNames::IsCandidate(const CStringA& strCandidate)
{
    static const char* const s_extensions[] = {"dcm", "dic", "img", "ima", "nema", "nema2", "acr", "ani", "dat", "sl"};
    int nDot = strCandidate.ReverseFind('.');
    if (nDot < 0)
        return true;
    CStringA strExt = strCandidate.Mid(nDot + 1);
    // atoi reads leading digits, so "IM.001" passes with 1, while "IM.000" gives 0 and must match
    // one of the lists below.
    if (strExt.GetLength() == 1 || atoi(strExt) != 0)
        return true;
    for (const char* szExt : s_extensions)
        if (strExt.CompareNoCase(szExt) == 0)
            return true;
    for (int i = 0; i < CDicomModality::GetModalityCount(); i++)
        if (strExt.CompareNoCase(CDicomModality::clDicomModalities[i].code) == 0)
            return true;
    return false;
}

// Appends without clearing, so the recursion can gather into one list. strPrefix is the path
// walked so far: below "/d", subfolder "s" is read as "/d/s" with prefix "s/", giving "s/IM1".
bool CFileNames::Collect(CStringA strFolder, CStringA strPrefix, CStringA strPattern, bool bRecursive)
{
    if (strFolder.CompareNoCase(".") == 0 || strFolder.CompareNoCase("..") == 0)
        return !empty();
    std::vector<CStringA> folders;
    std::vector<CStringA> files;
    // An unreadable folder adds nothing and does not stop the walk; the result still tells whether
    // the list holds names.
    if (!ReadFolder(strFolder, bRecursive ? &folders : nullptr, files))
        return !empty();
    for (const CStringA& strName : files)
    {
        CStringA strCandidate = strPrefix + strName;
        if (IsCandidate(strCandidate))
            push_back(strCandidate);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const CStringA& a, const CStringA& b) { return a.CompareNoCase(b) < 0; });
    for (const CStringA& strSub : folders)
        Collect(Joined(strFolder, strSub), strPrefix + strSub + "/", strPattern, true);
    return !empty();
}

// Shorter names first, then by signed bytes: one consistent order whatever the directory
// delivers (IM2 before IM10).
void CFileNames::Sort()
{
    std::stable_sort(begin(), end(),
                     [](const CStringA& a, const CStringA& b)
                     {
                         if (a.GetLength() != b.GetLength())
                             return a.GetLength() < b.GetLength();
                         // Bytes from 0x80 up count as negative and sort before ASCII at the same
                         // position.
                         for (int i = 0; i < a.GetLength(); i++)
                             if (a.GetAt(i) != b.GetAt(i))
                                 return static_cast<signed char>(a.GetAt(i)) < static_cast<signed char>(b.GetAt(i));
                         // Equal names must not compare as less, or the sort's ordering
                         // requirement is broken.
                         return false;
                     });
}

CStringA CFileNames::GetCurrentDirectory()
{
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer)) == nullptr)
        return CStringA("/");
    return CStringA(buffer) + "/";
}

void CFileNames::SearchFolderForDicomFiles(const char* szFolder, bool bRecursive, std::vector<CStringA>& paths)
{
    if (szFolder == nullptr || IsDotName(szFolder))
        return;
    // With a null buffer realpath allocates the result, which must be freed once it is copied.
    char* szReal = realpath(szFolder, nullptr);
    if (szReal == nullptr)
        return;
    CStringA strFolder(szReal);
    free(szReal);
    std::vector<CStringA> folders;
    std::vector<CStringA> files;
    if (!ReadFolder(strFolder, bRecursive ? &folders : nullptr, files))
        return;
    for (const CStringA& strName : files)
    {
        CStringA strPath = Joined(strFolder, strName);
        CDicomFile file;
        // The content decides here, not the extension, so every file in the folder is opened.
        if (file.ReadHeader(strPath, true) && file.GetFileType() == CDicomHeader::FileTypeDicom)
            paths.push_back(strPath);
    }
    for (const CStringA& strSub : folders)
        SearchFolderForDicomFiles(Joined(strFolder, strSub), true, paths);
}
