/*
 * Tests the toolbox functions of NSUtilities that touch folders, alerts, temporary files and the
 * machine. The ToolboxTest fixture points the home and resources folders into a temporary folder
 * and replaces real alerts by scripted ones. A test queues its answers first, then calls the
 * function and examines the returned path, the files on disk and the recorded alerts. MachineId
 * and EjectableMedia take their system paths as arguments, so made-up files can stand for the
 * machine. FakeLauncher records program calls for the eject test.
 */
#include "EjectableMedia.h"
#include "MachineId.h"
#include "OptionsTestFixture.h"
#include "PlatformFolders.h"
#include "PlatformInteraction.h"
#include "PlatformLauncher.h"
#include "core/tests/TestSupport.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSUtilities.h"

#include <QUuid>

#include <fstream>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace
{

// Creates the parent folders first, so a test can lay out a whole tree with these calls alone.
// Binary mode keeps line feeds as given, and an existing file is replaced.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// A home folder of its own per test, resources beside it, and scripted alerts.
class ToolboxTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        m_temp = std::make_unique<testsupport::TempFolder>("lumora-toolbox");
        m_root = m_temp->Path();
        // Stops here because an empty root would turn the paths below into relative ones and
        // create the folders in the current directory.
        ASSERT_FALSE(m_root.empty());
        // Documents exists, but the data folder inside it does not. Tests that need it call
        // MakeDataFolder.
        fs::create_directories(m_root / "home/Documents");
        PlatformFolders::SetHomeFolder((m_root / "home").string());
        PlatformFolders::SetResourcesFolder((m_root / "resources").string());
        // Turns what the script reports as a failure into a failure of the running test.
        m_script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
        g_nsApplication = "Vistrel";
    }
    void TearDown() override
    {
        // The folder settings are global, so they are changed back before m_temp gives up the
        // folder they name.
        PlatformFolders::SetHomeFolder("");
        PlatformFolders::SetResourcesFolder("");
        g_nsApplication.clear();
        m_temp.reset();
        OptionsTest::TearDown();
    }
    // Only names the path and creates nothing.
    fs::path Temp() const { return m_root / "home/Documents/Merid Data/Temp"; }
    void MakeDataFolder() { fs::create_directories(m_root / "home/Documents/Merid Data"); }
    // Each Autorun file holds a different text, so a test can tell which one ended up as
    // Autorun.inf. The file in Viewer shows whether subfolders are copied too.
    void MakeCdTemplates()
    {
        const fs::path cdr = m_root / "resources/CDRFiles";
        WriteText(cdr / "Autorun.inf", "own");
        WriteText(cdr / "Autorun - f.inf", "f");
        WriteText(cdr / "Autorun - a.inf", "a");
        WriteText(cdr / "Viewer/readme.txt", "nested");
    }

    std::unique_ptr<testsupport::TempFolder> m_temp;
    fs::path m_root;
    ScriptedInteraction m_script;
};

TEST_F(ToolboxTest, MessageBoxesAnswerTheirButtons)
{
    m_script.AnswerAlert(1000);
    EXPECT_EQ(NSUtilities::showInformationMessage("Done."), 1000);
    // 1001 belongs to the second button, here "Yes To All", as 1000 belongs to the first. The
    // function hands the number on unchanged.
    m_script.AnswerAlert(1001);
    EXPECT_EQ(NSUtilities::showOverwriteMessage("/tmp/a.dcm"), 1001);
    m_script.AnswerAlert(1000);
    EXPECT_EQ(NSUtilities::showWarningMessage("Careful!"), 1000);
    // Ends the test if an alert is missing, so the indexing below stays in range. The references
    // are taken only after the last alert has been recorded.
    ASSERT_EQ(m_script.Alerts().size(), 3u);
    const AlertRequest& info = m_script.Alerts()[0];
    EXPECT_EQ(info.style, AlertStyle::Information);
    EXPECT_EQ(info.title, "Vistrel");
    EXPECT_EQ(info.message, "Done.");
    EXPECT_EQ(info.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(info.iconName, "information-icon");
    const AlertRequest& overwrite = m_script.Alerts()[1];
    EXPECT_EQ(overwrite.message, "Overwrite the existing file?");
    EXPECT_EQ(overwrite.informative, "/tmp/a.dcm");
    EXPECT_EQ(overwrite.buttons, (std::vector<std::string>{"Yes", "Yes To All", "No", "No To All"}));
    EXPECT_EQ(overwrite.iconName, "question-icon");
    EXPECT_EQ(m_script.Alerts()[2].style, AlertStyle::Warning);
}

TEST_F(ToolboxTest, StagingNeedsTheDataFolder)
{
    m_script.AnswerAlert(1000);
    EXPECT_EQ(NSUtilities::createTemporaryCDRFolder(0), "");
    m_script.AnswerAlert(1000);
    EXPECT_EQ(NSUtilities::createTemporaryZipFolder(), "");
    ASSERT_EQ(m_script.Alerts().size(), 2u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The temporary CD/DVD folder could not be created!");
    EXPECT_EQ(m_script.Alerts()[1].message, "The temporary Zip folder could not be created!");
    // A failed staging must not create the data folder on the way.
    EXPECT_FALSE(fs::exists(m_root / "home/Documents/Merid Data"));
}

TEST_F(ToolboxTest, StagingFoldersTakeTheLowestFreeNumber)
{
    MakeDataFolder();
    MakeCdTemplates();
    fs::create_directories(Temp() / "CDR0001");
    fs::create_directories(Temp() / "CDR0002");
    // A plain file occupies its number just as a folder does, so the first Zip folder gets 0002.
    // That call creates the folder, which is why the next one gets 0003.
    WriteText(Temp() / "Zip0001", "a plain file");
    EXPECT_EQ(NSUtilities::createTemporaryCDRFolder(2), (Temp() / "CDR0003").string());
    EXPECT_EQ(NSUtilities::createTemporaryZipFolder(), (Temp() / "Zip0002").string());
    EXPECT_EQ(NSUtilities::createTemporaryZipFolder(), (Temp() / "Zip0003").string());
    EXPECT_TRUE(fs::is_directory(Temp() / "CDR0003/DATA"));
    EXPECT_EQ(testsupport::ReadText(Temp() / "CDR0003/Viewer/readme.txt"), "nested");
    EXPECT_EQ(m_script.Log().size(), 0u);
}

TEST_F(ToolboxTest, AutorunChoice)
{
    MakeDataFolder();
    MakeCdTemplates();
    // Indexed by the choice: 0 takes the f variant, 1 the a variant, and 2 keeps the Autorun.inf
    // of the templates.
    const char* expected[] = {"f", "a", "own"};
    for (int choice = 0; choice < 3; ++choice)
    {
        const std::string folder = NSUtilities::createTemporaryCDRFolder(choice);
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(testsupport::ReadText(fs::path(folder) / "Autorun.inf"), expected[choice]) << choice;
        // The chosen variant is copied over Autorun.inf, not renamed, so its own file is still
        // there.
        EXPECT_TRUE(fs::exists(fs::path(folder) / "Autorun - f.inf"));
    }
}

TEST_F(ToolboxTest, MissingCdTemplatesWarn)
{
    MakeDataFolder();
    m_script.AnswerAlert(1000);
    EXPECT_EQ(NSUtilities::createTemporaryCDRFolder(0), "");
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The CD/DVD files are not exist!");
    // The folders made before the failing step stay.
    EXPECT_TRUE(fs::is_directory(Temp() / "CDR0001/DATA"));
}

TEST_F(ToolboxTest, FreshFolders)
{
    const auto first = NSUtilities::getTemporaryFolder();
    const auto second = NSUtilities::getTemporaryUnzipFolder();
    // Both results are optionals and must hold a value before they are dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(fs::is_directory(*first));
    EXPECT_TRUE(fs::is_empty(*first));
    const std::string name = fs::path(*first).filename().string();
    EXPECT_EQ(name.size(), 36u);
    // Parses the name as a UUID and prints it again in capitals. Text that is no UUID would come
    // back as the null UUID, so equality proves both the form and the upper case.
    EXPECT_EQ(name, QUuid(QString::fromStdString(name)).toString(QUuid::WithoutBraces).toUpper().toStdString());

    const auto unique = NSUtilities::getTemporaryFileName();
    ASSERT_TRUE(unique);
    EXPECT_TRUE(fs::is_directory(*unique));
    // rfind with position 0 can match only at the start, so this tests the prefix without
    // searching the rest.
    EXPECT_EQ(fs::path(*unique).filename().string().rfind("temp.", 0), 0u);
    fs::remove_all(*unique);

    EXPECT_EQ(NSUtilities::getDictionaryFolder(), (m_root / "home/Documents/Merid Data/Dictionaries").string());
    EXPECT_EQ(NSUtilities::getTemplateFolder(), (m_root / "home/Documents/Merid Data/Templates").string());
    // The test never made this folder itself, so asking for the path also creates it, parents
    // included.
    EXPECT_TRUE(fs::is_directory(NSUtilities::getTemplateFolder()));
}

TEST_F(ToolboxTest, TemporaryDicomFiles)
{
    EXPECT_FALSE(NSUtilities::writeTempFile(nullptr, 1).has_value());
    CDicomFile file;
    // The SOP class UID becomes part of the temporary file name, and the number passed to
    // writeTempFile follows it.
    CDicomTag sopClass(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    CDicomTag sopInstance(0x0008, 0x0018, "1.2.3.4");
    file.AddTag(&sopClass);
    file.AddTag(&sopInstance);
    const auto first = NSUtilities::writeTempFile(&file, 7);
    const auto second = NSUtilities::writeTempFile(&file, 7);
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->empty());
    EXPECT_NE(*first, *second); // the counter advances
    const std::string name = fs::path(*first).filename().string();
    EXPECT_EQ(name.rfind("~merid-", 0), 0u);
    EXPECT_NE(name.find("-1.2.840.10008.5.1.4.1.1.7-7.tmp"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(*first));
    // The folder is this user's alone and nothing is world-writable.
    const auto folderPerms = fs::status(fs::path(*first).parent_path()).permissions();
    // Masks out the owner's bits: neither the group nor others may read, write or enter the
    // folder.
    EXPECT_EQ(folderPerms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(fs::status(*first).permissions() & fs::perms::others_write, fs::perms::none);

    // A UID from the file never leaves the folder.
    CDicomTag evil(0x0008, 0x0016, "../../x");
    file.AddTag(&evil);
    const auto third = NSUtilities::writeTempFile(&file, 1);
    ASSERT_TRUE(third && !third->empty());
    // Slashes taken over from the UID would change the parent folder, so comparing the parents
    // reveals them.
    EXPECT_EQ(fs::path(*third).parent_path(), fs::path(*first).parent_path());
    for (const auto& path : {*first, *second, *third})
        fs::remove(path);
}

TEST_F(ToolboxTest, WorkingDirectory)
{
    // Without a stored directory the result is an empty optional, not an empty string.
    EXPECT_FALSE(NSUtilities::getWorkingDirectory().has_value());
    NSUtilities::setWorkingDirectory("/data/studies");
    EXPECT_EQ(NSUtilities::getWorkingDirectory(), "/data/studies");
    EXPECT_EQ(UserDefaults::GetString("NSNavLastCurrentDirectory"), "/data/studies");
    EXPECT_GT(NSUtilities::getAvailableMemory(), 1.0);
    // The negative x and the unchanged y show that the conversion neither clamps nor flips the
    // axis.
    const PointF point = NSUtilities::CPointToNSPoint(CPoint(-3, 7));
    EXPECT_EQ(point.x, -3.0);
    EXPECT_EQ(point.y, 7.0);
}

TEST_F(ToolboxTest, DicomDirForAFolderWithoutFiles)
{
    fs::create_directories(m_root / "empty");
    EXPECT_FALSE(NSUtilities::createDICOMDIRAtPath((m_root / "empty").string(), false, true));
    // A failed attempt leaves no DICOMDIR behind.
    EXPECT_FALSE(fs::exists(m_root / "empty/DICOMDIR"));
}

TEST_F(ToolboxTest, MachineId)
{
    const fs::path bad = m_root / "bad-id";
    const fs::path good = m_root / "machine-id";
    WriteText(bad, "not an id\n");
    // 32 hex digits in mixed case. The expected result groups them 8-4-4-4-12 in capitals and
    // drops the line feed.
    WriteText(good, "0123456789abcdef0123456789ABCDEF\n");
    // The candidates are tried in order: the missing file and the malformed one are passed over,
    // and the third supplies the id.
    EXPECT_EQ(MachineId::Read({(m_root / "missing").string(), bad.string(), good.string()}),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(MachineId::Read({bad.string()}), "");
    // The real machine answers the same text whenever asked, with a line feed.
    const std::string uid = NSUtilities::getMachineUID();
    // A machine without a readable id gives an empty text, so the form is checked only when there
    // is one: 36 characters and the line feed.
    if (!uid.empty())
    {
        EXPECT_EQ(uid.size(), 37u);
        EXPECT_EQ(uid.back(), '\n');
        EXPECT_EQ(uid, NSUtilities::getMachineUID());
    }
}

TEST_F(ToolboxTest, EjectableMedia)
{
    // A USB stick with a partition, a removable disk mounted whole (with a blank in its mount
    // point), a fixed disk, and a pseudo file system.
    const fs::path sys = m_root / "sys/block";
    // The removable flag belongs to the disk and not to its partition: for sdb1 the answer has to
    // come from the folder above, sdb.
    WriteText(sys / "sda/removable", "0\n");
    WriteText(sys / "sda/sda1/partition", "1\n");
    WriteText(sys / "sdb/removable", "1\n");
    WriteText(sys / "sdb/sdb1/partition", "1\n");
    WriteText(sys / "sr0/removable", "1\n");
    const fs::path mountInfo = m_root / "mountinfo";
    // The number of fields before the single dash varies: the sr0 line has no shared or master
    // entry. The file system and device must therefore be found from the dash. The last line names
    // a device that would lead out of the block folder, and it must not be listed.
    WriteText(mountInfo, "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                         "22 21 0:5 / /proc rw shared:2 - proc proc rw\n"
                         "35 21 8:17 / /media/u/STICK rw,nosuid master:7 - vfat /dev/sdb1 rw\n"
                         "36 21 11:0 / /media/u/MY\\040DISC ro - iso9660 /dev/sr0 ro\n"
                         "37 21 8:33 / /mnt/../x rw - ext4 /dev/.. rw\n");
    const auto volumes = EjectableMedia::List(mountInfo.string(), sys.string());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].mountPoint, "/media/u/STICK");
    EXPECT_EQ(volumes[0].device, "/dev/sdb1");
    // The kernel writes a blank in a mount point as the octal escape \040, and the list holds the
    // decoded text.
    EXPECT_EQ(volumes[1].mountPoint, "/media/u/MY DISC");

    // Created before the first Eject, so the program is recorded and not run.
    FakeLauncher launcher;
    // The root lies on the fixed disk and is refused. The single recorded call below shows that
    // this attempt started no program.
    EXPECT_FALSE(EjectableMedia::Eject("/", mountInfo.string(), sys.string()));
    EXPECT_TRUE(EjectableMedia::Eject("/media/u/MY DISC", mountInfo.string(), sys.string()));
    ASSERT_EQ(launcher.Calls().size(), 1u);
    // One argument list, the device as one argument; no shell.
    const auto& call = launcher.Calls()[0];
    const std::string program = fs::path(call.program).filename().string();
    // Either program may be chosen, depending on the machine, so both names are accepted.
    EXPECT_TRUE(program == "udisksctl" || program == "eject") << call.program;
    EXPECT_EQ(call.arguments.back(), "/dev/sr0");
}
