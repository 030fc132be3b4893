// Encoding a series of 512 x 512 frames into every compressed syntax, next to DCMTK's
// encoders (the libraries of dcmcjpeg, dcmcjpls and dcmcrle) on the same pixels in the same
// run: a 16-bit CT series and an 8-bit RGB series. Cases are named BM_<row>_Ours and
// BM_<row>_Dcmtk; at the end the ratio of each row (ours / DCMTK, wall time) is printed. JPEG
// 2000 has no DCMTK encoder and stands alone. Only the encoding is timed: each iteration reads
// the native file into memory untimed first.
//
// The files are made once in LUMORA_BENCH_DATA (a temporary folder when unset); the frame
// count is LUMORA_BENCH_FRAMES (100 when unset).
#include "BenchDataSet.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <dcmtk/oflog/oflog.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Times the change of a native series into each compressed syntax with our encoder and with
// DCMTK's. main registers one or two cases for each entry of kRows, and these call Ours or Dcmtk.
// Both get their input from NativePath, which writes a series if its file is not there yet, and
// load it with the timer paused. RatioReporter gathers the times by case name and prints the
// ratios at the end, so the names made in main and those looked up in Finalize must agree.
constexpr uint16_t kSide = 512;

unsigned int Frames()
{
    // Read once, so the file name, the number of frames written and the rates all use the same
    // count. atoi gives 0 for text that is no number, and 0 or less falls back to 100: "20" gives
    // 20, "abc" gives 100.
    static const unsigned int n = []
    {
        const char* env = getenv("LUMORA_BENCH_FRAMES");
        const int v = env != nullptr ? atoi(env) : 0;
        return v > 0 ? static_cast<unsigned int>(v) : 100u;
    }();
    return n;
}

std::string Folder()
{
    return bench::DataFolder("/tmp/bench_encode_XXXXXX");
}

// The native series of one kind ("ct" or "rgb"), written once.
std::string NativePath(bool bColour)
{
    // The frame count is part of the name, as in ct_100_frames.dcm, so another count makes another
    // file. An existing file is used as it stands: after a change to the pixels or tags below, old
    // files in a lasting data folder must be deleted first.
    const std::string path = Folder() + (bColour ? "/rgb_" : "/ct_") + std::to_string(Frames()) + "_frames.dcm";
    if (std::filesystem::exists(path))
        return path;
    CDicomHeader h;
    // Called with 0 frames; the pixel element is made here and put in by ReplaceTag once its
    // frames are complete.
    bench::Build(h, kSide, kSide, 0);
    const uint64_t n = uint64_t(kSide) * kSide;
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    if (bColour)
    {
        bench::AddUS(h, 0x0002, 3);
        bench::AddText(h, 0x0028, 0x0004, "RGB");
        // Planar configuration 0 means that the three samples of a pixel lie together, which is
        // how the loop below writes them.
        bench::AddUS(h, 0x0006, 0);
        bench::AddUS(h, 0x0100, 8);
        bench::AddUS(h, 0x0101, 8);
        bench::AddUS(h, 0x0102, 7);
        lpPixel->SetVR(CStringA("OB"));
    }
    else
        lpPixel->SetVR(CStringA("OW"));
    // Must match the number of frames added in the loop that follows.
    bench::AddText(h, 0x0028, 0x0008, std::to_string(Frames()).c_str());
    for (unsigned int k = 0; k < Frames(); k++)
    {
        // Smooth ramps with some texture, so that the codecs have real work.
        const uint64_t nBytes = bColour ? 3 * n : 2 * n;
        auto* frame = static_cast<unsigned char*>(malloc(nBytes));
        for (uint64_t i = 0; i < n; i++)
        {
            const uint64_t x = i % kSide, y = i / kSide, noise = (i * 2654435761u + k * 40503u) >> 28;
            if (bColour)
            {
                frame[3 * i] = static_cast<unsigned char>(x / 2 + noise);
                // Moves the green ramp by one level a frame. The cast wraps at 256: row 511 of
                // frame 3 gives 255 + 3 = 258, stored as 2.
                frame[3 * i + 1] = static_cast<unsigned char>(y / 2 + k);
                frame[3 * i + 2] = static_cast<unsigned char>((x + y) / 4 + noise);
            }
            else
            {
                // The mask keeps the sum within 12 bits, 0 to 4095.
                const auto v = static_cast<uint16_t>((x * 3 + y * 5 + k * 7 + noise) & 0x0FFF);
                memcpy(frame + 2 * i, &v, 2);
            }
        }
        lpPixel->AddFrame(frame, static_cast<unsigned int>(nBytes));
    }
    h.ReplaceTag(lpPixel);
    h.WriteFile(CStringA(path.c_str()));
    return path;
}

// One case for both encoders. syntax tells Ours what to write and dcmtkSyntax tells Dcmtk, so the
// two must name the same transfer syntax for the ratio to mean anything.
struct Row
{
    const char* name;
    bool bColour;
    const char* syntax;
    int nQuality; // -1: the codec's default
    // EXS_Unknown marks a row without a DCMTK encoder; main then registers only our side.
    E_TransferSyntax dcmtkSyntax;
};

// The benchmarks keep references to these entries until the run ends, so the table must have
// static lifetime. A row with a further DCMTK syntax also needs its own branch where Dcmtk picks
// the parameters, as any syntax not named there gets those for RLE.
const Row kRows[] = {
    {"CT_JpegLossless", false, "1.2.840.10008.1.2.4.70", -1, EXS_JPEGProcess14SV1},
    {"CT_JpegLs", false, "1.2.840.10008.1.2.4.80", -1, EXS_JPEGLSLossless},
    {"CT_Jpeg2000", false, "1.2.840.10008.1.2.4.90", -1, EXS_Unknown},
    {"CT_Rle", false, "1.2.840.10008.1.2.5", -1, EXS_RLELossless},
    {"RGB_JpegLossless", true, "1.2.840.10008.1.2.4.70", -1, EXS_JPEGProcess14SV1},
    {"RGB_JpegBaseline", true, "1.2.840.10008.1.2.4.50", 90, EXS_JPEGProcess1},
    {"RGB_JpegLs", true, "1.2.840.10008.1.2.4.80", -1, EXS_JPEGLSLossless},
    {"RGB_Jpeg2000", true, "1.2.840.10008.1.2.4.90", -1, EXS_Unknown},
    {"RGB_Rle", true, "1.2.840.10008.1.2.5", -1, EXS_RLELossless},
};

void SetFrameCounter(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(Frames()) * state.iterations(), benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, const Row& row)
{
    const std::string path = NativePath(row.bColour);
    uint64_t nBytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto file = std::make_unique<CDicomFile>();
        bool bOk = file->ReadFile(CStringA(path.c_str()), true);
        // Asks for the new syntax by replacing the Transfer Syntax UID. This and the quality have
        // to be set before RefreshImages, which does the encoding and is the only call meant to be
        // timed.
        CDicomTag tag(0x0002, 0x0010, static_cast<unsigned int>(strlen(row.syntax)),
                      reinterpret_cast<const unsigned char*>(row.syntax));
        tag.SetVR(CStringA("UI"));
        file->ValidateTag(&tag);
        bOk = bOk && file->AddTag(&tag);
        file->UpdateTransferSyntaxModule(&tag);
        if (row.nQuality >= 0)
            file->SetQuality(row.nQuality);
        state.ResumeTiming();
        // A failed read or tag skips the encoding and ends the case with an error, which also
        // keeps it out of the ratios.
        if (!bOk || !file->RefreshImages())
        {
            state.SkipWithError("the frames did not encode");
            break;
        }
        state.PauseTiming();
        // Serialises the result only to learn its size. SerializeFile allocates the block and
        // returns it through the pointer, so it is freed here.
        unsigned char* pBuffer = nullptr;
        uint64_t nSize = 0;
        if (file->SerializeFile(pBuffer, nSize))
            free(pBuffer);
        nBytes = nSize;
        // Freed while the timer is still paused, so that releasing the frames is not counted as
        // encoding. The object is held by pointer to make this possible before the end of the loop
        // body.
        file.reset();
        state.ResumeTiming();
    }
    SetFrameCounter(state);
    // The size of the whole file, header included, shared out over the frames: 20,000,000 bytes
    // for 100 frames give 200,000.
    state.counters["file_bytes/frame"] = static_cast<double>(nBytes) / Frames();
}

void Dcmtk(benchmark::State& state, const Row& row)
{
    const std::string path = NativePath(row.bColour);
    DJ_RPLossless lossless;
    // A row with quality -1 would get 90 here. The object is made for every row but used only for
    // baseline JPEG.
    DJ_RPLossy lossy(static_cast<int>(row.nQuality >= 0 ? row.nQuality : 90));
    // A deviation of 0 together with the lossless flag asks for exact JPEG-LS.
    DJLSRepresentationParameter jpegLs(0, OFTrue);
    DcmRLERepresentationParameter rle;
    // The casts to the base class give the branches a common type, which pointers to different
    // derived classes lack. params points to one of the locals above, so these must outlive the
    // loop.
    const DcmRepresentationParameter* params =
        row.dcmtkSyntax == EXS_JPEGProcess14SV1 ? &lossless
        : row.dcmtkSyntax == EXS_JPEGProcess1   ? static_cast<const DcmRepresentationParameter*>(&lossy)
        : row.dcmtkSyntax == EXS_JPEGLSLossless ? static_cast<const DcmRepresentationParameter*>(&jpegLs)
                                                : &rle;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto ff = std::make_unique<DcmFileFormat>();
        // loadFile may leave large values on disk until they are needed. Loading them here keeps
        // file reading out of the timed encoding.
        bool bOk = ff->loadFile(path.c_str()).good() && ff->loadAllDataIntoMemory().good();
        DcmDataset* ds = ff->getDataset();
        state.ResumeTiming();
        // chooseRepresentation does the encoding, and canWriteXfer confirms that the data set can
        // now be written in that syntax. ds belongs to ff, so it is not valid after the reset
        // below.
        if (!bOk || ds->chooseRepresentation(row.dcmtkSyntax, params).bad() || !ds->canWriteXfer(row.dcmtkSyntax))
        {
            state.SkipWithError("the frames did not encode");
            break;
        }
        state.PauseTiming();
        ff.reset();
        state.ResumeTiming();
    }
    SetFrameCounter(state);
}

// Collects each case's wall time (ours encodes frames on several threads, so CPU time of the
// benchmark thread alone would flatter it) and prints ours / DCMTK per row after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Failed cases are left out. When a case is repeated under the same name, the later time
        // replaces the earlier one.
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nours / DCMTK (wall time per iteration; below 1 is faster)\n");
        for (const Row& row : kRows)
        {
            // Rebuilds the names given in main. An option that adds a suffix to a case name would
            // make these look-ups miss.
            const std::string base = std::string("BM_") + row.name;
            auto ours = m_times.find(base + "_Ours"), theirs = m_times.find(base + "_Dcmtk");
            // No time of ours, because the case failed or was filtered out, means no line for the
            // row.
            if (ours == m_times.end())
                continue;
            // All cases use milliseconds, so the times can be divided directly: 50 ms against 200
            // ms prints 0.25.
            if (theirs == m_times.end())
                printf("  %-20s %10.1f ms (no DCMTK encoder)\n", row.name, ours->second);
            else
                printf("  %-20s %10.2f\n", row.name, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

// A main of its own, because the cases come from a table at run time and the results go through
// RatioReporter.
int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    // DCMTK can only encode into syntaxes whose codecs are registered, so this comes before any
    // case runs; the matching cleanup calls follow after the last one.
    DJEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    for (const Row& row : kRows)
    {
        benchmark::RegisterBenchmark((std::string("BM_") + row.name + "_Ours").c_str(),
                                     [&row](benchmark::State& s) { Ours(s, row); })
            ->Unit(benchmark::kMillisecond);
        if (row.dcmtkSyntax != EXS_Unknown)
            benchmark::RegisterBenchmark((std::string("BM_") + row.name + "_Dcmtk").c_str(),
                                         [&row](benchmark::State& s) { Dcmtk(s, row); })
                ->Unit(benchmark::kMillisecond);
    }
    // Takes the benchmark library's own options, such as a filter, out of the arguments. It must
    // come before the run for them to have effect.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    DJEncoderRegistration::cleanup();
    DJLSEncoderRegistration::cleanup();
    DcmRLEEncoderRegistration::cleanup();
    return 0;
}
