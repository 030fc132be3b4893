#pragma once

#include <algorithm>
#include <vector>

class CDicomDir;
class CDicomSeries;

// The process-wide registry of DICOMDIR trees opened by the application and its series.
// It owns them and deletes those no open series refers to any more.
class CApplication
{
public:
    CApplication() = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;
    ~CApplication();

    // The caller uses the new tree but never deletes it.
    CDicomDir* CreateDicomDir();

    // series: the open series of the document; each answers its tree from GetDicomDir().
    // A template so that the registry needs the series class only where it is called.
    template <typename TSeries = CDicomSeries> void DeleteUnusedDicomDirs(const std::vector<TSeries*>& series)
    {
        std::vector<CDicomDir*> used;
        for (TSeries* lpSeries : series)
            if (lpSeries != nullptr)
                used.push_back(lpSeries->GetDicomDir());
        DeleteDicomDirsExcept(used);
    }

    // Deletes every registered tree that is not in used; the others keep their order.
    void DeleteDicomDirsExcept(const std::vector<CDicomDir*>& used);
    size_t GetDicomDirCount() const { return m_vDicomDirs.size(); }

private:
    std::vector<CDicomDir*> m_vDicomDirs;
};

extern CApplication theAppl;
