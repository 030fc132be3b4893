// Export All Series over a numbered file set, whose series hold files of the same names
// (SER00001/IM000001, SER00002/IM000001): every frame, page and header of every series is
// written, none replaces another's, and what could not be written is said.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"

#include "commands/SeriesExport.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "shell/tests/DelegateFixture.h"

#include "PlatformInteraction.h"
#include "PlatformNotice.h"
#include "UserDefaults.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

using namespace dicomfile_test;

namespace
{

// One 16-bit grey slice of 8 x 8 in folder SER0000<series>/IM00000<instance>.
void Slice(const TempDir& dir, int series, int instance)
{
    const std::string folder = "set/SER0000" + std::to_string(series);
    std::filesystem::create_directories(dir.File(folder));
    const std::string path =
        MakeDicom(dir, folder + "/IM00000" + std::to_string(instance),
                  GreyLines(8, 8, 16, 16, 0) + "(0028,1050) DS [500]\n(0028,1051) DS [1000]\n(0008,0060) CS [OT]\n" +
                      "(0020,0013) IS [" + std::to_string(instance) + "]\n",
                  Words(std::vector<int>(64, 100 * instance)));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0020,000e)=1.2.826.0.1.3680043.2.1125.93." + std::to_string(series),
             "-m",
             "(0008,0018)=1.2.826.0.1.3680043.2.1125.94." + std::to_string(series) + "." + std::to_string(instance),
             "-i", "(0008,103e)=SERIES " + std::to_string(series), path});
    std::filesystem::rename(path, dir.File(folder + "/IM00000" + std::to_string(instance)));
}

class ExportAllSeries : public DelegateFixture
{
protected:
    void SetUp() override
    {
        Slice(m_dir, 1, 1);
        Slice(m_dir, 1, 2);
        Slice(m_dir, 2, 1);
        Launch(
            {QString::fromStdString(m_dir.File("set/SER00001")), QString::fromStdString(m_dir.File("set/SER00002"))});
        ASSERT_EQ(m_delegate->getDocument()->getSeriesCount(), 2u);
        for (unsigned long i = 0; i < 2; ++i)
            ASSERT_TRUE(SeriesExport::settle(*m_delegate->getDocument()->getSeries(i)));
    }

    void TearDown() override
    {
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    // The files below folder whose names end in ext, counted.
    size_t Count(const std::string& folder, const std::string& ext)
    {
        size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ext)
                ++n;
        return n;
    }

    HeldNoticeDelays m_notices;
};

// An Export All command and what it leaves in its folder for the two series' three files.
struct ExportCase
{
    const char* action;
    bool overlays; // the overlay choice comes first
    const char* ext;
    size_t outputs; // files of that ending below the folder
};

TEST_F(ExportAllSeries, EverySeriesKeepsEveryOutput)
{
    const ExportCase cases[] = {
        {"onMenuFileExportAllSeriesFramesToJPEGFile:", true, ".jpg", 3},
        {"onMenuFileExportAllSeriesFramesToPNGFile:", true, ".png", 3},
        {"onMenuFileExportAllSeriesFramesToTIFFFile:", true, ".tif", 3},
        {"onMenuFileExportAllSeriesFramesToBitmapFile:", true, ".bmp", 3},
        {"onMenuFileExportAllSeriesFramesToTIFF16File:", false, ".tif", 3},
        {"onMenuFileExportAllSeriesDICOMToHTMLFile:", true, ".html", 3},
        {"onMenuFileExportAllSeriesToHTMLFile:", true, ".html", 2},
        {"onMenuFileExportAllSeriesHeadersToTextFile:", false, ".txt", 3},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.action);
        const std::string out = m_dir.File("out" + std::to_string(n++));
        std::filesystem::create_directories(out);
        if (c.overlays)
            m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
        m_script.AnswerPanel({out});
        ASSERT_TRUE(m_delegate->performAction(c.action));
        EXPECT_EQ(Count(out, c.ext), c.outputs);
    }
    // Success was told each time, no warning.
    EXPECT_TRUE(m_script.Alerts().empty()) << m_script.Alerts().front().message;
}

// An output that cannot be written (a folder stands where the text file would go): the export
// says how many outputs it could not write instead of its success.
TEST_F(ExportAllSeries, WhatCannotBeWrittenIsSaid)
{
    const std::string out = m_dir.File("blocked");
    std::filesystem::create_directories(out + "/001 SERIES 1/IM000001.txt");
    m_script.AnswerPanel({out});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileExportAllSeriesHeadersToTextFile:"));
    std::string listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        listing += entry.path().string() + "\n";
    ASSERT_EQ(m_script.Alerts().size(), 1u) << listing;
    EXPECT_EQ(m_script.Alerts().front().message, "1 file could not be exported.");
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/001 SERIES 1/IM000002.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/002 SERIES 2/IM000001.txt"));
}

} // namespace
