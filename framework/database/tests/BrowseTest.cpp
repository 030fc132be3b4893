/*
 * Tests how query text and bound values are built for browsing patients and studies, and how the
 * finders turn the resulting rows into records. Rows go in through the test database object, the
 * static builders of NSSQLServer make an NSDBQuery, and the finders append what it selects to
 * vectors or to a parent record. Tests on the fixture start from the same four patients and four
 * studies and compare primary keys. The remaining tests need no database: they check record
 * copying, built text and a connection that was never opened.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using dbtest::TestDatabase;

namespace
{
// Patients and studies inserted by the sqlite3 program; each test opens its own connection.
class Browse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The values come in near pairs so that wildcards and literals can be told apart. '100%_X'
        // and '100AB' both start with 100, but only the first holds a real percent sign;
        // 'General_X' and 'GeneralYX' do the same for the underscore. Study 13 has a NULL status
        // and physician to cover missing values, and patient 1 owns two studies to cover joins.
        db.Query("insert into PATIENT (PATIENT_PRKEY, PATIENT_ID, PATIENT_NAME, PATIENT_BIRTHDATE, PATIENT_SEX) values"
                 " (1, 'ID1', 'ROSSINI MARIO', '19500101', 'M'),"
                 " (2, 'ID2', 'rossi anna', '19600202', 'F'),"
                 " (3, '100%_X', 'O''NEIL', '19700303', 'M'),"
                 " (4, '100AB', 'DOE', '19800404', 'O');"
                 "insert into STUDY (STUDY_PRKEY, STUDY_STATUS, STUDY_INSTANCE_UID, STUDY_DATE, ACCESSION_NUMBER,"
                 " INSTITUTION_NAME, REFER_PHYSICIAN, MODALITIES_IN_STUDY, PATIENT_PRKEY) values"
                 " (10, 0, '1.1', '20240101', 'A1', 'General', 'SMITH', 'CT/MR', 1),"
                 " (11, 2, '1.2', '20240110', 'A2', 'General_X', 'JONES', 'CT', 1),"
                 " (12, 0, '1.3', '20240120', 'A%', 'GeneralYX', 'SMITHERS', '', 2),"
                 " (13, NULL, '1.4', '20231231', 'A1', 'Other', NULL, 'MR', 3);");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // connection that did not open.
        ASSERT_TRUE(server.Open(db.File(), ""));
    }

    // Keeps row order and duplicates, so expected lists must give the keys as the database returns
    // them, with a patient repeated if the query yields it twice.
    std::vector<int> PatientKeys(const NSDBQuery& query)
    {
        std::vector<NSDBPatient> patients;
        server.FindPatient(query, patients);
        std::vector<int> keys;
        for (const NSDBPatient& p : patients)
            keys.push_back(p.PATIENT_PRKEY);
        return keys;
    }
    // Sorts the keys, so expected lists are ascending whatever the row order. With the default
    // arguments no modality selection is applied.
    std::vector<int> StudyKeys(const NSDBQuery& query, signed char filter = 0, const signed char* selection = nullptr)
    {
        std::vector<NSDBStudy> studies;
        server.FindStudy(query, filter, selection, studies);
        std::vector<int> keys;
        for (const NSDBStudy& s : studies)
            keys.push_back(s.STUDY_PRKEY);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Declared before the server, so it is destroyed after it: the connection goes away before the
    // database it has open.
    TestDatabase db;
    NSSQLServer server;
};

using Keys = std::vector<int>;
} // namespace

TEST(BrowseRecords, FreshAndDeepCopies)
{
    NSDBStudy fresh;
    EXPECT_EQ(fresh.STUDY_PRKEY, 0);
    EXPECT_EQ(fresh.STUDY_STATUS, 0);
    EXPECT_EQ(fresh.PATIENT_PRKEY, 0);
    EXPECT_EQ(fresh.STUDY_DESCRIPTION, "");
    EXPECT_EQ(fresh.patient.PATIENT_PRKEY, 0);
    EXPECT_TRUE(fresh.m_vSeries.empty());

    NSDBPatient patient;
    patient.PATIENT_NAME = "A";
    for (int s = 0; s < 2; ++s)
    {
        NSDBStudy study;
        study.STUDY_PRKEY = s + 1;
        study.m_vSeries.resize(3);
        patient.m_vStudies.push_back(study);
    }
    // The change is made two levels down, in a series of a study, so a copy that shared either
    // child list would show up in the original.
    NSDBPatient copy(patient);
    copy.m_vStudies[1].m_vSeries[2].SERIES_DESCRIPTION = "changed";
    copy.PATIENT_NAME = "B";
    ASSERT_EQ(copy.m_vStudies.size(), 2u);
    EXPECT_EQ(copy.m_vStudies[0].m_vSeries.size(), 3u);
    EXPECT_EQ(patient.m_vStudies[1].m_vSeries[2].SERIES_DESCRIPTION, "");
    EXPECT_EQ(patient.PATIENT_NAME, "A");

    // Assignment replaces the child list; a patient assigned to a study keeps no studies.
    NSDBStudy target = patient.m_vStudies[0];
    NSDBStudy empty;
    target = empty;
    EXPECT_TRUE(target.m_vSeries.empty());
    target.patient = patient;
    EXPECT_EQ(target.patient.PATIENT_NAME, "A");

    // The key comes from the nested patient record, not from the study's own PATIENT_PRKEY column;
    // the differing values 7 and 8 tell the two apart.
    NSDBSeries series;
    EXPECT_EQ(series.GetPatientPrKey(), 0);
    series.study.patient.PATIENT_PRKEY = 7;
    series.study.PATIENT_PRKEY = 8;
    EXPECT_EQ(series.GetPatientPrKey(), 7);
}

TEST_F(Browse, RowsReadByTheColumnRules)
{
    // The image values probe number conversion. 65552 is 65536 + 16 and reads as 16, so only the
    // low 16 bits survive; '12abc' gives its leading number 12, and 'abc' gives 0.
    db.Query("insert into IMAGE (IMAGE_PRKEY, SOP_INSTANCE_UID, BITS_ALLOCATED, ROWS, COLUMNS, SERIES_PRKEY) values"
             " (1, NULL, 65552, '12abc', 'abc', 5);"
             "insert into SERIES (SERIES_PRKEY, SERIES_INSTANCE_UID, STUDY_PRKEY) values (5, '9.9', 13)");
    NSDBQuery query = NSSQLServer::GetStudyQueryString(0, "1.4", "", "", "", "", CStringA(""));
    std::vector<NSDBStudy> studies;
    server.FindStudy(query, studies);
    ASSERT_EQ(studies.size(), 1u);
    // A NULL number reads as 0, while a NULL text reads as "(null)". The record therefore looks
    // like status 0, yet the unread condition in SQL does not select this row.
    EXPECT_EQ(studies[0].STUDY_STATUS, 0);
    EXPECT_EQ(studies[0].REFER_PHYSICIAN, "(null)");
    EXPECT_EQ(studies[0].STUDY_DESCRIPTION, "(null)");
    EXPECT_EQ(studies[0].PATIENT_PRKEY, 3);
    // This form of FindStudy fills the key column but does not load the patient, so the nested
    // record keeps its default key 0.
    EXPECT_EQ(studies[0].patient.PATIENT_PRKEY, 0);

    NSDBQuery series{"SELECT * FROM SERIES WHERE STUDY_PRKEY = 13", {}};
    // Finding the series of a study also loads each series' images, and each image carries a copy
    // of its series and study.
    server.FindSeries(series, studies[0]);
    ASSERT_EQ(studies[0].m_vSeries.size(), 1u);
    ASSERT_EQ(studies[0].m_vSeries[0].m_vImages.size(), 1u);
    const NSDBImage& image = studies[0].m_vSeries[0].m_vImages[0];
    EXPECT_EQ(image.BITS_ALLOCATED, 16);
    EXPECT_EQ(image.ROWS, 12);
    EXPECT_EQ(image.COLUMNS, 0);
    EXPECT_EQ(image.SOP_INSTANCE_UID, "(null)");
    EXPECT_EQ(image.series.SERIES_INSTANCE_UID, "9.9");
    EXPECT_EQ(image.series.study.STUDY_INSTANCE_UID, "1.4");
}

TEST_F(Browse, PatientQueries)
{
    // Names and IDs match as prefixes, names without regard to case, and trailing stars are
    // dropped, so "***" acts like an empty field. Filled fields are combined with AND. "100%"
    // finds only patient 3 because the percent sign is literal; "100_" finds nobody, since no ID
    // has an underscore in fourth place.
    const struct
    {
        const char* name;
        const char* id;
        const char* birth;
        const char* sex;
        Keys keys;
    } cases[] = {
        {"", "", "", "", {1, 2, 3, 4}},
        {"ROS*", "", "", "", {1, 2}},
        {"rossini", "", "", "", {1}},
        {"***", "**", "", "", {1, 2, 3, 4}},
        {"", "", "19600202", "", {2}},
        {"", "", "", "M", {1, 3}},
        {"R", "ID1", "", "M", {1}},
        // Hostile values are matched literally.
        {"O'NEIL", "", "", "", {3}},
        {"", "100%", "", "", {3}},
        {"", "100_", "", "", {}},
        {"%", "", "", "", {}},
        {"_", "", "", "", {}},
        {"x' OR '1'='1", "", "", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatientKeys(NSSQLServer::GetPatientQueryString(c.name, c.id, c.birth, c.sex)), c.keys)
            << c.name << "|" << c.id;
    // Empty criteria add no WHERE clause at all.
    EXPECT_EQ(NSSQLServer::GetPatientQueryString("", "", "", "").m_strQuery, "SELECT * FROM PATIENT");
}

TEST_F(Browse, PatientQueryWithStudyDate)
{
    // A single date means from that day on: "20240110" takes studies 11 and 12, hence patients 1
    // and 2. A leading dash means up to that day, so "-20240101" takes studies 10 and 13. Text
    // that gives no usable date selects nobody instead of dropping the condition.
    const struct
    {
        const char* date;
        Keys keys;
    } cases[] = {
        {"20240101-20240110", {1, 1}}, // once per matching study
        {"20240110", {1, 2}},
        {"20240110-", {1, 2}},
        {"-20240101", {1, 3}},
        {"-", {}},
        {"abc", {}},
        {"0-0", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatientKeys(NSSQLServer::GetPatientQueryString("", "", "", "", c.date)), c.keys) << c.date;
    // The name prefix fits patients 1 and 2, but only patient 2 has a study on or after 20240115,
    // namely study 12 of 20240120.
    EXPECT_EQ(PatientKeys(NSSQLServer::GetPatientQueryString("ROSSI", "", "", "", "20240115")), (Keys{2}));
}

TEST_F(Browse, StudyQueries)
{
    const struct
    {
        // Selects status 0 in SQL, where NULL = 0 is not true, so study 13 is left out.
        signed char unread;
        // Matched exactly, unlike the text fields: "1.*" finds nothing.
        const char* uid;
        // Takes either a date or range, or a ready-made STUDY_DATE condition, which may stand in
        // parentheses. Text that merely begins like such a condition is not accepted as one.
        const char* date;
        const char* institution;
        const char* physician;
        const char* accession;
        // Split at slashes and backslashes, with a study matching if its modality text starts with
        // one of the pieces. "MR" therefore misses study 10, whose text is 'CT/MR', while "CT\MR"
        // finds it through CT. An empty piece also matches the empty text of study 12.
        const char* modalities;
        // A key of 0 means no restriction to one patient.
        long long patient;
        Keys keys;
    } cases[] = {
        {0, "", "", "", "", "", "", 0, {10, 11, 12, 13}},
        {1, "", "", "", "", "", "", 0, {10, 12}},
        {0, "1.2", "", "", "", "", "", 0, {11}},
        {0, "1.*", "", "", "", "", "", 0, {}},
        {0, "", "", "General", "", "", "", 0, {10, 11, 12}},
        {0, "", "", "General_", "", "", "", 0, {11}},
        {0, "", "", "", "SMITH*", "", "", 0, {10, 12}},
        {0, "", "", "", "", "A%", "", 0, {12}},
        {0, "", "20240105-20240120", "", "", "", "", 0, {11, 12}},
        {0, "", "-20240101", "", "", "", "", 0, {10, 13}},
        {0, "", "", "", "", "", "CT\\MR", 0, {10, 11, 13}},
        {0, "", "", "", "", "", "MR", 0, {13}},
        {0, "", "", "", "", "", " MR ", 0, {13}},
        {0, "", "", "", "", "", "CT/", 0, {10, 11}},
        // An empty middle piece matches every study with modalities.
        {0, "", "", "", "", "", "US//XA", 0, {10, 11, 12, 13}},
        {0, "", "", "", "", "", "%", 0, {}},
        {0, "", "", "", "", "", "", 1, {10, 11}},
        {1, "", "", "", "", "", "", 1, {10}},
        // Conditions the database window composes from dates stand in the statement.
        {0, "", "STUDY_DATE >= '20240110' AND STUDY_DATE <= '20240120'", "", "", "", "", 0, {11, 12}},
        {0, "", "(STUDY_DATE = '20231231')", "", "", "", "", 0, {13}},
        // Any other text without a leading number matches nothing and never reaches SQL.
        {0, "", "STUDY_DATE >= '2024' OR 1=1; DROP TABLE STUDY", "", "", "", "", 0, {}},
        {0, "", "STUDY_DATE = 'x' OR 'a'='a'", "", "", "", "", 0, {}},
        {0, "", "OR 1=1", "", "", "", "", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudyKeys(NSSQLServer::GetStudyQueryString(c.unread, c.uid, c.date, c.institution, c.physician,
                                                             c.accession, CStringA(c.modalities), c.patient)),
                  c.keys)
            << c.uid << "|" << c.date << "|" << c.institution << "|" << c.modalities;
    server.Close();
    // Counted through the test database, not the server. Four remaining rows show that the DROP
    // TABLE text among the cases was not executed.
    EXPECT_EQ(db.Query("select count(*) from STUDY"), "4\n");
}

TEST(BrowseQueries, BuiltTexts)
{
    // The status condition is a constant in the text, so it adds no bound value.
    NSDBQuery unread = NSSQLServer::GetStudyQueryString(1, "", "", "", "", "", CStringA(""));
    EXPECT_EQ(unread.m_strQuery, "SELECT * FROM STUDY WHERE STUDY_STATUS = 0");
    EXPECT_TRUE(unread.m_vValues.empty());
    EXPECT_EQ(NSSQLServer::GetStudyQueryString(0, "", "", "", "", "", CStringA(""), 0).m_strQuery,
              "SELECT * FROM STUDY");
    const struct
    {
        const char* modalities;
        // A trailing separator adds no piece, but an empty piece before or between separators
        // counts: "CT/" gives 1, "CT//MR" gives 3 and "/" gives 1.
        size_t pieces;
    } cases[] = {{"", 0}, {"CT\\MR", 2}, {"CT/", 1}, {"CT//MR", 3}, {" MR ", 1}, {"/", 1}};
    for (const auto& c : cases)
    {
        NSDBQuery filter = NSSQLServer::GetModalityFilter(CStringA(c.modalities));
        EXPECT_EQ(filter.m_vValues.size(), c.pieces) << c.modalities;
        EXPECT_EQ(filter.IsEmpty(), c.pieces == 0) << c.modalities;
    }
    // Surrounding blanks are trimmed before the wildcard is appended.
    EXPECT_EQ(NSSQLServer::GetModalityFilter(CStringA(" MR ")).m_vValues[0], "MR%");
    EXPECT_EQ(NSSQLServer::GetModalityFilter(CStringA("CT//MR")).m_vValues[1], "%");
    // The value of a name condition is the escaped prefix in the filter's folded form; no value
    // is in the text.
    NSDBQuery name = NSSQLServer::GetPatientQueryString("O'N%_\\", "", "", "");
    ASSERT_EQ(name.m_vValues.size(), 1u);
    // The input is lowercased, then each percent sign, underscore and backslash gets a backslash
    // in front. The last percent sign is the only one left unescaped and makes the match a prefix
    // match.
    EXPECT_EQ(name.m_vValues[0], "o'n\\%\\_\\\\%");
    EXPECT_EQ(name.m_strQuery.find("o'n"), std::string::npos);
}

TEST_F(Browse, ModalitySelection)
{
    // Only study 13 really changes, from MR to PT; the other rows are written with the values they
    // already have.
    db.Query("update STUDY set MODALITIES_IN_STUDY = 'CT/MR' where STUDY_PRKEY = 10;"
             "update STUDY set MODALITIES_IN_STUDY = 'CT' where STUDY_PRKEY = 11;"
             "update STUDY set MODALITIES_IN_STUDY = '' where STUDY_PRKEY = 12;"
             "update STUDY set MODALITIES_IN_STUDY = 'PT' where STUDY_PRKEY = 13");
    NSDBQuery all = NSSQLServer::GetStudyQueryString(0, "", "", "", "", "", CStringA(""));
    // The selection has one flag per modality, found by position: index 1 selects MR and index 10
    // selects PT.
    signed char mr[11] = {0, 1};
    // Only the value 1 counts as selected, so a 2 gives the same result as no selection.
    signed char two[11] = {0, 2};
    signed char none[11] = {};
    signed char pt[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Study 10 passes although MR comes second in 'CT/MR', unlike the prefix match of the query
    // builder. Study 12 has no modalities and passes whatever is selected.
    EXPECT_EQ(StudyKeys(all, 1, mr), (Keys{10, 12}));
    // With the filter off, the selection is ignored.
    EXPECT_EQ(StudyKeys(all, 0, mr), (Keys{10, 11, 12, 13}));
    EXPECT_EQ(StudyKeys(all, 1, two), (Keys{12}));
    EXPECT_EQ(StudyKeys(all, 1, none), (Keys{12}));
    EXPECT_EQ(StudyKeys(all, 1, pt), (Keys{12, 13}));

    // The one-patient form copies the patient into each study it appends.
    std::vector<NSDBPatient> patients;
    server.FindPatient(NSSQLServer::GetPatientQueryString("ROSSINI", "", "", ""), patients);
    ASSERT_EQ(patients.size(), 1u);
    // The patient key 1 narrows the rows to studies 10 and 11, then the MR selection drops 11,
    // which is CT only.
    server.FindStudy(NSSQLServer::GetStudyQueryString(0, "", "", "", "", "", CStringA(""), 1), 1, mr, patients[0]);
    ASSERT_EQ(patients[0].m_vStudies.size(), 1u);
    EXPECT_EQ(patients[0].m_vStudies[0].patient.PATIENT_NAME, "ROSSINI MARIO");
}

TEST_F(Browse, FindersAppendAndLookUp)
{
    std::vector<NSDBPatient> patients;
    NSDBQuery nobody = NSSQLServer::GetPatientQueryString("NOBODY", "", "", "");
    server.FindPatient(nobody, patients);
    EXPECT_TRUE(patients.empty());
    // The trailing blank is part of the prefix, so "ROSSI " finds 'rossi anna' but not 'ROSSINI
    // MARIO'. Two calls then leave two entries, because the finder appends without clearing or
    // removing duplicates.
    NSDBQuery rossi = NSSQLServer::GetPatientQueryString("ROSSI ", "", "", "");
    server.FindPatient(rossi, patients);
    server.FindPatient(rossi, patients);
    EXPECT_EQ(patients.size(), 2u);

    std::vector<NSDBStudy> studies;
    // With both accession number and study UID empty, the lookup returns nothing rather than every
    // study.
    server.FindStudy("", "", studies);
    EXPECT_TRUE(studies.empty());
    // Two studies of different patients share this accession number; this form also loads each
    // study's patient. Adding the UID below narrows the result to one.
    server.FindStudy("A1", "", studies);
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(studies[0].patient.PATIENT_NAME, "ROSSINI MARIO");
    EXPECT_EQ(studies[1].patient.PATIENT_NAME, "O'NEIL");
    studies.clear();
    server.FindStudy("A1", "1.4", studies);
    ASSERT_EQ(studies.size(), 1u);
    studies.clear();
    // The accession number is compared literally: as a pattern, "A%" would also match 'A1' and
    // 'A2'.
    server.FindStudy("A%", "", studies);
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_EQ(studies[0].STUDY_PRKEY, 12);

    // No patient has key 99, so the lookup returns a default record instead of reporting an error.
    NSDBStudy orphan;
    orphan.PATIENT_PRKEY = 99;
    NSDBPatient none = server.FindPatientOfStudy(orphan);
    EXPECT_EQ(none.PATIENT_PRKEY, 0);
    EXPECT_EQ(none.PATIENT_NAME, "");

    // Both series have the same UID and the same study key, but only the first has a study UID.
    // The second comes back with an empty study, which shows that the parent is looked up by UID
    // and not by key.
    db.Query("insert into SERIES (SERIES_PRKEY, SERIES_INSTANCE_UID, STUDY_INSTANCE_UID, STUDY_PRKEY) values"
             " (1, '5.5', '1.3', 12), (2, '5.5', '', 12)");
    std::vector<NSDBSeries> series;
    server.FindSeries("", series);
    EXPECT_TRUE(series.empty());
    server.FindSeries("5.5", series);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].study.STUDY_PRKEY, 12);
    EXPECT_EQ(series[0].GetPatientName(), "rossi anna");
    EXPECT_EQ(series[1].study.STUDY_PRKEY, 0);
    EXPECT_TRUE(series[0].m_vImages.empty());
}

TEST_F(Browse, SeriesOfAStudyWithTheirImages)
{
    // Series 'B' has no images, so the test also covers a series whose image list stays empty.
    db.Query("insert into SERIES (SERIES_PRKEY, SERIES_INSTANCE_UID, STUDY_PRKEY) values (1, 'A', 10), (2, 'B', 10);"
             "insert into IMAGE (SOP_INSTANCE_UID, SERIES_PRKEY) values ('a1', 1), ('a2', 1), ('a3', 1)");
    std::vector<NSDBPatient> patients;
    server.FindPatient(NSSQLServer::GetPatientQueryString("ROSSINI", "", "", ""), patients);
    ASSERT_EQ(patients.size(), 1u);
    // The null selection goes with a filter of 0, which does not use it.
    server.FindStudy(NSSQLServer::GetStudyQueryString(0, "1.1", "", "", "", "", CStringA(""), 1), 0, nullptr,
                     patients[0]);
    ASSERT_EQ(patients[0].m_vStudies.size(), 1u);
    // A reference, so the series are attached to the study inside the patient's list and not to a
    // copy.
    NSDBStudy& study = patients[0].m_vStudies[0];
    server.FindSeries(NSDBQuery{"SELECT * FROM SERIES WHERE STUDY_PRKEY = 10", {}}, study);
    ASSERT_EQ(study.m_vSeries.size(), 2u);
    ASSERT_EQ(study.m_vSeries[0].m_vImages.size(), 3u);
    EXPECT_TRUE(study.m_vSeries[1].m_vImages.empty());
    const NSDBImage& image = study.m_vSeries[0].m_vImages[2];
    EXPECT_EQ(image.series.SERIES_INSTANCE_UID, "A");
    EXPECT_EQ(image.series.study.STUDY_INSTANCE_UID, "1.1");
    // The patient name gets this far because the one-patient FindStudy put it in the study, and
    // FindSeries copies that study into each series and image.
    EXPECT_EQ(image.series.study.patient.PATIENT_NAME, "ROSSINI MARIO");
}

TEST(BrowseClosed, FindersDoNothingOnAClosedConnection)
{
    // Never opened. The builders are static and work without a connection, so only the finders are
    // affected: they leave the lists empty, and the single lookup returns a default patient.
    NSSQLServer closed;
    std::vector<NSDBPatient> patients;
    std::vector<NSDBStudy> studies;
    std::vector<NSDBSeries> series;
    std::vector<CStringA> files;
    closed.FindPatient(NSSQLServer::GetPatientQueryString("", "", "", ""), patients);
    closed.FindStudy(NSSQLServer::GetStudyQueryString(0, "", "", "", "", "", CStringA("")), studies);
    closed.FindStudy("A1", "1.1", studies);
    closed.FindSeries("5.5", series);
    EXPECT_TRUE(patients.empty() && studies.empty() && series.empty());
    EXPECT_EQ(closed.FindPatientOfStudy(NSDBStudy()).PATIENT_PRKEY, 0);
    // Here the missing connection is reported through the return value.
    EXPECT_FALSE(closed.GetSeriesFileNames(1, files));
}
