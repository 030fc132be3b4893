/*
 * Checks how the server builds its storage tree of patient, study and series folders. Each level
 * is created from a file's header inside the folder path returned by the level above, so the calls
 * run patient first, then study, then series. A patient folder is tied to a database row that
 * later calls use to find it again. The tests cover that reuse, missing names and UIDs, header
 * values full of path characters, and a stored path that leads out of the storage folder.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"

#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using dbtest::Identity;
using dbtest::MakeFile;
using dbtest::TestDatabase;

namespace
{
// Resolves ".." and links before comparing, which also works for paths that do not exist yet. For
// a root /a/images, the path /a/images/../x becomes /a/x and is outside. The root itself does not
// count as inside.
bool IsInside(const std::string& path, const std::string& root)
{
    auto canonical = std::filesystem::weakly_canonical(path).string();
    auto base = std::filesystem::weakly_canonical(root).string();
    return canonical.size() > base.size() && canonical.compare(0, base.size(), base) == 0;
}
} // namespace

TEST(StorageTree, PatientStudySeriesFoldersAndReuse)
{
    TestDatabase db;
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    Identity doe{"DOE^JOHN", "123"};
    auto file = MakeFile(db.Folder(), doe);
    std::string patient, study, series, error;
    ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &patient, &error)) << error;
    // The caret of the DICOM name becomes a space, and the number keeps patients of the same name
    // apart.
    EXPECT_EQ(patient, db.Images() + "DOE JOHN (0001)");
    ASSERT_TRUE(server.CreateStudyDBFolder(file.get(), patient, &study, &error)) << error;
    EXPECT_EQ(study, patient + "/1.2.3.4");
    ASSERT_TRUE(server.CreateSeriesDBFolder(file.get(), study, &series, &error)) << error;
    EXPECT_EQ(series, study + "/1.2.3.4.5");
    EXPECT_TRUE(std::filesystem::is_directory(series));
    // The new patient folder wrote its row at once.
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID, PATIENT_PATH from PATIENT"), "DOE^JOHN|123|" + patient + "\n");

    // The same patient again reuses the folder; another ID with the same name gets the next number.
    std::string again;
    ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &again, &error));
    EXPECT_EQ(again, patient);
    auto other = MakeFile(db.Folder(), Identity{"DOE^JOHN", "999"}, "other");
    ASSERT_TRUE(server.CreatePatientDBFolder(other.get(), &again, &error));
    EXPECT_EQ(again, db.Images() + "DOE JOHN (0002)");

    // A patient folder deleted from disk is not reused.
    std::filesystem::remove_all(patient);
    ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &again, &error));
    // With its folder gone, number 0001 is free again and is taken, rather than 0003 after the
    // existing 0002.
    EXPECT_EQ(again, db.Images() + "DOE JOHN (0001)");
}

TEST(StorageTree, AnonymousPatientAndMissingUIDs)
{
    TestDatabase db;
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    // Name and study UID are empty, and the series UID is only spaces, which must count as missing
    // too.
    Identity anonymous{"", "42", "", "   "};
    auto file = MakeFile(db.Folder(), anonymous);
    std::string patient, study, error;
    ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &patient, &error));
    EXPECT_EQ(patient, db.Images() + "Anonymous Patient");
    // Unlike a named patient, the anonymous folder gets no PATIENT row when it is created.
    EXPECT_EQ(db.Query("select count(*) from PATIENT"), "0\n");
    EXPECT_FALSE(server.CreateStudyDBFolder(file.get(), patient, &study, &error));
    EXPECT_EQ(error, "The files do not contain Study Instance UID!");
    EXPECT_FALSE(server.CreateSeriesDBFolder(file.get(), patient, &study, &error));
    EXPECT_EQ(error, "The files do not contain Series Instance UID!");
    EXPECT_FALSE(server.CreatePatientDBFolder(static_cast<CDicomFile*>(nullptr), &patient, &error));
}

TEST(StorageTree, HostileNamesAndUIDsStayInsideTheStorageFolder)
{
    const Identity cases[] = {
        {"..", "1", "..", "..", "x"},
        {"../../etc", "2", "../../escape", "/tmp/abs", "y"},
        {"..\\..\\up", "3", ".", "...", "z"},
        {"a/../../b", "4", "1.2/../../..", "1.2.3", "w"},
    };
    int n = 0;
    for (const Identity& id : cases)
    {
        // A new database and folder for each case, so the directory listing at the end shows only
        // what this case left behind.
        TestDatabase db;
        NSSQLServer server;
        ASSERT_TRUE(server.Open(db.File(), ""));
        auto file = MakeFile(db.Folder(), id, "h" + std::to_string(n++));
        std::string patient, study, series, error;
        // A patient folder must be made whatever the name is, while the study and series steps
        // below may refuse their UIDs.
        ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &patient, &error)) << id.patientName;
        EXPECT_TRUE(IsInside(patient, db.Images())) << patient;
        // Stricter than being inside: the folder must sit directly below the storage folder, so a
        // name cannot add levels of its own.
        EXPECT_EQ(std::filesystem::path(patient).parent_path().string() + "/", db.Images()) << patient;
        if (server.CreateStudyDBFolder(file.get(), patient, &study, &error))
        {
            // Refusing the UID is accepted, but a folder that is made must be a direct child of
            // the patient's folder.
            EXPECT_EQ(std::filesystem::path(study).parent_path().string(), patient) << study;
            if (server.CreateSeriesDBFolder(file.get(), study, &series, &error))
            {
                EXPECT_EQ(std::filesystem::path(series).parent_path().string(), study) << series;
            }
        }
        // Nothing appeared beside the storage folder.
        for (const auto& entry : std::filesystem::directory_iterator(db.Folder().Path()))
            EXPECT_TRUE(entry.path().filename() == "images" || entry.path().extension() == ".txt" ||
                        entry.path().extension() == ".dcm" ||
                        entry.path().filename().string().rfind("MeridDBv3.db", 0) == 0)
                << entry.path();
    }
}

TEST(StorageTree, StoredPathOutsideTheStorageFolderIsNotReused)
{
    TestDatabase db;
    std::string outside = db.Folder().File("elsewhere");
    std::filesystem::create_directory(outside);
    // As text this path begins with the storage folder, but its two ".." steps lead to "elsewhere"
    // beside it. Comparing the beginning of the string would not be enough to reject it.
    std::string traversal = db.Images() + "DOE JOHN (0001)/../../elsewhere";
    db.Query("insert into PATIENT (PATIENT_NAME, PATIENT_ID, PATIENT_PATH) values ('DOE JOHN', '123', '" + traversal +
             "')");
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    auto file = MakeFile(db.Folder(), Identity{"DOE^JOHN", "123"});
    std::string patient, error;
    ASSERT_TRUE(server.CreatePatientDBFolder(file.get(), &patient, &error));
    // The row matches the patient by name and ID, yet its path is passed over and a regular folder
    // is made instead.
    EXPECT_EQ(patient, db.Images() + "DOE JOHN (0001)");
}
