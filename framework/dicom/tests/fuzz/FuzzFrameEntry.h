#pragma once

// The frame entry of one codec under fuzzing: the input is a pixel description and a list of
// fragments, wrapped into a Part 10 file with the codec's transfer syntax and read from memory
// with every frame decoded, so that fragment assignment, joining and the decoder all run.
//
// Input: byte 0 describes the pixels (bits 0-1 side 1, 8, 22 or 64; bit 2 three samples;
// bits 3-4 stored bits 8, 12, 16, 16; bits 5-6 the codec's syntax variant; bit 7 planar),
// byte 1 the layout (bits 0-1 frames minus one; bit 2 a Basic Offset Table pointing at the
// first fragments, else an empty one); the rest are the fragments, split at "FrAg".

#include "file/CDicomFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzframes
{

inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One explicit little-endian element with a short length form.
inline void Element(std::vector<uint8_t>& out, uint16_t group, uint16_t element, const char* vr,
                    const std::vector<uint8_t>& value)
{
    Put16(out, group);
    Put16(out, element);
    out.push_back(static_cast<uint8_t>(vr[0]));
    out.push_back(static_cast<uint8_t>(vr[1]));
    Put16(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

inline std::vector<uint8_t> Text(std::string s, char pad)
{
    if (s.size() % 2)
        s += pad;
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> Short(uint32_t v)
{
    std::vector<uint8_t> out;
    Put16(out, v);
    return out;
}

inline void Item(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    Put16(out, 0xFFFE);
    Put16(out, 0xE000);
    Put32(out, static_cast<uint32_t>(n + n % 2));
    out.insert(out.end(), p, p + n);
    if (n % 2)
        out.push_back(0);
}

// The syntax of variant (bits 5-6 of byte 0) for each codec, and its colour photometric.
struct Codec
{
    const char* syntaxes[4];
    const char* colour;
};

inline int Run(const Codec& codec, const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const uint32_t sides[] = {1, 8, 22, 64};
    static const uint32_t stored[] = {8, 12, 16, 16};
    const uint8_t d = data[0], l = data[1];
    const uint32_t nSide = sides[d & 3], nSamples = (d & 4) ? 3 : 1, nStored = stored[(d >> 3) & 3];
    const uint32_t nAllocated = nStored == 8 ? 8 : 16, nFrames = 1u + (l & 3);

    std::vector<std::pair<const uint8_t*, size_t>> fragments;
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    while (true)
    {
        const uint8_t* q = p;
        while (q + 4 <= end && memcmp(q, "FrAg", 4) != 0)
            q++;
        if (q + 4 > end)
            q = end;
        fragments.emplace_back(p, static_cast<size_t>(q - p));
        if (q == end)
            break;
        p = q + 4;
    }

    std::vector<uint8_t> file(128, 0);
    file.insert(file.end(), {'D', 'I', 'C', 'M'});
    std::vector<uint8_t> meta;
    Element(meta, 0x0002, 0x0001, "OB", {0, 1});
    Element(meta, 0x0002, 0x0002, "UI", Text("1.2.840.10008.5.1.4.1.1.7", 0));
    Element(meta, 0x0002, 0x0003, "UI", Text("1.2.3.4", 0));
    Element(meta, 0x0002, 0x0010, "UI", Text(codec.syntaxes[(d >> 5) & 3], 0));
    std::vector<uint8_t> length;
    Put32(length, static_cast<uint32_t>(meta.size()));
    Element(file, 0x0002, 0x0000, "UL", length);
    file.insert(file.end(), meta.begin(), meta.end());

    Element(file, 0x0008, 0x0016, "UI", Text("1.2.840.10008.5.1.4.1.1.7", 0));
    Element(file, 0x0008, 0x0018, "UI", Text("1.2.3.4", 0));
    Element(file, 0x0028, 0x0002, "US", Short(nSamples));
    Element(file, 0x0028, 0x0004, "CS", Text(nSamples == 3 ? codec.colour : "MONOCHROME2", ' '));
    if (nSamples == 3)
        Element(file, 0x0028, 0x0006, "US", Short((d & 0x80) ? 1 : 0));
    Element(file, 0x0028, 0x0008, "IS", Text(std::to_string(nFrames), ' '));
    Element(file, 0x0028, 0x0010, "US", Short(nSide));
    Element(file, 0x0028, 0x0011, "US", Short(nSide));
    Element(file, 0x0028, 0x0100, "US", Short(nAllocated));
    Element(file, 0x0028, 0x0101, "US", Short(nStored));
    Element(file, 0x0028, 0x0102, "US", Short(nStored - 1));
    Element(file, 0x0028, 0x0103, "US", Short(0));

    Put16(file, 0x7FE0);
    Put16(file, 0x0010);
    file.insert(file.end(), {'O', 'B', 0, 0});
    Put32(file, 0xFFFFFFFF);
    std::vector<uint8_t> table;
    if (l & 4)
    {
        uint32_t nOffset = 0;
        for (size_t k = 0; k < fragments.size() && k < nFrames; k++)
        {
            Put32(table, nOffset);
            nOffset += 8 + static_cast<uint32_t>(fragments[k].second + fragments[k].second % 2);
        }
    }
    Item(file, table.data(), table.size());
    for (const auto& f : fragments)
        Item(file, f.first, f.second);
    Put16(file, 0xFFFE);
    Put16(file, 0xE0DD);
    Put32(file, 0);

    CDicomFile object(file.data(), file.size(), true);
    for (uint32_t k = 0; k < nFrames; k++)
        object.GetImage(k);
    return 0;
}

} // namespace fuzzframes
