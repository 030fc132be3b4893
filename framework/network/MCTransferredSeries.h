#pragma once

// One series received by an association and entered in the study database, queued for the
// application, which opens the series that came in answer to its own retrieves.

#include "core/CStringA.h"

#include <cstdint>
#include <vector>

class MCTransferredSeries
{
public:
    MCTransferredSeries() = default;
    MCTransferredSeries(const MCTransferredSeries& other) = default;
    MCTransferredSeries& operator=(const MCTransferredSeries& other) = default;

    int64_t m_nSeriesKey = 0;
    CStringA m_strStudyInstanceUID;
    bool m_bFromCMove = false; // the series answers a retrieve this system asked for
    CStringA m_strSeriesPath;
};

// What one producer hands over at once: one list per received study.
typedef std::vector<std::vector<MCTransferredSeries>> MCTransferredBatch;

// The oldest queued batch, or false (the list untouched) when none is queued or one is being
// added at this moment. The application calls it once per timer tick.
bool DNL_GetNextTransferredSeries(MCTransferredBatch& vcBatch);
void DNL_RemoveTransferredFiles();
