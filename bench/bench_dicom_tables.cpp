// Look-ups that every element read makes, and the text conversions of value display.
#include "dicom/CDicom.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/NSDicomString.h"

#include <benchmark/benchmark.h>

// Times dictionary look-ups and reloads, the decoding of two encoded names and the making of UIDs,
// each as one call per iteration. The look-ups share g_clDicomDictionary, also between the threads
// of the four-thread run, while the reload fills a dictionary of its own and leaves the shared one
// alone.
static void BM_DictionaryGetVR(benchmark::State& state)
{
    unsigned short element = 0;
    for (auto _ : state)
    {
        CStringA vr = g_clDicomDictionary.GetVR(0x0018, element);
        benchmark::DoNotOptimize(vr);
        // Steps through the elements and clears bits 13 and 14, which keeps the number below
        // 0x2000: 0x1FF1 + 0x11 = 0x2002 becomes 0x0002, and the next round meets other elements.
        element = static_cast<unsigned short>((element + 0x11) & 0x9FFF);
    }
}
BENCHMARK(BM_DictionaryGetVR)->Threads(1)->Threads(4);

static void BM_DictionaryReload(benchmark::State& state)
{
    CDicomDictionary dictionary;
    for (auto _ : state)
        benchmark::DoNotOptimize(dictionary.InitializeDictionary(nullptr));
}
BENCHMARK(BM_DictionaryReload);

static void BM_DecodeJapanesePersonName(benchmark::State& state)
{
    // ESC $ B switches to two-byte characters and ESC ( B back to ASCII, so the decoder has to
    // change sets within one value. The ^ and = separators all stand in ASCII stretches.
    const char* value = "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B";
    for (auto _ : state)
        benchmark::DoNotOptimize(NSDicomString::getString(value, "\\ISO 2022 IR 87"));
}
BENCHMARK(BM_DecodeJapanesePersonName);

static void BM_DecodeLatin1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NSDicomString::getString("M\xFCller^Hans", "ISO_IR 100"));
}
BENCHMARK(BM_DecodeLatin1);

static void BM_GenerateUID(benchmark::State& state)
{
    char uid[64];
    const char* root = state.range(0) ? "1.2.826.0.1.3680043.9.999" : "";
    for (auto _ : state)
    {
        GenerateDICOMUniqueIdentifier(uid, root);
        benchmark::DoNotOptimize(uid);
    }
}
BENCHMARK(BM_GenerateUID)->Arg(0)->Arg(1);
