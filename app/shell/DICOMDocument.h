#pragma once

// The application's single document: open series in opening order, and which one is active.

#include <memory>
#include <string>
#include <vector>

class CDicomDir;
class CDicomSeries;
class DICOMSeries;

class DICOMDocument
{
public:
    DICOMDocument() = default;
    ~DICOMDocument();

    // Opens and appends; null when it could not be opened (the series said why).
    std::shared_ptr<DICOMSeries> openFile(const std::string& path);
    std::shared_ptr<DICOMSeries> openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                                        unsigned long se);
    void addSeries(const std::shared_ptr<DICOMSeries>& series);

    unsigned long getSeriesCount() const { return static_cast<unsigned long>(m_vcSeries.size()); }
    std::shared_ptr<DICOMSeries> getSeries(unsigned long n) const;
    std::shared_ptr<DICOMSeries> getSeries() const;
    int getActiveSeries() const { return m_nActiveSeries; }
    std::shared_ptr<DICOMSeries> getSeriesOfID(unsigned long long id) const;
    bool isTheActiveSeries(const DICOMSeries* series) const;
    long long getStudyFrames() const;
    // The localizer of a CT series among the document's series of its study: a scout series
    // becomes the scout of the others, another series takes the last scout that shares its
    // frame of reference.
    void searchForScoutSeries(CDicomSeries* pSeries);
    bool setActiveSeries(int n);
    void setActiveSeriesFromID(unsigned long long id);

    void closeSeries(const DICOMSeries* series);
    void closeSeriesOfNumber(int n);
    void closeAllSeries() { clear(); }
    void clear();

    // Frame 0's limits widened over every frame, then given to all of them (an opened series,
    // and one the file set loader has completed).
    static void unifyWindowLimits(DICOMSeries& series);

private:
    std::shared_ptr<DICOMSeries> append(std::shared_ptr<DICOMSeries> series);

    std::vector<std::shared_ptr<DICOMSeries>> m_vcSeries;
    int m_nActiveSeries = -1;
};
