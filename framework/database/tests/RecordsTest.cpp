/*
 * Checks the rows written when files are stored one at a time, and the counts worked out from
 * those rows. Store goes through the levels from patient to image, making the folder before the
 * row and handing each new key down as the parent of the next row. Storing related files one after
 * the other shows which rows are found again and which are added. What ended up in the tables is
 * then read with sqlite3.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"

#include <gtest/gtest.h>

using dbtest::Identity;
using dbtest::MakeFile;
using dbtest::TestDatabase;

namespace
{
// The row keys that storing one file gives; 0 means that no row was written for that level.
struct Keys
{
    long long patient = 0;
    long long study = 0;
    long long series = 0;
    long long image = 0;
};

// The storing order of one file: folders and rows level by level.
Keys Store(NSSQLServer& server, CDicomFile* file)
{
    // A failing step is reported, but the later ones still run, so keys can come back with zeros
    // in them.
    Keys keys;
    std::string patient, study, series, error;
    EXPECT_TRUE(server.CreatePatientDBFolder(file, &patient, &error)) << error;
    EXPECT_TRUE(server.CreatePatientDBRecord(file, patient, keys.patient));
    EXPECT_TRUE(server.CreateStudyDBFolder(file, patient, &study, &error)) << error;
    EXPECT_TRUE(server.CreateStudyDBRecord(file, study, keys.patient, keys.study));
    EXPECT_TRUE(server.CreateSeriesDBFolder(file, study, &series, &error)) << error;
    // The numbers after the study key are the files and frames of this one file, and 0 for a
    // series that is not a link.
    EXPECT_TRUE(server.CreateSeriesDBRecord(file, series, keys.study, 1, file->m_nFrameCount, 0, keys.series));
    // The slash is needed because the instance UID is put straight after this text: folder
    // "1.2.3.4.5/" gives the image path "1.2.3.4.5/1.2.3.4.5.6".
    EXPECT_TRUE(server.CreateImageDBRecord(file, series + "/", keys.series, keys.image));
    return keys;
}
// Each test starts with an empty database and an open connection to it.
class Records : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Open(db.File(), "")); }
    TestDatabase db;
    NSSQLServer server;
};
} // namespace

TEST_F(Records, TwoFilesOfOneNewSeries)
{
    auto first = MakeFile(db.Folder(), Identity{"DOE^JOHN", "123"}, "a");
    Identity second{"DOE^JOHN", "123"};
    // Only the instance differs, so the second file must find the patient, study and series of the
    // first and add just an image row.
    second.sop = "1.2.3.4.5.7";
    auto next = MakeFile(db.Folder(), second, "b");
    Keys a = Store(server, first.get());
    Keys b = Store(server, next.get());
    EXPECT_EQ(a.patient, b.patient);
    EXPECT_EQ(a.study, b.study);
    EXPECT_EQ(a.series, b.series);
    EXPECT_NE(a.image, b.image);
    server.Close();

    std::string series = db.Images() + "DOE JOHN (0001)/1.2.3.4/1.2.3.4.5";
    EXPECT_EQ(db.Query("select count(*) from PATIENT; select count(*) from STUDY; select count(*) from SERIES;"
                       "select count(*) from IMAGE"),
              "1\n1\n1\n2\n");
    // The row keeps the name as it is in the file, with its caret; only the folder name uses the
    // cleaned form.
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID, PATIENT_SEX, CHARACTER_SET, PATIENT_PATH from PATIENT"),
              "DOE^JOHN|123|M|ISO_IR 100|" + db.Images() + "DOE JOHN (0001)\n");
    // A new study starts with status 0 and zero counts. Storing files does not raise them; that is
    // left to UpdateSeriesInStudy.
    EXPECT_EQ(db.Query("select STUDY_STATUS, STUDY_INSTANCE_UID, STUDY_DATE, STUDY_DESCRIPTION, SERIES_IN_STUDY,"
                       "FILES_IN_STUDY, FRAMES_IN_STUDY, PATIENT_PRKEY from STUDY"),
              "0|1.2.3.4|20240102|Head|0|0|0|" + std::to_string(a.patient) + "\n");
    // Each file sets the series counts to its own until the counts are recomputed.
    EXPECT_EQ(
        db.Query("select SERIES_INSTANCE_UID, MODALITY, FILES_IN_SERIES, FRAMES_IN_SERIES,"
                 "'[' || LOCALIZER_INSTANCE_UID || ']', PATH_IS_LINK, STUDY_INSTANCE_UID, SERIES_PATH from SERIES"),
        "1.2.3.4.5|CT|1|1|[ ]|0|1.2.3.4|" + series + "\n");
    // Ordering by rowid lists the images as they were stored.
    EXPECT_EQ(db.Query("select SOP_INSTANCE_UID, SOP_CLASS_UID, IMAGE_NUMBER, NUMBER_OF_FRAMES, SAMPLES_PER_PIXEL,"
                       "PHOTOMETRIC_INTERPRETATION, BITS_ALLOCATED, ROWS, COLUMNS, IMAGE_PATH_NAME, PATIENT_ID,"
                       "SERIES_PRKEY from IMAGE order by rowid"),
              // The files have no Number of Frames: the rows hold it empty.
              "1.2.3.4.5.6|1.2.840.10008.5.1.4.1.1.2|7||1|MONOCHROME2|16|2|2|" + series + "/1.2.3.4.5.6|123|" +
                  std::to_string(a.series) + "\n1.2.3.4.5.7|1.2.840.10008.5.1.4.1.1.2|7||1|MONOCHROME2|16|2|2|" +
                  series + "/1.2.3.4.5.7|123|" + std::to_string(a.series) + "\n");
}

TEST_F(Records, SameInstanceTwiceUpdatesItsRow)
{
    auto file = MakeFile(db.Folder(), Identity{"DOE^JOHN", "123"});
    Keys a = Store(server, file.get());
    Keys b = Store(server, file.get());
    EXPECT_EQ(a.image, b.image);
    server.Close();
    EXPECT_EQ(db.Query("select count(*) from IMAGE"), "1\n");
}

// Empty stays empty: no invented name or ID.
TEST_F(Records, EmptyNameAndIDStayEmpty)
{
    auto file = MakeFile(db.Folder(), Identity{"", ""});
    Keys keys = Store(server, file.get());
    EXPECT_NE(keys.patient, 0);
    server.Close();
    // The two bars at the start are an empty name and an empty ID. The folder has no number,
    // unlike that of a named patient.
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID, PATIENT_PATH from PATIENT"),
              "||" + db.Images() + "Anonymous Patient\n");
    // No default in the image row.
    EXPECT_EQ(db.Query("select '[' || PATIENT_ID || ']' from IMAGE"), "[]\n");
}

TEST_F(Records, StudyUpdateKeepsStatusAndCounts)
{
    auto file = MakeFile(db.Folder(), Identity{"DOE^JOHN", "123"});
    Keys a = Store(server, file.get());
    server.Close();
    // Neither value is what a new row gets, so an update that reset them would show.
    db.Query("update STUDY set STUDY_STATUS = 3, SERIES_IN_STUDY = '5'");
    ASSERT_TRUE(server.Open(db.File(), ""));
    Identity changed{"DOE^JOHN", "123"};
    changed.description = "Changed";
    auto again = MakeFile(db.Folder(), changed, "again");
    long long key = 0;
    // The study is found by its UID under the same patient, so its key comes back and the row
    // takes the new description and path.
    ASSERT_TRUE(server.CreateStudyDBRecord(again.get(), "/x", a.patient, key));
    EXPECT_EQ(key, a.study);
    server.Close();
    EXPECT_EQ(db.Query("select STUDY_STATUS, SERIES_IN_STUDY, STUDY_DESCRIPTION, STUDY_PATH from STUDY"),
              "3|5|Changed|/x\n");
}

TEST_F(Records, HostileTextIsStoredLiterally)
{
    // Besides the quotes, % and _ are wildcards in LIKE and have to be kept as plain characters.
    Identity id{"O'NEIL^%_", "1'; DROP TABLE IMAGE; --"};
    id.description = "it's 100% a_b";
    auto file = MakeFile(db.Folder(), id);
    Store(server, file.get());
    server.Close();
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID from PATIENT"), "O'NEIL^%_|1'; DROP TABLE IMAGE; --\n");
    EXPECT_EQ(db.Query("select STUDY_DESCRIPTION from STUDY"), "it's 100% a_b\n");
    EXPECT_EQ(db.Query("select PATIENT_ID from IMAGE"), "1'; DROP TABLE IMAGE; --\n");
}

// A plain TEST, because the Records fixture would open the server first.
TEST(RecordsClosed, ClosedConnectionOrNoFileFails)
{
    TestDatabase db;
    auto file = MakeFile(db.Folder(), Identity{"DOE^JOHN", "123"});
    NSSQLServer closed;
    long long key = 0;
    std::string folder, error;
    EXPECT_FALSE(closed.CreatePatientDBRecord(file.get(), "/x", key));
    EXPECT_FALSE(closed.CreateStudyDBRecord(file.get(), "/x", 1, key));
    EXPECT_FALSE(closed.CreateSeriesDBRecord(file.get(), "/x", 1, 1, 1, 0, key));
    EXPECT_FALSE(closed.CreateImageDBRecord(file.get(), "/x", 1, key));
    // A named patient needs the database to find its folder, so this fails without a connection.
    EXPECT_FALSE(closed.CreatePatientDBFolder(file.get(), &folder, &error));
    NSSQLServer open;
    ASSERT_TRUE(open.Open(db.File(), ""));
    EXPECT_FALSE(open.CreatePatientDBRecord(nullptr, "/x", key));
    EXPECT_FALSE(open.CreateImageDBRecord(nullptr, "/x", 1, key));
    // None of the failed calls may have written to the key.
    EXPECT_EQ(key, 0);
}

TEST_F(Records, CountsRecomputedFromTheRowsBelow)
{
    // Series 4 belongs to study 2 and must stay out of every sum. The NULL counts in series 2 and
    // 3 and in one image count as 0.
    db.Query("insert into STUDY (STUDY_PRKEY, SERIES_IN_STUDY) values (1, '0');"
             "insert into SERIES (SERIES_PRKEY, MODALITY, FILES_IN_SERIES, FRAMES_IN_SERIES, STUDY_PRKEY) values"
             " (1, 'CT', '10', '10', 1), (2, 'MR', NULL, '4', 1), (3, 'CT', '5', NULL, 1), (4, 'US', '9', '9', 2);"
             "insert into IMAGE (NUMBER_OF_FRAMES, SERIES_PRKEY) values (3, 2), (NULL, 2), (5, 2), (7, 1)");
    int series = 0, files = 0, frames = 0;
    CStringA modalities;
    // The sums come from the series rows: files 10 + 0 + 5 = 15 and frames 10 + 4 + 0 = 14. CT
    // occurs twice but is listed once.
    server.FindSeriesCountAndModalities(1, series, files, frames, modalities);
    EXPECT_EQ(series, 3);
    EXPECT_EQ(files, 15);
    EXPECT_EQ(frames, 14);
    EXPECT_STREQ(modalities, "CT/MR");

    // Series 2 has three image rows with 3, NULL and 5 frames, which gives 3 files and 8 frames.
    EXPECT_TRUE(server.UpdateImagesInSeries(2));
    EXPECT_FALSE(server.UpdateImagesInSeries(0));
    EXPECT_FALSE(server.UpdateImagesInSeries(99));
    // This has to follow the update of the series, because the study adds up the series rows and
    // not the images: files 10 + 3 + 5 = 18 and frames 10 + 8 + 0 = 18. Series 1 still counts as
    // 10 files, though it has only one image row.
    EXPECT_TRUE(server.UpdateSeriesInStudy(1));
    EXPECT_FALSE(server.UpdateSeriesInStudy(99));
    server.Close();
    EXPECT_EQ(db.Query("select FILES_IN_SERIES, FRAMES_IN_SERIES from SERIES where SERIES_PRKEY = 2"), "3|8\n");
    EXPECT_EQ(db.Query("select MODALITIES_IN_STUDY, SERIES_IN_STUDY, FILES_IN_STUDY, FRAMES_IN_STUDY from STUDY"),
              "CT/MR|3|18|18\n");
}
