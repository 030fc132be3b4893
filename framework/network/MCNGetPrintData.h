#pragma once

// The print parameters of one print job, as indexes into the print value tables (built when
// the framework loads, never changed).

#include "core/CStringA.h"

#include <vector>

class MCNGetPrintData
{
public:
    MCNGetPrintData() = default;
    MCNGetPrintData(const MCNGetPrintData& other) = default;
    MCNGetPrintData& operator=(const MCNGetPrintData& other) = default;
    void SetPrintData(MCNGetPrintData& other) { *this = other; }

    // The table's entry at index, or its first entry for an index outside it.
    static CStringA Entry(const std::vector<CStringA>& table, unsigned int index);

    unsigned int m_nNumberOfCopies = 1;
    unsigned int m_nPrintPriority = 0;
    unsigned int m_nMediumType = 0;
    unsigned int m_nFilmDestination = 1;
    unsigned int m_nFilmOrientation = 0;
    unsigned int m_nFilmSize = 0;
    unsigned int m_nBorderDensity = 0;
    unsigned int m_nEmptyImageDensity = 0;
    unsigned int m_nTrim = 0;
    unsigned int m_nMagnificationType = 3;
    unsigned int m_nImageDisplayFormat = 1;
    CStringA m_strConfigurationInformation;
    bool m_bColor = false;
    unsigned int m_nResolution = 0;

    static const std::vector<CStringA> m_vPrintPriority;
    static const std::vector<CStringA> m_vMediumType;
    static const std::vector<CStringA> m_vFilmDestination;
    static const std::vector<CStringA> m_vFilmOrientation;
    static const std::vector<CStringA> m_vFilmSize;
    static const std::vector<CStringA> m_vFilmSize2; // display texts of the film sizes
    static const std::vector<CStringA> m_vDensity;
    static const std::vector<CStringA> m_vTrim;
    static const std::vector<CStringA> m_vMagnificationType;
    static const std::vector<CStringA> m_vImageDisplayFormat;
    static const std::vector<CStringA> m_vResolution;
};
