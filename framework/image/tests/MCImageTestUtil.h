#pragma once

// Small helpers for the image tests: tiny blocks from byte lists, pixel access, and
// starting the external judges without a shell.

#include "core/tests/TestSupport.h"
#include "image/MCImage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace imagetest
{

struct BlockDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, BlockDeleter>;

inline _MIMAGEHEADER* Hdr(unsigned char* p)
{
    return reinterpret_cast<_MIMAGEHEADER*>(p);
}

// 8-bit grey block with the given pixel bytes.
inline Block Gray8(unsigned w, unsigned h, std::vector<uint8_t> px)
{
    Block b(MCImage::Create8BitEmptyImage(w, h));
    std::memcpy(MCImage::GetImageBits(b.get()), px.data(), px.size());
    return b;
}

// 16-bit grey block (mode 2) with the given samples; the range is recomputed.
inline Block Gray16(unsigned w, unsigned h, std::vector<int> px, bool bSigned = false, bool calc = true)
{
    Block b(MCImage::Create16BitEmptyImage(w, h, 0));
    Hdr(b.get())->bSigned = bSigned;
    unsigned char* p = MCImage::GetImageBits(b.get());
    for (size_t i = 0; i < px.size(); ++i)
    {
        uint16_t v = static_cast<uint16_t>(px[i]);
        std::memcpy(p + 2 * i, &v, 2);
    }
    if (calc)
        MCImage::CalculateMinMaxValues(b.get());
    return b;
}

inline Block Gray32(unsigned w, unsigned h, std::vector<int64_t> px, bool bSigned = false, bool calc = true)
{
    Block b(MCImage::Create32BitMonoEmptyImage(w, h));
    Hdr(b.get())->bSigned = bSigned;
    unsigned char* p = MCImage::GetImageBits(b.get());
    for (size_t i = 0; i < px.size(); ++i)
    {
        uint32_t v = static_cast<uint32_t>(px[i]);
        std::memcpy(p + 4 * i, &v, 4);
    }
    if (calc)
        MCImage::CalculateMinMaxValues(b.get());
    return b;
}

inline Block Rgb24(unsigned w, unsigned h, std::vector<uint8_t> px)
{
    Block b(MCImage::Create24BitEmptyImage(w, h));
    std::memcpy(MCImage::GetImageBits(b.get()), px.data(), px.size());
    return b;
}

inline Block Rgba32(unsigned w, unsigned h, std::vector<uint8_t> px)
{
    Block b(MCImage::Create32BitEmptyImage(w, h));
    std::memcpy(MCImage::GetImageBits(b.get()), px.data(), px.size());
    return b;
}

// Pixel bytes of a block.
inline std::vector<uint8_t> Bits(unsigned char* b)
{
    const unsigned char* p = MCImage::GetImageBits(b);
    return std::vector<uint8_t>(p, p + Hdr(b)->nDataSize);
}

inline std::vector<int64_t> Samples16(unsigned char* b)
{
    std::vector<int64_t> out;
    const unsigned char* p = MCImage::GetImageBits(b);
    for (uint32_t i = 0; i < Hdr(b)->nWidth * Hdr(b)->nHeight; ++i)
    {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        out.push_back(Hdr(b)->bSigned ? static_cast<int16_t>(v) : v);
    }
    return out;
}

inline std::vector<int64_t> Samples32(unsigned char* b)
{
    std::vector<int64_t> out;
    const unsigned char* p = MCImage::GetImageBits(b);
    for (uint32_t i = 0; i < Hdr(b)->nWidth * Hdr(b)->nHeight; ++i)
    {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        out.push_back(Hdr(b)->bSigned ? static_cast<int64_t>(static_cast<int32_t>(v)) : v);
    }
    return out;
}

// An object holding a copy of a block.
inline std::unique_ptr<MCImage> Own(unsigned char* b)
{
    return std::make_unique<MCImage>(reinterpret_cast<_MIMAGEHEADER*>(MCImage::CopyImage(b)));
}

// Runs a program with arguments (no shell); returns its exit status, and its output and error
// streams in *out.
inline int RunTool(const std::vector<std::string>& args, std::string* out = nullptr)
{
    const testsupport::ToolResult result = testsupport::RunTool(args);
    if (out)
        *out = result.output + result.errors;
    return result.exitCode;
}

inline bool WriteFile(const std::string& path, const unsigned char* data, size_t size)
{
    return testsupport::WriteBytes(path, data, size);
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    return testsupport::ReadBytes(path);
}

} // namespace imagetest
