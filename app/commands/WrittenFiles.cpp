/*
 * Records why chosen files are missing from an output and words the shortfall message from those
 * records and the header's counters.
 */
#include "WrittenFiles.h"

#include <algorithm>

void WrittenFiles::leftOut(const std::string& file, const std::string& reason)
{
    m_leftOut.emplace_back(file, reason);
}

std::string WrittenFiles::shortfallText() const
{
    if (whole())
        return {};
    std::string text = std::to_string(m_nWritten) + " of " + std::to_string(m_nChosen) +
                       (m_nChosen == 1 ? " file was" : " files were") + " written:";
    const size_t shown = std::min<size_t>(m_leftOut.size(), 10);
    for (size_t k = 0; k < shown; ++k)
        text += "\n" + m_leftOut[k].first + ": " + m_leftOut[k].second;
    if (shown < m_leftOut.size())
        text += "\n... and " + std::to_string(m_leftOut.size() - shown) + " more";
    // Files the command never came to (it stopped before them) have no line of their own.
    const uint64_t accounted = m_nWritten + m_leftOut.size();
    // With 10 chosen, 6 written and 1 left out, 7 are accounted for and the text ends "3 others
    // were not reached". The comparison also keeps the unsigned subtraction from wrapping.
    if (accounted < m_nChosen)
        text += "\n" + std::to_string(m_nChosen - accounted) +
                (m_nChosen - accounted == 1 ? " other was" : " others were") + " not reached";
    return text;
}
