// Geometric edits: when the image turns, flips, changes size or is cropped, the patient
// orientation and the graphics overlays follow it.
#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "image/MCImage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Characters for which OppositeDirection returns 0 stay as they are, so the result always has the
// length of the input. EditOrientation depends on that when it writes the text back in place.
std::string Invert(std::string s)
{
    for (char& ch : s)
        ch = CDicomHeader::OppositeDirection(ch) != 0 ? CDicomHeader::OppositeDirection(ch) : ch;
    return s;
}

// Returns 0 for a missing tag, a tag without data, or a value that is not 2 or 4 bytes long.
// EditOverlays takes 0 as a reason to skip the overlay, so the edit functions get row and column
// tags that are present and readable.
uint32_t ReadCount(CDicomTag* lpTag)
{
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return 0;
    if (lpTag->GetDataSize() != 2 && lpTag->GetDataSize() != 4)
        return 0;
    return lpTag->GetUIntegerValue();
}

// Keeps the element's present width, so a 2-byte count stays 2 bytes. lpTag must not be null, and
// v must fit in 16 bits unless the element holds 4 bytes.
void WriteCount(CDicomTag* lpTag, uint32_t v)
{
    if (lpTag->GetDataSize() == 4)
        lpTag->UpdateData(&v, 4);
    else
    {
        uint16_t s = static_cast<uint16_t>(v);
        lpTag->UpdateData(&s, 2);
    }
}

} // namespace

// Applies one turn or flip to both the direction cosines (0020,0037) and the patient orientation
// letters (0020,0020). nOp is 0 for left, 1 for right, 2 for a half turn, 3 for a horizontal flip
// and anything else for a vertical flip. Each output pointer stays null when its element is not
// found.
void CDicomHeader::EditOrientation(int nOp, unsigned long nFrame, CDicomTag*& lpOrientation, CDicomTag*& lpPatient)
{
    lpOrientation = nullptr;
    lpPatient = nullptr;
    double r[3], c[3];
    // The GetTag test limits the edit to headers where 0020,0037 itself is found; without it, an
    // orientation obtained in some other way would add a new element.
    if (GetImageOrientation(nFrame, r[0], r[1], r[2], c[0], c[1], c[2]) &&
        GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0037)) != nullptr)
    {
        double nr[3], nc[3];
        for (int k = 0; k < 3; k++)
        {
            switch (nOp)
            {
                // After a left turn the old top edge is on the left, so a new row runs down an old
                // column and a new column runs backwards along an old row. For example, r =
                // (1,0,0) and c = (0,1,0) give nr = (0,1,0) and nc = (-1,0,0).
                case 0:
                    nr[k] = c[k];
                    nc[k] = -r[k];
                    break;
                case 1:
                    nr[k] = -c[k];
                    nc[k] = r[k];
                    break;
                case 2:
                    nr[k] = -r[k];
                    nc[k] = -c[k];
                    break;
                case 3:
                    nr[k] = -r[k];
                    nc[k] = c[k];
                    break;
                default:
                    nr[k] = r[k];
                    nc[k] = -c[k];
                    break;
            }
        }
        CStringA text;
        text.Format("%f\\%f\\%f\\%f\\%f\\%f", nr[0], nr[1], nr[2], nc[0], nc[1], nc[2]);
        // DICOM values need an even length. Six numbers such as 1.000000 take 48 characters plus 5
        // backslashes, which is 53, so one space makes it 54.
        if (text.GetLength() % 2 != 0)
            text += " ";
        CDicomTag clNew(0x0020, 0x0037, static_cast<unsigned int>(text.GetLength()),
                        reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)));
        AddTag(&clNew);
        // Looked up again so that the caller gets the header's element and not the address of the
        // local clNew.
        lpOrientation = GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0037));
    }
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0020));
    if (lpTag == nullptr)
        return;
    // Set before the value is examined, so the caller can receive this tag even when its text is
    // empty and stays unchanged.
    lpPatient = lpTag;
    unsigned char* p = lpTag->GetData();
    unsigned int n = lpTag->GetDataSize();
    if (p == nullptr || n == 0)
        return;
    std::string value(reinterpret_cast<char*>(p), n);
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    // Trailing padding is set aside here and put back unchanged, and a value made only of padding
    // gets an empty body.
    size_t end = value.find_last_not_of(std::string(" \0", 2));
    std::string padding = end == std::string::npos ? value : value.substr(end + 1);
    std::string body = end == std::string::npos ? std::string() : value.substr(0, end + 1);
    size_t sep = body.find_first_of("\\/");
    std::string result;
    if (sep == std::string::npos)
        result = nOp == 4 ? body : Invert(body);
    else
    {
        std::string row = body.substr(0, sep), col = body.substr(sep + 1);
        char s = body[sep];
        // These cases must match the vector cases above. With L and R as opposites, a left turn
        // changes L\P to P\R: the old column comes first, then the inverted row.
        switch (nOp)
        {
            case 0: result = col + s + Invert(row); break;
            case 1: result = Invert(col) + s + row; break;
            case 2: result = Invert(row) + s + Invert(col); break;
            case 3: result = Invert(row) + s + col; break;
            default: result = row + s + Invert(col); break;
        }
    }
    result += padding;
    // Swapping and inverting keep the total length, so the new text fits the existing buffer; the
    // test guards the copy should that ever change.
    if (result.size() == n)
        memcpy(p, result.data(), n);
}

// In this and the next four methods, a receives the 0020,0037 element and b the 0020,0020 element,
// or null.
void CDicomHeader::RotateOrientationLeft(unsigned long nFrame, CDicomTag*& a, CDicomTag*& b)
{
    EditOrientation(0, nFrame, a, b);
}
void CDicomHeader::RotateOrientationRight(unsigned long nFrame, CDicomTag*& a, CDicomTag*& b)
{
    EditOrientation(1, nFrame, a, b);
}
void CDicomHeader::RotateOrientationSemicircle(unsigned long nFrame, CDicomTag*& a, CDicomTag*& b)
{
    EditOrientation(2, nFrame, a, b);
}
void CDicomHeader::FlipOrientationHorizontal(unsigned long nFrame, CDicomTag*& a, CDicomTag*& b)
{
    EditOrientation(3, nFrame, a, b);
}
void CDicomHeader::FlipOrientationVertical(unsigned long nFrame, CDicomTag*& a, CDicomTag*& b)
{
    EditOrientation(4, nFrame, a, b);
}

// Runs edit(image, rows, columns, data) on every graphics overlay as an 8-bit image of
// 255 for set bits; edit returns false to leave the overlay as it was.
template <typename F> void CDicomHeader::EditOverlays(F edit)
{
    for (unsigned int g = 0x6000; g <= 0x6096; g += 2)
    {
        unsigned short group = static_cast<unsigned short>(g);
        CDicomTag* lpType = GetTag(group, static_cast<unsigned short>(0x0040));
        // The first group without a type element ends the scan, so overlays are expected to follow
        // one another from 0x6000 without a gap.
        if (lpType == nullptr)
            break;
        std::string type(ValueText(lpType).data());
        for (char& ch : type)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        if (type != "G" && type != "G " && type != " G")
            continue;
        CDicomTag* lpRows = GetTag(group, static_cast<unsigned short>(0x0010));
        CDicomTag* lpColumns = GetTag(group, static_cast<unsigned short>(0x0011));
        CDicomTag* lpData = GetTag(group, static_cast<unsigned short>(0x3000));
        // Held in 64 bits so that the product of two 32-bit counts cannot overflow before it is
        // checked.
        uint64_t rows = ReadCount(lpRows), columns = ReadCount(lpColumns);
        if (rows == 0 || columns == 0 || lpData == nullptr || lpData->GetData() == nullptr)
            continue;
        uint64_t nBits = rows * columns;
        // The bits must be there before anything is unpacked.
        if ((nBits + 7) / 8 > lpData->GetDataSize() || nBits > 0x7FFFFFFF)
            continue;
        std::vector<unsigned char> pixels(nBits);
        const unsigned char* p = lpData->GetData();
        // Bits are read lowest first and rows follow each other without padding, so pixel 10 is
        // bit 2 of byte 1. Pack must use the same order.
        for (uint64_t i = 0; i < nBits; i++)
            pixels[i] = (p[i / 8] >> (i % 8)) & 1 ? 255 : 0;
        MCImage image(pixels.data(), static_cast<unsigned int>(columns), static_cast<unsigned int>(rows), 8, false, 0,
                      255, 0, 0);
        if (image.GetImage() == nullptr)
            continue;
        // No result is examined here. The edit writes its changes to the tags itself and returns
        // before the first write when the overlay is to stay as it was.
        edit(image, lpRows, lpColumns, lpData);
    }
}

namespace
{

// The reverse of the unpacking in EditOverlays. Any non-zero pixel, not just 255, becomes a set
// bit, and unused bits of the last byte stay 0.
std::vector<unsigned char> Pack(MCImage& image)
{
    uint64_t n = static_cast<uint64_t>(image.GetWidth()) * image.GetHeight();
    std::vector<unsigned char> bits((n + 7) / 8, 0);
    const unsigned char* p = image.GetImageBits();
    for (uint64_t i = 0; i < n && p != nullptr; i++)
        if (p[i] != 0)
            bits[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    return bits;
}

} // namespace

namespace
{

// Builds an edit for operations that keep the number of pixels, so the data element keeps its
// size. bSwap is for quarter turns, where 3 rows by 5 columns become 5 rows by 3 columns.
template <typename Op> auto InPlace(CDicomHeader* self, Op op, bool bSwap)
{
    return [self, op, bSwap](MCImage& image, CDicomTag* lpRows, CDicomTag* lpColumns, CDicomTag* lpData)
    {
        // Both counts are read before either is written, since the swap overwrites lpRows first.
        uint32_t rows = ReadCount(lpRows), columns = ReadCount(lpColumns);
        if (!op(image) || image.GetImage() == nullptr)
            return;
        std::vector<unsigned char> bits = Pack(image);
        // Sized like the old value, so bytes beyond the packed bits, such as a padding byte, are
        // written as 0.
        std::vector<unsigned char> value(lpData->GetDataSize(), 0);
        memcpy(value.data(), bits.data(), std::min(bits.size(), value.size()));
        lpData->UpdateData(value.data(), static_cast<unsigned int>(value.size()));
        if (bSwap)
        {
            WriteCount(lpRows, columns);
            WriteCount(lpColumns, rows);
            self->AddTag(lpRows);
            self->AddTag(lpColumns);
        }
    };
}

// Builds an edit for operations that change the number of pixels. The data goes into a new element
// with the same group, element and VR, and the counts come from the resulting image. Every early
// return comes before the first write, so counts and data stay matched.
template <typename Op> auto NewValue(CDicomHeader* self, Op op)
{
    return [self, op](MCImage& image, CDicomTag* lpRows, CDicomTag* lpColumns, CDicomTag* lpData)
    {
        if (!op(image) || image.GetImage() == nullptr)
            return;
        std::vector<unsigned char> bits = Pack(image);
        CDicomTag clData(lpData->GetGroup(), lpData->GetElement());
        clData.SetVR(lpData->GetVR());
        // malloc(0) may return null, so at least one byte is requested and null can only mean
        // failure. The buffer is handed to SetData and not freed here.
        unsigned char* p = static_cast<unsigned char*>(malloc(bits.size() != 0 ? bits.size() : 1));
        if (p == nullptr)
            return;
        if (!bits.empty())
            memcpy(p, bits.data(), bits.size());
        clData.SetData(0, static_cast<unsigned int>(bits.size()), p);
        clData.ValidateTag(nullptr);
        uint32_t w = image.GetWidth(), h = image.GetHeight();
        WriteCount(lpRows, h);
        WriteCount(lpColumns, w);
        self->AddTag(lpRows);
        self->AddTag(lpColumns);
        self->AddTag(&clData);
    };
}

} // namespace

void CDicomHeader::RotateOverlaysLeft()
{
    EditOverlays(InPlace(
        this, [](MCImage& i) { return i.Rotate90Degrees(0); }, true));
}

void CDicomHeader::RotateOverlaysRight()
{
    EditOverlays(InPlace(
        this, [](MCImage& i) { return i.Rotate90Degrees(1); }, true));
}

// A half turn, like the flips below, keeps rows and columns, so the counts are not swapped.
void CDicomHeader::RotateOverlaysSemicircle()
{
    EditOverlays(InPlace(
        this, [](MCImage& i) { return i.Rotate180Degrees(); }, false));
}

void CDicomHeader::FlipOverlaysHorizontal()
{
    EditOverlays(InPlace(
        this, [](MCImage& i) { return i.FlipHorizontally(); }, false));
}

void CDicomHeader::FlipOverlaysVertical()
{
    EditOverlays(InPlace(
        this, [](MCImage& i) { return i.FlipVertically(); }, false));
}

void CDicomHeader::ResizeOverlays(int nWidth, int nHeight)
{
    // The ratio is rounded to a whole divisor: 1.5 gives 2, so a height of 1000 becomes 500.
    // Smaller ratios leave the height alone. The division can yield 0, which is why the size is
    // checked afterwards.
    if (m_dNRPixelRatio >= 1.5)
        nHeight /= static_cast<int>(m_dNRPixelRatio + 0.5);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    unsigned int w = static_cast<unsigned int>(nWidth), h = static_cast<unsigned int>(nHeight);
    EditOverlays(NewValue(this, [w, h](MCImage& i) { return i.Resize(w, h, 0); }));
}

void CDicomHeader::ResizeOverlayCanvas(int nWidth, int nHeight, int nAnchor)
{
    if (m_dNRPixelRatio >= 1.5)
        nHeight /= static_cast<int>(m_dNRPixelRatio + 0.5);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    unsigned int w = static_cast<unsigned int>(nWidth), h = static_cast<unsigned int>(nHeight);
    EditOverlays(NewValue(this, [w, h, nAnchor](MCImage& i) { return i.CanvasSize(w, h, nAnchor); }));
}

// rcCrop is changed for the caller too: with a ratio of 2, top 100 and bottom 301 come back as 50
// and 150. Passing the same rectangle again would divide it a second time.
void CDicomHeader::CropOverlays(CRect& rcCrop)
{
    if (m_dNRPixelRatio >= 1.5)
    {
        int c = static_cast<int>(m_dNRPixelRatio + 0.5);
        rcCrop.top /= c;
        rcCrop.bottom /= c;
    }
    _RECT rect = rcCrop;
    EditOverlays(NewValue(this, [rect](MCImage& i) { return i.Crop(rect); }));
}
