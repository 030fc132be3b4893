#pragma once

// The data set the data set benchmarks read and write: CT-like, 16-bit frames.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench
{

// The folder of a benchmark's files: LUMORA_BENCH_DATA when set (kept), else a temporary
// folder made from the mkdtemp pattern on the first call and removed at exit. The name is
// never destroyed, so the exit handler, which runs after static destructors registered
// later, still reads it.
inline const std::string& DataFolder(const char* pattern = "/tmp/bench_XXXXXX")
{
    static const std::string& folder = *new std::string(
        [pattern]
        {
            const char* env = getenv("LUMORA_BENCH_DATA");
            if (env != nullptr && *env != 0)
            {
                std::filesystem::create_directories(env);
                return std::string(env);
            }
            std::string name = pattern;
            std::string made = mkdtemp(name.data());
            atexit([] { std::filesystem::remove_all(DataFolder()); });
            return made;
        }());
    return folder;
}

inline void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

inline void AddUS(CDicomHeader& h, unsigned short e, uint16_t v)
{
    CDicomTag t(0x0028, e, 2, reinterpret_cast<unsigned char*>(&v));
    t.SetVR(CStringA("US"));
    h.AddTag(&t);
}

// A CT-like data set of nFrames frames of rows x columns 16-bit pixels.
inline void Build(CDicomHeader& h, uint16_t rows, uint16_t columns, unsigned int nFrames)
{
    h.m_bHasGroupLength = false;
    AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    AddText(h, 0x0008, 0x0018, "1.2.3.4.5.6.7.8.9");
    AddText(h, 0x0008, 0x0020, "20240101");
    AddText(h, 0x0008, 0x0060, "OT");
    AddText(h, 0x0010, 0x0010, "Bench^Patient");
    AddText(h, 0x0010, 0x0020, "BENCH0001");
    AddText(h, 0x0020, 0x000D, "1.2.3.4.5");
    AddText(h, 0x0020, 0x000E, "1.2.3.4.5.6");
    AddText(h, 0x0020, 0x0013, "1");
    AddUS(h, 0x0002, 1);
    AddText(h, 0x0028, 0x0004, "MONOCHROME2");
    AddText(h, 0x0028, 0x0008, std::to_string(nFrames).c_str());
    AddUS(h, 0x0010, rows);
    AddUS(h, 0x0011, columns);
    AddUS(h, 0x0100, 16);
    AddUS(h, 0x0101, 12);
    AddUS(h, 0x0102, 11);
    AddUS(h, 0x0103, 0);
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR(CStringA("OW"));
    unsigned int nFrame = 2u * rows * columns;
    for (unsigned int i = 0; i < nFrames; i++)
    {
        unsigned char* p = static_cast<unsigned char*>(malloc(nFrame));
        memset(p, static_cast<int>(i), nFrame);
        pixel.AddFrame(p, nFrame);
    }
    h.AddTag(&pixel);
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
}

} // namespace bench
