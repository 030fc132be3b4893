// Pixel data of every shape a modality sends is stored as it was received and comes back so
// by C-GET: bytes beyond what the frame count declares, Float and Double Float Pixel Data.

#include "core/tests/Corpus.h"
#include "network/NetAnalysis.h"
#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.67";

// A parametric map of 2 x 3 pixels, its pixels in Float (32) or Double Float (64) Pixel Data,
// written by pydicom.
std::string MakeParametricMap(const testsupport::TempFolder& folder, int bits)
{
    const std::string path = folder.File("map" + std::to_string(bits) + ".dcm");
    const std::string script = "import sys, numpy as np\n"
                               "from pydicom.dataset import Dataset, FileMetaDataset\n"
                               "from pydicom.uid import ExplicitVRLittleEndian\n"
                               "bits = int(sys.argv[2])\n"
                               "ds = Dataset()\n"
                               "ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.30'\n"
                               "ds.SOPInstanceUID = '" +
                               kStudy + ".2.' + str(bits)\n" + "ds.StudyInstanceUID = '" + kStudy + ".20'\n" +
                               "ds.SeriesInstanceUID = '" + kStudy + ".2'\n" +
                               "ds.Modality = 'MR'\n"
                               "ds.PatientName = 'MAP^PARA'\n"
                               "ds.PatientID = 'PM1'\n"
                               "ds.SamplesPerPixel = 1\n"
                               "ds.PhotometricInterpretation = 'MONOCHROME2'\n"
                               "ds.Rows = 2\n"
                               "ds.Columns = 3\n"
                               "ds.NumberOfFrames = '1'\n"
                               "ds.BitsAllocated = bits\n"
                               "values = (np.arange(6) * 1.5 - 2.25).astype('<f4' if bits == 32 else '<f8').tobytes()\n"
                               "if bits == 32:\n"
                               "    ds.FloatPixelData = values\n"
                               "else:\n"
                               "    ds.DoubleFloatPixelData = values\n"
                               "meta = FileMetaDataset()\n"
                               "meta.MediaStorageSOPClassUID = ds.SOPClassUID\n"
                               "meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID\n"
                               "meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
                               "ds.file_meta = meta\n"
                               "ds.is_little_endian = True\n"
                               "ds.is_implicit_VR = False\n"
                               "ds.save_as(sys.argv[1], write_like_original=False)\n";
    const std::string program = folder.File("map.py");
    testsupport::WriteBytes(program, script);
    const auto run = testsupport::RunTool({LUMORA_TOOL_PYTHON3, program, path, std::to_string(bits)});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return path;
}

// A CT whose one declared frame of 2 x 2 16-bit pixels comes with three frames' bytes.
std::string MakeLongPixelData(const testsupport::TempFolder& folder)
{
    const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n(0008,0018) UI [" + kStudy +
                             ".3.1]\n(0008,0060) CS [CT]\n(0010,0010) PN [LONG^PIXELS]\n(0010,0020) LO [LP1]\n"
                             "(0020,000d) UI [" +
                             kStudy + "]\n(0020,000e) UI [" + kStudy +
                             ".3]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [1]\n"
                             "(0028,0010) US 2\n(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 16\n"
                             "(0028,0102) US 15\n(0028,0103) US 0\n"
                             "(7fe0,0010) OW 0001\\0002\\0003\\0004\\0005\\0006\\0007\\0008\\0009\\000a\\000b\\000c\n";
    const std::string text = folder.File("long.txt");
    const std::string path = folder.File("long.dcm");
    testsupport::WriteBytes(text, dump);
    const auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", text, path});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return path;
}

// The data set of a file as DCMTK writes it in explicit VR little endian, without its meta
// group: what a peer reads of it, byte for byte.
std::vector<uint8_t> DataSetBytes(const std::string& file, const testsupport::TempFolder& folder)
{
    static int count = 0;
    const std::string out = folder.File("dataset" + std::to_string(++count) + ".bin");
    const auto run = testsupport::RunTool({LUMORA_TOOL_DCMCONV, "--write-xfer-little", "--write-dataset", file, out});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return testsupport::ReadBytes(out);
}

std::string Value(const std::string& file, const std::string& tag)
{
    const auto run = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", tag, file});
    return run.output;
}
} // namespace

enum class Shape
{
    BadVR,            // pydicom's badVR.dcm: 6,000 bytes behind a frame count of "1A"
    ThreeFrames,      // three frames' bytes for one declared frame
    FloatPixels,      // Float Pixel Data
    DoubleFloatPixels // Double Float Pixel Data
};

// The engine's settings a C-MOVE changes, as they were.
class ProviderPixelData : public ::testing::TestWithParam<Shape>
{
protected:
    ~ProviderPixelData() override
    {
        DNL_SetServerList({});
        DNL_SetAETitle(m_strAETitle);
    }
    const CStringA m_strAETitle = DNL_GetAETitle();
};

// Each file is stored by storescu and fetched back by getscu (by movescu for the classes that
// getscu does not take): the data set that comes back is the one sent, its Pixel Data (or
// Float / Double Float Pixel Data) whole.
TEST_P(ProviderPixelData, StoredAndRetrievedAsReceived)
{
    Storage storage;
    const testsupport::TempFolder& folder = storage.Folder();
    struct Case
    {
        const char* what;
        std::string file;
        const char* element;
        bool move;
    };
    const Shape shape = GetParam();
    const Case cases[] = {
        shape == Shape::BadVR
            ? Case{"bytes beyond an unreadable frame count", corpus::Path("test_files/badVR.dcm"), "7fe0,0010", false}
        : shape == Shape::ThreeFrames
            ? Case{"three frames' bytes for one frame", MakeLongPixelData(folder), "7fe0,0010", false}
        : shape == Shape::FloatPixels
            ? Case{"Float Pixel Data", MakeParametricMap(folder, 32), "7fe0,0008", true}
            : Case{"Double Float Pixel Data", MakeParametricMap(folder, 64), "7fe0,0009", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fs::exists(c.file)) << c.file;
        const std::string sop = [&]
        {
            std::string text = Value(c.file, "0008,0018");
            const size_t open = text.find('['), close = text.find(']');
            return open == std::string::npos || close == std::string::npos ? std::string()
                                                                           : text.substr(open + 1, close - open - 1);
        }();
        const std::string study = [&]
        {
            std::string text = Value(c.file, "0020,000d");
            const size_t open = text.find('['), close = text.find(']');
            return open == std::string::npos || close == std::string::npos ? std::string()
                                                                           : text.substr(open + 1, close - open - 1);
        }();
        {
            Provider provider;
            const auto store = testsupport::RunTool({LUMORA_TOOL_STORESCU, "-v", "-R", "-aet", "SENDER", "-aec",
                                                     "VISTREL", "127.0.0.1", provider.Port(), c.file});
            const provtest::Outcome& outcome = provider.Finish();
            EXPECT_EQ(outcome.storedFiles, 1u) << store.output << store.errors << outcome.log;
            EXPECT_NE((store.output + store.errors).find("(Success)"), std::string::npos)
                << store.output << store.errors;
        }
        testsupport::TempFolder got("pixel-got");
        {
            Provider provider;
            std::vector<std::string> args = {LUMORA_TOOL_GETSCU, "-S", "-aet", "GETTER", "-aec", "VISTREL"};
            if (c.move)
            {
                const unsigned short port = nettest::FreePort();
                DNL_SetAETitle("VISTREL");
                DNL_SetServerList({provtest::Node("MOVER", port)});
                args = {LUMORA_TOOL_MOVESCU, "-S",   "-aet",  "MOVER",  "-aec",
                        "VISTREL",           "-aem", "MOVER", "--port", std::to_string(port)};
            }
            args.insert(args.end(),
                        {"-od", got.Path(), "-k", "QueryRetrieveLevel=IMAGE", "-k", "StudyInstanceUID=" + study, "-k",
                         "SOPInstanceUID=" + sop, "127.0.0.1", provider.Port()});
            const auto retrieve = testsupport::RunTool(args);
            EXPECT_EQ(retrieve.exitCode, 0) << retrieve.output << retrieve.errors;
            provider.Finish();
        }
        std::vector<std::string> back;
        for (const auto& entry : fs::directory_iterator(got.Path()))
            back.push_back(entry.path().string());
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(Value(back[0], c.element), Value(c.file, c.element));
        EXPECT_TRUE(DataSetBytes(back[0], folder) == DataSetBytes(c.file, folder));
    }
}

namespace
{
std::string ShapeName(const ::testing::TestParamInfo<Shape>& info)
{
    const char* const names[] = {"BadVR", "ThreeFramesBytes", "FloatPixelData", "DoubleFloatPixelData"};
    return names[static_cast<int>(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Provider, ProviderPixelData,
                         ::testing::Values(Shape::BadVR, Shape::ThreeFrames, Shape::FloatPixels,
                                           Shape::DoubleFloatPixels),
                         ShapeName);

namespace
{
// CT files of 256 x 256 16-bit pixels (128 KiB, a few PDUs each), written by dump2dcm.
std::vector<std::string> LargeFiles(const testsupport::TempFolder& folder, int count)
{
    std::string pixels(256 * 256 * 2, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>(i * 7 + i / 512);
    const std::string raw = folder.File("large.raw");
    testsupport::WriteBytes(raw, pixels);
    std::vector<std::string> paths;
    for (int k = 1; k <= count; ++k)
    {
        const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n(0008,0018) UI [" + kStudy + ".4." +
                                 std::to_string(k) +
                                 "]\n(0008,0060) CS [CT]\n(0010,0010) PN [LARGE^PIXELS]\n(0010,0020) LO [LG1]\n"
                                 "(0020,000d) UI [" +
                                 kStudy + ".40]\n(0020,000e) UI [" + kStudy +
                                 ".4]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 256\n"
                                 "(0028,0011) US 256\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                                 "(0028,0103) US 0\n(7fe0,0010) OW =" +
                                 raw + "\n";
        const std::string text = folder.File("large" + std::to_string(k) + ".txt");
        paths.push_back(folder.File("large" + std::to_string(k) + ".dcm"));
        testsupport::WriteBytes(text, dump);
        const auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", text, paths.back()});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
    }
    return paths;
}
} // namespace

// The data sets of an association are received into the buffers their files are read from:
// of each, only the few bytes that come with a PDU's header are copied (never the whole data
// set, as when every PDU was copied out of the receive buffer), and each is stored as sent.
TEST(ProviderStore, ReceivedDataSetsAreNotCopiedOutOfTheReceiveBuffer)
{
    Storage storage;
    const testsupport::TempFolder& folder = storage.Folder();
    const std::vector<std::string> files = LargeFiles(folder, 3);
    const uint64_t before = netanalysis::DataSetBytesCopied();
    {
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                         "127.0.0.1",          provider.Port()};
        args.insert(args.end(), files.begin(), files.end());
        const auto store = testsupport::RunTool(args);
        EXPECT_EQ(store.exitCode, 0) << store.output << store.errors;
        EXPECT_EQ(provider.Finish().storedFiles, files.size());
    }
    const uint64_t perFile = (netanalysis::DataSetBytesCopied() - before) / files.size();
    EXPECT_LT(perFile, 4096u) << "of " << fs::file_size(files[0]);
    for (int k = 1; k <= static_cast<int>(files.size()); ++k)
    {
        const std::string stored = storage.StoredPath(kStudy + ".4." + std::to_string(k));
        ASSERT_FALSE(stored.empty()) << k;
        EXPECT_TRUE(DataSetBytes(stored, folder) == DataSetBytes(files[k - 1], folder)) << k;
    }
}
