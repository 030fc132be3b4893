/*
 * Hands out new DICOMDIR trees and records each in m_vDicomDirs, the list all methods share. A
 * sweep deletes unused trees, nulls their slots and then compacts the list; the destructor deletes
 * what remains.
 */
#include "file/CApplication.h"

#include "file/CDicomDir.h"

CApplication theAppl;

CApplication::~CApplication()
{
    for (CDicomDir* lpDir : m_vDicomDirs)
        delete lpDir;
    m_vDicomDirs.clear();
}

CDicomDir* CApplication::CreateDicomDir()
{
    auto* lpDir = new CDicomDir();
    m_vDicomDirs.push_back(lpDir);
    return lpDir;
}

void CApplication::DeleteDicomDirsExcept(const std::vector<CDicomDir*>& used)
{
    for (CDicomDir*& lpDir : m_vDicomDirs)
    {
        if (lpDir != nullptr && std::find(used.begin(), used.end(), lpDir) == used.end())
        {
            delete lpDir;
            lpDir = nullptr;
        }
    }
    m_vDicomDirs.erase(std::remove(m_vDicomDirs.begin(), m_vDicomDirs.end(), nullptr), m_vDicomDirs.end());
}
