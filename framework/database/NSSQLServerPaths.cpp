// The stored files of a series and the folder paths kept in the records.

#include "database/NSSQLServer.h"

#include <sqlite3.h>

// Appends one name per image row to files, in IMAGE_NUMBER order, without clearing the list first.
// false means no connection, a statement that could not be prepared, or a list that is still empty
// at the end.
bool NSSQLServer::GetSeriesFileNames(long long nSeriesKey, std::vector<CStringA>& files)
{
    if (!m_bConnected)
        return false;
    NSDBStatement select(m_pDB, "SELECT * FROM IMAGE WHERE SERIES_PRKEY = " + std::to_string(nSeriesKey) +
                                    " ORDER BY IMAGE_NUMBER ASC");
    if (!select.IsPrepared())
        return false;
    // The name is read by position, the seventeenth column of SELECT *, so the column order of
    // IMAGE matters here.
    while (select.Step() == SQLITE_ROW)
        files.push_back(CStringA(select.GetText(16).c_str()));
    return !files.empty();
}

std::string NSSQLServer::GetSeriesPath(const _MDBSeries& series)
{
    return series.SERIES_PATH;
}

std::string NSSQLServer::GetStudyPath(const _MDBSeries& series)
{
    return series.study.STUDY_PATH;
}

std::string NSSQLServer::GetPatientPath(const _MDBSeries& series)
{
    return series.study.patient.PATIENT_PATH;
}

std::string NSSQLServer::GetStudyPath(const _MDBStudy& study)
{
    return study.STUDY_PATH;
}

std::string NSSQLServer::GetPatientPath(const _MDBStudy& study)
{
    return study.patient.PATIENT_PATH;
}
