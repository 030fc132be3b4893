// Encoding frame images into the compressed transfer syntaxes. One frame walk serves every
// codec; the header values a codec needs are staged and applied only once every frame has
// encoded, so a failed encoding leaves the file as it was, with its pixels.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CodecFrames.h"
#include "file/FrameEncoders.h"
#include "file/JpegAdapter.h"
#include "file/RleCodec.h"
#include "image/MCImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

enum class Codec
{
    JPEG,
    JPEGLS,
    J2K,
    RLE
};

// What the frames are handed to the codec as.
struct FrameForm
{
    int nSamples = 1;     // 1 or 3
    int nBytes = 1;       // per sample in the pixel buffer: 1 or 2
    int nPrecision = 8;   // sample precision of the stream
    bool bPlanar = false; // colour by plane (RLE segments)
    bool bYBR = false;    // RLE of YBR_FULL samples
    bool bSigned = false;
    // Added to signed samples before a lossy JPEG process, which codes unsigned samples
    // only: two's complement would put -1 and 0 at opposite ends of the range. The header
    // then says unsigned, and the rescale intercept takes the offset back.
    int nOffset = 0;
    uint8_t nQuality = 0; // JPEG quality, 0 lossless
    JpegScans scans = JpegScans::Sequential;
    float fRate = 0.0f; // JPEG 2000 compression ratio, 0 lossless
    bool bLossy = false;
    const char* szMethod = "";
};

// Header values set or removed once every frame encoded.
class StagedHeader
{
public:
    void Text(uint16_t g, uint16_t e, const std::string& s) { m_edits.push_back({g, e, {s.begin(), s.end()}, false}); }
    void US(uint16_t g, uint16_t e, uint16_t v)
    {
        uint8_t b[2];
        memcpy(b, &v, 2);
        m_edits.push_back({g, e, {b[0], b[1]}, false});
    }
    void Remove(uint16_t g, uint16_t e) { m_edits.push_back({g, e, {}, true}); }
    void Apply(CDicomFile& f) const
    {
        for (const Edit& edit : m_edits)
        {
            if (edit.bRemove)
            {
                f.RemoveTag(edit.g, edit.e);
                continue;
            }
            CDicomTag tag(edit.g, edit.e, static_cast<unsigned int>(edit.value.size()), edit.value.data());
            f.ValidateTag(&tag);
            f.AddTag(&tag);
            if (edit.g == 0x0002 && edit.e == 0x0010)
            {
                f.UpdateTransferSyntaxModule(&tag);
                f.m_lpReadPixelData.reset(); // read under the old syntax
            }
        }
    }

    // True when applying would change a value of the file other than the lossy marks.
    bool ChangesFile(CDicomFile& f) const
    {
        for (const Edit& edit : m_edits)
        {
            if (edit.g == 0x0028 && (edit.e == 0x2110 || edit.e == 0x2112 || edit.e == 0x2114))
                continue;
            CDicomTag* lpTag = f.CDicomHeader::GetTag(edit.g, edit.e);
            if (edit.bRemove)
            {
                if (lpTag != nullptr)
                    return true;
                continue;
            }
            if (lpTag == nullptr)
                return true;
            std::vector<uint8_t> have;
            if (lpTag->GetData() != nullptr)
                have.assign(lpTag->GetData(), lpTag->GetData() + lpTag->GetDataSize());
            std::vector<uint8_t> want = edit.value;
            // Text values compare without their padding; binary ones as they are.
            const CStringA vr = lpTag->GetVR();
            if (vr != "US" && vr != "SS")
                for (std::vector<uint8_t>* v : {&have, &want})
                    while (!v->empty() && (v->back() == ' ' || v->back() == '\0'))
                        v->pop_back();
            if (have != want)
                return true;
        }
        return false;
    }

private:
    struct Edit
    {
        uint16_t g, e;
        std::vector<uint8_t> value;
        bool bRemove;
    };
    std::vector<Edit> m_edits;
};

struct Plan
{
    FrameForm form;
    StagedHeader header;
};

std::string ValueOf(CDicomFile& f, uint16_t g, uint16_t e)
{
    CDicomTag* lpTag = f.CDicomHeader::GetTag(g, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return {};
    std::string s(reinterpret_cast<const char*>(lpTag->GetData()), lpTag->GetDataSize());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

double NumberOf(CDicomFile& f, uint16_t g, uint16_t e, double dDefault)
{
    std::string s = ValueOf(f, g, e);
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    return s.empty() || end == s.c_str() ? dDefault : v;
}

// Signed grey samples stored unsigned, nOffset higher: Pixel Representation 0, the rescale
// intercept lowered by the offset in output units, the stored-unit values that follow the
// pixels moved with them, and the range elements that would no longer hold removed.
void StageUnsigned(CDicomFile& f, StagedHeader& h, int nOffset)
{
    h.US(0x0028, 0x0103, 0);
    double dSlope = NumberOf(f, 0x0028, 0x1053, 1.0);
    if (dSlope == 0.0)
        dSlope = 1.0;
    const double dIntercept = NumberOf(f, 0x0028, 0x1052, 0.0) - dSlope * nOffset;
    char szValue[32];
    snprintf(szValue, sizeof(szValue), "%.10g", dIntercept);
    h.Text(0x0028, 0x1052, szValue);
    snprintf(szValue, sizeof(szValue), "%.10g", dSlope);
    h.Text(0x0028, 0x1053, szValue);
    if (f.CDicomHeader::GetTag(0x0028, 0x1054) == nullptr)
        h.Text(0x0028, 0x1054, f.IsCTModality() ? "HU" : "US");
    for (uint16_t e : {0x0120, 0x0121})
    {
        CDicomTag* lpTag = f.CDicomHeader::GetTag(0x0028, e);
        if (lpTag == nullptr || lpTag->GetData() == nullptr || lpTag->GetDataSize() < 2)
            continue;
        int16_t v = 0;
        memcpy(&v, lpTag->GetData(), 2);
        h.US(0x0028, e, static_cast<uint16_t>(std::clamp(v + nOffset, 0, 0xFFFF)));
    }
    for (uint16_t e : {0x0106, 0x0107, 0x0108, 0x0109})
        h.Remove(0x0028, e);
}

// What a transfer syntax asks of the encoders.
struct SyntaxForm
{
    enum Kind
    {
        Unknown,
        Native,
        Rle,
        Jpeg,
        JpegLs,
        J2k
    } kind = Unknown;
    bool bLossy = false;
    JpegScans scans = JpegScans::Sequential;
    int nMaxBits = 16;      // highest sample precision of the row's JPEG process
    const char* szWhy = ""; // why nothing can be written in it
};

SyntaxForm FormOfSyntax(std::string uid)
{
    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
        uid.pop_back();
    const std::string jpeg = "1.2.840.10008.1.2.4.";
    SyntaxForm form;
    if (uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" || uid == "1.2.840.10008.1.2.1.99" ||
        uid == "1.2.840.10008.1.2.2")
        form.kind = SyntaxForm::Native;
    else if (uid == "1.2.840.10008.1.2.5")
        form.kind = SyntaxForm::Rle;
    else if (uid.compare(0, jpeg.size(), jpeg) == 0)
    {
        const std::string row = uid.substr(jpeg.size());
        form.kind = SyntaxForm::Jpeg;
        form.bLossy = true;
        form.nMaxBits = 12;
        if (row == "50")
            form.nMaxBits = 8;
        else if (row == "51")
            ;
        else if (row == "53")
            form.scans = JpegScans::SpectralSelection;
        else if (row == "55")
            form.scans = JpegScans::FullProgression;
        else if (row == "57" || row == "70")
        {
            form.bLossy = false;
            form.nMaxBits = 16;
        }
        else if (row == "52" || row == "54" || row == "56" || row == "58")
        {
            form.kind = SyntaxForm::Unknown;
            form.szWhy = "its processes use arithmetic coding, which the JPEG encoder does not have";
        }
        else if (row >= "59" && row <= "66" && row.size() == 2)
        {
            form.kind = SyntaxForm::Unknown;
            form.szWhy = "its processes are hierarchical, which the JPEG encoder does not have";
        }
        else if (row == "80" || row == "81")
        {
            form.kind = SyntaxForm::JpegLs;
            form.bLossy = row == "81";
        }
        else if (row == "90" || row == "91")
        {
            form.kind = SyntaxForm::J2k;
            form.bLossy = row == "91";
        }
        else
        {
            form.kind = SyntaxForm::Unknown;
            form.szWhy = "no encoder writes it";
        }
    }
    else
        form.szWhy = "no encoder writes it";
    return form;
}

bool HasFloatPixels(CDicomFile& f)
{
    return f.CDicomHeader::GetTag(0x7FE0, 0x0008) != nullptr || f.CDicomHeader::GetTag(0x7FE0, 0x0009) != nullptr;
}

// Why the frames this file describes cannot be written in the form; null when they can.
const char* WhyNotWritable(CDicomFile& f, const SyntaxForm& form)
{
    if (form.kind == SyntaxForm::Unknown)
        return form.szWhy;
    if (form.kind == SyntaxForm::Native)
        return nullptr;
    if (HasFloatPixels(f))
        return "float pixel data have no encapsulated form";
    if (f.m_nBitsAllocated <= 0)
        return nullptr; // no pixel description: nothing to encode
    if (f.m_nBitsAllocated == 1)
        return "1-bit pixel data have no encapsulated form";
    const int spp = f.m_nSamplesPerPixel <= 0 ? 1 : f.m_nSamplesPerPixel;
    const int s = f.m_nBitsAllocated == 16 && f.m_nBitsStored == 8 ? 8 : f.m_nBitsAllocated;
    if (spp != 1 && spp != 3)
        return "only one or three samples per pixel can be encoded";
    const bool bColour = spp == 3 || f.IsPaletteColor();
    if (form.kind == SyntaxForm::Rle)
        return s == 8 || s == 16 || s == 32 ? nullptr : "RLE holds samples of 8, 16 or 32 bits only";
    if (bColour)
    {
        if (spp == 3 && s != 8)
            return "colour samples of more than 8 bits cannot be encoded in it";
        return f.IsPaletteColor() && s != 8 && s != 16 ? "its palette indices are neither 8 nor 16 bits" : nullptr;
    }
    if (s != 8 && s != 16)
        return "grey samples of this width cannot be encoded in it";
    if (form.kind != SyntaxForm::Jpeg || !form.bLossy)
        return nullptr;
    const int nStored = s == 8 ? 8 : (f.m_nBitsStored > 0 ? f.m_nBitsStored : s);
    if (s == 8 && f.m_nPixelRepresentation == 1)
        return "signed 8-bit samples have no lossy JPEG process";
    if (nStored > 12)
        return "samples of more than 12 bits have no lossy JPEG process";
    if (nStored > form.nMaxBits)
        return "samples of more than 8 bits need an extended JPEG process, not the baseline";
    return nullptr;
}

// The frame form and header values a codec needs for this file; false for data it cannot
// code in the file's transfer syntax exactly as that names it.
bool MakePlan(CDicomFile& f, Codec codec, uint8_t nQuality, Plan& plan)
{
    FrameForm& form = plan.form;
    StagedHeader& h = plan.header;
    const int spp = f.m_nSamplesPerPixel <= 0 ? 1 : f.m_nSamplesPerPixel;
    const bool bPalette = spp == 1 && f.IsPaletteColor();
    const int s = f.m_nBitsAllocated == 16 && f.m_nBitsStored == 8 ? 8 : f.m_nBitsAllocated;
    const SyntaxForm syntax = FormOfSyntax(static_cast<const char*>(f.GetTransferSyntax()));
    if (WhyNotWritable(f, syntax) != nullptr || s < 8)
        return false;
    if (spp == 3 || bPalette)
    {
        if (!bPalette && s != 8)
            return false;
        form.nSamples = 3;
        form.nBytes = 1;
        form.nPrecision = 8;
        std::string photometric = "RGB";
        if (codec == Codec::JPEG && nQuality != 0)
            photometric = "YBR_FULL_422";
        // JPEG 2000 codes colour with its reversible or irreversible colour transform.
        if (codec == Codec::J2K)
            photometric = nQuality >= 100 ? "YBR_RCT" : "YBR_ICT";
        if (codec == Codec::RLE && !bPalette && !f.IsRGBColor())
        {
            photometric = "YBR_FULL";
            form.bYBR = true;
        }
        form.bPlanar = codec == Codec::RLE;
        h.US(0x0028, 0x0002, 3);
        h.Text(0x0028, 0x0004, photometric);
        h.US(0x0028, 0x0006, 0);
        h.US(0x0028, 0x0100, 8);
        h.US(0x0028, 0x0101, 8);
        h.US(0x0028, 0x0102, 7);
        h.US(0x0028, 0x0103, 0);
        if (bPalette)
            for (uint16_t e : {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203})
                h.Remove(0x0028, e);
    }
    else if (spp == 1)
    {
        if (s <= 0 || s > 16)
            return false;
        form.nBytes = s > 8 ? 2 : 1;
        form.bSigned = f.m_nPixelRepresentation == 1;
        if (s == 8 && f.m_nBitsAllocated == 16)
        {
            h.US(0x0028, 0x0100, 8);
            h.US(0x0028, 0x0101, 8);
            h.US(0x0028, 0x0102, 7);
        }
        else if (s > 8 && s < 16)
            h.US(0x0028, 0x0100, 16);
        if (f.CDicomHeader::GetTag(0x0028, 0x0004) == nullptr)
            h.Text(0x0028, 0x0004, "MONOCHROME2");
        form.nPrecision = form.nBytes == 1 ? 8 : 16;
        if (codec == Codec::JPEG && form.nBytes == 2 && f.m_nBitsStored <= 12)
            form.nPrecision = 12;
        if (codec == Codec::JPEG && form.nPrecision == 12 && nQuality == 0)
            form.nPrecision = 16; // lossless samples go through the 16-bit build
    }
    else
        return false;
    if (f.CDicomHeader::GetTag(0x0028, 0x0002) == nullptr)
        h.US(0x0028, 0x0002, static_cast<uint16_t>(form.nSamples));

    switch (codec)
    {
        case Codec::JPEG:
            // The stream is the process the syntax names: a lossy row never gets a lossless
            // stream, nor a lossless row a lossy one.
            if (syntax.kind != SyntaxForm::Jpeg || syntax.bLossy != (nQuality != 0))
                return false;
            form.nQuality = nQuality;
            form.scans = syntax.scans;
            form.bLossy = form.nQuality != 0;
            form.szMethod = "ISO_10918_1";
            if (form.bLossy && form.bSigned && form.nSamples == 1)
            {
                const int nStored = std::clamp<int>(f.m_nBitsStored, 2, form.nPrecision);
                form.nOffset = 1 << (nStored - 1);
                form.bSigned = false;
                StageUnsigned(f, h, form.nOffset);
            }
            break;
        case Codec::J2K:
            form.fRate = nQuality >= 100 ? 0.0f : static_cast<float>(100 - nQuality);
            form.bLossy = form.fRate > 0.0f;
            form.szMethod = "ISO_15444_1";
            break;
        case Codec::JPEGLS:
            // Every frame is coded losslessly (NEAR 0), also under the near-lossless syntax.
            break;
        case Codec::RLE: break;
    }
    return true;
}

// Lossy Image Compression with its method and ratio; a file that was lossy before keeps
// its earlier methods and ratios ahead of the new ones.
void StageLossy(CDicomFile& f, StagedHeader& h, const char* szMethod, double dRatio)
{
    char szRatio[32];
    snprintf(szRatio, sizeof(szRatio), "%.2f", dRatio);
    std::string method = szMethod, ratio = szRatio;
    if (ValueOf(f, 0x0028, 0x2110) == "01")
    {
        std::string oldMethod = ValueOf(f, 0x0028, 0x2114), oldRatio = ValueOf(f, 0x0028, 0x2112);
        if (!oldMethod.empty() && !oldRatio.empty())
        {
            method = oldMethod + "\\" + method;
            ratio = oldRatio + "\\" + ratio;
        }
    }
    h.Text(0x0028, 0x2110, "01");
    h.Text(0x0028, 0x2112, ratio);
    h.Text(0x0028, 0x2114, method);
}

// Two's complement grey samples moved up by nOffset (within 0 to 2 x nOffset - 1), then
// marked unsigned.
void OffsetSamples(MCImage& image, int nOffset)
{
    uint8_t* p = image.GetImageBits();
    const size_t nLine = image.GetLineWidth();
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const int nTop = 2 * nOffset - 1;
    for (uint32_t y = 0; y < h; y++)
    {
        uint8_t* row = p + y * nLine;
        if (image.GetImageBitCount() == 8)
            for (uint32_t x = 0; x < w; x++)
                row[x] = static_cast<uint8_t>(std::clamp(static_cast<int8_t>(row[x]) + nOffset, 0, nTop));
        else
            for (uint32_t x = 0; x < w; x++)
            {
                int16_t v;
                memcpy(&v, row + 2 * x, 2);
                const auto u = static_cast<uint16_t>(std::clamp(v + nOffset, 0, nTop));
                memcpy(row + 2 * x, &u, 2);
            }
    }
    image.SetSigned(false);
}

// A copy of an image in the frame form, at the file's size; null when it cannot be made.
std::unique_ptr<MCImage> PrepareFrame(CDicomFile& f, MCImage* lpSource, const FrameForm& form, bool bResize)
{
    if (lpSource == nullptr || lpSource->GetImage() == nullptr)
        return nullptr;
    auto copy = std::make_unique<MCImage>(lpSource);
    if (copy->GetWidth() != f.m_nColumns || copy->GetHeight() != f.m_nRows)
    {
        if (!bResize || !copy->Resize(f.m_nColumns, f.m_nRows, 1))
            return nullptr;
    }
    bool bOk;
    if (form.nSamples == 1)
        bOk = form.nBytes == 1 ? copy->ConvertTo8Bit() != 0 && copy->ConvertToGrayscale() != 0
                               : copy->ConvertTo16Bit() != 0;
    else
    {
        char planar = form.bPlanar ? 1 : 0;
        bOk = copy->ConvertTo24Bit() != 0 &&
              (form.bYBR ? copy->ConvertToYBRFull(planar) : copy->ConvertToRGB(planar)) != 0;
    }
    const unsigned int nBits = static_cast<unsigned int>(8 * form.nBytes * form.nSamples);
    if (!bOk || copy->GetImageBits() == nullptr || copy->GetImageBitCount() != nBits ||
        copy->GetWidth() != f.m_nColumns || copy->GetHeight() != f.m_nRows)
        return nullptr;
    if (form.nOffset != 0)
        OffsetSamples(*copy, form.nOffset);
    return copy;
}

// One frame's stream, padded to even length; empty when the codec failed.
std::vector<uint8_t> EncodeFrame(Codec codec, MCImage& image, const FrameForm& form)
{
    const uint8_t* pPixels = image.GetImageBits();
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const size_t nBytes = static_cast<size_t>(w) * h * form.nSamples * form.nBytes;
    std::vector<uint8_t> stream;
    switch (codec)
    {
        case Codec::JPEG:
        {
            unsigned char* pOut = nullptr;
            uint64_t nOut = 0;
            int bits = form.nSamples == 3 ? 24 : form.nPrecision;
            if (JPEG_Compress(pPixels, static_cast<int>(w), static_cast<int>(h), bits, form.nQuality, &pOut, &nOut,
                              form.scans) &&
                pOut != nullptr)
                stream.assign(pOut, pOut + nOut);
            free(pOut);
            break;
        }
        case Codec::JPEGLS:
            stream = JpegLsEncodeFrameSized(pPixels, nBytes, static_cast<int>(w), static_cast<int>(h), 8 * form.nBytes,
                                            form.nSamples, 0);
            break;
        case Codec::J2K:
            stream = J2kEncodeFrameSized(pPixels, w, h, form.nSamples, 8 * form.nBytes, form.bSigned, form.fRate);
            break;
        case Codec::RLE:
            stream = RleEncodeFragment(
                RleFramePlanes(pPixels, w, h, image.GetImageBitCount(), image.GetLineWidth(), form.nSamples == 3));
            break;
    }
    if (stream.size() % 2 != 0)
        stream.push_back(0);
    return stream;
}

// Bytes of one fragment, held elsewhere.
struct Fragment
{
    const uint8_t* p;
    size_t n;
};

CDicomTag* NewItem(Fragment data)
{
    auto* lpItem = new CDicomTag(0xFFFE, 0xE000);
    if (data.n != 0 && !lpItem->SetData(data.p, static_cast<unsigned int>(data.n)))
    {
        delete lpItem;
        return nullptr;
    }
    lpItem->SetShortSize(0);
    lpItem->SetLongSize(static_cast<unsigned int>(data.n));
    return lpItem;
}

// The Basic Offset Table of items 1 to the last; false when the offsets exceed 32 bits.
bool OffsetTable(const std::vector<uint64_t>& lengths, std::vector<uint8_t>& table)
{
    table.clear();
    uint64_t nOffset = 0;
    for (uint64_t nLength : lengths)
    {
        if (nOffset > 0xFFFFFFFFull)
            return false;
        uint32_t v = static_cast<uint32_t>(nOffset);
        uint8_t b[4];
        memcpy(b, &v, 4);
        table.insert(table.end(), b, b + 4);
        nOffset += nLength + 8;
    }
    return true;
}

// Encapsulated Pixel Data: OB, undefined length, the offset table of the frames' first
// fragments, then every frame's fragments in order.
CDicomTag7FE0* BuildFragments(const std::vector<std::vector<Fragment>>& frames)
{
    std::vector<uint64_t> lengths;
    for (const auto& fragments : frames)
    {
        // The table's step from a frame to the next, less one item header.
        uint64_t nLength = 0;
        for (const Fragment& f : fragments)
        {
            if (f.n > 0xFFFFFFF0ull)
                return nullptr;
            nLength += f.n + 8;
        }
        lengths.push_back(nLength >= 8 ? nLength - 8 : 0);
    }
    std::vector<uint8_t> table;
    if (!OffsetTable(lengths, table))
        return nullptr;
    auto lpElement = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    lpElement->SetVR(CStringA("OB"));
    lpElement->SetLongSize(0xFFFFFFFF);
    auto add = [&](Fragment f)
    {
        CDicomTag* lpItem = NewItem(f);
        if (lpItem != nullptr && lpElement->InsertTag(lpItem))
            return true;
        delete lpItem;
        return false;
    };
    if (!add({table.data(), table.size()}))
        return nullptr;
    for (const auto& fragments : frames)
        for (const Fragment& f : fragments)
            if (!add(f))
                return nullptr;
    return lpElement.release();
}

// One fragment per frame.
CDicomTag7FE0* BuildEncapsulated(const std::vector<std::vector<uint8_t>>& streams)
{
    std::vector<std::vector<Fragment>> frames;
    for (const auto& stream : streams)
        frames.push_back({{stream.data(), stream.size()}});
    return BuildFragments(frames);
}

// The file's own decoded images follow a header that became unsigned, so that they, the
// header and the window values agree when the file is shown or encoded again.
void FollowUnsigned(CDicomFile& f, int nOffset)
{
    f.UpdateWindowModule(f);
    for (uint32_t k = 0; k < f.m_vImages.size(); k++)
    {
        MCImage* lpImage = f.m_vImages[k];
        if (lpImage == nullptr || lpImage->GetImageBits() == nullptr ||
            (lpImage->GetImageBitCount() != 8 && (lpImage->GetImageBitCount() != 16 || !lpImage->IsSigned())))
            continue;
        OffsetSamples(*lpImage, nOffset);
        lpImage->CalculateMinMaxValues();
        const bool bRescale = f.HasRescale(k);
        f.SetHasRescale(k, false);
        const int nCenter = f.GetWindowCenter(k);
        const int nWidth = k < f.m_vDataWindow.size() ? f.m_vDataWindow[k].nWindowWidth : 0;
        lpImage->SetWindow(nCenter, static_cast<unsigned int>(nWidth));
        f.SetHasRescale(k, bRescale);
    }
}

CDicomTag7FE0* CompressFile(CDicomFile* lpFile, std::vector<MCImage*>& images, Codec codec, uint8_t nQuality)
{
    if (lpFile == nullptr || images.empty() || lpFile->m_nColumns == 0 || lpFile->m_nRows == 0)
        return nullptr;
    CDicomFile& f = *lpFile;
    Plan plan;
    if (!MakePlan(f, codec, nQuality, plan))
        return nullptr;
    std::vector<std::vector<uint8_t>> streams;
    uint64_t nCoded = 0;
    for (uint32_t k = 0; k < images.size(); k++)
    {
        MCImage* lpSource = images[k];
        const bool bFromFile = lpSource == nullptr;
        if (bFromFile)
            lpSource = f.GetImage(k);
        std::unique_ptr<MCImage> copy = PrepareFrame(f, lpSource, plan.form, true);
        // The file's own decoded image can be decoded again from the unchanged pixel data.
        if (bFromFile && lpSource != nullptr && f.GetCreateSingleImage())
            f.DiscardImage(k);
        if (!copy)
            return nullptr;
        streams.push_back(EncodeFrame(codec, *copy, plan.form));
        if (streams.back().empty())
            return nullptr;
        nCoded += streams.back().size();
    }
    CDicomTag7FE0* lpElement = BuildEncapsulated(streams);
    if (lpElement == nullptr)
        return nullptr;
    if (plan.form.bLossy)
    {
        const uint64_t nRaw =
            static_cast<uint64_t>(f.m_nColumns) * f.m_nRows * plan.form.nSamples * plan.form.nBytes * images.size();
        StageLossy(f, plan.header, plan.form.szMethod, static_cast<double>(nRaw) / static_cast<double>(nCoded));
    }
    plan.header.Apply(f);
    if (images.size() != f.m_nFrameCount)
        f.ChangeFrameCount(static_cast<int>(images.size()));
    if (plan.form.nOffset != 0)
        FollowUnsigned(f, plan.form.nOffset);
    return lpElement;
}

class FileLock
{
public:
    FileLock() { WaitForSingleObject(CDicomFile::m_hDicomFileMutex, -1); }
    ~FileLock() { ReleaseMutex(CDicomFile::m_hDicomFileMutex); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// One frame coded in the file's own form; empty when it cannot be. A frame cannot change the
// file's syntax or pixel representation: lossy data JPEG must code losslessly, and signed
// data lossy JPEG must store unsigned, are refused.
std::vector<uint8_t> CodeFrameInFileForm(CDicomFile& f, MCImage* lpImage, bool bResize, Codec codec, uint8_t nQuality,
                                         Plan& plan)
{
    if (!MakePlan(f, codec, nQuality, plan) || (codec == Codec::JPEG && plan.form.nQuality != nQuality) ||
        plan.form.nOffset != 0)
        return {};
    std::unique_ptr<MCImage> copy = PrepareFrame(f, lpImage, plan.form, bResize);
    if (!copy)
        return {};
    std::vector<uint8_t> stream = EncodeFrame(codec, *copy, plan.form);
    if (stream.size() > 0xFFFFFFF0ull)
        return {};
    return stream;
}

// One frame's fragment replaced in the file's own form; the header's pixel description
// stays, and a failed encoding leaves the fragment as it was.
bool InsertCodedFrame(CDicomFile& f, CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                      bool bUpdateOffsets, Codec codec, uint8_t nQuality)
{
    if (lpElement == nullptr || lpImage == nullptr)
        return false;
    FileLock lock;
    if (lpElement->GetSQTagCount() <= static_cast<uint64_t>(nFrame) + 1)
        return false;
    Plan plan;
    std::vector<uint8_t> stream = CodeFrameInFileForm(f, lpImage, bResize, codec, nQuality, plan);
    if (stream.empty())
        return false;
    CDicomTag* lpItem = lpElement->GetSQTag(nFrame + 1);
    if (lpItem == nullptr || !lpItem->SetData(stream.data(), static_cast<unsigned int>(stream.size())))
        return false;
    lpItem->SetShortSize(0);
    lpItem->SetLongSize(static_cast<unsigned int>(stream.size()));
    if (plan.form.bLossy)
    {
        StagedHeader h;
        StageLossy(f, h, plan.form.szMethod, 0.0);
        // One frame gives no ratio of the whole file: only the flag and the method.
        h.Remove(0x0028, 0x2112);
        h.Apply(f);
    }
    CDicomTag* lpTable = lpElement->GetSQTag(0);
    const uint64_t nFrames = lpElement->GetSQTagCount() - 1;
    if (bUpdateOffsets && lpTable != nullptr && lpTable->GetDataSize() == 4 * nFrames)
    {
        std::vector<uint64_t> lengths;
        for (uint64_t k = 1; k <= nFrames; k++)
            lengths.push_back(lpElement->GetSQTag(k)->GetDataSize());
        std::vector<uint8_t> table;
        if (!OffsetTable(lengths, table))
            return false;
        memcpy(lpTable->GetData(), table.data(), table.size());
    }
    return true;
}

} // namespace

CDicomTag7FE0* CDicomFile::CompressRLE(CDicomFile* lpFile, std::vector<MCImage*>& images)
{
    return CompressFile(lpFile, images, Codec::RLE, 0);
}

bool CDicomFile::InsertRLEFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::RLE, 0);
}

CDicomTag7FE0* CDicomFile::CompressJPEG_LS(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality)
{
    return CompressFile(lpFile, images, Codec::JPEGLS, nQuality);
}

bool CDicomFile::InsertJPEG_LS_LosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                             bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::JPEGLS, 0);
}

bool CDicomFile::InsertJPEG_LSFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                    bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::JPEGLS,
                            static_cast<uint8_t>(GetQuality()));
}

CDicomTag7FE0* CDicomFile::CompressJPEG2000(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality)
{
    return CompressFile(lpFile, images, Codec::J2K, nQuality);
}

bool CDicomFile::InsertJPEG2000Frame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                     bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::J2K,
                            static_cast<uint8_t>(GetQuality()));
}

bool CDicomFile::InsertJPEG2000LosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                             bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::J2K, 100);
}

CDicomTag7FE0* CDicomFile::CompressJPEG(CDicomFile* lpFile, std::vector<MCImage*>& images, uint8_t nQuality)
{
    return CompressFile(lpFile, images, Codec::JPEG, nQuality);
}

bool CDicomFile::InsertJPEGFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                 bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::JPEG,
                            static_cast<uint8_t>(GetQuality()));
}

bool CDicomFile::InsertJPEGLosslessFrame(CDicomTag7FE0* lpElement, uint32_t nFrame, MCImage* lpImage, bool bResize,
                                         bool bUpdateOffsets)
{
    return InsertCodedFrame(*this, lpElement, nFrame, lpImage, bResize, bUpdateOffsets, Codec::JPEG, 0);
}

namespace
{

// The codec and quality the file's transfer syntax encodes with, as ReplaceImages chooses them.
bool CodecOfSyntax(CDicomFile& f, Codec& codec, uint8_t& nQuality)
{
    const auto q = static_cast<uint8_t>(f.GetQuality());
    if (f.IsRLE())
    {
        codec = Codec::RLE;
        nQuality = 0;
    }
    else if (f.IsJPEG() || f.IsJPEGLossless())
    {
        codec = Codec::JPEG;
        nQuality = f.IsJPEG() ? q : 0;
    }
    else if (f.IsJPEG2000() || f.IsJPEG2000_Lossless())
    {
        codec = Codec::J2K;
        nQuality = f.IsJPEG2000() ? q : 100;
    }
    else if (f.IsJPEG_LS() || f.IsJPEG_LS_Lossless())
    {
        codec = Codec::JPEGLS;
        nQuality = f.IsJPEG_LS() ? q : 0;
    }
    else
        return false;
    return true;
}

// The copy describes its pixels as the source's encoded bytes do.
bool SamePixelForm(CDicomFile& a, CDicomFile& b)
{
    if (a.GetTransferSyntax() != b.GetTransferSyntax() || a.m_nRows != b.m_nRows || a.m_nColumns != b.m_nColumns ||
        a.m_nBitsAllocated != b.m_nBitsAllocated || a.m_nBitsStored != b.m_nBitsStored ||
        a.m_nSamplesPerPixel != b.m_nSamplesPerPixel || a.m_nPixelRepresentation != b.m_nPixelRepresentation ||
        a.m_nPlanarConfiguration != b.m_nPlanarConfiguration)
        return false;
    return ValueOf(a, 0x0028, 0x0004) == ValueOf(b, 0x0028, 0x0004);
}

// The source's encapsulated Pixel Data: in its data set, or kept aside when its images replaced it.
CDicomTag7FE0* CodedPixelData(CDicomFile& f)
{
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        f.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    if (lpPixel != nullptr && lpPixel->GetSQTagCount() >= 2)
        return lpPixel;
    CDicomTag7FE0* lpRead = f.m_lpReadPixelData.get();
    return lpRead != nullptr && lpRead->GetSQTagCount() >= 2 ? lpRead : nullptr;
}

CodecMarkers MarkersOf(Codec codec)
{
    return codec == Codec::J2K ? CodecMarkers::Jpeg2000
                               : (codec == Codec::RLE ? CodecMarkers::None : CodecMarkers::Jpeg);
}

} // namespace

bool CDicomFile::ReplaceImagesKeepingCoded(CDicomFile* lpSource, std::vector<MCImage*>& images)
{
    Codec codec = Codec::RLE;
    uint8_t nQuality = 0;
    const uint32_t nFrames = static_cast<uint32_t>(images.size());
    if (lpSource == nullptr || lpSource == this || nFrames == 0 || nFrames != lpSource->m_nFrameCount ||
        lpSource->m_vCodedDigests.size() != nFrames || IsMPEG() || !CodecOfSyntax(*this, codec, nQuality) ||
        !SamePixelForm(*this, *lpSource))
        return ReplaceImages(this, images);
    std::vector<bool> keep(nFrames, false);
    uint32_t nKept = 0;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        const uint64_t nDigest = lpSource->m_vCodedDigests[k];
        keep[k] = nDigest != 0 && FrameImageDigest(images[k]) == nDigest;
        nKept += keep[k] ? 1 : 0;
    }
    if (nKept == 0)
        return ReplaceImages(this, images);

    // Changed frames first, so that a frame the file's form cannot hold falls back to encoding
    // every frame before anything changed.
    std::vector<std::vector<uint8_t>> streams(nFrames);
    const char* szMethod = "";
    bool bLossy = false;
    uint64_t nRaw = 0, nCoded = 0;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        if (keep[k])
            continue;
        Plan plan;
        streams[k] = CodeFrameInFileForm(*this, images[k], true, codec, nQuality, plan);
        if (streams[k].empty() || plan.header.ChangesFile(*this))
            return ReplaceImages(this, images);
        bLossy = bLossy || plan.form.bLossy;
        szMethod = plan.form.szMethod;
        nRaw += static_cast<uint64_t>(m_nColumns) * m_nRows * plan.form.nSamples * plan.form.nBytes;
        nCoded += streams[k].size();
    }

    // The source's fragments are read under the file lock; encoding everything again, when it
    // comes to that, happens after it.
    std::unique_ptr<CDicomTag7FE0> lpElement;
    [&]
    {
        FileLock lock;
        CDicomTag7FE0* lpCoded = CodedPixelData(*lpSource);
        if (lpCoded == nullptr)
            return;
        const auto frames = CodecFrameFragments(
            lpCoded,
            lpSource->CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0001)),
            nFrames, MarkersOf(codec));
        bool bMapped = frames.size() == nFrames;
        for (uint32_t k = 0; bMapped && k < nFrames; k++)
            bMapped = !keep[k] || !frames[k].empty();
        if (!bMapped)
            return;
        if (nKept == nFrames)
        {
            // Every frame as read: the element itself, offset table included.
            lpElement = std::make_unique<CDicomTag7FE0>(lpCoded);
            if (lpElement->GetSQTagCount() != lpCoded->GetSQTagCount())
            {
                lpElement.reset();
                return;
            }
            for (unsigned short e : {0x0001, 0x0002})
                if (CDicomTag* lpTable = lpSource->CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), e))
                    AddTag(lpTable);
        }
        else
        {
            std::vector<std::vector<Fragment>> parts(nFrames);
            for (uint32_t k = 0; k < nFrames; k++)
            {
                if (!keep[k])
                {
                    parts[k].push_back({streams[k].data(), streams[k].size()});
                    continue;
                }
                for (uint32_t i : frames[k])
                {
                    const CDicomTag* lpItem = lpCoded->GetSQTag(static_cast<unsigned long>(i));
                    if (lpItem != nullptr && lpItem->GetData() != nullptr)
                        parts[k].push_back({lpItem->GetData(), lpItem->GetDataSize()});
                }
            }
            lpElement.reset(BuildFragments(parts));
            if (lpElement == nullptr)
                return;
            // The new offsets are in the Basic Offset Table; a copied extended table would be wrong.
            CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0001));
            CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0002));
        }
    }();
    if (lpElement == nullptr)
        return ReplaceImages(this, images);
    if (bLossy && nCoded != 0)
    {
        // The ratio of the frames that were encoded again.
        StagedHeader h;
        StageLossy(*this, h, szMethod, static_cast<double>(nRaw) / static_cast<double>(nCoded));
        h.Apply(*this);
    }
    m_vCodedDigests.clear();
    return ReplaceTag(lpElement.release());
}

bool CDicomFile::CanWriteTransferSyntax(const CStringA& strUID, CStringA& strReason)
{
    strReason = "";
    const char* szWhy = WhyNotWritable(*this, FormOfSyntax(static_cast<const char*>(strUID)));
    if (szWhy == nullptr)
        return true;
    strReason.Format("The images of this file cannot be encoded in the chosen transfer syntax: %s.", szWhy);
    return false;
}

bool CDicomFile::ChangeSyntaxOfRawFrames(const CStringA& strUID, bool& bHandled)
{
    bHandled = false;
    const SyntaxForm to = FormOfSyntax(static_cast<const char*>(strUID));
    const SyntaxForm from = FormOfSyntax(static_cast<const char*>(GetTransferSyntax()));
    const auto raw = [](SyntaxForm::Kind k) { return k == SyntaxForm::Native || k == SyntaxForm::Rle; };
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (!raw(to.kind) || !raw(from.kind) || lpPixel == nullptr || m_nFrameCount == 0)
        return true;
    const int spp = GetSamplesPerPixel();
    const int s = GetSampleBits();
    const bool bWide = m_nBitsAllocated == 1 || s == 32 || (spp == 3 && (s != 8 || PhotometricIs("YBR_FULL")));
    // Subsampled colour goes into RLE with its chroma repeated, as YBR_FULL.
    const bool bHalved = spp == 3 && s == 8 && PhotometricIs("YBR_FULL_422") && m_nColumns % 2 == 0 &&
                         from.kind == SyntaxForm::Native && to.kind == SyntaxForm::Rle;
    // RLE frames decode to exactly the native frame the header describes; native colour other
    // than RGB stays as it is between native syntaxes.
    const bool bAsIs = (from.kind == SyntaxForm::Rle && to.kind == SyntaxForm::Native) ||
                       (from.kind == SyntaxForm::Native && to.kind == SyntaxForm::Native && spp == 3 && !IsRGBColor());
    if (!bWide && !bHalved && !bAsIs)
        return true;
    bHandled = true;
    const auto label = [&]
    {
        CDicomTag clTag(0x0002, 0x0010, static_cast<const char*>(strUID));
        clTag.SetVR(CStringA("UI"));
        clTag.ValidateTag(nullptr);
        AddTag(&clTag);
        UpdateTransferSyntaxModule(
            CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)));
    };
    if (from.kind == SyntaxForm::Native && to.kind == SyntaxForm::Native)
    {
        label(); // the element is written in the new byte order as it is
        return true;
    }
    if (m_nBitsAllocated == 1 || (spp != 1 && spp != 3))
        return false;
    RleFrameLayout layout;
    layout.nBits = static_cast<uint32_t>(s);
    layout.nSamples = static_cast<uint32_t>(spp);
    layout.nPlanar = static_cast<uint32_t>(m_nPlanarConfiguration);
    layout.nPixels = static_cast<uint64_t>(m_nRows) * m_nColumns;
    layout.nRawSize = layout.nPixels * static_cast<uint64_t>(spp) * static_cast<uint64_t>(s) / 8;
    if (layout.nRawSize == 0 || layout.nRawSize > 0xFFFFFFF0ull)
        return false;
    std::unique_ptr<CDicomTag7FE0> lpElement;
    if (to.kind == SyntaxForm::Native)
    {
        lpElement = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
        lpElement->SetVR(CStringA(s > 8 ? "OW" : "OB"));
        for (uint32_t k = 0; k < m_nFrameCount; k++)
        {
            unsigned char* pFrame = nullptr;
            uint32_t nSize = 0;
            if (!DecompressRLEFrame(k, pFrame, nSize) || pFrame == nullptr || nSize < layout.nRawSize)
            {
                free(pFrame);
                return false;
            }
            lpElement->AddFrame(pFrame, static_cast<unsigned int>(layout.nRawSize));
        }
    }
    else
    {
        std::vector<std::vector<uint8_t>> streams;
        std::vector<uint8_t> full;
        if (bHalved)
        {
            layout.nPlanar = 0;
            full.resize(layout.nRawSize);
        }
        for (uint32_t k = 0; k < m_nFrameCount; k++)
        {
            uint64_t nSize = 0;
            const unsigned char* pFrame = GetPixelDataFrame(k, nSize);
            if (bHalved && pFrame != nullptr && nSize >= 2 * layout.nPixels)
            {
                // Y0 Y1 Cb Cr of each pair of pixels to Y Cb Cr for each of them.
                for (uint64_t i = 0; i + 1 < layout.nPixels; i += 2)
                {
                    const unsigned char* g = pFrame + 2 * i;
                    uint8_t* o = full.data() + 3 * i;
                    o[0] = g[0], o[1] = g[2], o[2] = g[3], o[3] = g[1], o[4] = g[2], o[5] = g[3];
                }
                pFrame = full.data();
                nSize = full.size();
            }
            if (pFrame == nullptr || nSize < layout.nRawSize)
                return false;
            streams.push_back(RleEncodeFragment(RleSamplePlanes(pFrame, layout, m_nColumns, m_nRows)));
            if (streams.back().empty())
                return false;
        }
        lpElement.reset(BuildEncapsulated(streams));
        if (lpElement == nullptr)
            return false;
    }
    label();
    if (bHalved)
    {
        StagedHeader h;
        h.Text(0x0028, 0x0004, "YBR_FULL");
        h.US(0x0028, 0x0006, 0);
        h.Apply(*this);
    }
    ValidateTag(lpElement.get());
    m_vCodedDigests.clear();
    m_lpReadPixelData.reset();
    return ReplaceTag(lpElement.release());
}
