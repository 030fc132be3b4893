#pragma once

// The fixture of the disc, print and utility command tests: a delegate launched in a fresh home
// folder, series made at test time by DCMTK and opened through the delegate, and the scripting
// seam answering every dialog.

#include "file/tests/CDicomFileTestUtil.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "shell/tests/DelegateFixture.h"

#include "PlatformFolders.h"
#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "series/CDicomSeries.h"

#include <QApplication>

#include <filesystem>
#include <string>

class MediaCommandTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        PlatformFolders::SetHomeFolder(m_dir.Path());
        std::filesystem::create_directories(m_dir.File("Documents"));
        Launch();
    }

    void TearDown() override
    {
        ShutDown();
        PlatformFolders::SetHomeFolder("");
        for (const std::string& failure : m_script.Failures())
            ADD_FAILURE() << failure;
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    // A 64 x 64 16-bit CT image, one series per number, its pixels a ramp that grows with the
    // number (so the files of different series differ). Dark on the left, bright on the right.
    std::string MakeSeriesFile(int number, const std::string& patient = "Test^Patient",
                               const std::string& study = "1.2.3.4.5")
    {
        std::vector<int> values;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                values.push_back(x * 60 + number);
        const std::string name = "series" + std::to_string(number);
        const std::string path =
            dicomfile_test::MakeDicom(m_dir, name,
                                      dicomfile_test::GreyLines(64, 64, 16, 12, 0) +
                                          "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n(0008,0060) CS [CT]\n",
                                      dicomfile_test::Words(values));
        const std::string n = std::to_string(number);
        const int modified = dicomfile_test::RunTool(
            {LUMORA_TOOL_DCMODIFY, "-nb", "-i", "(0008,0018)=1.2.3.4.5.6.7." + n, "-i", "(0020,000e)=1.2.3.4.5.1." + n,
             "-i", "(0020,000d)=" + study, "-i", "(0020,0010)=" + study.substr(study.rfind('.') + 1), "-i",
             "(0010,0010)=" + patient, "-i", "(0020,0011)=" + n, path});
        EXPECT_EQ(modified, 0);
        return path;
    }

    std::shared_ptr<DICOMSeries> Open(const std::string& path)
    {
        auto series = m_delegate->openFile(path);
        QApplication::processEvents();
        return series;
    }

    // Serves the event loop until the condition holds (bounded).
    template <typename Condition> bool PumpUntil(Condition condition)
    {
        ServeEventsUntil([&] { return condition(); });
        return condition();
    }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }
};
