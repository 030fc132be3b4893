// The menu commands that copy, zip and burn an open series, tried on an unedited object of every
// kind: Copy Series, Create Zip File (unzipped by unzip) and Create DICOM CD/DVD with each
// compression choice (burned onto a file drive, read back by xorriso). Every object is in the
// output and the command says so only then; dcmdump finds nothing the source lacks; the stored
// pixel bytes stay, except where a disc choice encodes exact grey samples losslessly, and there
// GDCM decodes the source's pixels. Judged on the output alone.

#include "MediaCommandTest.h"

#include "commands/DiscWindows.h"
#include "commands/FileCommands.h"
#include "file/tests/StoredObjectKinds.h"
#include "ui/dialogs/NSSelectSeries.h"

#include "PlatformWindowController.h"

#include <QRadioButton>

#include <functional>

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

// A file that truly cannot be written (a frame of it removed from the series, so that no copy
// may stand for it) is named by the archive's and the disc's messages, which claim no success.
TEST_F(StoredObjectRoads, WhatCannotBeWrittenIsNamedAndNoSuccessIsClaimed)
{
    const std::string source = storedkinds::Native(m_dir, "two-frames", 12);
    std::shared_ptr<DICOMSeries> series = Open(source);
    ASSERT_NE(series, nullptr);
    CDicomSeries& frames = *series->getDICOMSeries();
    ASSERT_EQ(frames.GetFrameCount(), 2ul);
    ASSERT_TRUE(frames.RemoveFrame(frames.GetFrame(1)));
    const std::string zipped = Zip(m_dir.File("zipped"));
    EXPECT_EQ(zipped.rfind("The zip file was created, but 1 file could not be written", 0), 0u) << zipped;
    EXPECT_NE(zipped.find(source), std::string::npos) << zipped;
    const std::string burned = Burn(m_dir.File("burned"), [](NSSelectCDBehavior& b) { b.radioButtonAsIs->click(); });
    EXPECT_EQ(burned.rfind("The CD/DVD was burned, but 1 file could not be written", 0), 0u) << burned;
    EXPECT_NE(burned.find(source), std::string::npos) << burned;
    m_delegate->closeSeries(series);
}
