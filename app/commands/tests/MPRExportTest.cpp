// The MPR planes of an axial CT volume exported as DICOM file sets: folder names by the
// series' orientation and the patient's name, every file explicit VR little endian as dcmdump
// reads it, the geometry that dcmdump prints agreeing with what the series model reads back.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "shell/tests/ServeEvents.h"
#include "FileSetJudge.h"

#include "commands/MPRExport.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"

#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"

#include <QApplication>

#include <filesystem>
#include <sstream>

using namespace dicomfile_test;

namespace
{
std::string AxialSlice(const TempDir& dir, int instance)
{
    std::filesystem::create_directories(dir.File("ct"));
    std::vector<int> values;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back(100 * instance + 10 * x + y);
    const std::string name = "ct/s" + std::to_string(instance);
    const std::string path =
        MakeDicom(dir, name,
                  GreyLines(16, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" + std::to_string(instance) +
                      "]\n(0020,0032) DS [0\\0\\" + std::to_string(2 * instance) +
                      "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0030) DS [1\\1]\n(0018,0050) DS [2]\n",
                  Words(values));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), "-m",
             "(0010,0010)=Doe/John:X^Y", path});
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
    return path;
}

// The numbers of an element's value as dcmdump prints it.
std::vector<double> DumpNumbers(const std::string& dump, const std::string& tag)
{
    std::vector<double> numbers;
    const size_t at = dump.find(tag);
    if (at == std::string::npos)
        return numbers;
    const size_t open = dump.find('[', at), close = dump.find(']', at);
    std::string text = dump.substr(open + 1, close - open - 1);
    for (char& c : text)
        if (c == '\\')
            c = ' ';
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    for (double v; in >> v;)
        numbers.push_back(v);
    return numbers;
}
} // namespace

TEST(MPRExportNames, PatientFolderAndPlaneNames)
{
    struct Case
    {
        const char* name;
        const char* folder;
    };
    for (const Case& c : {Case{"Doe^John", "Doe John"}, Case{"a/b:c", "a b c"}, Case{" <*?|\"> ", "_"}, Case{"..", "_"},
                          Case{"Smith\\Jane", "Smith Jane"}})
        EXPECT_EQ(MPRExport::patientFolderName(c.name), c.folder) << c.name;
    EXPECT_EQ(MPRExport::planeFolderNames(0), (std::pair<std::string, std::string>{"Coronal", "Sagittal"}));
    EXPECT_EQ(MPRExport::planeFolderNames(1), (std::pair<std::string, std::string>{"Axial", "Sagittal"}));
    EXPECT_EQ(MPRExport::planeFolderNames(2), (std::pair<std::string, std::string>{"Axial", "Coronal"}));
    EXPECT_EQ(MPRExport::planeFolderNames(3), (std::pair<std::string, std::string>{"Coronal", "Sagittal"}));
}

TEST(MPRExport, PlanesOfAnAxialVolumeAsDICOMFileSets)
{
    TempDir dir;
    ::setenv("HOME", dir.File("").c_str(), 1);
    UserDefaults::SetFilePath(dir.File("settings.json"));
    for (int i = 1; i <= 8; ++i)
        AxialSlice(dir, i);
    std::filesystem::create_directories(dir.File("out"));
    ScriptedInteraction script;
    {
        AppDelegate delegate;
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching({QString::fromStdString(dir.File("ct"))});
        CDicomSeries* pSeries = delegate.activeDicomSeries();
        ASSERT_NE(pSeries, nullptr);
        ASSERT_EQ(pSeries->GetFrameCount(), 8u);
        ServeEventsUntil([&] { return !delegate.getDocument()->getSeries()->isDecoding(); });

        script.AnswerPanel({dir.File("out")});
        script.AnswerAlert(1000);
        ASSERT_TRUE(delegate.performAction("onMenuMPRExportMPRPlanesAsDICOMFiles:"));
        ASSERT_FALSE(script.Alerts().empty());
        const std::string patient = dir.File("out/Doe John X Y");
        EXPECT_EQ(script.Alerts().back().message, "The XZ and YZ volumes are copied to folder " + patient);
        ASSERT_NE(pSeries->GetXZSeries(), nullptr);
        for (const auto& [plane, model] :
             {std::pair{"Coronal", pSeries->GetXZSeries()}, std::pair{"Sagittal", pSeries->GetYZSeries()}})
        {
            const std::string folder = patient + "/" + plane;
            ASSERT_TRUE(std::filesystem::exists(folder + "/DICOMDIR")) << plane;
            const unsigned long nFiles = model->GetDicomFileCount();
            ASSERT_GT(nFiles, 1u);
            std::vector<std::string> names;
            for (unsigned long n = 1; n <= nFiles; ++n)
            {
                char name[16];
                std::snprintf(name, sizeof name, "IM%06lu", n);
                names.emplace_back(name);
            }
            filesetjudge::ExpectConformingFileSet(folder + "/DICOMDIR", names);
            const std::string file = folder + "/IM000001";
            const std::string dump = DumpText(dir, file);
            EXPECT_NE(dump.find("LittleEndianExplicit"), std::string::npos) << plane;
            // The geometry dcmdump prints is what the file reads back with here.
            CDicomFile readBack;
            ASSERT_TRUE(readBack.ReadFile(CStringA(file.c_str()), false)) << file;
            double o[6];
            ASSERT_TRUE(readBack.GetImageOrientation(0, o[0], o[1], o[2], o[3], o[4], o[5]));
            const std::vector<double> orientation = DumpNumbers(dump, "(0020,0037)");
            ASSERT_EQ(orientation.size(), 6u) << dump;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(orientation[k], o[k], 1e-4) << plane << " " << k;
            double p[3];
            ASSERT_TRUE(readBack.GetImagePosition(0, p[0], p[1], p[2]));
            const std::vector<double> position = DumpNumbers(dump, "(0020,0032)");
            ASSERT_EQ(position.size(), 3u);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(position[k], p[k], 1e-4) << plane << " " << k;
            // A coronal plane lies in x and z of the axial volume, a sagittal one in y and z.
            EXPECT_NEAR(std::abs(orientation[plane == std::string("Coronal") ? 1 : 0]) +
                            std::abs(orientation[plane == std::string("Coronal") ? 4 : 3]),
                        0.0, 1e-4)
                << plane;
        }
        delegate.getMainWindow()->close();
        QApplication::processEvents();
        delegate.applicationWillTerminate();
    }
    UserDefaults::SetFilePath("");
    EXPECT_TRUE(script.Failures().empty());
}
