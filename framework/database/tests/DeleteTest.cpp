/*
 * Checks that deleting series and studies removes the right rows and folders and leaves the rest
 * alone. The fixture lays out folders with matching rows, and the tests read records back through
 * the server, because the delete calls take filled records. Rows are deleted first, and the flags
 * that come back say which levels are gone. Those flags then go to the folder deletion, which
 * still keeps a folder that remaining rows use. The sqlite3 program reads the end state of the
 * tables, apart from the server under test.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using dbtest::TestDatabase;
namespace fs = std::filesystem;

namespace
{
// Patient 1 with studies 10 (series 100, 101) and 11 (series 110); patient 2 with study 20
// (series 200). Every row names a real folder of the storage tree.
class Delete : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string p1 = Folder("A (0001)"), p2 = Folder("B (0001)");
        std::string s10 = Folder("A (0001)/1.10"), s11 = Folder("A (0001)/1.11"), s20 = Folder("B (0001)/2.20");
        for (const char* series : {"A (0001)/1.10/100", "A (0001)/1.10/101", "A (0001)/1.11/110", "B (0001)/2.20/200"})
        {
            Folder(series);
            testsupport::WriteBytes(db.Images() + series + "/f.dcm", std::string("x"));
        }
        // The rows go in before the server opens, so the server has no part in making its own test
        // data. Only series 100 and 200 get an image row, one for each patient, so the image count
        // shows whose rows a deletion hit.
        db.Query("insert into PATIENT (PATIENT_PRKEY, PATIENT_NAME, PATIENT_PATH) values (1, 'A', '" + p1 +
                 "'), (2, 'B', '" + p2 +
                 "');"
                 "insert into STUDY (STUDY_PRKEY, STUDY_INSTANCE_UID, STUDY_PATH, PATIENT_PRKEY) values"
                 " (10, '1.10', '" +
                 s10 + "', 1), (11, '1.11', '" + s11 + "', 1), (20, '2.20', '" + s20 +
                 "', 2);"
                 "insert into SERIES (SERIES_PRKEY, SERIES_INSTANCE_UID, STUDY_INSTANCE_UID, STUDY_PRKEY, SERIES_PATH)"
                 " values (100, '100', '1.10', 10, '" +
                 s10 + "/100'), (101, '101', '1.10', 10, '" + s10 + "/101'), (110, '110', '1.11', 11, '" + s11 +
                 "/110'), (200, '200', '2.20', 20, '" + s20 +
                 "/200');"
                 "insert into IMAGE (SOP_INSTANCE_UID, SERIES_PRKEY) values ('i', 100), ('j', 200)");
        ASSERT_TRUE(server.Open(db.File(), ""));
    }

    // Makes the folder with any missing parents and returns its full path, the form that goes into
    // the path columns.
    std::string Folder(const std::string& relative)
    {
        std::string path = db.Images() + relative;
        fs::create_directories(path);
        return path;
    }

    // The series as the database window holds it: its study and patient filled.
    NSDBSeries Series(int key)
    {
        // The find calls fill the children of the record they are given, so the walk starts at the
        // patients. Asking for the key within one study at a time yields a series together with
        // its own parents: key 110 gives no row under study 10 and one under study 11.
        std::vector<NSDBPatient> patients;
        server.FindPatient(NSDBQuery{"SELECT * FROM PATIENT", {}}, patients);
        for (NSDBPatient& patient : patients)
        {
            server.FindStudy(
                NSDBQuery{"SELECT * FROM STUDY WHERE PATIENT_PRKEY = " + std::to_string(patient.PATIENT_PRKEY), {}}, 0,
                nullptr, patient);
            for (NSDBStudy& study : patient.m_vStudies)
            {
                server.FindSeries(NSDBQuery{"SELECT * FROM SERIES WHERE SERIES_PRKEY = " + std::to_string(key) +
                                                " AND STUDY_PRKEY = " + std::to_string(study.STUDY_PRKEY),
                                            {}},
                                  study);
                // Returned by value, as the vectors that hold the record end with this call.
                if (!study.m_vSeries.empty())
                    return study.m_vSeries[0];
            }
        }
        // An unknown key marks the test as failed but does not stop it; the caller goes on with an
        // empty record.
        ADD_FAILURE() << "no series " << key;
        return NSDBSeries();
    }

    TestDatabase db;
    NSSQLServer server;
};
} // namespace

TEST_F(Delete, SeriesStudyAndPatientAsTheLastOnesGo)
{
    // The steps share one database and build on each other: 100 is the last series of study 10
    // only because 101 went before it.
    const struct
    {
        int series;
        bool seriesGone, studyGone, patientGone;
    } steps[] = {
        {101, true, false, false}, // one of two series of a study
        {100, true, true, false},  // the last series of a study whose patient has another study
        {110, true, true, true},   // the only series of the only study left
    };
    for (const auto& step : steps)
    {
        NSDBSeries series = Series(step.series);
        bool s = false, t = false, p = false;
        ASSERT_TRUE(server.DeleteSeries(series, s, t, p)) << step.series;
        EXPECT_EQ(s, step.seriesGone) << step.series;
        EXPECT_EQ(t, step.studyGone) << step.series;
        EXPECT_EQ(p, step.patientGone) << step.series;
        // The rows must be gone by now, since a folder that a row still names is kept. The record
        // was read before the deletion, so it still has the paths to remove.
        server.DeleteSeriesFolders(series, s, t, p);
        EXPECT_FALSE(fs::exists(series.SERIES_PATH)) << step.series;
        EXPECT_EQ(fs::exists(series.GetStudyPath()), !step.studyGone) << step.series;
        EXPECT_EQ(fs::exists(series.GetPatientPath()), !step.patientGone) << step.series;
    }
    server.Close();
    // The four selects print one after the other: patient 2, study 20, series 200 and one image
    // row.
    EXPECT_EQ(db.Query("select PATIENT_PRKEY from PATIENT; select STUDY_PRKEY from STUDY;"
                       "select SERIES_PRKEY from SERIES; select count(*) from IMAGE"),
              "2\n20\n200\n1\n"); // the deleted series' image row went with it
    EXPECT_TRUE(fs::exists(db.Images() + "B (0001)/2.20/200/f.dcm"));
}

TEST_F(Delete, FoldersOutsideTheStorageOrStillInUseStay)
{
    std::string outside = db.Folder().File("outside");
    fs::create_directories(outside + "/keep");
    testsupport::WriteBytes(outside + "/keep/f.dcm", std::string("x"));
    fs::create_directory_symlink(outside, db.Images() + "link");
    // In turn: a folder outside, the same one reached through "..", a link to the outside, a
    // folder behind that link, the storage folder itself, a folder still in use, and no path at
    // all.
    const std::string paths[] = {
        outside + "/keep",
        db.Images() + "../outside/keep",
        db.Images() + "link",
        db.Images() + "link/keep",
        db.Images(),
        db.Images() + "B (0001)", // still named by patient 2 and its rows
        "",
    };
    for (const std::string& path : paths)
    {
        NSDBSeries series = Series(101);
        // All three levels get the same path and all three flags are set, so the removal of each
        // level is tried on it. No row is deleted in this loop, which is why series 101 can be
        // read again every round.
        series.SERIES_PATH = path;
        series.study.STUDY_PATH = path;
        series.study.patient.PATIENT_PATH = path;
        server.DeleteSeriesFolders(series, true, true, true);
        EXPECT_TRUE(fs::exists(outside + "/keep/f.dcm")) << path;
    }
    EXPECT_TRUE(fs::exists(db.Images() + "B (0001)/2.20/200/f.dcm"));
    EXPECT_TRUE(fs::is_symlink(db.Images() + "link"));

    // A study folder that a series row of another study still uses stays too.
    NSDBSeries series = Series(100);
    // Only the study flag is set, so the folder of series 100 itself is not asked for. The path is
    // that of study 11, where series 110 has its folder.
    series.study.STUDY_PATH = db.Images() + "A (0001)/1.11";
    server.DeleteSeriesFolders(series, false, true, false);
    EXPECT_TRUE(fs::exists(db.Images() + "A (0001)/1.11/110/f.dcm"));

    // A linked series keeps everything.
    NSDBSeries linked = Series(110);
    // The mark is set on the record alone, not in its row, so the deletion has to go by the record
    // it is handed.
    linked.PATH_IS_LINK = 1;
    bool s = false, t = false, p = false;
    ASSERT_TRUE(server.DeleteSeries(linked, s, t, p));
    server.DeleteSeriesFolders(linked, s, t, p);
    EXPECT_TRUE(fs::exists(db.Images() + "A (0001)/1.11/110/f.dcm"));
}

TEST_F(Delete, StudyDeletionAndStatus)
{
    NSDBStudy study;
    // A series holds its study as the base type, so only the base part of the NSDBStudy is filled
    // from it.
    static_cast<_MDBStudy&>(study) = Series(110).study;
    bool t = false, p = false;
    ASSERT_TRUE(server.DeleteStudy(study, t, p));
    EXPECT_TRUE(t);
    // Patient 1 still has study 10.
    EXPECT_FALSE(p);
    // The series rows of a deleted study no longer hold its folder.
    server.DeleteStudyFolders(study, t, p);
    EXPECT_FALSE(fs::exists(db.Images() + "A (0001)/1.11"));
    EXPECT_TRUE(fs::exists(db.Images() + "A (0001)/1.10/100/f.dcm"));

    NSDBStudy other;
    static_cast<_MDBStudy&>(other) = Series(200).study;
    other.STUDY_STATUS = 3;
    EXPECT_TRUE(server.UpdateStudyStatus(other));
    NSDBStudy missing;
    // No row has key 999. The update still counts as done, and it must not add a row, as the
    // listing below shows.
    missing.STUDY_PRKEY = 999;
    missing.STUDY_STATUS = 5;
    EXPECT_TRUE(server.UpdateStudyStatus(missing));
    server.Close();
    EXPECT_EQ(db.Query("select STUDY_PRKEY, STUDY_STATUS from STUDY order by 1"), "10|0\n20|3\n");
    // The study's series rows went with it.
    EXPECT_EQ(db.Query("select count(*) from SERIES where STUDY_PRKEY = 11"), "0\n");
}

TEST_F(Delete, UnfilledPatientAndClosedConnection)
{
    NSDBSeries series = Series(200);
    // Without a patient key the flag p still comes back true although no patient row is removed,
    // so p alone does not prove that a row was deleted.
    series.study.patient = _MDBPatient();
    bool s = false, t = false, p = false;
    ASSERT_TRUE(server.DeleteSeries(series, s, t, p));
    EXPECT_TRUE(s && t && p);
    // The look-up for key 0 found nothing, so patient 2 is still there.
    NSSQLServer closed;
    // The flags start as true to show that a failing call clears them instead of leaving old
    // values for the folder deletion.
    s = t = p = true;
    EXPECT_FALSE(closed.DeleteSeries(series, s, t, p));
    EXPECT_FALSE(s || t || p);
    NSDBStudy study;
    t = p = true;
    EXPECT_FALSE(closed.DeleteStudy(study, t, p));
    EXPECT_FALSE(t || p);
    EXPECT_FALSE(closed.UpdateStudyStatus(study));
    server.Close();
    EXPECT_EQ(db.Query("select PATIENT_PRKEY from PATIENT order by 1"), "1\n2\n");
}

TEST_F(Delete, HostileUIDsAreBound)
{
    NSDBSeries series = Series(100);
    // Pasted into the statement text, this value would make the condition true for every row.
    // Bound, it matches no UID, and series 100 stays even though the record still has its key.
    series.SERIES_INSTANCE_UID = "x' OR '1'='1";
    bool s = false, t = false, p = false;
    ASSERT_TRUE(server.DeleteSeries(series, s, t, p));
    server.Close();
    EXPECT_EQ(db.Query("select count(*) from SERIES"), "4\n");
}

// A deleted series or study takes its image rows with it; the other series keep theirs.
TEST_F(Delete, ImageRowsGoWithTheirSeriesAndStudy)
{
    bool s = false, t = false, p = false;
    NSDBSeries series = Series(100);
    ASSERT_TRUE(server.DeleteSeries(series, s, t, p));
    // The server is still open here, so sqlite3 sees the change only if the deletion was committed
    // before the call returned. Row 'i' belonged to series 100 and 'j' belongs to series 200.
    EXPECT_EQ(db.Query("select SOP_INSTANCE_UID from IMAGE order by 1;"), "j\n");

    NSDBStudy study;
    static_cast<_MDBStudy&>(study) = Series(200).study;
    ASSERT_TRUE(server.DeleteStudy(study, t, p));
    EXPECT_EQ(db.Query("select count(*) from IMAGE;"), "0\n");
    EXPECT_EQ(db.Query("select SERIES_PRKEY from SERIES order by 1;"), "101\n110\n");
}
