// Rebuilding the Pixel Data element from frame images: the dispatch to the codecs and the
// uncompressed writers, single-frame replacement and the header values that follow.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

// Bits of a sample as the images hold it, not as the file stores it: 8 bits stored in 16 allocated
// give 8. Code that sizes native frames has to ask WritesWords as well, or it would reserve only
// half the bytes.
int CDicomFile::GetSampleBits() const
{
    return m_nBitsAllocated == 16 && m_nBitsStored == 8 ? 8 : m_nBitsAllocated;
}

// An absent or negative count reads as 1, so a byte size multiplied by it does not become zero or
// negative on its account.
int CDicomFile::GetSamplesPerPixel() const
{
    return m_nSamplesPerPixel <= 0 ? 1 : m_nSamplesPerPixel;
}

void CDicomFile::AddElement(unsigned short nGroup, unsigned short nElement, const void* pValue, unsigned int nLength,
                            bool bValidate)
{
    CDicomTag tag(nGroup, nElement, nLength, static_cast<const unsigned char*>(pValue));
    if (bValidate)
        ValidateTag(&tag);
    AddTag(&tag);
}

void CDicomFile::AddUSElement(unsigned short nGroup, unsigned short nElement, unsigned short nValue)
{
    AddElement(nGroup, nElement, &nValue, 2);
}

namespace
{

// Copies an image's pixel bytes into a frame buffer; what the image lacks stays 0.
void CopyPixels(unsigned char* pFrame, uint64_t nFrameBytes, MCImage* lpImage)
{
    uint64_t nHave = static_cast<uint64_t>(lpImage->GetLineWidth()) * lpImage->GetHeight();
    // The smaller of the two sizes bounds the copy. The image's lines go over as one run, so its
    // line width has to match the frame's row.
    uint64_t n = std::min(nHave, nFrameBytes);
    if (lpImage->GetImageBits() != nullptr && n != 0)
        memcpy(pFrame, lpImage->GetImageBits(), n);
    if (n < nFrameBytes)
        memset(pFrame + n, 0, nFrameBytes - n);
}

// Pairs of 16-bit samples to three bytes each; a last odd sample keeps the bytes that fit.
void Pack12Bits(unsigned char* pFrame, uint64_t nFrameBytes, MCImage* lpImage)
{
    memset(pFrame, 0, nFrameBytes);
    if (lpImage->GetImageBitCount() != 16 || lpImage->GetImageBits() == nullptr)
        return;
    const auto* s = reinterpret_cast<const uint16_t*>(lpImage->GetImageBits());
    uint64_t n = static_cast<uint64_t>(lpImage->GetWidth()) * lpImage->GetHeight();
    for (uint64_t i = 0, o = 0; i < n && o < nFrameBytes; i += 2, o += 3)
    {
        unsigned a = s[i], b = i + 1 < n ? s[i + 1] : 0;
        // Two samples fill three bytes, low bits first: 0xABC and 0x123 give 0xBC, then 0x3A from
        // the low digit of b and the high digit of a, then 0x12.
        unsigned char bytes[3] = {static_cast<unsigned char>(a & 0xFF),
                                  static_cast<unsigned char>(((b << 4) | ((a >> 8) & 0x0F)) & 0xFF),
                                  static_cast<unsigned char>((b >> 4) & 0xFF)};
        for (unsigned j = 0; j < 3 && o + j < nFrameBytes; j++)
            pFrame[o + j] = bytes[j];
    }
}

// 8-bit samples into the low bytes of 16-bit little-endian words, as data of 8 bits stored in
// 16 allocated keep them; what the image lacks stays 0.
void WidenToWords(unsigned char* pFrame, uint64_t nFrameBytes, MCImage* lpImage)
{
    memset(pFrame, 0, nFrameBytes);
    const unsigned char* pBits = lpImage->GetImageBits();
    if (pBits == nullptr)
        return;
    // Reading follows the row width and skips whatever padding the line width adds: rows of 3
    // bytes in lines of 4 read bytes 0 to 2 and 4 to 6, which go to offsets 0, 2, 4 and 6, 8, 10
    // of the frame.
    const uint64_t nRowBytes = static_cast<uint64_t>(lpImage->GetWidth()) * (lpImage->GetImageBitCount() / 8);
    const uint64_t nLine = lpImage->GetLineWidth();
    uint64_t o = 0;
    for (uint64_t y = 0; y < static_cast<uint64_t>(lpImage->GetHeight()); y++)
        for (uint64_t i = 0; i < nRowBytes && o + 1 < nFrameBytes; i++, o += 2)
            pFrame[o] = pBits[y * nLine + i];
}

// 8 bits stored in 16 allocated: the images are 8-bit, native data keeps 16-bit words.
bool WritesWords(const CDicomFile& file)
{
    return file.m_nBitsAllocated == 16 && file.m_nBitsStored == 8;
}

using Convert = std::function<bool(MCImage*)>;
using Rewrite = std::function<bool(MCImage*, unsigned char*, uint64_t)>;

// The frame walk shared by the uncompressed writers. A frame without an image, or one that
// cannot be converted, fails the whole walk: no frame is ever made up of zeros.
bool WriteFrames(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement, uint64_t nFrameBytes,
                 const Convert& convert, const Rewrite& rewrite)
{
    // AddFrame takes the length as an unsigned int, so larger frames are refused before any work.
    // A size of 0 comes from missing rows, columns or sample bits.
    if (lpFile == nullptr || lpElement == nullptr || nFrameBytes == 0 || nFrameBytes > 0xFFFFFFFFull)
        return false;
    const uint32_t nFrames = lpFile->m_nFrameCount;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        auto* pFrame = static_cast<unsigned char*>(malloc(nFrameBytes));
        if (pFrame == nullptr)
            return false;
        // The caller's list may be shorter than the frame count or hold nulls; those frames are
        // loaded from the file. bFromFile remembers this, because only images loaded here may be
        // discarded below.
        MCImage* lpImage = k < images.size() ? images[k] : nullptr;
        bool bFromFile = lpImage == nullptr;
        if (bFromFile)
            lpImage = lpFile->GetImage(k);
        if (lpImage == nullptr || lpImage->GetImage() == nullptr)
        {
            free(pFrame);
            return false;
        }
        // The conversions change an image in place, so they run on a copy and the source image
        // keeps its own pixels.
        auto* lpCopy = new MCImage(lpImage);
        bool bUse = convert(lpCopy);
        if (bFromFile && lpFile->GetCreateSingleImage())
            lpFile->DiscardImage(k);
        // Resizing has its place between the conversion and the rewrite. The rewrite may rearrange
        // the samples into planes or another colour model, after which they can no longer be
        // scaled as an ordinary picture.
        if (bUse && (lpCopy->GetWidth() != lpFile->m_nColumns || lpCopy->GetHeight() != lpFile->m_nRows))
            bUse = lpCopy->Resize(lpFile->m_nColumns, lpFile->m_nRows, 1);
        bUse = bUse && lpCopy->GetImage() != nullptr && rewrite(lpCopy, pFrame, nFrameBytes);
        delete lpCopy;
        if (!bUse)
        {
            free(pFrame);
            return false;
        }
        // After this call the buffer is left to the element, and only the failure paths above free
        // it. Frames added before a failure stay in the element, which ReplaceImages then deletes
        // as a whole.
        lpElement->AddFrame(pFrame, static_cast<unsigned int>(nFrameBytes));
    }
    return true;
}

// Colour writers: a conversion to 24 or 32 bits, then the colour model with the file's
// planar configuration.
bool WriteColour(CDicomFile* lpFile, std::vector<MCImage*>& images, CDicomTag7FE0* lpElement, uint64_t nFrameBytes,
                 bool b32, unsigned int (MCImage::*model)(char))
{
    // This test cannot be left to WriteFrames, since the planar configuration is read from the
    // file first.
    if (lpFile == nullptr)
        return false;
    char planar = static_cast<char>(lpFile->m_nPlanarConfiguration);
    return WriteFrames(
        lpFile, images, lpElement, nFrameBytes,
        [b32](MCImage* i) { return (b32 ? i->ConvertTo32Bit() : i->ConvertTo24Bit()) != 0; },
        [planar, model](MCImage* i, unsigned char* f, uint64_t n)
        {
            if ((i->*model)(planar) == 0)
                return false;
            CopyPixels(f, n, i);
            return true;
        });
}

uint64_t Pixels(CDicomFile* f)
{
    return f ? static_cast<uint64_t>(f->m_nRows) * f->m_nColumns : 0;
}

} // namespace

// The colour writers differ only in what they hand to WriteColour: the bytes of a frame, whether
// images first become 24 or 32 bits, and the MCImage method that produces the colour model. In
// images, a null entry means that the frame is taken from the file.
bool CDicomFile::CreateRGBImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 3 * Pixels(f), false, &MCImage::ConvertToRGB);
}

bool CDicomFile::CreateARGBImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 4 * Pixels(f), true, &MCImage::ConvertToARGB);
}

bool CDicomFile::CreateRGBAImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 4 * Pixels(f), true, &MCImage::ConvertToRGBA);
}

bool CDicomFile::CreateCMYKImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 4 * Pixels(f), true, &MCImage::ConvertToCMYK);
}

bool CDicomFile::CreateYBRFullImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 3 * Pixels(f), false, &MCImage::ConvertToYBRFull);
}

bool CDicomFile::CreateYBRICTImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, 3 * Pixels(f), false, &MCImage::ConvertToYBRICT);
}

namespace
{

uint64_t Bytes422(uint64_t P)
{
    return P + 2 * (P / 2 + ((P & 2) ? 1 : 0));
}

} // namespace

bool CDicomFile::CreateYBRFull422ImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, Bytes422(Pixels(f)), false, &MCImage::ConvertToYBRFull422);
}

bool CDicomFile::CreateYBRPartial422ImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    return WriteColour(f, images, e, Bytes422(Pixels(f)), false, &MCImage::ConvertToYBRPartial422);
}

bool CDicomFile::CreateMonochromeImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    if (f == nullptr)
        return false;
    int s = f->GetSampleBits();
    // 8 bits stored in 16 allocated: 8-bit images, written as words.
    const bool bWords = WritesWords(*f);
    // Multiplying before the division by 8 keeps 12-bit sizes right: 512 x 512 x 12 / 8 is 393216
    // bytes. Data of 8 bits in 16 count as 16, and a sample size of 0 or less gives 0, which
    // WriteFrames refuses.
    uint64_t nBytes = Pixels(f) * static_cast<uint64_t>(bWords ? 16 : (s > 0 ? s : 0)) / 8;
    return WriteFrames(
        f, images, e, nBytes,
        [s](MCImage* i)
        {
            if (s == 8)
                return i->ConvertTo8Bit() != 0 && i->ConvertToGrayscale() != 0;
            if (s == 12 || s == 16)
                return i->ConvertTo16Bit() != 0;
            // There is no conversion to 32-bit grey here, so the image must already have that
            // depth. Sample sizes not named above end here too and fail the frame.
            return s == 32 && i->GetImageBitCount() == 32;
        },
        [s, bWords](MCImage* i, unsigned char* frame, uint64_t n)
        {
            // bWords is tested first because s is 8 in that case as well, and CopyPixels would put
            // two samples into each word.
            if (bWords)
                WidenToWords(frame, n, i);
            else if (s == 12)
                Pack12Bits(frame, n, i);
            else if (s == 8 || s == 16 || s == 32)
                CopyPixels(frame, n, i);
            else
                return false;
            return true;
        });
}

// Unlike the writers built on WriteFrames, this one converts and resizes the images themselves, so
// the caller's images come back in palette form. The first of them must stay alive through the
// loop, as its palette is read afterwards.
bool CDicomFile::CreatePaletteImageData(CDicomFile* f, std::vector<MCImage*>& images, CDicomTag7FE0* e)
{
    if (f == nullptr || e == nullptr)
        return false;
    const bool bWords = WritesWords(*f);
    uint64_t nBytes = Pixels(f) * static_cast<uint64_t>(bWords ? 16 : std::max(0, f->GetSampleBits())) *
                      static_cast<uint64_t>(f->GetSamplesPerPixel()) / 8;
    if (nBytes == 0 || nBytes > 0xFFFFFFFFull)
        return false;
    MCImage* lpFirst = nullptr;
    for (uint32_t k = 0; k < f->m_nFrameCount; k++)
    {
        auto* pFrame = static_cast<unsigned char*>(malloc(nBytes));
        if (pFrame == nullptr)
            return false;
        MCImage* lpImage = k < images.size() && images[k] != nullptr ? images[k] : f->GetImage(k);
        if (lpImage == nullptr || lpImage->GetImage() == nullptr)
        {
            free(pFrame);
            return false;
        }
        lpImage->ConvertToPalette();
        if (lpImage->GetWidth() != f->m_nColumns || lpImage->GetHeight() != f->m_nRows)
            lpImage->Resize(f->m_nColumns, f->m_nRows, 0);
        if (lpImage->GetImage() == nullptr)
        {
            free(pFrame);
            return false;
        }
        if (bWords)
            WidenToWords(pFrame, nBytes, lpImage);
        else
            CopyPixels(pFrame, nBytes, lpImage);
        e->AddFrame(pFrame, static_cast<unsigned int>(nBytes));
        if (lpFirst == nullptr)
            lpFirst = lpImage;
    }
    // The file gets one set of palette tables, taken from the first frame, so the indices of every
    // frame have to mean the same colours. Without frames there is no palette to write and the
    // call succeeds.
    return lpFirst == nullptr || CreatePalettes(f, lpFirst);
}

// The member form of each writer passes a list of nulls, which makes the static overload of the
// same name fetch every frame through GetImage.
#define LUMORA_MEMBER_WRITER(Name)                                                                                     \
    bool CDicomFile::Name(CDicomTag7FE0* lpElement)                                                                    \
    {                                                                                                                  \
        std::vector<MCImage*> images(m_nFrameCount, nullptr);                                                          \
        return Name(this, images, lpElement);                                                                          \
    }
LUMORA_MEMBER_WRITER(CreateRGBImageData)
LUMORA_MEMBER_WRITER(CreateARGBImageData)
LUMORA_MEMBER_WRITER(CreateRGBAImageData)
LUMORA_MEMBER_WRITER(CreateCMYKImageData)
LUMORA_MEMBER_WRITER(CreateYBRFullImageData)
LUMORA_MEMBER_WRITER(CreateYBRICTImageData)
LUMORA_MEMBER_WRITER(CreateYBRFull422ImageData)
LUMORA_MEMBER_WRITER(CreateYBRPartial422ImageData)
LUMORA_MEMBER_WRITER(CreateMonochromeImageData)
LUMORA_MEMBER_WRITER(CreatePaletteImageData)
#undef LUMORA_MEMBER_WRITER

bool CDicomFile::CreatePalettes(CDicomFile* lpFile, MCImage* lpImage)
{
    if (lpFile == nullptr || lpImage == nullptr || lpImage->GetImage() == nullptr)
        return false;
    // Only the red table is looked for. Where it exists, all palette elements stay as they are and
    // the call succeeds, even before the file is asked whether it is palette colour.
    if (lpFile->CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x1201)) !=
        nullptr)
        return true;
    if (!lpFile->IsPaletteColor())
        return false;
    const int s = lpFile->GetSampleBits();
    const tagINVRGBQUAD* palette = lpImage->GetImagePalette();
    uint64_t nAvailable = lpImage->GetImageBitCount() == 8 ? 256 : lpImage->GetPaletteSize();
    for (unsigned short c = 0; c < 3; c++)
    {
        uint64_t n = lpImage->GetPaletteSize() / 4;
        // 65536 entries of 4 bytes are 262144 bytes. That count does not fit the descriptor's
        // 16-bit field, where 0 stands for it; for 16-bit samples, 0 is turned back into 65536
        // entries below.
        uint32_t nCount = lpImage->GetPaletteSize() == 262144 ? 0 : static_cast<uint32_t>(n);
        if (nCount == 0 && s != 16)
            nCount = 256;
        int nWidth = 16;
        CDicomTag* lpDesc =
            lpFile->CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x1101 + c));
        // A complete descriptor decides the entry width: 16 bits, or 8 for any other value. A
        // missing or empty one is written here with the count, a first mapped value of 0 and 16
        // bits, the width the table then uses.
        if (lpDesc != nullptr && lpDesc->GetData() != nullptr && lpDesc->GetDataSize() == 6)
        {
            uint16_t v[3];
            memcpy(v, lpDesc->GetData(), 6);
            nCount = v[0];
            nWidth = v[2] == 16 ? 16 : 8;
        }
        else if (lpDesc == nullptr || lpDesc->GetDataSize() == 0)
        {
            uint16_t v[3] = {static_cast<uint16_t>(nCount), 0, 16};
            lpFile->AddElement(0x0028, static_cast<unsigned short>(0x1101 + c), v, 6);
        }
        if (s == 16 && nCount == 0)
            n = 65536;
        std::vector<unsigned char> data(n * (nWidth == 16 ? 2 : 1), 0);
        for (uint64_t i = 0; i < n; i++)
        {
            // Entries the image's palette does not have are written as 0.
            unsigned v = 0;
            if (palette != nullptr && i < nAvailable)
                v = c == 0 ? palette[i].rgbRed : (c == 1 ? palette[i].rgbGreen : palette[i].rgbBlue);
            if (nWidth == 16)
            {
                // The 8-bit colour goes into the high byte of the word, so 200 becomes 0xC800, or
                // 51200.
                uint16_t w = static_cast<uint16_t>(v << 8);
                memcpy(&data[2 * i], &w, 2);
            }
            else
                data[i] = static_cast<unsigned char>(v);
        }
        CDicomTag tag(0x0028, static_cast<unsigned short>(0x1201 + c), static_cast<unsigned int>(data.size()),
                      data.data());
        tag.SetVR(CStringA(nWidth == 16 ? "OW" : "OB"));
        lpFile->AddTag(&tag);
    }
    return true;
}

bool CDicomFile::ReplaceImages(std::vector<MCImage*>& images)
{
    return ReplaceImages(this, images);
}

// Encodes the images held in m_vImages back into the Pixel Data, for use after they were edited in
// place. It returns false when there are no slots.
bool CDicomFile::RefreshImages()
{
    return ReplaceImages(this, m_vImages);
}

bool CDicomFile::ReplaceImages(CDicomFile* lpFile, std::vector<MCImage*>& images)
{
    if (lpFile == nullptr || images.empty())
        return false;
    CDicomFile& f = *lpFile;
    // Native data are labelled by their sample count before a writer is chosen, so three samples
    // become RGB whatever model a former syntax used. The trailing spaces give the values an even
    // length, as DICOM requires: 4 characters for RGB and 14 for PALETTE COLOR.
    if (!f.IsCompressed())
    {
        int spp = f.GetSamplesPerPixel();
        const char* szValue = "";
        if (spp == 1 || spp == 2)
            szValue = f.IsPaletteColor() ? "PALETTE COLOR " : (f.IsMonochrome1() ? "MONOCHROME1 " : "MONOCHROME2 ");
        else if (spp == 3)
            szValue = "RGB ";
        else if (spp == 4)
            szValue = "ARGB";
        f.AddElement(0x0028, 0x0004, szValue, static_cast<unsigned int>(strlen(szValue)));
    }
    CDicomTag7FE0* lpElement = nullptr;
    uint8_t nQuality = static_cast<uint8_t>(f.GetQuality());
    // The file's quality setting reaches the lossy syntaxes only. The lossless ones get a fixed
    // number instead, 0 for JPEG and JPEG-LS and 100 for JPEG 2000. A null from any of these calls
    // is caught after the chain.
    if (f.IsRLE())
        lpElement = CompressRLE(lpFile, images);
    else if (f.IsJPEG() || f.IsJPEGLossless())
        lpElement = CompressJPEG(lpFile, images, f.IsJPEG() ? nQuality : 0);
    else if (f.IsJPEG2000() || f.IsJPEG2000_Lossless())
        lpElement = CompressJPEG2000(lpFile, images, f.IsJPEG2000() ? nQuality : 100);
    else if (f.IsJPEG_LS() || f.IsJPEG_LS_Lossless())
        lpElement = CompressJPEG_LS(lpFile, images, f.IsJPEG_LS() ? nQuality : 0);
    else
    {
        // Images hold colour as 8 bits a sample: wider colour would be written short of what the
        // header says (such frames change syntax as their raw samples, ChangeTransferSyntax).
        if (f.GetSamplesPerPixel() == 3 && f.GetSampleBits() != 8)
            return false;
        lpElement = new CDicomTag7FE0(0x7FE0, 0x0010);
        bool bOk = false;
        // The first colour model that matches picks the writer, and a model without a branch
        // leaves bOk false.
        if (f.IsRGBColor())
            bOk = CreateRGBImageData(lpFile, images, lpElement);
        else if (f.IsARGBColor())
            bOk = CreateARGBImageData(lpFile, images, lpElement);
        else if (f.PhotometricIs("YBR_FULL"))
            bOk = CreateYBRFullImageData(lpFile, images, lpElement);
        else if (f.PhotometricIs("YBR_FULL_422"))
            bOk = CreateYBRFull422ImageData(lpFile, images, lpElement);
        else if (f.PhotometricIs("YBR_PARTIAL_422"))
            bOk = CreateYBRPartial422ImageData(lpFile, images, lpElement);
        else if (f.PhotometricIs("YBR_ICT"))
            bOk = CreateYBRICTImageData(lpFile, images, lpElement);
        else if (f.IsMonochrome1() || f.IsMonochrome2())
            bOk = CreateMonochromeImageData(lpFile, images, lpElement);
        else if (f.IsPaletteColor())
            bOk = CreatePaletteImageData(lpFile, images, lpElement);
        else if (f.IsCMYKColor())
            bOk = CreateCMYKImageData(lpFile, images, lpElement);
        if (!bOk)
        {
            // The new element has not entered the header yet, so the old pixel data remain in
            // place.
            delete lpElement;
            return false;
        }
        if (f.GetSampleBits() >= 9 || WritesWords(f))
            lpElement->SetVR(CStringA("OW"));
        // Frames of the same bytes as read keep what the value held behind them.
        BeyondFrames beyond = f.HeldBeyondFrames();
        // Equal total length is the test: once the frame size or count has changed, the held bytes
        // and read length no longer belong to the value. They may come from the old element, so
        // this has to happen before ReplaceTag.
        if ((!beyond.bytes.empty() || beyond.nReadLength != 0) &&
            lpElement->GetNativeValueLength() == beyond.nFrameBytes)
        {
            lpElement->SetBeyondFrames(std::move(beyond.bytes));
            lpElement->SetReadLength(beyond.nReadLength);
        }
    }
    if (lpElement == nullptr)
        return false;
    f.ValidateTag(lpElement);
    // The new bytes were made from these images, not decoded.
    f.m_vCodedDigests.clear();
    return f.ReplaceTag(lpElement);
}

CDicomFile::BeyondFrames CDicomFile::HeldBeyondFrames()
{
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    // Pixel data in fragments, or none at all, have no native remainder of their own, so the one
    // noted at reading is returned. Otherwise nFrameBytes is summed over the frames, for the
    // length comparison in ReplaceImages.
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() != 0)
        return m_readBeyondFrames;
    BeyondFrames held;
    held.bytes = lpPixel->GetBeyondFrames();
    held.nReadLength = lpPixel->GetReadLength();
    for (unsigned long i = 0; i < lpPixel->GetFrameCount(); i++)
        held.nFrameBytes += lpPixel->GetFrameSize(i);
    return held;
}

// A false result comes with the reason in strReason. The order matters: frames are decoded while
// the header still names the old syntax, then the header changes, and encoding comes last because
// ReplaceImages chooses the codec by the syntax now in force.
bool CDicomFile::ChangeTransferSyntax(const CStringA& strUID, CStringA& strReason)
{
    strReason = "";
    CStringA strNew = strUID;
    strNew.Trim();
    CStringA strOld(static_cast<const char*>(GetTransferSyntax()));
    strOld.Trim();
    if (strNew.IsEmpty())
    {
        strReason = "No transfer syntax was chosen.";
        return false;
    }
    if (strNew == strOld)
        return true;
    if (!CanWriteTransferSyntax(strNew, strReason))
        return false;
    // Between the native syntaxes the pixel bytes stay as they are: only their byte order
    // changes, and the writer does that.
    static const char* const kNative[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.1.99",
                                          "1.2.840.10008.1.2.2"};
    // The list names implicit and explicit little endian, deflated and big endian. The file's own
    // syntax has to be uncompressed too: compressed frames must be decoded even when the target is
    // native.
    const bool bNativeToNative = IsUncompressed() && std::any_of(std::begin(kNative), std::end(kNative),
                                                                 [&](const char* uid) { return strNew == uid; });
    if (!bNativeToNative)
    {
        bool bRaw = false;
        // A true result with bRaw set means that the samples were carried over directly and the
        // change is complete. A true result without it sends the file through the decoded images
        // below.
        if (!ChangeSyntaxOfRawFrames(strNew, bRaw))
        {
            strReason = "The images of this file cannot be encoded in the chosen transfer syntax: a frame cannot be "
                        "carried over, so it stays.";
            return false;
        }
        if (bRaw)
            return true;
    }
    CDicomTag* lpOld = CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010));
    // A copy is needed, because the new value is added under the same tag below and a failed
    // encoding has to bring the old one back.
    std::unique_ptr<CDicomTag> lpKept(lpOld != nullptr ? new CDicomTag(lpOld, false) : nullptr);
    const bool bPixels = !bNativeToNative && (GetPixelDataElement() != nullptr || !m_vImages.empty());
    std::vector<MCImage*> images;
    if (bPixels && m_nFrameCount != 0)
    {
        if (IsMPEG())
        {
            strReason = "The frames of a video are not re-encoded: the transfer syntax stays.";
            return false;
        }
        // Every frame under the old syntax first: afterwards the pixel data no longer
        // decode as the header says.
        for (uint32_t k = 0; k < m_nFrameCount; k++)
        {
            MCImage* lpImage = GetImage(k);
            if (lpImage == nullptr || lpImage->GetImage() == nullptr)
            {
                strReason.Format("Frame %u of this file cannot be decoded: the transfer syntax stays.", k + 1);
                return false;
            }
            // The list only borrows the images from the file; nothing here deletes them.
            images.push_back(lpImage);
        }
    }
    // A transfer syntax is named in a meta group: a raw data set becomes a Part 10 file.
    if (!GetHasPreable())
        ConvertToPart10();
    CDicomTag clTag(0x0002, 0x0010, static_cast<const char*>(strNew));
    clTag.SetVR(CStringA("UI"));
    clTag.ValidateTag(nullptr);
    AddTag(&clTag);
    // The element is fetched again so that the update works from the one now in the header. It has
    // to run before ReplaceImages, which asks IsRLE, IsJPEG and the like for the codec.
    UpdateTransferSyntaxModule(
        CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)));
    // A change between native syntaxes, or a file without frames, needs no more than the new
    // header value.
    if (images.empty())
        return true;
    // The frames now keep the images' single-image mode from discarding them mid-way.
    const bool bSingle = m_bCreateSingleImage;
    m_bCreateSingleImage = false;
    const bool bOk = ReplaceImages(this, images);
    m_bCreateSingleImage = bSingle;
    if (!bOk)
    {
        // Going back takes both steps: the element alone would leave the values derived from it on
        // the new syntax.
        if (lpKept != nullptr)
        {
            AddTag(lpKept.get());
            UpdateTransferSyntaxModule(
                CDicomHeader::GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)));
        }
        strReason = "The images of this file cannot be encoded in the chosen transfer syntax: it stays.";
        return false;
    }
    // The pixel data kept from reading belong to the old syntax.
    m_lpReadPixelData.reset();
    return true;
}

// In normal mode the slot takes over lpImage and the former image is deleted. In single-image mode
// the pixels are written into the element at once and the slot stays empty, so lpImage remains
// with the caller. bResize and bUpdateOffsets matter only in that second mode.
void CDicomFile::ReplaceImage(uint32_t nFrame, MCImage* lpImage, bool bResize, bool bUpdateOffsets)
{
    if (nFrame >= m_nFrameCount || !EnsureSlots() || nFrame >= m_vImages.size())
        return;
    MCImage* lpOld = m_vImages[nFrame];
    if (m_bCreateSingleImage)
    {
        InsertFrame(nFrame, lpImage, bResize, bUpdateOffsets);
        m_vImages[nFrame] = nullptr;
    }
    else
        m_vImages[nFrame] = lpImage;
    // Handing in the image that already sits in the slot must not delete it.
    if (lpOld != nullptr && lpOld != lpImage)
        delete lpOld;
}

bool CDicomFile::InsertFrame(uint32_t nFrame, MCImage* lpImage, bool bResize, bool bUpdateOffsets)
{
    CDicomTag7FE0* lpElement = GetPixelDataElement();
    if (nFrame >= m_nFrameCount || lpElement == nullptr || lpImage == nullptr || lpImage->GetImage() == nullptr)
        return false;
    if (IsCompressed())
    {
        // This is the undefined length that encapsulated pixel data carry, their end being marked
        // by a delimiter instead.
        lpElement->SetLongSize(0xFFFFFFFF);
        // Item 0 is the offset table, so with one fragment a frame, frame n is item n + 1. Frame 2
        // therefore needs at least 4 items.
        if (lpElement->GetSQTagCount() <= static_cast<uint64_t>(nFrame) + 1)
            return false;
        bool bOk = false;
        if (IsJPEG())
            bOk = InsertJPEGFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else if (IsJPEGLossless())
            bOk = InsertJPEGLosslessFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else if (IsJPEG2000())
            bOk = InsertJPEG2000Frame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else if (IsJPEG2000_Lossless())
            bOk = InsertJPEG2000LosslessFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else if (IsJPEG_LS())
            bOk = InsertJPEG_LSFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else if (IsJPEG_LS_Lossless())
            bOk = InsertJPEG_LS_LosslessFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        else
            bOk = IsRLE() && InsertRLEFrame(lpElement, nFrame, lpImage, bResize, bUpdateOffsets);
        // The frame's bytes now stand for the image encoded into them.
        if (bOk)
            NoteCodedImage(nFrame, lpImage);
        return bOk;
    }
    // From here on lpImage itself is changed, not a copy as in WriteFrames: the caller's image
    // ends up in the file's colour layout and, with bResize, in its size.
    if (bResize && (lpImage->GetWidth() != m_nColumns || lpImage->GetHeight() != m_nRows))
        lpImage->Resize(m_nColumns, m_nRows, 1);
    char planar = static_cast<char>(m_nPlanarConfiguration);
    if (IsMonochrome())
    {
        if (lpImage->GetImageBitCount() == 8)
            lpImage->ConvertToGrayscale();
        else
            lpImage->ConvertTo16Bit();
    }
    else if (IsRGBColor())
        (void)(lpImage->ConvertTo24Bit() && lpImage->ConvertToRGB(planar));
    else if (IsARGBColor())
        (void)(lpImage->ConvertTo32Bit() && lpImage->ConvertToARGB(planar));
    else if (IsRGBAColor())
        (void)(lpImage->ConvertTo32Bit() && lpImage->ConvertToRGBA(planar));
    else if (IsCMYKColor())
        (void)(lpImage->ConvertTo32Bit() && lpImage->ConvertToCMYK(planar));
    else if (PhotometricIs("YBR_FULL"))
        (void)(lpImage->ConvertTo24Bit() && lpImage->ConvertToYBRFull(planar));
    else if (PhotometricIs("YBR_FULL_422"))
        (void)(lpImage->ConvertTo24Bit() && lpImage->ConvertToYBRFull422(planar));
    else if (PhotometricIs("YBR_PARTIAL_422"))
        (void)(lpImage->ConvertTo24Bit() && lpImage->ConvertToYBRPartial422(planar));
    else if (PhotometricIs("YBR_ICT"))
        (void)(lpImage->ConvertTo24Bit() && lpImage->ConvertToYBRICT(planar));
    else if (IsPaletteColor())
        lpImage->ConvertToPalette();
    if (lpImage->GetImage() == nullptr)
        return false;
    const bool bWords = WritesWords(*this);
    // These are the bits of a whole pixel: three 8-bit samples give 24, so 512 x 512 pixels take
    // 786432 bytes. The test for 12 further down thus picks pixels of one 12-bit sample.
    uint64_t nBits = static_cast<uint64_t>(bWords ? 16 : std::max(0, GetSampleBits())) * GetSamplesPerPixel();
    uint64_t nBytes = nBits * lpImage->GetWidth() * lpImage->GetHeight() / 8;
    if (nBytes == 0 || nBytes > 0xFFFFFFFFull)
        return false;
    auto* pFrame = static_cast<unsigned char*>(malloc(nBytes));
    if (pFrame == nullptr)
        return false;
    if (bWords)
        WidenToWords(pFrame, nBytes, lpImage);
    else if (nBits == 12)
        Pack12Bits(pFrame, nBytes, lpImage);
    else
        CopyPixels(pFrame, nBytes, lpImage);
    // The buffer is left to the element from here and is not freed in this method.
    lpElement->InsertFrame(nFrame, pFrame, static_cast<unsigned int>(nBytes));
    return true;
}

// The header element and m_nFrameCount must change together: the frame loops run on the member,
// while the element is what the data set says. The number is written as decimal text.
void CDicomFile::ChangeFrameCount(int nCount)
{
    CStringA strCount;
    strCount.Format("%d", nCount);
    AddElement(0x0028, 0x0008, static_cast<const char*>(strCount), static_cast<unsigned int>(strCount.GetLength()));
    m_nFrameCount = static_cast<uint32_t>(nCount);
}

namespace
{

// The values of a per-frame vector at the frames kept; false when it is not one value a frame.
bool KeepVectorValues(CDicomTag* lpTag, const std::vector<uint32_t>& frames, uint32_t nOldCount)
{
    const std::string vr = static_cast<const char*>(lpTag->GetVR());
    const unsigned char* p = lpTag->GetData();
    const uint64_t nSize = lpTag->GetDataSize();
    if (p == nullptr || nSize == 0)
        return false;
    std::string kept;
    // Bytes of one value for the binary VRs. 0 marks all others, which are treated as text with
    // backslashes between the values.
    const size_t nBinary = vr == "FD"                                               ? 8
                           : (vr == "FL" || vr == "SL" || vr == "UL" || vr == "AT") ? 4
                           : (vr == "US" || vr == "SS")                             ? 2
                                                                                    : 0;
    if (nBinary != 0)
    {
        // Only an exact fit counts as one value a frame: ten FD values are 80 bytes. Keeping
        // frames 2 and 5 of them copies bytes 16 to 23 and 40 to 47.
        if (nSize != static_cast<uint64_t>(nOldCount) * nBinary)
            return false;
        for (uint32_t k : frames)
            kept.append(reinterpret_cast<const char*>(p) + static_cast<size_t>(k) * nBinary, nBinary);
    }
    else
    {
        // Starting with one empty value makes n separators yield n + 1 values, also when the text
        // ends in a separator.
        std::vector<std::string> values(1);
        for (uint64_t i = 0; i < nSize; i++)
            if (p[i] == '\\')
                values.emplace_back();
            else
                values.back().push_back(static_cast<char>(p[i]));
        if (values.size() != nOldCount)
            return false;
        for (uint32_t k : frames)
        {
            // Padding at the end of the old text belongs to its last value. It is cut so that it
            // cannot land inside the new list when that value is no longer last.
            std::string value = values[k];
            while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
                value.pop_back();
            kept += (kept.empty() ? "" : "\\") + value;
        }
        // DICOM values have an even length, so the 5 characters of 33\99 get a space behind them.
        if (kept.size() & 1)
            kept.push_back(' ');
    }
    lpTag->SetData(reinterpret_cast<const unsigned char*>(kept.data()), static_cast<unsigned int>(kept.size()));
    return true;
}

} // namespace

// The list gives the old indices of the frames to keep, in their new order. It is checked as a
// whole before the first change, so one index out of range leaves the file untouched.
void CDicomFile::KeepFrameDescriptions(const std::vector<uint32_t>& frames)
{
    const uint32_t nOldCount = m_nFrameCount;
    for (uint32_t k : frames)
        if (k >= nOldCount)
            return;
    // Items can be matched to frames only when there is exactly one for each old frame; otherwise
    // this sequence is left alone.
    if (CDicomTag* lpPerFrame =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x5200), static_cast<unsigned short>(0x9230));
        lpPerFrame != nullptr && lpPerFrame->GetSQTagCount() == nOldCount)
    {
        std::vector<CDicomTag*>& items = *lpPerFrame->GetSQSubTag();
        std::vector<CDicomTag*> kept;
        // The copies have to exist before RemoveAllSequences clears out the originals. Since items
        // refers to the sequence's own list, assigning kept to it hands the copies over.
        for (uint32_t k : frames)
            kept.push_back(new CDicomTag(items[k], false));
        lpPerFrame->RemoveAllSequences();
        items = kept;
        // A defined length has to be worked out again for the new content, while the undefined
        // length 0xFFFFFFFF fits any number of items.
        if (lpPerFrame->GetLongSize() != 0xFFFFFFFF)
        {
            lpPerFrame->SetShortSize(0);
            lpPerFrame->SetLongSize(CalculateSequenceDataSize(lpPerFrame));
        }
    }
    // A pointer whose vector cannot be cut to the frames kept would describe them wrongly.
    if (CDicomTag* lpPointer =
            CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0009));
        lpPointer != nullptr && lpPointer->GetData() != nullptr)
    {
        const unsigned char* p = lpPointer->GetData();
        bool bKept = true;
        for (uint64_t i = 0; i + 4 <= lpPointer->GetDataSize(); i += 4)
        {
            // The pointer is a list of tags, 4 bytes each, with group and element in little-endian
            // order: 18 00 63 10 names (0018,1063).
            const auto g = static_cast<unsigned short>(p[i] | (p[i + 1] << 8));
            const auto e = static_cast<unsigned short>(p[i + 2] | (p[i + 3] << 8));
            // For each vector found, KeepVectorValues is called ahead of the test of bKept, so
            // later vectors are still cut after one has failed.
            CDicomTag* lpVector = CDicomHeader::GetTag(g, e);
            // Frame Time is one value for every frame.
            if (lpVector != nullptr && !(g == 0x0018 && e == 0x1063))
                bKept = KeepVectorValues(lpVector, frames, nOldCount) && bKept;
        }
        // A single frame needs no increment to the next one, so the pointer can go; with more
        // frames it stays.
        if (!bKept && frames.size() == 1)
            RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0009));
    }
    ChangeFrameCount(static_cast<int>(frames.size()));
}

void CDicomFile::UpdateImageWindowValues()
{
    for (uint32_t k = 0; k < m_nFrameCount; k++)
    {
        MCImage* lpImage = GetImage(k);
        if (lpImage == nullptr)
            continue;
        // The rescale flag is off while the centre is read, so GetWindowCenter answers as for a
        // frame without rescale, and it is put back afterwards. Frames without an image are
        // skipped before the flag is touched, so it never stays off by that route.
        bool bRescale = HasRescale(k);
        SetHasRescale(k, false);
        int nCenter = GetWindowCenter(k);
        // The width is read straight from the stored windows, and a frame beyond their end gets 0.
        int nWidth = k < m_vDataWindow.size() ? m_vDataWindow[k].nWindowWidth : 0;
        lpImage->SetWindow(nCenter, static_cast<unsigned int>(nWidth));
        SetHasRescale(k, bRescale);
    }
}
