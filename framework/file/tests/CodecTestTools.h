#pragma once

// Helpers of the codec tests: test frames, uncompressed fixtures made with dump2dcm, files
// around our own encapsulated streams, and the fragments or pixels of files the judges wrote.

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/tests/CDicomHeaderTestTools.h"
#include "image/MCImage.h"

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

namespace codectest
{

using dicomtest::ReadBytes;
using dicomtest::RunTool;
using dicomtest::TempDir;
using dicomtest::WriteBytes;
using dicomtest::WriteText;

// The rows of a decoded image as they lie in memory (padding included); empty without one.
inline std::vector<uint8_t> ImagePixels(MCImage* lpImage)
{
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
        return {};
    const uint8_t* p = lpImage->GetImageBits();
    return std::vector<uint8_t>(p, p + static_cast<size_t>(lpImage->GetLineWidth()) * lpImage->GetHeight());
}

struct FrameSpec
{
    int nColumns;
    int nRows;
    int nBits; // 8, 16 or 32 per sample
    int nSamples;
};

// Bits stored of a test frame: 8, 12 of 16, 32 of 32.
inline int StoredBits(const FrameSpec& spec)
{
    return spec.nBits == 32 ? 32 : spec.nBits > 8 ? 12 : 8;
}

inline int AllocatedBits(const FrameSpec& spec)
{
    return spec.nBits == 32 ? 32 : spec.nBits > 8 ? 16 : 8;
}

// A frame with smooth areas, runs and noise, so that every run kind and predictor is used.
// 16- and 32-bit samples are little-endian (32-bit ones below 2^31, every byte in use); colour
// samples are pixel-interleaved.
inline std::vector<uint8_t> MakeFrame(const FrameSpec& spec, uint32_t nSeed = 1)
{
    const size_t bytes = static_cast<size_t>(AllocatedBits(spec) / 8);
    std::vector<uint8_t> out(static_cast<size_t>(spec.nColumns) * spec.nRows * spec.nSamples * bytes);
    uint32_t state = nSeed * 2654435761u + 1;
    size_t i = 0;
    for (int y = 0; y < spec.nRows; y++)
        for (int x = 0; x < spec.nColumns; x++)
            for (int s = 0; s < spec.nSamples; s++)
            {
                state = state * 1103515245u + 12345u;
                uint32_t v;
                if (y < spec.nRows / 3)
                    v = 40 + 10 * s; // flat band: replicate runs
                else if (y < 2 * spec.nRows / 3)
                    v = static_cast<uint32_t>(x * 3 + y + s * 20); // ramp
                else
                    v = (state >> 16); // noise: literal runs
                if (bytes == 4)
                {
                    v = (v * 16777619u) & 0x7FFFFFFF;
                    for (int b = 0; b < 4; b++)
                        out[i++] = static_cast<uint8_t>(v >> (8 * b));
                }
                else if (bytes == 2)
                {
                    v = (v * 37) & 0x0FFF;
                    out[i++] = static_cast<uint8_t>(v);
                    out[i++] = static_cast<uint8_t>(v >> 8);
                }
                else
                {
                    out[i++] = static_cast<uint8_t>(v);
                }
            }
    return out;
}

// An uncompressed explicit little-endian file of nFrames frames (pixels holds them one after
// the other), made with dump2dcm.
inline bool MakeUncompressed(const TempDir& dir, const std::string& name, const FrameSpec& spec,
                             const std::vector<uint8_t>& pixels, std::string& path, int nFrames = 1)
{
    std::string raw = dir / (name + ".raw");
    WriteBytes(raw, pixels);
    std::string dump;
    dump += "(0002,0010) UI =LittleEndianExplicit\n";
    dump += "(0008,0016) UI =SecondaryCaptureImageStorage\n";
    dump += "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.77.1\n";
    dump += "(0008,0060) CS [OT]\n";
    dump += "(0010,0010) PN [Codec^Test]\n";
    dump += "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.77.2\n";
    dump += "(0020,000e) UI 1.2.826.0.1.3680043.2.1125.77.3\n";
    dump += "(0028,0002) US " + std::to_string(spec.nSamples) + "\n";
    dump += std::string("(0028,0004) CS [") + (spec.nSamples == 3 ? "RGB" : "MONOCHROME2") + "]\n";
    if (spec.nSamples == 3)
        dump += "(0028,0006) US 0\n";
    if (nFrames > 1)
        dump += "(0028,0008) IS " + std::to_string(nFrames) + "\n";
    dump += "(0028,0010) US " + std::to_string(spec.nRows) + "\n";
    dump += "(0028,0011) US " + std::to_string(spec.nColumns) + "\n";
    int stored = StoredBits(spec);
    dump += "(0028,0100) US " + std::to_string(AllocatedBits(spec)) + "\n";
    dump += "(0028,0101) US " + std::to_string(stored) + "\n";
    dump += "(0028,0102) US " + std::to_string(stored - 1) + "\n";
    dump += "(0028,0103) US 0\n";
    dump += std::string("(7fe0,0010) ") + (spec.nBits > 8 ? "OW" : "OB") + " =" + raw + "\n";
    std::string dumpPath = dir / (name + ".dump");
    WriteText(dumpPath, dump);
    path = dir / (name + ".dcm");
    return RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dumpPath, path}) == 0;
}

// The items of a file's encapsulated Pixel Data (item 0 the offset table).
inline std::vector<std::vector<uint8_t>> ReadItems(const std::string& path)
{
    std::vector<std::vector<uint8_t>> items;
    CDicomHeader header;
    if (!header.ReadFile(CStringA(path.c_str()), true))
        return items;
    CDicomTag* lpPixel = header.GetTag(0x7FE0, 0x0010);
    if (lpPixel == nullptr)
        return items;
    for (unsigned long i = 0; i < lpPixel->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpPixel->GetSQTag(i);
        const uint8_t* p = lpItem->GetData();
        items.emplace_back(p, p + (p != nullptr ? lpItem->GetDataSize() : 0));
    }
    return items;
}

// The Pixel Data value of an uncompressed file, its last element.
inline std::vector<uint8_t> ReadTrailingPixels(const std::string& path, size_t nSize)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t nStored = nSize + nSize % 2; // odd values carry one pad byte
    if (bytes.size() < nStored)
        return {};
    auto first = bytes.end() - static_cast<std::ptrdiff_t>(nStored);
    return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(nSize));
}

inline void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

inline void PutElement(std::vector<uint8_t>& out, uint16_t g, uint16_t e, const char* vr, std::vector<uint8_t> value)
{
    if (value.size() % 2 != 0)
        value.push_back(std::string(vr) == "UI" || std::string(vr) == "OB" ? 0 : ' ');
    Put16(out, g);
    Put16(out, e);
    out.push_back(static_cast<uint8_t>(vr[0]));
    out.push_back(static_cast<uint8_t>(vr[1]));
    std::string v(vr);
    if (v == "OB" || v == "OW" || v == "SQ" || v == "UN")
    {
        Put16(out, 0);
        Put32(out, static_cast<uint32_t>(value.size()));
    }
    else
    {
        Put16(out, static_cast<uint16_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

inline std::vector<uint8_t> Text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> US(uint16_t v)
{
    std::vector<uint8_t> out;
    Put16(out, v);
    return out;
}

// A Part 10 file (explicit little endian data set) around encapsulated frames.
// nFragment > 0 splits each frame into fragments of at most that size, after an empty offset table.
inline void WriteEncapsulated(const std::string& path, const std::string& ts, const FrameSpec& spec,
                              const std::string& photometric, const std::vector<std::vector<uint8_t>>& frames,
                              size_t nFragment = 0)
{
    const std::string sop = "1.2.840.10008.5.1.4.1.1.7";
    const std::string inst = "1.2.826.0.1.3680043.2.1125.77.9";
    std::vector<uint8_t> meta;
    PutElement(meta, 0x0002, 0x0001, "OB", {0, 1});
    PutElement(meta, 0x0002, 0x0002, "UI", Text(sop));
    PutElement(meta, 0x0002, 0x0003, "UI", Text(inst));
    PutElement(meta, 0x0002, 0x0010, "UI", Text(ts));
    PutElement(meta, 0x0002, 0x0012, "UI", Text("1.2.826.0.1.3680043.2.1125.77"));
    std::vector<uint8_t> out(128, 0);
    out.insert(out.end(), {'D', 'I', 'C', 'M'});
    std::vector<uint8_t> groupLength;
    Put32(groupLength, static_cast<uint32_t>(meta.size()));
    PutElement(out, 0x0002, 0x0000, "UL", groupLength);
    out.insert(out.end(), meta.begin(), meta.end());
    PutElement(out, 0x0008, 0x0016, "UI", Text(sop));
    PutElement(out, 0x0008, 0x0018, "UI", Text(inst));
    PutElement(out, 0x0028, 0x0002, "US", US(static_cast<uint16_t>(spec.nSamples)));
    PutElement(out, 0x0028, 0x0004, "CS", Text(photometric));
    if (spec.nSamples == 3)
        PutElement(out, 0x0028, 0x0006, "US", US(0));
    PutElement(out, 0x0028, 0x0008, "IS", Text(std::to_string(frames.size())));
    PutElement(out, 0x0028, 0x0010, "US", US(static_cast<uint16_t>(spec.nRows)));
    PutElement(out, 0x0028, 0x0011, "US", US(static_cast<uint16_t>(spec.nColumns)));
    const uint16_t stored = static_cast<uint16_t>(StoredBits(spec));
    PutElement(out, 0x0028, 0x0100, "US", US(static_cast<uint16_t>(AllocatedBits(spec))));
    PutElement(out, 0x0028, 0x0101, "US", US(stored));
    PutElement(out, 0x0028, 0x0102, "US", US(static_cast<uint16_t>(stored - 1)));
    PutElement(out, 0x0028, 0x0103, "US", US(0));
    Put16(out, 0x7FE0);
    Put16(out, 0x0010);
    out.insert(out.end(), {'O', 'B', 0, 0});
    Put32(out, 0xFFFFFFFF);
    auto item = [&](const std::vector<uint8_t>& data)
    {
        Put16(out, 0xFFFE);
        Put16(out, 0xE000);
        Put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };
    std::vector<uint8_t> table;
    uint32_t offset = 0;
    for (const auto& f : frames)
    {
        Put32(table, offset);
        offset += static_cast<uint32_t>(f.size()) + 8;
    }
    item(nFragment == 0 ? table : std::vector<uint8_t>());
    for (const auto& f : frames)
    {
        std::vector<uint8_t> even = f;
        if (even.size() % 2 != 0)
            even.push_back(0);
        size_t nStep = nFragment == 0 ? even.size() : nFragment;
        size_t i = 0;
        do // an empty frame still gets its (empty) fragment
        {
            item(std::vector<uint8_t>(even.begin() + i, even.begin() + std::min(even.size(), i + nStep)));
            i += nStep;
        } while (i < even.size());
    }
    Put16(out, 0xFFFE);
    Put16(out, 0xE0DD);
    Put32(out, 0);
    WriteBytes(path, out);
}

// Decompresses a file with a judge (dcmdrle, dcmdjpls, ...) and returns its pixels.
inline std::vector<uint8_t> JudgeDecode(const TempDir& dir, const std::vector<std::string>& command,
                                        const std::string& in, size_t nSize)
{
    std::string out = dir / "judged.dcm";
    std::vector<std::string> args = command;
    args.push_back(in);
    args.push_back(out);
    std::string log;
    if (RunTool(args, &log) != 0)
    {
        ADD_FAILURE() << log;
        return {};
    }
    return ReadTrailingPixels(out, nSize);
}

// Compresses an uncompressed file of these pixels with a judge (dcmcrle, dcmcjpls, gdcmconv
// --j2k, ...) and returns the items of its Pixel Data (offset table first); empty on failure.
inline std::vector<std::vector<uint8_t>> JudgeEncode(const TempDir& dir, const std::vector<std::string>& command,
                                                     const FrameSpec& spec, const std::vector<uint8_t>& pixels)
{
    std::string plain;
    if (!MakeUncompressed(dir, "judge_plain", spec, pixels, plain))
    {
        ADD_FAILURE() << "dump2dcm";
        return {};
    }
    std::string packed = dir / "judge_packed.dcm";
    std::vector<std::string> args = command;
    args.push_back(plain);
    args.push_back(packed);
    std::string log;
    if (RunTool(args, &log) != 0)
    {
        ADD_FAILURE() << log;
        return {};
    }
    return ReadItems(packed);
}

// A codec judged in both directions: the judge's compressor and decompressor and the file
// form (transfer syntax, photometric interpretation of colour frames) our streams go into.
struct CodecJudge
{
    std::vector<std::string> encode;
    std::vector<std::string> decode;
    std::string ts;
    std::string colour;
};

// Writes our stream of these pixels as a file the judge must decompress to the same pixels,
// and returns the judge's own stream of them (its first frame item) for the caller to decode;
// empty when the judge failed.
inline std::vector<uint8_t> JudgeBothWays(const TempDir& dir, const CodecJudge& judge, const FrameSpec& spec,
                                          const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& ours)
{
    std::string path = dir / "ours.dcm";
    WriteEncapsulated(path, judge.ts, spec, spec.nSamples == 3 ? judge.colour : "MONOCHROME2", {ours});
    EXPECT_EQ(JudgeDecode(dir, judge.decode, path, pixels.size()), pixels) << "judge decoding our stream";
    std::vector<std::vector<uint8_t>> items = JudgeEncode(dir, judge.encode, spec, pixels);
    if (items.size() < 2)
    {
        ADD_FAILURE() << "judge stream has no frame item";
        return {};
    }
    return items[1];
}

} // namespace codectest
