#pragma once

// One row of the service log database "Service.log" in the log folder: a finished
// association as the application removed its activity record. The engine never creates the
// file; without it nothing is written and every report is empty.

#include "core/CStringA.h"

#include <vector>

class MCServiceData;

class CDBService
{
public:
    CDBService() = default;
    CDBService(const CDBService& other) = default;
    CDBService& operator=(const CDBService& other) = default;
    ~CDBService() = default;

    int m_nKey = 0;
    CStringA m_strServiceID; // "%04XH"
    CStringA m_strService;
    CStringA m_strServiceRole;
    CStringA m_strAETitle;
    CStringA m_strPeerAETitle;
    CStringA m_strServiceResult;
    CStringA m_strServiceDate; // YYYYMMDD, local
    CStringA m_strServiceTime; // HHMMSS, local
    int m_nServiceDuration = 0;
    int m_nServiceTextSize = 0;
    CStringA m_strServiceMessage;
};

// Writes one row for the record; nothing when the file is missing or cannot take it.
void CDBServiceWrite(const MCServiceData& record);

// Empties rows, then reads the rows of the given role (all when empty) that satisfy the
// condition (all when empty). The condition is an SQL search condition over the table's
// columns composed by the caller; only what it is allowed to read passes (see the source).
void DNL_GetServiceReport(CStringA strRole, CStringA strCondition, std::vector<CDBService>& vcRows);
void DNL_DeleteServiceReport(long long nKey);
