#pragma once

// A delegate with its windows, and small series written at test time, for the command tests.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/MainMenu.h"
#include "shell/NSMainWindow.h"
#include "shell/tests/DelegateFixture.h"
#include "views/NSViewFrames.h"

#include "PlatformFolders.h"
#include "PlatformInteraction.h"
#include "PlatformWindowController.h"
#include "UserDefaults.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QThread>

#include <algorithm>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace commands_test
{
using namespace dicomfile_test;

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The value of pixel (x, y) of frame f in the test files.
inline int SampleValue(int x, int y, int f)
{
    return ((x / 4 + y / 4 + f) % 8) * 100 + 50;
}

// A multi-frame 16-bit grey file of 16 x 16 pixels; extra holds more header lines.
inline std::string MakeFrames(const TempDir& dir, const std::string& name, int frames, const std::string& extra = "",
                              int pixelRep = 0, int offset = 0)
{
    std::vector<int> values;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                values.push_back(SampleValue(x, y, f) + offset);
    return MakeDicom(dir, name,
                     GreyLines(16, 16, 16, 16, pixelRep, "MONOCHROME2", frames) +
                         "(0028,1050) DS [400]\n(0028,1051) DS [800]\n" + extra,
                     Words(values));
}

class CommandsTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        PlatformFolders::SetHomeFolder(m_dir.File(""));
        std::filesystem::create_directories(m_dir.File("Documents/Merid Data"));
        m_script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << "unexpected " << what; });
        NSTool::setTool(1);
        Launch();
        m_delegate->getFramesView()->resize(400, 300);
        QApplication::processEvents();
    }

    void TearDown() override
    {
        ShutDown();
        PlatformFolders::SetHomeFolder("");
        NSTool::setTool(1);
        EXPECT_TRUE(m_script.Failures().empty());
    }

    // Opens a file and serves the event loop until every frame has decoded.
    DICOMSeries* Open(const std::string& path)
    {
        std::shared_ptr<DICOMSeries> series = m_delegate->openFile(path);
        if (series == nullptr)
            return nullptr;
        series->requestFrames(0, series->getFrameCount());
        for (int i = 0; i < 20000 && (series->isDecoding() || !AllReady(*series)); ++i)
        {
            series->requestFrames(0, series->getFrameCount());
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (series->isDecoding())
                QThread::msleep(1);
        }
        EXPECT_TRUE(AllReady(*series));
        return series.get();
    }

    static bool AllReady(DICOMSeries& series)
    {
        for (unsigned long i = 0; i < series.getFrameCount(); ++i)
            if (!series.isFrameReady(i))
                return false;
        return true;
    }

    bool Perform(const std::string& action) { return m_delegate->performAction(action); }
    // Validates the menu item of a tag as the menu does before it shows.
    bool Enabled(int nTag)
    {
        QAction* item = m_delegate->mainMenu()->ItemWithTag(nTag);
        EXPECT_NE(item, nullptr) << nTag;
        return item != nullptr && m_delegate->validateMenuItem(item);
    }
    CDicomSeries* series() { return m_delegate->activeDicomSeries(); }
    DICOMDocument& doc() { return *m_delegate->getDocument(); }
};
} // namespace commands_test
