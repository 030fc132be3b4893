// The MPR planes of axial volumes (a series of CT slices, an Enhanced MR of one multi-frame
// file) exported as DICOM file sets: folder names by the series' orientation and the patient's
// name, every file explicit VR little endian as dcmdump reads it, of a class whose modules the
// plane fills (dciodvfy finds no error the source lacks), the geometry that dcmdump prints
// agreeing with what the series model reads back.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "shell/tests/ServeEvents.h"
#include "FileSetJudge.h"
#include "RoadInputs.h"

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
// Writes one 16 x 16 slice and returns its path. A pixel holds 100 * instance + 10 * x + y, so
// slice 3 at x 2, y 5 holds 325; the largest value, 965 in slice 8, still fits the 12 stored bits.
std::string AxialSlice(const TempDir& dir, int instance)
{
    // Runs again for every slice; a folder that exists already is no error.
    std::filesystem::create_directories(dir.File("ct"));
    std::vector<int> values;
    // Rows are the outer loop because DICOM stores pixels row by row, x running fastest.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back(100 * instance + 10 * x + y);
    const std::string name = "ct/s" + std::to_string(instance);
    // The doubled backslashes reach the dump text as single ones, DICOM's separator between
    // values. Slice n lies at z = 2n, which with a thickness of 2 stacks the slices without gaps.
    const std::string path =
        MakeDicom(dir, name,
                  GreyLines(16, 16, 16, 12, 0) + "(0020,0013) IS [" + std::to_string(instance) +
                      "]\n(0020,0032) DS [0\\0\\" + std::to_string(2 * instance) +
                      "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0030) DS [1\\1]\n(0018,0050) DS [2]\n",
                  Words(values));
    // Each slice needs an instance UID of its own to count as a separate image. The patient's name
    // carries a slash, a colon and a caret on purpose, to put the folder naming to the test.
    // Without -nb dcmodify would leave a backup file beside each slice, in the folder that is
    // opened later.
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), "-m",
             "(0010,0010)=Doe/John:X^Y", "-i", "(0008,0016)=1.2.840.10008.5.1.4.1.1.2", "-i", "(0008,0060)=CT", "-i",
             "(0028,1052)=0", "-i", "(0028,1053)=1", path});
    // The whole folder is opened as the source, so the inputs of the conversion must not stay
    // among the slices.
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
    return path;
}

// Eight axial CT slices in a folder of their own; the first is the reference the judges read.
std::string AxialSeries(const TempDir& dir)
{
    const std::string first = AxialSlice(dir, 1);
    for (int i = 2; i <= 8; ++i)
        AxialSlice(dir, i);
    return first;
}

// An 8-frame 16 x 16 Enhanced MR, frames 2 mm apart along z, its modules as a scanner fills
// them, made by pydicom.
const std::string kMakeEnhancedVolume = roadinputs::PydicomEnhancedMR() + R"(
ds.Modality = 'MR'; ds.PatientName = 'Doe/John:X^Y'; ds.PatientID = 'E1'; ds.PatientBirthDate = ''
ds.PatientSex = ''; ds.StudyDate = '20240102'; ds.StudyTime = '101500'; ds.ReferringPhysicianName = ''
ds.StudyID = '1'; ds.AccessionNumber = ''; ds.Manufacturer = 'MAKER'; ds.ManufacturerModelName = 'M1'
ds.StudyInstanceUID = generate_uid(); ds.SeriesInstanceUID = generate_uid()
ds.FrameOfReferenceUID = generate_uid(); ds.PositionReferenceIndicator = ''
ds.SeriesNumber = 1; ds.InstanceNumber = 1; ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'NONE']
ds.ContentDate = '20240102'; ds.ContentTime = '101500'
ds.PixelPresentation = 'MONOCHROME'; ds.VolumetricProperties = 'VOLUME'
ds.VolumeBasedCalculationTechnique = 'NONE'; ds.ComplexImageComponent = 'MAGNITUDE'
ds.AcquisitionContrast = 'T1'; ds.ContentQualification = 'PRODUCT'; ds.BurnedInAnnotation = 'NO'
ds.PulseSequenceName = 'SE'; ds.EchoPulseSequence = 'SPIN'; ds.MRAcquisitionType = '2D'
ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
ds.Rows = 16; ds.Columns = 16; ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11
ds.PixelRepresentation = 0; ds.NumberOfFrames = 8
dimension = generate_uid()
ds.DimensionOrganizationSequence = Sequence([Dataset()])
ds.DimensionOrganizationSequence[0].DimensionOrganizationUID = dimension
index = Dataset(); index.DimensionOrganizationUID = dimension
index.DimensionIndexPointer = 0x00209057; index.FunctionalGroupPointer = 0x00209111
ds.DimensionIndexSequence = Sequence([index])
shared = Dataset()
pm = Dataset(); pm.PixelSpacing = [1, 1]; pm.SliceThickness = 2
po = Dataset(); po.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
vw = Dataset(); vw.WindowCenter = 300; vw.WindowWidth = 600
shared.PixelMeasuresSequence = Sequence([pm]); shared.PlaneOrientationSequence = Sequence([po])
shared.FrameVOILUTSequence = Sequence([vw])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
items = []
for k in range(8):
    item = Dataset(); pp = Dataset(); pp.ImagePositionPatient = [0, 0, 2 * (k + 1)]
    fc = Dataset(); fc.StackID = '1'; fc.InStackPositionNumber = k + 1; fc.DimensionIndexValues = [k + 1]
    item.PlanePositionSequence = Sequence([pp]); item.FrameContentSequence = Sequence([fc]); items.append(item)
ds.PerFrameFunctionalGroupsSequence = Sequence(items)
z, y, x = np.mgrid[0:8, 0:16, 0:16]
ds.PixelData = ((100 * z + 10 * x + y) % 4096).astype(np.uint16).tobytes()
ds.is_little_endian = True; ds.is_implicit_VR = False
ds.save_as(sys.argv[1], write_like_original=False)
)";

std::string EnhancedVolume(const TempDir& dir)
{
    const std::string path = dir.File("emr.dcm");
    // With -c, Python passes the path on as sys.argv[1], where the script saves its file.
    const testsupport::ToolResult made = testsupport::RunTool({LUMORA_TOOL_PYTHON3, "-c", kMakeEnhancedVolume, path});
    // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions returning
    // void. After a failed script the path is returned all the same.
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return path;
}

// The numbers of an element's value as dcmdump prints it.
std::vector<double> DumpNumbers(const std::string& dump, const std::string& tag)
{
    std::vector<double> numbers;
    // Takes the first place where the tag appears in the dump. A missing tag gives an empty list,
    // which the callers catch by checking the size before they index.
    const size_t at = dump.find(tag);
    if (at == std::string::npos)
        return numbers;
    // The value stands between the brackets: [0\0\16] is cut to 0\0\16, its backslashes become
    // blanks, and the stream then reads 0, 0 and 16.
    const size_t open = dump.find('[', at), close = dump.find(']', at);
    std::string text = dump.substr(open + 1, close - open - 1);
    for (char& c : text)
        if (c == '\\')
            c = ' ';
    std::istringstream in(text);
    // The decimal sign must be a point whatever global locale the process has set.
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
    // Characters unfit for a folder name turn into blanks and blanks at the ends go. A name with
    // nothing left becomes "_", and so does "..", which would otherwise lead to the parent folder.
    for (const Case& c : {Case{"Doe^John", "Doe John"}, Case{"a/b:c", "a b c"}, Case{" <*?|\"> ", "_"}, Case{"..", "_"},
                          Case{"Smith\\Jane", "Smith Jane"}})
        EXPECT_EQ(MPRExport::patientFolderName(c.name), c.folder) << c.name;
    // The pair is ordered as the XZ plane's folder, then the YZ plane's; the volume test below
    // relies on the same order for its axial sources.
    EXPECT_EQ(MPRExport::planeFolderNames(0), (std::pair<std::string, std::string>{"Coronal", "Sagittal"}));
    EXPECT_EQ(MPRExport::planeFolderNames(1), (std::pair<std::string, std::string>{"Axial", "Sagittal"}));
    EXPECT_EQ(MPRExport::planeFolderNames(2), (std::pair<std::string, std::string>{"Axial", "Coronal"}));
    // An orientation of 3 is named like 0.
    EXPECT_EQ(MPRExport::planeFolderNames(3), (std::pair<std::string, std::string>{"Coronal", "Sagittal"}));
}

// One row of the parameterised test. The source is held as a function, not a path, because the
// rows are built when the test is registered, before the test has its temporary folder.
struct Volume
{
    const char* name;
    std::string (*make)(const TempDir&); // the file the judges read as the source
    bool folder;                         // opened as the source's folder
    const char* planeClass;              // as dcmdump names it
};

// Adds nothing to gtest's base; it only gives the suite a name and its parameter type.
class MPRExportVolumes : public ::testing::TestWithParam<Volume>
{
};

// Opens the source through a delegate, exports by the menu action with scripted answers, then
// judges each plane's folder with outside tools and the application's own reader.
TEST_P(MPRExportVolumes, PlanesAsDICOMFileSets)
{
    const Volume& volume = GetParam();
    TempDir dir;
    ::setenv("HOME", dir.File("").c_str(), 1);
    // Set before the delegate exists, so that its launch already works with this test's settings.
    UserDefaults::SetFilePath(dir.File("settings.json"));
    const std::string source = volume.make(dir);
    // The baseline for both planes: errors already in the synthetic source are not held against
    // the export.
    const std::vector<std::string> sourceErrors = testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, source);
    // Only the folder given to the panel is made here; the patient and plane folders below it must
    // come from the export.
    std::filesystem::create_directories(dir.File("out"));
    // Declared outside the block so that it outlives the delegate and can still report failures
    // after the shutdown.
    ScriptedInteraction script;
    {
        AppDelegate delegate;
        delegate.awakeFromNib();
        // For the slices, the path of ct/s1 becomes its folder ct; the multi-frame file is opened
        // by its own path.
        const std::string open = volume.folder ? std::filesystem::path(source).parent_path().string() : source;
        delegate.applicationDidFinishLaunching({QString::fromStdString(open)});
        // Loading goes on after the launch call returns, so the active series is asked for only
        // once it has ended.
        ServeEventsUntil([&] { return !delegate.isDicomDirLoadRunning(); });
        CDicomSeries* pSeries = delegate.activeDicomSeries();
        ASSERT_NE(pSeries, nullptr);
        // Eight frames either way: one from each of eight slices, or all from a single file.
        ASSERT_EQ(pSeries->GetFrameCount(), 8u);
        // Decoding is waited for separately, as a loaded series may still lack pixels and each
        // plane cuts across all the slices.
        ServeEventsUntil([&] { return !delegate.getDocument()->getSeries()->isDecoding(); });

        // Both answers are queued first because the action asks for them while it runs.
        script.AnswerPanel({dir.File("out")});
        script.AnswerAlert(1000);
        ASSERT_TRUE(delegate.performAction("onMenuMPRExportMPRPlanesAsDICOMFiles:"));
        // Guards the call of back() below, which is undefined on an empty list.
        ASSERT_FALSE(script.Alerts().empty());
        const std::string patient = dir.File("out/Doe John X Y");
        EXPECT_EQ(script.Alerts().back().message, "The XZ and YZ volumes are copied to folder " + patient);
        ASSERT_NE(pSeries->GetXZSeries(), nullptr);
        // In an axial volume XZ holds y fixed and is coronal, YZ holds x fixed and is sagittal.
        for (const auto& [plane, model] :
             {std::pair{"Coronal", pSeries->GetXZSeries()}, std::pair{"Sagittal", pSeries->GetYZSeries()}})
        {
            const std::string folder = patient + "/" + plane;
            ASSERT_TRUE(std::filesystem::exists(folder + "/DICOMDIR")) << plane;
            // The plane's model says how many files to expect, so the test need not repeat the
            // export's own arithmetic.
            const unsigned long nFiles = model->GetDicomFileCount();
            ASSERT_GT(nFiles, 1u);
            std::vector<std::string> names;
            for (unsigned long n = 1; n <= nFiles; ++n)
            {
                char name[16];
                // File 1 becomes IM000001: eight characters, the most DICOM allows in one part of
                // a file ID.
                std::snprintf(name, sizeof name, "IM%06lu", n);
                names.emplace_back(name);
            }
            filesetjudge::ExpectConformingFileSet(folder + "/DICOMDIR", names);
            // The detailed checks below read only the first file of each plane.
            const std::string file = folder + "/IM000001";
            const std::string dump = DumpText(dir, file);
            EXPECT_NE(dump.find("LittleEndianExplicit"), std::string::npos) << plane;
            // dcmdump prints a known UID by name after an equals sign. The Enhanced MR source is
            // expected to come out as plain MR images.
            EXPECT_NE(dump.find(std::string("(0008,0016) UI =") + volume.planeClass), std::string::npos) << dump;
            EXPECT_EQ(roadinputs::NewVerifierErrors(sourceErrors, file), std::vector<std::string>{}) << plane;
            // The geometry dcmdump prints is what the file reads back with here.
            CDicomFile readBack;
            ASSERT_TRUE(readBack.ReadFile(CStringA(file.c_str()), false)) << file;
            double o[6];
            // Three direction cosines of the rows come first, then three of the columns.
            ASSERT_TRUE(readBack.GetImageOrientation(0, o[0], o[1], o[2], o[3], o[4], o[5]));
            const std::vector<double> orientation = DumpNumbers(dump, "(0020,0037)");
            ASSERT_EQ(orientation.size(), 6u) << dump;
            // The tolerance leaves room for the rounding of numbers written as decimal text.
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
        // The window closes and its pending events are served while the delegate is still alive;
        // the delegate is told of the end last.
        delegate.getMainWindow()->close();
        QApplication::processEvents();
        delegate.applicationWillTerminate();
    }
    UserDefaults::SetFilePath("");
    // Checked after the shutdown, so a dialog that went wrong while closing counts too.
    EXPECT_TRUE(script.Failures().empty());
}

// The last argument names the runs after their rows, as in PlanesAsDICOMFileSets/CTSlices. gtest
// wants such names unique and without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Volumes, MPRExportVolumes,
                         ::testing::Values(Volume{"CTSlices", AxialSeries, true, "CTImageStorage"},
                                           Volume{"EnhancedMR", EnhancedVolume, false, "MRImageStorage"}),
                         [](const ::testing::TestParamInfo<Volume>& info) { return std::string(info.param.name); });
