// Reading and decoding a 512 x 512 x 100 16-bit multi-frame file.
#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Times CDicomFile on one generated file of 100 frames, once reading it and fetching only the last
// image, once fetching every image in turn. MultiFrameFile writes the file at its first call and
// afterwards only returns the path; both benchmarks call it ahead of their loops, so the writing
// is not timed. Each iteration uses a new CDicomFile, so no image decoded in an earlier one can be
// reused.
CDicom g_clDicom;

// A Part 10 file written by our own data-set writer, once per process.
const std::string& MultiFrameFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    char tmpl[] = "/tmp/bench_dicomfile_XXXXXX";
    // mkstemp creates the file to reserve its name. The descriptor is closed at once because the
    // writer opens the file by path.
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    path = tmpl;
    const unsigned rows = 512, cols = 512, frames = 100;
    CDicomHeader header;
    auto add = [&](unsigned short g, unsigned short e, const char* text)
    {
        CDicomTag tag(g, e, CStringA(text), CStringA(""));
        header.ValidateTag(&tag);
        header.AddTag(&tag);
    };
    auto addUS = [&](unsigned short e, unsigned short v)
    {
        // The value is passed as the two raw bytes of v, in the byte order of the machine.
        CDicomTag tag(0x0028, e, 2, reinterpret_cast<const unsigned char*>(&v));
        header.ValidateTag(&tag);
        header.AddTag(&tag);
    };
    header.CreateMetaHeader("1.2.840.10008.1.2.1", "1.2.840.10008.5.1.4.1.1.7", "1.2.3.4.5.6.7.8");
    add(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    add(0x0008, 0x0018, "1.2.3.4.5.6.7.8");
    add(0x0008, 0x0060, "OT");
    add(0x0010, 0x0010, "Bench^Patient");
    addUS(0x0002, 1);
    add(0x0028, 0x0004, "MONOCHROME2");
    // Must agree with frames, the number of AddFrame calls below.
    add(0x0028, 0x0008, "100");
    addUS(0x0010, rows);
    addUS(0x0011, cols);
    addUS(0x0100, 16);
    // 12 bits stored with the high bit at 11, in step with the 0x0FFF mask on the pixels.
    addUS(0x0101, 12);
    addUS(0x0102, 11);
    addUS(0x0103, 0);
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpPixel->SetVR(CStringA("OW"));
    uint64_t n = uint64_t(rows) * cols;
    for (unsigned k = 0; k < frames; k++)
    {
        auto* frame = static_cast<unsigned char*>(malloc(2 * n));
        for (uint64_t i = 0; i < n; i++)
        {
            // Shifts the ramp by one for each frame, so the frames differ. Pixel 600 of frame 5 is
            // 4205, which the mask turns into 109.
            uint16_t v = static_cast<uint16_t>((i * 7 + k) & 0x0FFF);
            memcpy(frame + 2 * i, &v, 2);
        }
        lpPixel->AddFrame(frame, static_cast<unsigned int>(2 * n));
    }
    header.ReplaceTag(lpPixel);
    header.SetPreable(true);
    header.WriteFile(CStringA(path.c_str()));
    // Handlers run in reverse order of registration and path was constructed before this one, so
    // the string still exists when the handler asks for it.
    atexit([] { unlink(MultiFrameFile().c_str()); });
    return path;
}

void BM_ReadAndDecodeMultiFrame(benchmark::State& state)
{
    const std::string& path = MultiFrameFile();
    for (auto _ : state)
    {
        CDicomFile file;
        bool ok = file.ReadFile(CStringA(path.c_str()), true);
        benchmark::DoNotOptimize(ok);
        // Fetches the last of the 100 frames, numbered from 0. The image is not asked for when the
        // read has failed.
        if (!ok || file.GetImage(99) == nullptr)
            state.SkipWithError("the file did not decode");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(512) * 512 * 100 * 2);
}
BENCHMARK(BM_ReadAndDecodeMultiFrame)->Unit(benchmark::kMillisecond);

void BM_DecodeFramesOnRequest(benchmark::State& state)
{
    const std::string& path = MultiFrameFile();
    for (auto _ : state)
    {
        CDicomFile file;
        // Passes false where the other benchmark passes true; the time covers this read and all
        // 100 GetImage calls.
        file.ReadFile(CStringA(path.c_str()), false);
        for (uint32_t k = 0; k < 100; k++)
            benchmark::DoNotOptimize(file.GetImage(k));
    }
}
BENCHMARK(BM_DecodeFramesOnRequest)->Unit(benchmark::kMillisecond);

} // namespace
