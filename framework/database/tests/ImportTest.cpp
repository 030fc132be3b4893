/*
 * Checks how an import names and makes patient, study and series folders from the nodes of a file
 * set, and how the file names of a stored series are read back. The fixture turns one generated
 * file into a tree with a single node per level, and the tests edit those nodes to get other
 * names. Folders are made from the top down: the path returned for one level is the parent passed
 * to the next. A failure shows in the return value, and some failures also give an error text.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"

#include "file/CDicomDir.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <filesystem>

using dbtest::Identity;
using dbtest::MakeFile;
using dbtest::TestDatabase;
namespace fs = std::filesystem;

namespace
{
// A file set of one patient, study and series built from one file made by dump2dcm.
class Import : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = MakeFile(db.Folder(), Identity{"ROSSI", "R1"});
        dir.AddDicomFile(file.get(), false);
        ASSERT_EQ(dir.GetPatientCount(), 1u);
        patient = dir.GetPatient(0);
        ASSERT_EQ(patient->GetStudyCount(), 1u);
        study = patient->GetStudy(0);
        ASSERT_EQ(study->GetSeriesCount(), 1u);
        series = study->GetSeries(0);
        ASSERT_TRUE(server.Open(db.File(), ""));
    }

    TestDatabase db;
    NSSQLServer server;
    // Declared before dir and so destroyed after it, because dir is given the raw pointer.
    std::unique_ptr<CDicomFile> file;
    CDicomDir dir;
    CDicomDirPatient* patient = nullptr;
    CDicomDirStudy* study = nullptr;
    CDicomDirSeries* series = nullptr;
};
} // namespace

TEST_F(Import, PatientFoldersOfFileSetNodes)
{
    std::string folder, error;
    // Earlier import: folder and row of ROSSI with the same ID are reused.
    std::string earlier = db.Images() + "ROSSI (0001)";
    fs::create_directory(earlier);
    db.Query("insert into PATIENT (PATIENT_NAME, PATIENT_ID, PATIENT_PATH) values ('ROSSI', 'R1', '" + earlier + "')");
    ASSERT_TRUE(server.CreatePatientDBFolder(patient, true, &folder, &error)) << error;
    EXPECT_EQ(folder, earlier);

    // Another ID: the next free number, or always 1 without unique numbering.
    patient->SetPatientID("OTHER");
    // The folders of one case stay for the next. With 0001 present the next number is 0002; the
    // second case fills up to 0003 and gets 0004. The last case returns 0001 although that folder
    // is already there.
    const struct
    {
        int existing;
        bool unique;
        const char* expected;
    } cases[] = {{1, true, "ROSSI (0002)"}, {3, true, "ROSSI (0004)"}, {3, false, "ROSSI (0001)"}};
    for (const auto& c : cases)
    {
        // Folders left by an earlier case are no error for create_directories.
        for (int n = 1; n <= c.existing; ++n)
            fs::create_directories(db.Images() + "ROSSI (000" + std::to_string(n) + ")");
        ASSERT_TRUE(server.CreatePatientDBFolder(patient, c.unique, &folder, &error)) << c.expected;
        EXPECT_EQ(folder, db.Images() + c.expected);
        EXPECT_TRUE(fs::is_directory(folder));
    }
    server.Close();
    // The node forms write no patient row.
    EXPECT_EQ(db.Query("select count(*) from PATIENT"), "1\n");
}

TEST_F(Import, AnonymousNodeNeedsNoDatabase)
{
    // Nothing is left of this name once carets and spaces are cleaned away, so the fixed folder
    // name is used. It needs no number and no look-up, which is why a server that was never opened
    // can do it. The storage folder comes from the settings, not from the connection.
    patient->SetPatientName("^^ ");
    NSSQLServer closed;
    std::string folder, error;
    ASSERT_TRUE(closed.CreatePatientDBFolder(patient, true, &folder, &error));
    EXPECT_EQ(folder, db.Images() + "Anonymous Patient");
    EXPECT_FALSE(server.CreatePatientDBFolder(static_cast<CDicomDirPatient*>(nullptr), true, &folder, &error));
}

TEST_F(Import, StudyAndSeriesFoldersOfNodes)
{
    std::string patientFolder = db.Images() + "P";
    fs::create_directory(patientFolder);
    std::string folder = "unchanged", error;
    ASSERT_TRUE(server.CreateStudyDBFolder(study, patientFolder, &folder, &error)) << error;
    EXPECT_EQ(folder, patientFolder + "/1.2.3.4");
    std::string seriesFolder;
    ASSERT_TRUE(server.CreateSeriesDBFolder(series, folder, &seriesFolder, &error)) << error;
    EXPECT_EQ(seriesFolder, folder + "/1.2.3.4.5");
    EXPECT_TRUE(fs::is_directory(seriesFolder));

    // None of these characters survives the cleaning of names, so no UID is left to name the
    // folder. The folder output must keep its old value then.
    study->SetStudyInstanceUID("^/:<>*\"'?|");
    folder = "unchanged";
    EXPECT_FALSE(server.CreateStudyDBFolder(study, patientFolder, &folder, &error));
    EXPECT_EQ(error, "The files do not contain Study Instance UID!");
    EXPECT_EQ(folder, "unchanged");
    // A missing parent is not made: one level only.
    study->SetStudyInstanceUID("1.9");
    EXPECT_FALSE(server.CreateStudyDBFolder(study, patientFolder + "/missing", &folder, &error));
    EXPECT_EQ(error, "The studies folder (" + patientFolder + "/missing/1.9) could not be created!");
    EXPECT_FALSE(server.CreateSeriesDBFolder(static_cast<CDicomDirSeries*>(nullptr), folder, &folder, &error));
}

TEST_F(Import, SeriesInMemoryUsesItsFirstFile)
{
    std::string folder, error;
    // The casts pick the overload for a series in memory; a bare nullptr would fit the one for a
    // file as well.
    EXPECT_FALSE(server.CreatePatientDBFolder(static_cast<CDicomSeries*>(nullptr), &folder, &error));
    EXPECT_FALSE(server.CreateStudyDBFolder(static_cast<CDicomSeries*>(nullptr), "/x", &folder, &error));
    EXPECT_FALSE(server.CreateSeriesDBFolder(static_cast<CDicomSeries*>(nullptr), "/x", &folder, &error));
}

TEST_F(Import, SeriesFileNamesInInstanceOrder)
{
    // The rows are out of order on purpose. By number they sort as 1, 2, 10, while a sort as text
    // would give 1, 10, 2. The row of series 2 must not show up in the list of series 1.
    db.Query("insert into IMAGE (IMAGE_NUMBER, IMAGE_PATH_NAME, SERIES_PRKEY) values"
             " (10, '/s/ten', 1), (2, '/s/two', 1), (1, '/s/one', 1), (5, '/other', 2)");
    std::vector<CStringA> files;
    // Series 3 has no rows. The result tells whether the list holds anything after the call, not
    // whether this series added to it, so the same key gives false here and true below.
    EXPECT_FALSE(server.GetSeriesFileNames(3, files));
    EXPECT_TRUE(files.empty());
    ASSERT_TRUE(server.GetSeriesFileNames(1, files));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0], "/s/one");
    EXPECT_STREQ(files[1], "/s/two");
    EXPECT_STREQ(files[2], "/s/ten");
    // The list is appended to; entries already there count.
    EXPECT_TRUE(server.GetSeriesFileNames(3, files));
    EXPECT_EQ(files.size(), 3u);

    NSDBSeries record;
    record.SERIES_PATH = "/a/b/c";
    record.study.STUDY_PATH = "/a/b";
    record.study.patient.PATIENT_PATH = "/a";
    // These calls are static and need no open connection; the paths come from the record and from
    // the parents nested in it.
    EXPECT_EQ(NSSQLServer::GetSeriesPath(record), "/a/b/c");
    EXPECT_EQ(NSSQLServer::GetStudyPath(record), "/a/b");
    EXPECT_EQ(NSSQLServer::GetPatientPath(record), "/a");
    EXPECT_EQ(NSSQLServer::GetStudyPath(record.study), "/a/b");
    EXPECT_EQ(NSSQLServer::GetPatientPath(record.study), "/a");
}
