#pragma once

// Pictures of frames against DCMTK's dcm2pnm: the peer's picture of a frame, ours, and how far
// apart they are.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "PlatformImage.h"
#include "series/CDicomFrame.h"
#include "series/FrameDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace peerpicture_test
{

using dicomfile_test::TempDir;

struct Picture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// A binary PGM or PPM file as RGB triples; empty when it cannot be read.
inline Picture ReadPNM(const std::string& path)
{
    Picture p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (!in || (magic != "P5" && magic != "P6") || maxValue != 255 || p.width <= 0 || p.height <= 0)
        return {};
    const size_t channels = magic == "P5" ? 1 : 3;
    std::vector<unsigned char> raw(static_cast<size_t>(p.width) * p.height * channels);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!in)
        return {};
    if (channels == 3)
        p.rgb = raw;
    else
        for (unsigned char v : raw)
            p.rgb.insert(p.rgb.end(), {v, v, v});
    return p;
}

inline Picture Pixels(const PlatformImage& image)
{
    Picture p;
    p.width = image.Width();
    p.height = image.Height();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const uint32_t argb = image.Pixel(x, y);
            p.rgb.insert(p.rgb.end(), {static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                                       static_cast<unsigned char>(argb)});
        }
    return p;
}

// What the frame draws, made anew (not its cached image).
inline Picture Drawn(CDicomFrame* frame)
{
    PlatformImage* image = frame->GetUIImageCopy();
    if (image == nullptr)
        return {};
    Picture p = Pixels(*image);
    DiscardUIImage(image);
    return p;
}

// How far apart two pictures are: the largest difference of a channel; 256 when their sizes differ.
inline int Distance(const Picture& a, const Picture& b, std::string& where)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty())
    {
        where = std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) + "x" +
                std::to_string(b.height);
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
    {
        const int d = std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
        if (d > worst)
        {
            worst = d;
            const size_t pixel = i / 3;
            where = "at " + std::to_string(pixel % static_cast<size_t>(a.width)) + "," +
                    std::to_string(pixel / static_cast<size_t>(a.width)) + ": " + std::to_string(a.rgb[i]) +
                    " against " + std::to_string(b.rgb[i]);
        }
    }
    return worst;
}

// dcm2pnm's picture of frame k of a file with the given options; empty when it refuses.
class Peer
{
public:
    explicit Peer(const TempDir& dir) : m_dir(dir) {}

    Picture Frame(const std::string& path, unsigned k, const std::vector<std::string>& options)
    {
        std::string key = path + "#" + std::to_string(k);
        for (const std::string& o : options)
            key += " " + o;
        if (auto found = m_cache.find(key); found != m_cache.end())
            return found->second;
        const std::string out = m_dir.File("peer" + std::to_string(m_cache.size()) + ".pnm");
        std::vector<std::string> args = {LUMORA_TOOL_DCM2PNM, "-q", "+F", std::to_string(k + 1)};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {path, out});
        const testsupport::ToolResult result = testsupport::RunTool(args);
        Picture p = result.exitCode == 0 ? ReadPNM(out) : Picture();
        std::filesystem::remove(out);
        m_cache[key] = p;
        return p;
    }

private:
    const TempDir& m_dir;
    std::map<std::string, Picture> m_cache;
};

} // namespace peerpicture_test
