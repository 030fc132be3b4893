// The menu commands that copy, zip and burn an open series, tried on an unedited object of every
// kind: Copy Series, Create Zip File (unzipped by unzip) and Create DICOM CD/DVD with each
// compression choice (burned onto a file drive, read back by xorriso). Every object is in the
// output and the command says so only then; dcmdump finds nothing the source lacks; the stored
// pixel bytes stay, except where a disc choice encodes exact grey samples losslessly, and there
// GDCM decodes the source's pixels. Judged on the output alone.

#include "FileSetJudge.h"
#include "MediaCommandTest.h"

#include "commands/DiscWindows.h"
#include "commands/FileCommands.h"
#include "file/tests/StoredObjectKinds.h"
#include "ui/dialogs/NSSelectSeries.h"

#include "PlatformWindowController.h"

#include <QRadioButton>

#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::RunTool;

namespace
{
class StoredObjectRoads : public MediaCommandTest
{
protected:
    void SetUp() override
    {
        MediaCommandTest::SetUp();
        const std::string resources = m_dir.File("resources");
        fs::create_directories(resources + "/CDRFiles");
        std::ofstream(resources + "/CDRFiles/ReadMe.txt") << "readme";
        PlatformFolders::SetResourcesFolder(resources);
    }
    void TearDown() override
    {
        PlatformFolders::SetResourcesFolder("");
        MediaCommandTest::TearDown();
    }

public:
    // The one open series chosen in the chooser.
    void ChooseAll()
    {
        m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressOK(); });
    }

    // A copy command of the File menu into folder; the command's message.
    std::string Copy(const char* action, const std::string& folder)
    {
        fs::create_directories(folder);
        m_script.AnswerPanel({folder});
        m_script.AnswerAlert(1000);
        EXPECT_TRUE(m_delegate->performAction(action));
        return m_script.Alerts().empty() ? "" : m_script.Alerts().back().message;
    }

    // Create Zip File into a new archive, unzipped into folder; the command's message.
    std::string Zip(const std::string& folder)
    {
        ChooseAll();
        const std::string zip = folder + ".zip";
        m_script.AnswerPanel({zip});
        m_script.AnswerAlert(1000);
        EXPECT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
        EXPECT_TRUE(PumpUntil([&] { return m_script.Remaining() == 0; }));
        EXPECT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-q", zip, "-d", folder}).exitCode, 0);
        return m_script.Alerts().empty() ? "" : m_script.Alerts().back().message;
    }

    // Create DICOM CD/DVD with the compression choice onto a file drive, extracted into folder.
    std::string Burn(const std::string& folder, const std::function<void(NSSelectCDBehavior&)>& choose)
    {
        ChooseAll();
        m_script.AnswerWindow(
            [choose](PlatformWindowController& controller)
            {
                choose(dynamic_cast<NSSelectCDBehavior&>(controller));
                controller.PressOK();
            });
        const std::string medium = folder + ".iso";
        m_script.AnswerWindow(
            [medium](PlatformWindowController& controller)
            {
                dynamic_cast<NSBurnSetup&>(controller).setDrive("stdio:" + medium);
                controller.PressOK();
            });
        m_script.AnswerAlert(1000);
        EXPECT_TRUE(m_delegate->performAction("onMenuFileCreateDicomCD:"));
        const auto run = RunTool({LUMORA_TOOL_XORRISO, "-osirrox", "on", "-indev", medium, "-extract", "/", folder});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return m_script.Alerts().empty() ? "" : m_script.Alerts().back().message;
    }
};

struct Road
{
    const char* name;
    // Runs the command over the open series into folder; the command's message, and the path of
    // the object in folder.
    std::function<std::string(StoredObjectRoads&, DICOMSeries&, const std::string& folder)> run;
    const char* object;
    const char* success;
    bool encodes;
};

} // namespace

TEST_F(StoredObjectRoads, EveryKindIsInEveryOutputWithItsStoredBytes)
{
    const std::vector<Road> roads = {
        {"Copy Series",
         [](StoredObjectRoads&, DICOMSeries& series, const std::string& folder)
         {
             fs::create_directories(folder);
             return std::string(FileCommands::copySeriesFiles(series, folder + "/") ? "copied" : "not copied");
         },
         "IM000001", "copied", false},
        {"Create Zip File", [](StoredObjectRoads& t, DICOMSeries&, const std::string& folder) { return t.Zip(folder); },
         "SER00001/IM000001", "The zip file created successfully", false},
        {"CD as stored",
         [](StoredObjectRoads& t, DICOMSeries&, const std::string& folder)
         { return t.Burn(folder, [](NSSelectCDBehavior& b) { b.radioButtonAsIs->click(); }); },
         "DATA/SER00001/IM000001", "The CD/DVD was burned successfully", false},
        {"CD JPEG 2000",
         [](StoredObjectRoads& t, DICOMSeries&, const std::string& folder)
         { return t.Burn(folder, [](NSSelectCDBehavior& b) { b.radioButtonJPEG2000->click(); }); },
         "DATA/SER00001/IM000001", "The CD/DVD was burned successfully", true},
        {"CD JPEG",
         [](StoredObjectRoads& t, DICOMSeries&, const std::string& folder)
         { return t.Burn(folder, [](NSSelectCDBehavior& b) { b.radioButtonJPEG->click(); }); },
         "DATA/SER00001/IM000001", "The CD/DVD was burned successfully", true},
    };
    int cell = 0;
    for (const storedkinds::Kind& kind : storedkinds::Kinds())
    {
        SCOPED_TRACE(kind.name);
        const std::string source = kind.make(m_dir);
        const storedkinds::Reference reference = storedkinds::Refer(m_dir, source, kind);
        // An object without an image opens with its header and says so.
        if (!kind.shown)
            m_script.AnswerAlert(1000);
        std::shared_ptr<DICOMSeries> series = Open(source);
        ASSERT_NE(series, nullptr);
        series->requestFrames(0, series->getFrameCount());
        PumpUntil([&] { return !series->isDecoding(); });
        for (const Road& road : roads)
        {
            SCOPED_TRACE(road.name);
            const std::string folder = m_dir.File("out/" + std::to_string(++cell));
            EXPECT_EQ(road.run(*this, *series, folder), road.success);
            storedkinds::ExpectFaithful(m_dir, reference, folder + "/" + road.object,
                                        !(road.encodes && kind.exact && !kind.encoded));
        }
        m_delegate->closeSeries(series);
    }
}

// One file of the chosen set cannot be written: a frame of it was removed from the series, and
// no copy may stand for the file without that frame. Every road that writes the chosen files
// names that file with the reason, says how many of the chosen files it wrote and claims no
// success; the output holds the other file alone: the copy's folder and the archive as found on
// disk, the disc as isoinfo lists the image and xorriso extracts it, each file set as dcdirdmp,
// dcmdump and dciodvfy read its DICOMDIR.
TEST_F(StoredObjectRoads, AFileThatCannotBeWrittenIsNamedAndNoSuccessIsClaimed)
{
    const struct
    {
        const char* name;
        // Runs the command into folder: its message, and the folder the file set is in.
        std::function<std::pair<std::string, std::string>(StoredObjectRoads&, const std::string& folder)> run;
        const char* prefix;
        // The files chosen, and the file set's files written: the other series' file alone.
        int chosen;
        std::vector<std::string> files;
    } roads[] = {
        {"Copy Series",
         [](StoredObjectRoads& t, const std::string& folder)
         { return std::make_pair(t.Copy("onMenuFileCopySeriesToFolder:", folder), folder + "/1.2.3.4.5.1"); },
         "Some files could not be copied: ",
         1,
         {}},
        {"Copy All",
         [](StoredObjectRoads& t, const std::string& folder)
         { return std::make_pair(t.Copy("onMenuFileCopyAllSeriesToFolder:", folder), folder); },
         "Some series could not be copied: ",
         2,
         {"SER00001/IM000001"}},
        {"Create Zip File",
         [](StoredObjectRoads& t, const std::string& folder) { return std::make_pair(t.Zip(folder), folder); },
         "The zip file was created, but ",
         2,
         {"SER00001/IM000001"}},
        {"CD as stored",
         [](StoredObjectRoads& t, const std::string& folder)
         { return std::make_pair(t.Burn(folder, [](NSSelectCDBehavior& b) { b.radioButtonAsIs->click(); }), folder); },
         "The CD/DVD was burned, but ",
         2,
         {"DATA/SER00001/IM000001"}},
        {"CD JPEG 2000",
         [](StoredObjectRoads& t, const std::string& folder) {
             return std::make_pair(t.Burn(folder, [](NSSelectCDBehavior& b) { b.radioButtonJPEG2000->click(); }),
                                   folder);
         },
         "The CD/DVD was burned, but ",
         2,
         {"DATA/SER00001/IM000001"}},
    };
    int cell = 0;
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.name);
        // The other series first, so that it is written first; the failing one is active.
        const std::string name = "cell" + std::to_string(++cell);
        std::shared_ptr<DICOMSeries> other = Open(MakeSeriesFile(2));
        const std::string source = storedkinds::Native(m_dir, name, 12);
        std::shared_ptr<DICOMSeries> series = Open(source);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(series, nullptr);
        ASSERT_EQ(series->getDICOMSeries()->GetFrameCount(), 2ul);
        CDicomSeries& frames = *series->getDICOMSeries();
        ASSERT_TRUE(frames.RemoveFrame(frames.GetFrame(1)));
        const std::string folder = m_dir.File("out/" + name);
        const auto [message, fileSet] = road.run(*this, folder);
        const int written = road.chosen - 1;
        EXPECT_EQ(message, road.prefix + std::to_string(written) + " of " + std::to_string(road.chosen) +
                               (road.chosen == 1 ? " file was" : " files were") + " written:\n" + source +
                               ": no copy of it could be made from its frames");
        EXPECT_EQ(message.find("success"), std::string::npos) << message;
        // What the output holds, as found on disk (for the disc, as extracted).
        std::vector<std::string> found;
        if (fs::is_directory(fileSet))
            for (const auto& entry : fs::recursive_directory_iterator(fileSet))
                if (entry.is_regular_file() && entry.path().filename().string().rfind("IM", 0) == 0)
                    found.push_back(fs::relative(entry.path(), fileSet).string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, road.files);
        if (!road.files.empty())
            filesetjudge::ExpectConformingFileSet(fileSet + "/DICOMDIR", road.files);
        if (std::string(road.prefix).rfind("The CD/DVD", 0) == 0)
        {
            // The image itself, as isoinfo lists its Rock Ridge names.
            const auto listed = RunTool({LUMORA_TOOL_ISOINFO, "-R", "-f", "-i", folder + ".iso"});
            EXPECT_EQ(listed.exitCode, 0) << listed.errors;
            std::vector<std::string> images;
            std::istringstream lines(listed.output);
            for (std::string line; std::getline(lines, line);)
                if (fs::path(line).filename().string().rfind("IM", 0) == 0)
                    images.push_back(line);
            EXPECT_EQ(images, std::vector<std::string>{"/DATA/SER00001/IM000001"}) << listed.output;
        }
        m_delegate->closeSeries(series);
        m_delegate->closeSeries(other);
    }
}
