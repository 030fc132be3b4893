// Four-point (keystone) transform and rotation by any angle, with a background colour for
// the area the source does not cover.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace mcimage;

namespace
{

// Limits the work to pixels of one to four whole bytes, since they are addressed by nBitsPerPixel
// / 8 and the background is cut from a four-byte colour.
bool SupportedDepth(unsigned int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The background as the bytes of one pixel of the block's class.
std::vector<unsigned char> BackgroundPixel(const unsigned char* lpImage, MCOLOR colour, bool transform)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    std::vector<unsigned char> pixel(h->nBitsPerPixel / 8, 0);
    // The colour is split low byte first and cut to the pixel size: 0x00112233 becomes 33 22 11 in
    // a 24-bit block, while an 8-bit block keeps only the 33.
    const unsigned char bytes[4] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                    static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
    // During a transform, black in a 32-bit colour block becomes four zero bytes whatever its top
    // byte held, so 0xFF000000 gives 0, 0, 0, 0. Rotate passes false and keeps 255 in the fourth
    // byte.
    if (h->nBitsPerPixel == 32 && h->nFileMode != MCImage::MODE_GRAY32 && transform &&
        !(bytes[0] | bytes[1] | bytes[2]))
        return pixel;
    std::copy(bytes, bytes + pixel.size(), pixel.begin());
    return pixel;
}

// Presets every pixel to bg, so later passes need to write only where the source lands. The caller
// owns the block and releases it with std::free; null means that CreateLike failed. bg must hold
// exactly one pixel of the block's depth.
unsigned char* FilledLike(unsigned char* lpImage, uint32_t width, uint32_t height, const std::vector<unsigned char>& bg)
{
    unsigned char* lpNew = CreateLike(lpImage, width, height);
    if (!lpNew)
        return nullptr;
    unsigned char* p = MCImage::GetImageBits(lpNew);
    size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
        std::memcpy(p + i * bg.size(), bg.data(), bg.size());
    return lpNew;
}

// Cuts toward zero, so adding 0.5 first rounds non-negative values to the nearest whole number:
// 10.6 becomes 11. Values between -1 and 0 become 0, not -1.
inline int64_t Trunc(double v)
{
    return static_cast<int64_t>(v);
}

} // namespace

// Resamples the source to the bounding box of the four corners, then squeezes first its columns
// and then its rows into the quadrilateral. Corners are inclusive pixel positions, so x from 0 to
// 99 gives a width of 100. The caller frees the new block. Null is returned for a missing image,
// another depth, crossed corners, a box beyond MAX_DIMENSION or a failed step.
unsigned char* MCImage::Transform(unsigned char* lpImage, CPoint topLeft, CPoint topRight, CPoint bottomRight,
                                  CPoint bottomLeft, MCOLOR background)
{
    if (!lpImage || !SupportedDepth(GetImageBitCount(lpImage)))
        return nullptr;
    int64_t left = std::min(topLeft.x, bottomLeft.x), right = std::max(topRight.x, bottomRight.x);
    int64_t top = std::min(topLeft.y, topRight.y), bottom = std::max(bottomRight.y, bottomLeft.y);
    int64_t W = right - left + 1, H = bottom - top + 1;
    CPoint corners[4] = {topLeft, topRight, bottomRight, bottomLeft};
    for (CPoint& p : corners)
    {
        // A top left x of 50 with both right corners at 40 is refused here. Corners that pass
        // guarantee W and H of at least 1, so the divisions below are defined, and offsets
        // measured from the box are never negative.
        if (p.x < left || p.x > right || p.y < top || p.y > bottom)
            return nullptr;
        p.x = static_cast<int>(p.x - left);
        p.y = static_cast<int>(p.y - top);
    }
    if (W > MAX_DIMENSION || H > MAX_DIMENSION)
        return nullptr;
    // Palette indices cannot be blended, so 8-bit blocks go through 24 bits, where the background
    // is read as a three-byte colour. The corners passed on already start at 0, so the inner call
    // arrives at the same W and H.
    if (GetImageBitCount(lpImage) == 8)
    {
        unsigned char* colour = Convert8To24Bit(lpImage);
        unsigned char* warped =
            colour ? Transform(colour, corners[0], corners[1], corners[2], corners[3], background) : nullptr;
        std::free(colour);
        unsigned char* result = nullptr;
        if (warped)
            result = IsColorImage(lpImage) ? ColorToPalette(warped) : ConvertToGrayscale(warped);
        std::free(warped);
        return result;
    }
    unsigned char* resampled = BilinearInterpolation(lpImage, static_cast<unsigned>(W), static_cast<unsigned>(H));
    if (!resampled)
        return nullptr;
    std::vector<unsigned char> bg = BackgroundPixel(lpImage, background, true);
    uint32_t w = static_cast<uint32_t>(W), h = static_cast<uint32_t>(H);
    unsigned char* columns = FilledLike(lpImage, w, h, bg);
    unsigned char* rows = columns ? FilledLike(lpImage, w, h, bg) : nullptr;
    // When columns is null, rows is null too, so one test covers both allocations; std::free
    // accepts a null pointer.
    if (!rows)
    {
        std::free(resampled);
        std::free(columns);
        return nullptr;
    }
    size_t bytes = bg.size();
    auto at = [&](unsigned char* block, int64_t x, int64_t y)
    { return GetImageBits(block) + (static_cast<size_t>(y) * w + static_cast<size_t>(x)) * bytes; };
    const CPoint &p1 = corners[0], &p2 = corners[1], &p3 = corners[2], &p4 = corners[3];
    // Column pass: each column is squeezed between its top and bottom offsets.
    for (int64_t x = 0; x < W; ++x)
    {
        // T and B are the empty rows above and below this column. With W = H = 100, top corners at
        // y 0 and 20 and bottom corners at 99 (left) and 79 (right), x = 50 gives T = 10, B = 10
        // and f = 0.8, so source row 99 lands on row 89.
        int64_t T = Trunc(static_cast<double>(x * (p2.y - p1.y)) / W + p1.y + 0.5);
        int64_t B = Trunc(static_cast<double>(x * (p4.y - p3.y)) / W + (H - 1 - p4.y) + 0.5);
        double f = static_cast<double>(H - T - B) / H;
        for (int64_t r = 0; r < H; ++r)
        {
            // T and B are not negative, so f never exceeds 1 and neighbouring source rows land at
            // most one row apart, leaving no gaps. Where several land on the same row, the last
            // one stays.
            int64_t y = Clamp64(T + Trunc(r * f + 0.5), 0, H - 1);
            std::memcpy(at(columns, x, y), at(resampled, x, r), bytes);
        }
    }
    // Row pass: each row is squeezed between its left and right offsets.
    for (int64_t y = 0; y < H; ++y)
    {
        // Works on the finished column pass and writes to a block of its own, so no pixel is
        // overwritten before it is read. With H = 100 and left corners at x 20 (top) and 0
        // (bottom), row 50 starts at L = 10.
        int64_t L = Trunc(static_cast<double>(y * (p4.x - p1.x)) / H + p1.x + 0.5);
        int64_t R = Trunc(static_cast<double>(y * (p2.x - p3.x)) / H + (W - 1 - p2.x) + 0.5);
        double g = static_cast<double>(W - L - R) / W;
        for (int64_t x = 0; x < W; ++x)
        {
            int64_t to = Clamp64(L + Trunc(x * g + 0.5), 0, W - 1);
            std::memcpy(at(rows, to, y), at(columns, x, y), bytes);
        }
    }
    std::free(columns);
    std::free(resampled);
    CalculateMinMaxValues(rows);
    return rows;
}

// Expects four corners in the order top left, top right, bottom right, bottom left. A null array
// hands a null result to ReplaceImage, whose return value decides the answer.
bool MCImage::Transform(CPoint* corners, MCOLOR background)
{
    unsigned char* result =
        corners ? Transform(m_lpImage, corners[0], corners[1], corners[2], corners[3], background) : nullptr;
    return ReplaceImage(result) != 0;
}

bool MCImage::Transform(CPoint topLeft, CPoint topRight, CPoint bottomRight, CPoint bottomLeft, MCOLOR background)
{
    return ReplaceImage(Transform(m_lpImage, topLeft, topRight, bottomRight, bottomLeft, background)) != 0;
}

// Walks over the enlarged target and looks up the source position of each pixel, so the target has
// no holes. Method 0 copies one pixel, 1 blends four neighbours, 2 weighs up to sixteen. Direction
// 1 is one sense and every other value the opposite. Turns by 0, 90 and 180 degrees return before
// depth and method are checked. The caller frees the result.
unsigned char* MCImage::Rotate(unsigned char* lpImage, double angle, int direction, int method, MCOLOR background)
{
    if (!lpImage || !std::isfinite(angle))
        return nullptr;
    auto reverse = [](int d) { return d == 1 ? 0 : 1; };
    if (angle < 0)
    {
        angle = -angle;
        direction = reverse(direction);
    }
    if (angle > 360)
        angle -= 360 * std::trunc(angle / 360);
    // Brings the angle into 0 to 180 by turning the other way: 270 in direction 1 becomes 90 in
    // direction 0. A full 360 ends as 0 and yields a plain copy.
    if (angle > 180)
    {
        angle = 360 - angle;
        direction = reverse(direction);
    }
    if (angle == 0)
        return CopyImage(lpImage);
    if (angle == 90)
        return Rotate90Degrees(lpImage, direction);
    if (angle == 180)
        return Rotate180Degrees(lpImage);
    unsigned int bits = GetImageBitCount(lpImage);
    if (!SupportedDepth(bits) || method < 0 || method > 2)
        return nullptr;
    // The size formula further down needs a cosine that is not negative. 120 degrees becomes a
    // quarter turn plus 30, and since the remainder is below 90 the recursion goes only one level
    // deep.
    if (angle > 90)
    {
        // Obtuse angles: a quarter turn first, so that the canvas encloses the turned image.
        unsigned char* quarter = Rotate90Degrees(lpImage, direction == 1 ? 1 : 0);
        unsigned char* result = quarter ? Rotate(quarter, angle - 90, direction, method, background) : nullptr;
        std::free(quarter);
        return result;
    }
    const _MIMAGEHEADER* h = Header(lpImage);
    // The average of two indices would name an unrelated palette entry, so these blocks fall back
    // to copying whole pixels.
    bool palette = (bits == 8 && IsColorImage(lpImage)) || (bits == 16 && h->nFileMode == MODE_PALETTE16);
    if (palette)
        method = 0;
    // Grey 8-bit blocks are blended in 24 bits, so here the background counts as a three-byte
    // colour, whereas with method 0 its low byte is used directly.
    if (bits == 8 && method != 0)
    {
        unsigned char* colour = Convert8To24Bit(lpImage);
        unsigned char* turned = colour ? Rotate(colour, angle, direction, method, background) : nullptr;
        std::free(colour);
        unsigned char* grey = turned ? ConvertToGrayscale(turned) : nullptr;
        std::free(turned);
        return grey;
    }

    float s = std::sin(static_cast<float>(angle / 180 * M_PI)), c = std::cos(static_cast<float>(angle / 180 * M_PI));
    int64_t W = h->nWidth, H = h->nHeight;
    // The enclosing box of the turned image: 100 x 50 at 30 degrees gives 86.6 + 25 = 111.6, so a
    // width of 112, and 43.3 + 50 = 93.3, so a height of 93.
    int64_t w = Trunc(static_cast<float>(W * c + H * s) + 0.5f), hh = Trunc(static_cast<float>(H * c + W * s) + 0.5f);
    if (w < 1 || hh < 1 || w > MAX_DIMENSION || hh > MAX_DIMENSION)
        return nullptr;
    std::vector<unsigned char> bg = BackgroundPixel(lpImage, background, false);
    unsigned char* lpNew = FilledLike(lpImage, static_cast<uint32_t>(w), static_cast<uint32_t>(hh), bg);
    if (!lpNew)
        return nullptr;
    size_t bytes = bg.size();
    bool grey = bits == 16 || (bits == 32 && h->nFileMode == MODE_GRAY32);
    unsigned int channels = grey ? 1 : static_cast<unsigned int>(bytes);
    // Grey results are held within the source's own value range, colour bytes within 0 to 255.
    int64_t m = grey ? h->nMinValue : 0, M = grey ? h->nMaxValue : 255;
    const unsigned char* src = GetImageBits(lpImage);
    auto pixel = [&](int64_t col, int64_t row)
    { return src + (static_cast<size_t>(row) * W + static_cast<size_t>(col)) * bytes; };
    auto read = [&](const unsigned char* p, unsigned int ch) -> double
    {
        if (!grey)
            return p[ch];
        return static_cast<double>(bits == 16 ? Sample16(p, h->bSigned) : Sample32(p, h->bSigned));
    };
    auto write = [&](unsigned char* p, unsigned int ch, double v)
    {
        // Written as a negated comparison so that a NaN also ends at the lower bound.
        if (!(v >= static_cast<double>(m)))
            v = static_cast<double>(m);
        if (v > static_cast<double>(M))
            v = static_cast<double>(M);
        int64_t t = static_cast<int64_t>(v);
        // The conversion to unsigned keeps the bit pattern of signed samples: -5 is stored in 16
        // bits as 65531.
        if (!grey)
            p[ch] = static_cast<unsigned char>(t);
        else if (bits == 16)
            Store16(p, static_cast<uint16_t>(t));
        else
            Store32(p, static_cast<uint32_t>(t));
    };
    double bgValue[4];
    for (unsigned int ch = 0; ch < channels; ++ch)
        bgValue[ch] = read(bg.data(), ch);
    float hs = static_cast<float>(H) * s, ws = static_cast<float>(W) * s;
    unsigned char* out = GetImageBits(lpNew);
    // The output pointer advances in the loop header, so a continue still moves to the next pixel
    // and leaves the preset background in place.
    for (int64_t y = 0; y < hh; ++y)
        for (int64_t x = 0; x < w; ++x, out += bytes)
        {
            double pr, pc;
            if (direction == 1)
            {
                // Shifts the origin by H * s so that no part of the turned image has a negative x.
                // In the 100 x 50 example hs is 25, and target (25, 0) gives pr = pc = 0.5, the
                // first source pixel. The other direction shifts y by W * s instead.
                double u = x - hs, v = static_cast<double>(y);
                pr = v * c - u * s + 0.5;
                pc = u * c + v * s + 0.5;
            }
            else
            {
                double u = static_cast<double>(x), v = y - ws;
                pr = u * s + v * c + 0.5;
                pc = u * c - v * s + 0.5;
            }
            if (method == 0)
            {
                int64_t row = Trunc(pr), col = Trunc(pc);
                if (row >= 0 && row < H && col >= 0 && col < W)
                    std::memcpy(out, pixel(col, row), bytes);
                continue;
            }
            if (method == 1)
            {
                if (!(pr >= 0 && pr < H && pc >= 0 && pc < W))
                    continue;
                int64_t r0 = Trunc(pr), c0 = Trunc(pc);
                // On the last row or column the missing neighbour is replaced by the edge pixel
                // itself. With fr = 0.25 and fc = 0.5 the four weights are 0.375, 0.375, 0.125 and
                // 0.125.
                int64_t r1 = std::min(r0 + 1, H - 1), c1 = std::min(c0 + 1, W - 1);
                double fr = pr - r0, fc = pc - c0;
                for (unsigned int ch = 0; ch < channels; ++ch)
                    write(out, ch,
                          read(pixel(c0, r0), ch) * (1 - fr) * (1 - fc) + read(pixel(c1, r0), ch) * (1 - fr) * fc +
                              read(pixel(c0, r1), ch) * fr * (1 - fc) + read(pixel(c1, r1), ch) * fr * fc);
            }
            else
            {
                int64_t rb = Trunc(pr), cb = Trunc(pc);
                double sums[4] = {0, 0, 0, 0};
                // Tells a window that misses the source from one whose sum is really zero; with pr
                // = -3 the rows -4 to -1 are all skipped and the background is written.
                bool any = false;
                for (int64_t row = rb - 1; row <= rb + 2; ++row)
                {
                    if (row < 0 || row >= H)
                        continue;
                    for (int64_t col = cb - 1; col <= cb + 2; ++col)
                    {
                        if (col < 0 || col >= W)
                            continue;
                        any = true;
                        double weight = CubicBSpline(pr - row) * CubicBSpline(pc - col);
                        for (unsigned int ch = 0; ch < channels; ++ch)
                            sums[ch] += read(pixel(col, row), ch) * weight;
                    }
                }
                for (unsigned int ch = 0; ch < channels; ++ch)
                    write(out, ch, any ? sums[ch] : bgValue[ch]);
            }
            // Blending leaves intermediate values in the fourth byte, which is forced back to
            // fully off or fully on: 127 becomes 0 and 128 becomes 255. Method 0 never gets here.
            if (!grey && bytes == 4)
                out[3] = out[3] >= 128 ? 255 : 0;
        }
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

bool MCImage::Rotate(double angle, int direction, int method, MCOLOR background)
{
    return ReplaceImage(Rotate(m_lpImage, angle, direction, method, background)) != 0;
}
