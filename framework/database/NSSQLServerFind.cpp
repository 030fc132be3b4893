// The finders: rows of a query read into records and appended to the caller's lists.

#include "database/NSSQLServer.h"

#include <sqlite3.h>

namespace
{
// Runs the query with its values bound, calling onRow for each row; false when it could
// not be prepared. Stepping ends at the first result that is not a row.
template <typename F> bool Run(sqlite3* db, const NSDBQuery& query, F onRow)
{
    NSDBStatement statement(db, query.m_strQuery);
    if (!statement.IsPrepared())
        return false;
    // SQLite numbers its parameters from 1, so the values must stand in the order of the question
    // marks.
    int index = 1;
    for (const std::string& value : query.m_vValues)
        statement.Bind(index++, value);
    while (statement.Step() == SQLITE_ROW)
    {
        // A callback that returns false ends the reading early. That is no failure: the result is
        // still true, as it is for a query without rows.
        if (!onRow(statement))
            break;
    }
    return true;
}

// Every row of the query as a fresh record.
template <typename Record> std::vector<Record> ReadAll(sqlite3* db, const NSDBQuery& query)
{
    // The records are complete and the statement is gone before the caller sees them, so the
    // caller can start further queries for each record. A query that could not be prepared looks
    // the same as one without rows.
    std::vector<Record> records;
    Run(db, query,
        [&](NSDBStatement& row)
        {
            records.emplace_back();
            records.back().ReadRow(row);
            return true;
        });
    return records;
}

// The position is the contract with the caller: pSelection[i] switches kModalityCodes[i], so
// pSelection[1] stands for "MR". Reordering the codes changes what existing selections mean, and a
// selection needs 11 entries.
const char* const kModalityCodes[11] = {"CT", "MR", "US", "NM", "XA", "CR", "MG", "DX", "SC", "OT", "PT"};

bool KeepStudy(const _MDBStudy& study, signed char bFilter, const signed char* pSelection)
{
    // Without a filter every study passes, and a study with no recorded modality passes even when
    // a filter is set.
    if (bFilter == 0 || study.MODALITIES_IN_STUDY.empty())
        return true;
    if (pSelection == nullptr)
        return false;
    for (int i = 0; i < 11; ++i)
    {
        // One selected code found in the joined list is enough: "CT/MR" is kept when only MR is
        // selected. Only the value 1 counts as selected.
        if (pSelection[i] == 1 && study.MODALITIES_IN_STUDY.find(kModalityCodes[i]) != std::string::npos)
            return true;
    }
    return false;
}

// The key is appended as digits, so the text passed in must end where the number belongs, after "=
// ".
NSDBQuery Keyed(const char* select, long long key)
{
    NSDBQuery query;
    query.m_strQuery = select + std::to_string(key);
    return query;
}
} // namespace

void NSSQLServer::FindPatient(const NSDBQuery& query, std::vector<NSDBPatient>& patients)
{
    if (!m_bConnected)
        return;
    for (NSDBPatient& patient : ReadAll<NSDBPatient>(m_pDB, query))
        patients.push_back(std::move(patient));
}

void NSSQLServer::FindStudy(const NSDBQuery& query, signed char bFilter, const signed char* pSelection,
                            NSDBPatient& patient)
{
    if (!m_bConnected)
        return;
    std::vector<NSDBStudy> studies;
    FindStudy(query, bFilter, pSelection, studies);
    for (NSDBStudy& study : studies)
    {
        // Only the _MDBPatient part goes into each study, while the study itself is moved into the
        // patient's own list.
        study.patient = static_cast<const _MDBPatient&>(patient);
        patient.m_vStudies.push_back(std::move(study));
    }
}

void NSSQLServer::FindStudy(const NSDBQuery& query, std::vector<NSDBStudy>& studies)
{
    // Filter 0 keeps every study, so the null selection is never read.
    FindStudy(query, 0, nullptr, studies);
}

void NSSQLServer::FindStudy(const NSDBQuery& query, signed char bFilter, const signed char* pSelection,
                            std::vector<NSDBStudy>& studies)
{
    if (!m_bConnected)
        return;
    Run(m_pDB, query,
        [&](NSDBStatement& row)
        {
            NSDBStudy study;
            study.ReadRow(row);
            if (KeepStudy(study, bFilter, pSelection))
                studies.push_back(std::move(study));
            return true;
        });
}

void NSSQLServer::FindStudy(const std::string& strAccession, const std::string& strStudyInstanceUID,
                            std::vector<NSDBStudy>& studies)
{
    // With neither value given there is nothing to search by, so the list stays as it was. With
    // both given, a study must match both.
    if (!m_bConnected || (strAccession.empty() && strStudyInstanceUID.empty()))
        return;
    NSDBQuery query;
    if (!strStudyInstanceUID.empty() && !strAccession.empty())
    {
        query.m_strQuery = "SELECT * FROM STUDY WHERE STUDY_INSTANCE_UID = ? AND ACCESSION_NUMBER = ?";
        query.m_vValues = {strStudyInstanceUID, strAccession};
    }
    else if (!strStudyInstanceUID.empty())
    {
        query.m_strQuery = "SELECT * FROM STUDY WHERE STUDY_INSTANCE_UID = ?";
        query.m_vValues = {strStudyInstanceUID};
    }
    else
    {
        query.m_strQuery = "SELECT * FROM STUDY WHERE ACCESSION_NUMBER = ?";
        query.m_vValues = {strAccession};
    }
    // The patient look-ups run once the study statement is finished.
    for (NSDBStudy& study : ReadAll<NSDBStudy>(m_pDB, query))
    {
        study.patient = FindPatientOfStudy(study);
        studies.push_back(std::move(study));
    }
}

NSDBPatient NSSQLServer::FindPatientOfStudy(const NSDBStudy& study)
{
    NSDBPatient patient;
    if (!m_bConnected)
        return patient;
    Run(m_pDB, Keyed("SELECT * FROM PATIENT WHERE PATIENT_PRKEY = ", study.PATIENT_PRKEY),
        [&](NSDBStatement& row)
        {
            patient.ReadRow(row);
            // Stops after the first row. If there is none, the caller gets a default patient
            // record.
            return false;
        });
    return patient;
}

void NSSQLServer::FindSeries(const NSDBQuery& query, NSDBStudy& study, bool bWithImages)
{
    if (!m_bConnected)
        return;
    const _MDBStudy& part = study;
    Run(m_pDB, query,
        [&](NSDBStatement& row)
        {
            NSDBSeries series;
            series.ReadRow(row);
            series.study = part;
            study.m_vSeries.push_back(std::move(series));
            return true;
        });
    if (!bWithImages)
        return;
    // Images are read in a second pass, once the series statement is finished and the list no
    // longer grows. The pass covers every series in the list, including those present before this
    // call.
    for (NSDBSeries& series : study.m_vSeries)
    {
        // False means that the image query could not be run, so the remaining series are not
        // tried. A series without images returns true and the loop goes on.
        if (!FindImages(Keyed("SELECT * FROM IMAGE WHERE SERIES_PRKEY = ", series.SERIES_PRKEY), series))
            break;
    }
}

bool NSSQLServer::FindImages(const NSDBQuery& query, NSDBSeries& series)
{
    if (!m_bConnected)
        return false;
    // Each image carries the _MDBSeries part of its series, including the study part that
    // FindSeries set beforehand.
    const _MDBSeries& seriesPart = series;
    return Run(m_pDB, query,
               [&](NSDBStatement& row)
               {
                   NSDBImage image;
                   image.ReadRow(row);
                   image.series = seriesPart;
                   series.m_vImages.push_back(std::move(image));
                   return true;
               });
}

void NSSQLServer::FindSeries(const std::string& strSeriesInstanceUID, std::vector<NSDBSeries>& series)
{
    if (!m_bConnected || strSeriesInstanceUID.empty())
        return;
    NSDBQuery query;
    query.m_strQuery = "SELECT * FROM SERIES WHERE SERIES_INSTANCE_UID = ?";
    query.m_vValues = {strSeriesInstanceUID};
    for (NSDBSeries& one : ReadAll<NSDBSeries>(m_pDB, query))
    {
        // The study look-up runs after ReadAll has finished the series statement, and it adds the
        // patient as well.
        one.study = FindStudyOfSeries(one);
        series.push_back(std::move(one));
    }
}

NSDBStudy NSSQLServer::FindStudyOfSeries(const NSDBSeries& series)
{
    NSDBStudy study;
    if (!m_bConnected || series.STUDY_INSTANCE_UID.empty())
        return study;
    NSDBQuery query;
    query.m_strQuery = "SELECT * FROM STUDY WHERE STUDY_INSTANCE_UID = ?";
    query.m_vValues = {series.STUDY_INSTANCE_UID};
    // Remembers whether a row came, because the patient is looked up only after Run has finished
    // the study statement. Without a row the default record is returned and no patient query is
    // made.
    bool found = false;
    Run(m_pDB, query,
        [&](NSDBStatement& row)
        {
            study.ReadRow(row);
            found = true;
            return false;
        });
    if (found)
        study.patient = FindPatientOfStudy(study);
    return study;
}
