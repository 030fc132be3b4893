/*
 * Renders one frame as an uncompressed 8-bit RGB TIFF in memory and can wrap it as a
 * PlatformImage. AllocateTIFF writes the header and directory, WritePixels turns stored samples
 * into colours by window, lookup table or palette, and PaintOverlays then draws overlay bits on
 * top. Grey samples pass through WindowMap to a level of 0 to 255, which indexes the display
 * palette. The empty variants skip WritePixels and paint overlays on black. Large grey images are
 * processed in runs on a pool, each run writing its own part of the output.
 */
#include "series/FrameDisplay.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "Dispatch.h"
#include "PlatformImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Writes the low byte first whatever the host's byte order, matching the II mark in the header:
// 0x0102 becomes 02 01.
void Put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Writes one 12-byte TIFF directory entry holding a single value and moves p past it. A SHORT
// (type 3) sits in the first two bytes of the four-byte value field, so the field is zeroed first.
void PutEntry(unsigned char*& p, uint16_t tag, uint16_t type, uint32_t value)
{
    Put16(p, tag);
    Put16(p + 2, type);
    Put32(p + 4, 1);
    Put32(p + 8, 0);
    if (type == 3)
        Put16(p + 8, static_cast<uint16_t>(value));
    else
        Put32(p + 8, value);
    p += 12;
}

// The buffer with header and directory written and the pixels still to fill; null when the
// size does not fit or memory runs out.
unsigned char* AllocateTIFF(MCImage* image, unsigned long& length)
{
    length = 0;
    const uint64_t width = image->GetWidth();
    const uint64_t height = image->GetHeight();
    if (width == 0 || height == 0 || image->GetImageBits() == nullptr)
        return nullptr;
    const uint64_t pixels = width * height * 3;
    // TIFF offsets and byte counts have 32 bits, so header and pixels together must fit. 40000 by
    // 40000 pixels need 4800000000 bytes and are refused. Subtracting on the right keeps the
    // comparison itself from overflowing.
    if (pixels > UINT32_MAX - FRAME_TIFF_HEADER_SIZE)
        return nullptr;
    // Allocated with malloc to pair with the free in GetTIFFImage; nothing is cleared, so the
    // pixel area holds garbage until it is written.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(pixels + FRAME_TIFF_HEADER_SIZE));
    if (buffer == nullptr)
        return nullptr;
    length = static_cast<unsigned long>(pixels + FRAME_TIFF_HEADER_SIZE);
    buffer[0] = 'I';
    buffer[1] = 'I';
    Put16(buffer + 2, 42);
    Put32(buffer + 4, 8);
    // The number of PutEntry calls below; adding or removing an entry must change it. Together
    // with the 8-byte header, this count and the closing link, 11 entries end at byte 146 (8 + 2 +
    // 11 * 12 + 4), which FRAME_TIFF_HEADER_SIZE must cover.
    Put16(buffer + 8, 11);
    // Sides above 65535 do not fit a SHORT; LONG holds them.
    const uint16_t sizeType = (width > 0xFFFF || height > 0xFFFF) ? 4 : 3;
    unsigned char* p = buffer + 10;
    // TIFF requires the entries in ascending tag order. They describe uncompressed, interleaved
    // RGB in a single strip: rows per strip equals the height, and the strip starts right after
    // the reserved header.
    PutEntry(p, 254, 4, 0);
    PutEntry(p, 256, sizeType, static_cast<uint32_t>(width));
    PutEntry(p, 257, sizeType, static_cast<uint32_t>(height));
    PutEntry(p, 258, 3, 8);
    PutEntry(p, 259, 3, 1);
    PutEntry(p, 262, 3, 2);
    PutEntry(p, 273, 3, FRAME_TIFF_HEADER_SIZE);
    PutEntry(p, 277, 3, 3);
    PutEntry(p, 278, sizeType, static_cast<uint32_t>(height));
    PutEntry(p, 279, 4, static_cast<uint32_t>(pixels));
    PutEntry(p, 284, 3, 1);
    // A zero link marks this as the last directory.
    Put32(p, 0);
    return buffer;
}

// Indexes 0 to 11 name built-in palettes and 12 upwards custom records, so 14 reads record 2.
// Anything out of range falls back to Grayscale.
const tagINVRGBQUAD* DisplayPalette(int palette)
{
    static const tagINVRGBQUAD* const builtIn[12] = {Grayscale, Blackbody, Cardiac, Fiveramp, Flow,     Fusion16,
                                                     Ge_color,  Grayrain,  Hotiron, Nih,      Spectrum, Slope};
    if (palette < 0)
        return Grayscale;
    if (palette < 12)
        return builtIn[palette];
    if (g_lpCustomPalette != nullptr && palette - 12 < g_nCustomPalette)
    {
        // Custom records keep 32-bit channel values; the low byte is the colour.
        static thread_local tagINVRGBQUAD custom[256];
        const tagCUSTOMPALETTE& record = g_lpCustomPalette[palette - 12];
        for (int i = 0; i < 256; ++i)
            custom[i] = {static_cast<uint8_t>(record.nRed[i] & 0xFF), static_cast<uint8_t>(record.nGreen[i] & 0xFF),
                         static_cast<uint8_t>(record.nBlue[i] & 0xFF), 0};
        // The buffer belongs to the calling thread and is overwritten by its next request for a
        // custom palette. WritePixels fetches the pointer once and hands it to the pool's workers,
        // which must not call this function themselves, as they would fill their own buffers.
        return custom;
    }
    return Grayscale;
}

// The linear window of the DICOM grey pipeline, over modality values: values up to the left
// border are black, beyond the right border white, between them on a straight line; a
// MONOCHROME1 image runs the line from white to black.
class WindowMap
{
public:
    WindowMap(CDicomFile* file, unsigned long frame, MCImage* image, bool invert, const DisplayWindow* window = nullptr)
    {
        double center = image->GetWindowCenter();
        double width = image->GetWindowWidth();
        // The image's window is in stored values and is converted to modality values here: with
        // slope 1 and intercept -1024, a centre of 1064 becomes 40. The width takes the slope's
        // magnitude, since a negative slope would otherwise make it negative.
        if (file != nullptr && file->HasRescale(frame))
        {
            m_slope = file->GetRescaleSlope(frame);
            if (m_slope == 0)
                m_slope = 1;
            m_intercept = file->GetRescaleIntercept(frame);
            center = center * m_slope + m_intercept;
            width = width * std::fabs(m_slope);
        }
        // A window passed in replaces the image's own and is taken as modality values already, so
        // it must not be rescaled.
        if (window != nullptr)
        {
            center = window->center;
            width = window->width;
        }
        if (width < 1)
            width = 1;
        // With centre 40 and width 400 the line spans 399 steps, from -160 to 239. The gradient is
        // 255 / 399, about 0.639, and the offset about 102.26, so the value 40 gives 127 after
        // truncation.
        m_width1 = width - 1;
        m_left = center - 0.5 - m_width1 / 2;
        m_right = center - 0.5 + m_width1 / 2;
        m_low = invert ? 255 : 0;
        m_high = invert ? 0 : 255;
        const double range = m_high - m_low;
        // At width 1 both borders coincide and operator() answers from them alone; the zeros here
        // only avoid a division by zero.
        m_offset = m_width1 == 0 ? 0 : (m_high - ((center - 0.5) / m_width1 + 0.5) * range);
        m_gradient = m_width1 == 0 ? 0 : range / m_width1;
    }

    // Changes no member, so several threads can share one map.
    unsigned char operator()(double stored) const
    {
        const double value = stored * m_slope + m_intercept;
        if (value <= m_left)
            return static_cast<unsigned char>(m_low);
        if (value > m_right)
            return static_cast<unsigned char>(m_high);
        const double y = m_offset + value * m_gradient;
        // The clamp catches rounding that would carry a value near a border just outside 0 to 255.
        return static_cast<unsigned char>(std::clamp(static_cast<int>(y), 0, 255));
    }

private:
    double m_slope = 1, m_intercept = 0;
    double m_width1 = 0, m_left = 0, m_right = 0, m_offset = 0, m_gradient = 0;
    int m_low = 0, m_high = 255;
};

// Treats the table index as the stored sample, so 8-bit samples are read as unsigned.
void Table256(const WindowMap& map, unsigned char* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = map(i);
}

// Colours pass unchanged through a window that spans the whole 8-bit range (the default of a
// colour file); a narrower window stretches each channel.
void ColourTable(CDicomFile* file, unsigned long frame, MCImage* image, bool invert, unsigned char* table)
{
    const int64_t c = image->GetWindowCenter();
    const int64_t half = image->GetWindowWidth() / 2;
    // Centre 128 and width 256 span 0 to 256 and leave colours alone; centre 100 and width 150
    // span 25 to 175 and take the stretching path.
    if (c - half <= 0 && c + half >= 255)
    {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<unsigned char>(invert ? 255 - i : i);
        return;
    }
    Table256(WindowMap(file, frame, image, invert), table);
}

void PutRGB(unsigned char*& out, const tagINVRGBQUAD& e)
{
    *out++ = e.rgbRed;
    *out++ = e.rgbGreen;
    *out++ = e.rgbBlue;
}

// Sample i of a block of T values that need not be aligned for T (image blocks are only
// guaranteed 2-byte alignment).
template <typename T> int64_t Sample(const unsigned char* bits, uint64_t i)
{
    T v;
    std::memcpy(&v, bits + i * sizeof(T), sizeof(T));
    // 64 bits hold both the int32_t and the uint32_t range, so callers can compare and subtract
    // samples without overflow.
    return static_cast<int64_t>(v);
}

// A large image is scanned and written in runs of this many samples, on all cores.
constexpr uint64_t kRunSamples = 1u << 16;

// f(first, end) for runs of [0, count) on the pool.
template <typename Body> void ForRuns(uint64_t count, const Body& f)
{
    // Rounded up so that the remainder gets a run of its own: 150000 samples make 3 runs, the last
    // from 131072 to 150000. One run or none is done on the calling thread, so a body may receive
    // an empty range.
    const uint64_t runs = (count + kRunSamples - 1) / kRunSamples;
    if (runs <= 1)
    {
        f(0, count);
        return;
    }
    // The body is captured by reference and callers use the results at once, so this depends on
    // Apply returning after all runs have finished.
    Dispatch::Apply(static_cast<size_t>(runs),
                    [&](size_t r)
                    {
                        const uint64_t first = static_cast<uint64_t>(r) * kRunSamples;
                        f(first, std::min(count, first + kRunSamples));
                    });
}

template <typename T> void ScanRange(const unsigned char* bits, uint64_t count, int64_t& lo, int64_t& hi)
{
    // Must precede ForRuns, because the body reads the first sample of its run before checking the
    // end.
    if (count == 0)
    {
        lo = hi = 0;
        return;
    }
    const size_t runs = static_cast<size_t>((count + kRunSamples - 1) / kRunSamples);
    std::vector<std::pair<int64_t, int64_t>> ranges(runs);
    ForRuns(count,
            [&](uint64_t first, uint64_t end)
            {
                int64_t l = Sample<T>(bits, first), h = l;
                for (uint64_t i = first + 1; i < end; ++i)
                {
                    const int64_t v = Sample<T>(bits, i);
                    l = std::min(l, v);
                    h = std::max(h, v);
                }
                // Each run start is a multiple of kRunSamples, so each run has its own slot and no
                // lock is needed; the slots are merged afterwards.
                ranges[static_cast<size_t>(first / kRunSamples)] = {l, h};
            });
    lo = ranges[0].first;
    hi = ranges[0].second;
    for (const auto& [l, h] : ranges)
    {
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    }
}

// Grey samples of 16 or 32 bits through one table over their real range (found here, so that
// pixels edited after the last range scan still have an entry).
template <typename T> bool WriteGrey(const unsigned char* bits, uint64_t count, const WindowMap& map,
                                     const tagINVRGBQUAD* palette, unsigned char* out)
{
    int64_t lo = 0, hi = 0;
    ScanRange<T>(bits, count, lo, hi);
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    // 16-bit samples span at most 65536 values and so take the table. A 32-bit image spanning more
    // than 16777216 values is mapped sample by sample instead, which gives the same colours
    // without a huge table.
    if (span <= (1u << 24))
    {
        std::vector<unsigned char> table;
        try
        {
            table.resize(span);
        }
        catch (...)
        {
            return false;
        }
        ForRuns(span,
                [&](uint64_t first, uint64_t end)
                {
                    // Entry i stands for the stored value lo + i: with lo = -1024, the sample
                    // -1000 finds entry 24.
                    for (uint64_t i = first; i < end; ++i)
                        table[i] = map(static_cast<double>(lo + static_cast<int64_t>(i)));
                });
        ForRuns(count,
                [&](uint64_t first, uint64_t end)
                {
                    // Three output bytes per sample place each run at its own offset, so runs can
                    // write at the same time.
                    unsigned char* o = out + first * 3;
                    for (uint64_t i = first; i < end; ++i)
                        PutRGB(o, palette[table[static_cast<uint64_t>(Sample<T>(bits, i) - lo)]]);
                });
        return true;
    }
    ForRuns(count,
            [&](uint64_t first, uint64_t end)
            {
                unsigned char* o = out + first * 3;
                for (uint64_t i = first; i < end; ++i)
                    PutRGB(o, palette[map(static_cast<double>(Sample<T>(bits, i)))]);
            });
    return true;
}

// Chooses the conversion by bit depth. For 16 bits, a usable VOI lookup table comes before palette
// colour, and that before the window. False means that a grey table could not be allocated, and
// the caller then discards the buffer.
bool WritePixels(CDicomFile* file, MCImage* image, unsigned long frame, bool voiLUT, int voiIndex,
                 const DisplayWindow* window, unsigned char* out)
{
    // The presentation's shape decides the polarity of grey images; MONOCHROME1 inverts without one.
    const bool inverted = file != nullptr ? file->ShowsInverted(image->IsMonochrome1()) : image->IsMonochrome1();
    const uint64_t count = static_cast<uint64_t>(image->GetWidth()) * image->GetHeight();
    const unsigned char* bits = image->GetImageBits();
    const tagINVRGBQUAD* palette = DisplayPalette(image->GetPalette());
    const unsigned bitCount = image->GetImageBitCount();
    const bool paletteColour = image->IsPaletteColor();
    unsigned char table[256];

    if (bitCount == 8)
    {
        // Palette colours are looked up in the image's own palette first and each channel then
        // goes through the table, so grey inversion is not applied to them.
        if (paletteColour)
            ColourTable(file, frame, image, false, table);
        else
            Table256(WindowMap(file, frame, image, inverted, window), table);
        const tagINVRGBQUAD* own = image->GetImagePalette();
        for (uint64_t i = 0; i < count; ++i)
        {
            if (paletteColour && own != nullptr)
            {
                const tagINVRGBQUAD& e = own[bits[i]];
                *out++ = table[e.rgbRed];
                *out++ = table[e.rgbGreen];
                *out++ = table[e.rgbBlue];
            }
            else
                PutRGB(out, palette[table[bits[i]]]);
        }
        return true;
    }
    if (bitCount == 16)
    {
        const bool isSigned = image->IsSigned();
        auto sample = [&](uint64_t i) -> int
        {
            uint16_t v;
            std::memcpy(&v, bits + 2 * i, 2);
            // The same bits 0xFFFF read as -1 when signed and as 65535 when unsigned.
            return isSigned ? static_cast<int16_t>(v) : v;
        };
        std::vector<int> lut;
        int first = 0;
        // A failed or empty lookup falls through to the paths below instead of failing the image.
        if (voiLUT && file != nullptr && voiIndex >= 0 && file->GetVOILUT(voiIndex, lut, first) && !lut.empty())
        {
            // The table's output runs over the range its descriptor's bit depth gives.
            const int top = (1 << file->GetVOILUTBits(static_cast<unsigned long>(voiIndex), lut)) - 1;
            // Scales each possible table output to 8 bits once, rounding to nearest. With 12 bits
            // top is 4095, and 2048 becomes 2048 * 255 / 4095 + 0.5, truncated to 128.
            std::vector<unsigned char> values(static_cast<size_t>(top) + 1);
            for (size_t j = 0; j < values.size(); ++j)
            {
                const int v = std::clamp(static_cast<int>(static_cast<double>(j) * 255.0 / top + 0.5), 0, 255);
                values[j] = static_cast<unsigned char>(inverted ? 255 - v : v);
            }
            const int64_t n = static_cast<int64_t>(lut.size());
            for (uint64_t i = 0; i < count; ++i)
            {
                int64_t index = file->VOILUTIndex(frame, sample(i), first);
                // Samples below the table's first mapped value take its first entry, those beyond
                // its end take the last.
                index = std::clamp<int64_t>(index, 0, n - 1);
                // Entries larger than the stated bit depth allows are cut to top, which keeps the
                // index inside values.
                const int d = std::clamp(lut[static_cast<size_t>(index)], 0, top);
                PutRGB(out, palette[values[static_cast<size_t>(d)]]);
            }
            return true;
        }
        if (paletteColour)
        {
            ColourTable(file, frame, image, false, table);
            const tagINVRGBQUAD* own = image->GetImagePalette();
            const unsigned size = image->GetPaletteSize();
            for (uint64_t i = 0; i < count; ++i)
            {
                uint16_t v;
                std::memcpy(&v, bits + 2 * i, 2);
                if (own == nullptr || size == 0)
                {
                    out += 3;
                    continue;
                }
                // Samples past the palette's end show its last entry: with 256 entries, 300 reads
                // entry 255.
                const tagINVRGBQUAD& e = own[std::min<unsigned>(v, size - 1)];
                *out++ = table[e.rgbRed];
                *out++ = table[e.rgbGreen];
                *out++ = table[e.rgbBlue];
            }
            return true;
        }
        const WindowMap map(file, frame, image, inverted, window);
        if (isSigned)
            return WriteGrey<int16_t>(bits, count, map, palette, out);
        return WriteGrey<uint16_t>(bits, count, map, palette, out);
    }
    // Must be tested before the colour branch, since 32 bits can also mean a colour pixel.
    if (bitCount == 32 && image->GetFileMode() == MCImage::MODE_GRAY32)
    {
        const WindowMap map(file, frame, image, inverted, window);
        if (image->IsSigned())
            return WriteGrey<int32_t>(bits, count, map, palette, out);
        return WriteGrey<uint32_t>(bits, count, map, palette, out);
    }
    if (bitCount == 24 || bitCount == 32)
    {
        ColourTable(file, frame, image, image->IsMonochrome1(), table);
        // At 32 bits the step is 4, so the fourth byte of each pixel is skipped.
        const unsigned step = bitCount / 8;
        for (uint64_t i = 0; i < count; ++i)
        {
            const unsigned char* p = bits + i * step;
            *out++ = table[p[0]];
            *out++ = table[p[1]];
            *out++ = table[p[2]];
        }
    }
    return true;
}

// The fallback covers a missing element as well as one that is present but empty.
int TagInteger(CDicomFile* file, unsigned short group, unsigned short element, int fallback)
{
    CDicomTag* tag = file->GetTag(group, element);
    if (tag == nullptr || tag->GetData() == nullptr || tag->GetDataSize() == 0)
        return fallback;
    return tag->GetIntegerValue();
}

// The stored pixel a display pixel of an axis shows: itself, or where the decoder stretched the
// axis to square the pixels, the stored pixel nearest to the position the stretch samples for
// it (the first and last display pixels sit on the first and last stored ones).
std::vector<int64_t> StoredPixelsOfAxis(int displayed, uint32_t stored)
{
    // Showing 3 stored pixels on 5 gives a step of 0.5 and the map 0, 1, 1, 2, 2. An axis of one
    // display pixel is not stretched, as the step would divide by zero.
    std::vector<int64_t> map(static_cast<size_t>(std::max(displayed, 0)));
    const bool stretched = stored != 0 && static_cast<uint32_t>(displayed) != stored && displayed > 1;
    const double step = stretched ? static_cast<double>(stored - 1) / (displayed - 1) : 1.0;
    for (int d = 0; d < displayed; ++d)
        map[static_cast<size_t>(d)] = stretched ? static_cast<int64_t>(std::floor(d * step + 0.5)) : d;
    return map;
}

// Overlay planes of the frame's file painted at their origin, one bit per pixel, from the bits
// their element really holds. Overlay bits address stored pixels, so an image squared to
// display pixels takes each bit over the display pixels that show its stored pixel.
void PaintOverlays(CDicomFile* file, unsigned long frame, int width, int height, int colour, unsigned char* pixels)
{
    const std::vector<int64_t> storedColumn = StoredPixelsOfAxis(width, file->m_nColumns);
    const std::vector<int64_t> storedRow = StoredPixelsOfAxis(height, file->m_nRows);
    // The colour value carries red in its low byte, then green, then blue: 0x0000FF paints red.
    const unsigned char rgb[3] = {static_cast<unsigned char>(colour & 0xFF),
                                  static_cast<unsigned char>((colour >> 8) & 0xFF),
                                  static_cast<unsigned char>((colour >> 16) & 0xFF)};
    for (unsigned group = 0x6000; group <= 0x6096; group += 2)
    {
        const unsigned short g = static_cast<unsigned short>(group);
        CDicomTag* type = file->GetTag(g, 0x0040);
        // Overlay Type is looked up group by group, and the first group without it ends the
        // search, so overlays after a gap are not drawn.
        if (type == nullptr)
            break;
        CStringA text = type->DataToCString("ISO_IR 100");
        text.MakeUpper();
        // Only graphics overlays are painted; the padded spellings are accepted because DICOM
        // fills text to an even length with a space.
        if (text != "G" && text != "G " && text != " G")
            continue;
        const int64_t rows = TagInteger(file, g, 0x0010, 0);
        const int64_t cols = TagInteger(file, g, 0x0011, 0);
        CDicomTag* data = file->GetTag(g, 0x3000);
        if (rows <= 0 || cols <= 0 || data == nullptr || data->GetData() == nullptr)
            continue;
        // Overlay frames f cover image frames origin - 1 + f.
        const int64_t frames = std::max(1, TagInteger(file, g, 0x0015, 1));
        // The frame origin counts from 1 and frame from 0. Origin 3 with 2 overlay frames covers
        // frames 2 and 3, and frame 3 shows overlay plane 1.
        const int64_t firstFrame = TagInteger(file, g, 0x0051, 1) - 1;
        const int64_t f = static_cast<int64_t>(frame) - firstFrame;
        if (file->GetTag(g, 0x0051) == nullptr && frames == 1)
        {
            // A single plane without a frame origin belongs to every frame.
        }
        else if (f < 0 || f >= frames)
            continue;
        const int64_t plane = (file->GetTag(g, 0x0051) == nullptr && frames == 1) ? 0 : f;
        int64_t originRow = 1, originCol = 1;
        CDicomTag* origin = file->GetTag(g, 0x0050);
        // Overlay Origin is a signed row and column pair counted from 1. Zero or negative values
        // start the overlay outside the image, and the bounds checks below then clip it.
        if (origin != nullptr && origin->GetData() != nullptr && origin->GetDataSize() >= 4)
        {
            int16_t v[2];
            std::memcpy(v, origin->GetData(), 4);
            originRow = v[0];
            originCol = v[1];
        }
        const unsigned char* bits = data->GetData();
        const uint64_t available = static_cast<uint64_t>(data->GetDataSize()) * 8;
        // Planes follow each other bit by bit without padding: for 10 by 10 bits, plane 1 starts
        // at bit 100, inside byte 12.
        const int64_t planeStart = plane * rows * cols;
        Dispatch::Apply(static_cast<size_t>(height),
                        [&](size_t y)
                        {
                            // Converts an image row to an overlay row: with origin 3, stored row 4
                            // reads overlay row 2. Each task writes just its own output row.
                            const int64_t oy = storedRow[y] - (originRow - 1);
                            if (oy < 0 || oy >= rows)
                                return;
                            unsigned char* out = pixels + y * static_cast<size_t>(width) * 3;
                            for (int64_t x = 0; x < width; ++x)
                            {
                                const int64_t ox = storedColumn[static_cast<size_t>(x)] - (originCol - 1);
                                if (ox < 0 || ox >= cols)
                                    continue;
                                const uint64_t b = static_cast<uint64_t>(planeStart + oy * cols + ox);
                                // Overlay data shorter than its rows and columns promise leaves
                                // the remaining pixels unpainted instead of being read past its
                                // end.
                                if (b >= available)
                                    continue;
                                // Bits are packed from the lowest upwards, so bit 13 is bit 5 of
                                // byte 1.
                                if (bits[b / 8] & (1u << (b % 8)))
                                    std::memcpy(out + x * 3, rgb, 3);
                            }
                        });
    }
}

} // namespace

// On success the caller receives the malloc buffer and its full length, header included; on
// failure the outputs are null and 0.
bool GetTIFFImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour, bool,
                  bool voiLUT, int voiIndex, unsigned char*& buffer, unsigned long& length, const DisplayWindow* window)
{
    buffer = nullptr;
    length = 0;
    if (file == nullptr || image == nullptr)
        return false;
    buffer = AllocateTIFF(image, length);
    if (buffer == nullptr)
        return false;
    unsigned char* pixels = buffer + FRAME_TIFF_HEADER_SIZE;
    if (!WritePixels(file, image, frame, voiLUT, voiIndex, window, pixels))
    {
        std::free(buffer);
        buffer = nullptr;
        length = 0;
        return false;
    }
    // Comes last because overlays overwrite finished pixels and must not pass through the window
    // or palette.
    if (showOverlays)
        PaintOverlays(file, frame, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()),
                      overlayColour, pixels);
    return true;
}

// Gives the frame's size in black, with overlays if asked for. The image must still hold pixel
// data, because AllocateTIFF refuses one without it.
bool CreateEmptyTIFFImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour,
                          unsigned char*& buffer, unsigned long& length)
{
    buffer = nullptr;
    length = 0;
    if (file == nullptr || image == nullptr)
        return false;
    buffer = AllocateTIFF(image, length);
    if (buffer == nullptr)
        return false;
    unsigned char* pixels = buffer + FRAME_TIFF_HEADER_SIZE;
    // The buffer comes from malloc, so black has to be written explicitly.
    std::memset(pixels, 0, length - FRAME_TIFF_HEADER_SIZE);
    if (showOverlays)
        PaintOverlays(file, frame, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()),
                      overlayColour, pixels);
    return true;
}

namespace
{

// Turns a finished buffer into a heap object that the caller owns. Null stands for both a failed
// render and data that the platform could not read.
PlatformImage* WrapTIFF(bool made, unsigned char* buffer, unsigned long length)
{
    if (!made)
        return nullptr;
    PlatformImage image = PlatformImage::FromTIFFBuffer(buffer, length);
    if (image.IsNull())
        return nullptr;
    return new PlatformImage(std::move(image));
}

} // namespace

// A null file is refused further down, in GetTIFFImage, and also ends as a null result.
PlatformImage* FillUIImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour,
                           bool monochrome1, bool voiLUT, int voiIndex, const DisplayWindow* window)
{
    if (image == nullptr)
        return nullptr;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool made = GetTIFFImage(file, image, frame, showOverlays, overlayColour, monochrome1, voiLUT, voiIndex,
                                   buffer, length, window);
    return WrapTIFF(made, buffer, length);
}

PlatformImage* CreateEmptyUIImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays,
                                  int overlayColour)
{
    if (image == nullptr)
        return nullptr;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool made = CreateEmptyTIFFImage(file, image, frame, showOverlays, overlayColour, buffer, length);
    return WrapTIFF(made, buffer, length);
}

// Releases an image made by the functions above. Clearing the caller's pointer means that a second
// call deletes null, which does nothing.
void DiscardUIImage(PlatformImage*& image)
{
    delete image;
    image = nullptr;
}
