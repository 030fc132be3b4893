// Copies of files made by DCMTK and GDCM, on every road that writes a series (the series'
// save, Copy Series to Folder, ZIP, each CD/DVD compression, the database import's copies):
// the frames the user did not change keep their encoded bytes and their lossy marks; a changed
// frame is encoded again and marked; every input on every road gives a file that dcmdump reads
// without a word, that dciodvfy finds no new error in and whose pixels GDCM decodes as the
// source's.

#include "MediaCommandTest.h"
#include "RoadInputs.h"

#include "browsers/DatabaseImports.h"
#include "commands/DiscCommands.h"
#include "commands/FileCommands.h"
#include "commands/SaveFrameCommands.h"
#include "core/tests/Corpus.h"

#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;
using dicomfile_test::DumpText;
using dicomfile_test::GreyLines;
using dicomfile_test::MakeDicom;
using dicomfile_test::ReadBytes;
using dicomfile_test::TempDir;
using dicomfile_test::Words;
using testsupport::RunTool;

namespace
{
struct Codec
{
    const char* name;
    int bits;                      // stored bits of the native source
    std::vector<std::string> tool; // the compressor, before its input and output paths
    bool relossy;                  // our encoder is lossy under this syntax
    const char* method;            // the method it adds
};

const std::vector<Codec>& Codecs()
{
    static const std::vector<Codec> codecs = {
        {"JPEG baseline", 8, {LUMORA_TOOL_DCMCJPEG, "+eb"}, true, "ISO_10918_1"},
        {"JPEG extended 12-bit", 12, {LUMORA_TOOL_DCMCJPEG, "+ee"}, true, "ISO_10918_1"},
        {"JPEG-LS near-lossless", 8, {LUMORA_TOOL_DCMCJPLS, "+en"}, false, ""},
        {"JPEG 2000 lossy", 12, {LUMORA_TOOL_GDCMCONV, "--j2k", "--lossy", "-q", "30"}, true, "ISO_15444_1"},
    };
    return codecs;
}

// A road writes the copy of the series' only file into an empty folder.
struct Road
{
    const char* name;
    std::function<bool(DICOMSeries&, const std::string&)> write;
};

const std::vector<Road>& Roads()
{
    static const std::vector<Road> roads = {
        {"Save", [](DICOMSeries& s, const std::string& folder)
         { return s.getDICOMSeries()->WriteFile(0, CStringA((folder + "/IM000001").c_str())); }},
        {"Copy Series to Folder",
         [](DICOMSeries& s, const std::string& folder) { return FileCommands::copySeriesFiles(s, folder + "/"); }},
        {"ZIP", [](DICOMSeries& s, const std::string& folder)
         { return disccommands::WriteSeriesFile(*s.getDICOMSeries(), folder, 0, -1); }},
        {"CD as stored", [](DICOMSeries& s, const std::string& folder)
         { return disccommands::WriteSeriesFile(*s.getDICOMSeries(), folder, 0, 2); }},
        {"CD JPEG 2000", [](DICOMSeries& s, const std::string& folder)
         { return disccommands::WriteSeriesFile(*s.getDICOMSeries(), folder, 0, 0); }},
        {"CD JPEG", [](DICOMSeries& s, const std::string& folder)
         { return disccommands::WriteSeriesFile(*s.getDICOMSeries(), folder, 0, 1); }},
        {"Database import",
         [](DICOMSeries& s, const std::string& folder) { return WriteSeriesToFolder(s.getDICOMSeries(), folder); }},
    };
    return roads;
}

// The value dcmdump shows for a tag ("" when absent).
std::string Value(const std::string& dump, const std::string& tag)
{
    const size_t at = dump.find(tag);
    if (at == std::string::npos)
        return "";
    const size_t open = dump.find('[', at), end = dump.find('\n', at);
    const size_t close = open == std::string::npos ? open : dump.find(']', open);
    return open == std::string::npos || open > end || close == std::string::npos
               ? std::string("<no value>")
               : dump.substr(open + 1, close - open - 1);
}

class LossyCopies : public MediaCommandTest
{
protected:
    // Two frames of 32 x 32 pixels, compressed by the codec's tool.
    std::string MakeLossy(const Codec& codec)
    {
        std::vector<int> values;
        const int top = (1 << codec.bits) - 1;
        for (int f = 0; f < 2; ++f)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    values.push_back(((x * 7 + y * 13) * (f + 3) + (x * y) % 17) % (top + 1));
        std::vector<unsigned char> pixels;
        if (codec.bits == 8)
            pixels.assign(values.begin(), values.end());
        else
            pixels = Words(values);
        const std::string native =
            MakeDicom(m_dir, "native", GreyLines(32, 32, codec.bits == 8 ? 8 : 16, codec.bits, 0, "MONOCHROME2", 2),
                      pixels, codec.bits == 8 ? "OB" : "OW");
        const std::string lossy = m_dir.File("lossy/source.dcm");
        fs::create_directories(m_dir.File("lossy"));
        std::vector<std::string> args = codec.tool;
        args.push_back(native);
        args.push_back(lossy);
        const auto made = RunTool(args);
        EXPECT_EQ(made.exitCode, 0) << made.errors;
        return lossy;
    }

    // The items of the Pixel Data element as dcmdump writes them out, in order.
    std::vector<std::vector<unsigned char>> Fragments(const std::string& path)
    {
        const std::string folder = m_dir.File("w" + std::to_string(++m_nDumps));
        fs::create_directories(folder);
        const auto dumped = RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", folder, path});
        EXPECT_EQ(dumped.exitCode, 0) << path;
        std::vector<std::vector<unsigned char>> items;
        const std::string base = fs::path(path).filename().string();
        for (int i = 0; fs::exists(folder + "/" + base + "." + std::to_string(i) + ".raw"); ++i)
            items.push_back(ReadBytes(folder + "/" + base + "." + std::to_string(i) + ".raw"));
        // Native pixel data is one value.
        if (items.empty() && fs::exists(folder + "/" + base + ".raw"))
            items.push_back(ReadBytes(folder + "/" + base + ".raw"));
        return items;
    }

    // The one DICOM file a road wrote.
    static std::string Written(const std::string& folder)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename() != "DICOMDIR")
                found.push_back(entry.path().string());
        EXPECT_EQ(found.size(), 1u) << folder;
        return found.empty() ? "" : found[0];
    }

    std::shared_ptr<DICOMSeries> OpenDecoded(const std::string& path)
    {
        std::shared_ptr<DICOMSeries> series = m_delegate->openFile(path);
        EXPECT_NE(series, nullptr) << path;
        if (series == nullptr)
            return nullptr;
        series->requestFrames(0, series->getFrameCount());
        PumpUntil([&] { return !series->isDecoding(); });
        return series;
    }

    // A codec's lossy source as every case starts from it: the file, dcmdump's text of it, its
    // Pixel Data items (the offset table and two frames) and the series decoded from it.
    struct Source
    {
        std::string path;
        std::string dump;
        std::vector<std::vector<unsigned char>> items;
        std::shared_ptr<DICOMSeries> series;
    };

    Source OpenLossy(const Codec& codec)
    {
        Source source;
        source.path = MakeLossy(codec);
        source.dump = DumpText(m_dir, source.path);
        source.items = Fragments(source.path);
        source.series = OpenDecoded(source.path);
        return source;
    }

    // Runs the body over each codec's lossy source, opened as OpenLossy opens it with its offset
    // table and two frames, and closes it after.
    void ForEachLossySource(const std::function<void(const Codec&, const Source&)>& body)
    {
        for (const Codec& codec : Codecs())
        {
            SCOPED_TRACE(codec.name);
            const Source source = OpenLossy(codec);
            ASSERT_EQ(source.items.size(), 3u);
            ASSERT_NE(source.series, nullptr);
            body(codec, source);
            m_delegate->closeSeries(source.series);
            fs::remove_all(m_dir.File("lossy"));
        }
    }

    // A copy keeps the source's transfer syntax, compression ratio and method.
    static void ExpectSourceSyntaxAndMarks(const std::string& dump, const std::string& sourceDump)
    {
        for (const char* tag : {"(0002,0010)", "(0028,2112)", "(0028,2114)"})
            EXPECT_EQ(Value(dump, tag), Value(sourceDump, tag)) << tag;
    }

    int m_nDumps = 0;
};
} // namespace

TEST_F(LossyCopies, UnchangedFramesKeepTheirBytesOnEveryRoad)
{
    ForEachLossySource(
        [&](const Codec&, const Source& source)
        {
            const std::string& sourceDump = source.dump;
            const auto& sourceItems = source.items;
            ASSERT_EQ(Value(sourceDump, "(0028,2110)"), "01") << sourceDump;
            const std::shared_ptr<DICOMSeries>& series = source.series;
            int n = 0;
            for (const Road& road : Roads())
            {
                SCOPED_TRACE(road.name);
                const std::string folder = m_dir.File("out/" + std::to_string(m_nDumps) + "-" + std::to_string(n++));
                fs::create_directories(folder);
                ASSERT_TRUE(road.write(*series, folder));
                const std::string copy = Written(folder);
                const std::string dump = DumpText(m_dir, copy);
                ExpectSourceSyntaxAndMarks(dump, sourceDump);
                EXPECT_EQ(Value(dump, "(0028,2110)"), "01");
                const auto items = Fragments(copy);
                ASSERT_EQ(items.size(), sourceItems.size());
                // The frames' fragments as made by the other toolkit; the offset table may differ
                // only where the source's was empty.
                EXPECT_TRUE(items[1] == sourceItems[1]);
                EXPECT_TRUE(items[2] == sourceItems[2]);
                if (!sourceItems[0].empty())
                {
                    EXPECT_EQ(items[0], sourceItems[0]);
                }
            }
        });
}

// Save As ZIP File writes the active frame alone: an unedited frame of a lossy file goes with
// the fragment the other toolkit made and the source's lossy marks, not a second encoding.
TEST_F(LossyCopies, OneFrameCopyKeepsTheFramesBytes)
{
    ForEachLossySource(
        [&](const Codec&, const Source& source)
        {
            const std::string& sourceDump = source.dump;
            const auto& sourceItems = source.items;
            const std::shared_ptr<DICOMSeries>& series = source.series;
            series->getDICOMSeries()->SetActiveFrame(1);
            const std::string folder = m_dir.File("frame" + std::to_string(m_nDumps));
            fs::create_directories(folder);
            const std::string copy = SaveFrameCommands::writeFrameCopy(*series->getDICOMSeries(), folder);
            ASSERT_FALSE(copy.empty());
            const auto items = Fragments(copy);
            ASSERT_EQ(items.size(), 2u);
            EXPECT_TRUE(items[1] == sourceItems[2]) << "the second frame's fragment as stored";
            const std::string dump = DumpText(m_dir, copy);
            ExpectSourceSyntaxAndMarks(dump, sourceDump);
        });
}

TEST_F(LossyCopies, AChangedFrameIsEncodedAgainAndMarked)
{
    ForEachLossySource(
        [&](const Codec& codec, const Source& source)
        {
            const std::string& sourceDump = source.dump;
            const auto& sourceItems = source.items;
            const std::shared_ptr<DICOMSeries>& series = source.series;
            // The first frame's image is changed (its samples turned over), as a filter on the
            // active frame changes it; the second frame stays as decoded.
            CDicomFrame* frame = series->getDICOMSeries()->GetFrame(0);
            ASSERT_NE(frame, nullptr);
            ASSERT_NE(frame->GetImage(), nullptr);
            auto* edited = new MCImage(frame->GetImage());
            const int top = (1 << codec.bits) - 1;
            const size_t count = static_cast<size_t>(edited->GetWidth()) * edited->GetHeight();
            if (edited->GetImageBitCount() == 8)
                for (size_t i = 0; i < count; ++i)
                    edited->GetImageBits()[i] = static_cast<unsigned char>(top - edited->GetImageBits()[i]);
            else
            {
                auto* words = reinterpret_cast<uint16_t*>(edited->GetImageBits());
                for (size_t i = 0; i < count; ++i)
                    words[i] = static_cast<uint16_t>(top - words[i]);
            }
            ASSERT_TRUE(frame->SetNewImage(edited));
            frame->AddToUndoBuffer(edited, nullptr);
            const std::string folder = m_dir.File("edited" + std::to_string(m_nDumps));
            fs::create_directories(folder);
            ASSERT_TRUE(FileCommands::copySeriesFiles(*series, folder + "/"));
            const std::string copy = Written(folder);
            const auto items = Fragments(copy);
            ASSERT_EQ(items.size(), 3u);
            EXPECT_FALSE(items[1] == sourceItems[1]) << "the inverted frame is encoded again";
            EXPECT_TRUE(items[2] == sourceItems[2]) << "the other frame keeps its bytes";
            const std::string dump = DumpText(m_dir, copy);
            EXPECT_EQ(Value(dump, "(0028,2110)"), "01");
            const std::string oldMethod = Value(sourceDump, "(0028,2114)"), oldRatio = Value(sourceDump, "(0028,2112)");
            const std::string method = Value(dump, "(0028,2114)"), ratio = Value(dump, "(0028,2112)");
            if (!codec.relossy)
            {
                EXPECT_EQ(method, oldMethod);
                EXPECT_EQ(ratio, oldRatio);
            }
            else
            {
                // One method and one ratio for each lossy step, in order.
                const std::string expected = oldMethod.empty() ? codec.method : oldMethod + "\\" + codec.method;
                EXPECT_EQ(method, expected);
                EXPECT_EQ(std::count(ratio.begin(), ratio.end(), '\\'), std::count(method.begin(), method.end(), '\\'))
                    << ratio;
                if (!oldMethod.empty())
                {
                    EXPECT_EQ(ratio.rfind(oldRatio + "\\", 0), 0u) << ratio;
                }
            }
            // GDCM decodes the copy: frame 2 as the source, frame 1 near the inverse of it.
            const std::string plainSource = m_dir.File("plain_source.dcm"), plainCopy = m_dir.File("plain_copy.dcm");
            ASSERT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", source.path, plainSource}).exitCode, 0);
            ASSERT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", copy, plainCopy}).exitCode, 0);
            const auto a = Fragments(plainSource), b = Fragments(plainCopy);
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            ASSERT_EQ(a[0].size(), b[0].size());
            const size_t half = a[0].size() / 2;
            EXPECT_TRUE(std::equal(a[0].begin() + half, a[0].end(), b[0].begin() + half));
            EXPECT_FALSE(std::equal(a[0].begin(), a[0].begin() + half, b[0].begin()));
        });
}

// Every input kind on every road: dcmdump reads the copy without an error or warning line,
// dciodvfy finds no error the source lacks, GDCM decodes the copy to the source's pixels
// (every road is lossless on these inputs: the CD's JPEG 2000 and JPEG choices encode native
// frames losslessly, and encoded frames keep their bytes) and stored annotations stay. The
// table goes to the output.
TEST_F(LossyCopies, EveryInputOnEveryRoadReadsCleanAndKeepsItsPixels)
{
    std::ostringstream table;
    table << "input | road | dcmdump | new dciodvfy errors | pixels\n";
    int cell = 0;
    for (const roadinputs::Input& input : roadinputs::Inputs())
    {
        SCOPED_TRACE(input.name);
        const roadinputs::Reference source =
            roadinputs::ReadReference(m_dir, input.make(m_dir), "gdcm-source-" + std::to_string(cell));
        ASSERT_FALSE(source.pixels.empty()) << source.path;
        std::shared_ptr<DICOMSeries> series = OpenDecoded(source.path);
        ASSERT_NE(series, nullptr);
        for (const Road& road : Roads())
        {
            SCOPED_TRACE(road.name);
            const std::string folder = m_dir.File("table/" + std::to_string(++cell));
            fs::create_directories(folder);
            ASSERT_TRUE(road.write(*series, folder));
            const roadinputs::Verdict verdict =
                roadinputs::Judge(m_dir, source, Written(folder), "gdcm-" + std::to_string(cell));
            roadinputs::ExpectFaithful(verdict, source);
            table << input.name << " | " << road.name << " | "
                  << (verdict.complaints.empty() ? "clean" : verdict.complaints) << " | " << verdict.addedErrors.size()
                  << " | " << (verdict.samePixels ? "equal" : "DIFFERENT") << "\n";
        }
        m_delegate->closeSeries(series);
    }
    std::cout << table.str();
}

namespace
{

// A 6-frame Enhanced MR whose frames lie at z = 10 * (k + 1), made by pydicom.
const std::string kMakeEnhancedMR = roadinputs::PydicomEnhancedMR() + R"(
ds.Modality = 'MR'; ds.PatientName = 'E^MR'; ds.PatientID = 'E1'
ds.StudyInstanceUID = generate_uid(); ds.SeriesInstanceUID = generate_uid()
ds.SeriesNumber = 1; ds.InstanceNumber = 1; ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'NONE']
ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
ds.Rows = 4; ds.Columns = 4; ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11
ds.PixelRepresentation = 0; ds.NumberOfFrames = 6
shared = Dataset()
pm = Dataset(); pm.PixelSpacing = [1, 1]; pm.SliceThickness = 2
po = Dataset(); po.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
shared.PixelMeasuresSequence = Sequence([pm]); shared.PlaneOrientationSequence = Sequence([po])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
items = []
for k in range(6):
    item = Dataset(); pp = Dataset(); pp.ImagePositionPatient = [0, 0, 10 * (k + 1)]
    item.PlanePositionSequence = Sequence([pp]); items.append(item)
ds.PerFrameFunctionalGroupsSequence = Sequence(items)
ds.PixelData = (np.arange(96, dtype=np.uint16) * 40).tobytes()
ds.is_little_endian = True; ds.is_implicit_VR = False
ds.save_as(sys.argv[1], write_like_original=False)
)";

// What pydicom reads of a file's frame descriptions: the frame count, the per-frame items'
// positions and the values of the vectors the frame increment pointer names.
const char* const kDescribeFrames = R"(
import sys, pydicom
from pydicom.multival import MultiValue
ds = pydicom.dcmread(sys.argv[1])
print('frames', ds.get('NumberOfFrames', 1))
for item in ds.get('PerFrameFunctionalGroupsSequence', []):
    print('position', [float(v) for v in item.PlanePositionSequence[0].ImagePositionPatient])
pointer = ds.get('FrameIncrementPointer')
for tag in ([] if pointer is None else pointer if isinstance(pointer, MultiValue) else [pointer]):
    v = ds[tag].value
    print('vector', [float(x) for x in (v if isinstance(v, MultiValue) else [v])])
)";

std::string FrameDescriptions(const std::string& path)
{
    const auto described = RunTool({LUMORA_TOOL_PYTHON3, "-c", kDescribeFrames, path});
    EXPECT_EQ(described.exitCode, 0) << described.errors;
    return described.output;
}

// The description pydicom gives of frame k of a source it described whole.
std::string FrameOf(const std::string& whole, size_t k)
{
    std::ostringstream one;
    one << "frames 1\n";
    std::istringstream lines(whole);
    size_t position = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("position", 0) == 0 && position++ == k)
            one << line << "\n";
        if (line.rfind("vector [", 0) == 0)
        {
            std::vector<std::string> values;
            std::string inner = line.substr(8, line.size() - 9), value;
            std::istringstream in(inner);
            while (std::getline(in, value, ','))
                values.push_back(value.substr(value.find_first_not_of(' ')));
            one << "vector [" << (values.size() > 1 ? values.at(k) : values.at(0)) << "]\n";
        }
    }
    return one.str();
}

// The dciodvfy errors a file has.
std::string VerifierErrorLines(const std::string& path)
{
    const auto verified = RunTool({LUMORA_TOOL_DCIODVFY, path});
    std::string errors;
    std::istringstream lines(verified.output + verified.errors);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Error", 0) == 0)
            errors += line + "\n";
    return errors;
}

} // namespace

// One frame of a multi-frame file, saved alone, keeps its own position and its own value of
// each per-frame vector, not the first frame's and not every frame's.
TEST_F(LossyCopies, OneFrameCopyKeepsThatFramesOwnDescription)
{
    const std::string enhanced = m_dir.File("enhanced.dcm");
    const auto made = RunTool({LUMORA_TOOL_PYTHON3, "-c", kMakeEnhancedMR, enhanced});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // dciodvfy cannot read 32-bit pixels: the dose is judged by pydicom alone.
    const std::vector<std::tuple<std::string, std::vector<int>, bool>> sources = {
        {enhanced, {0, 3, 5}, true}, {corpus::Path("test_files/rtdose.dcm"), {0, 4, 14}, false}};
    for (const auto& [source, frames, bVerify] : sources)
    {
        const std::string whole = FrameDescriptions(source);
        const std::string sourceErrors = bVerify ? VerifierErrorLines(source) : std::string();
        for (int k : frames)
        {
            SCOPED_TRACE(source + " frame " + std::to_string(k));
            std::shared_ptr<DICOMSeries> series = OpenDecoded(source);
            ASSERT_NE(series, nullptr);
            series->getDICOMSeries()->SetActiveFrame(k);
            const std::string folder = m_dir.File("one" + std::to_string(++m_nDumps));
            fs::create_directories(folder);
            const std::string copy = SaveFrameCommands::writeFrameCopy(*series->getDICOMSeries(), folder);
            ASSERT_FALSE(copy.empty());
            EXPECT_EQ(FrameDescriptions(copy), FrameOf(whole, static_cast<size_t>(k)));
            std::string errors = bVerify ? VerifierErrorLines(copy) : std::string();
            std::istringstream lines(sourceErrors);
            for (std::string line; std::getline(lines, line);)
                if (const size_t at = errors.find(line + "\n"); at != std::string::npos)
                    errors.erase(at, line.size() + 1);
            EXPECT_EQ(errors, "");
            m_delegate->closeSeries(series);
        }
    }
}
