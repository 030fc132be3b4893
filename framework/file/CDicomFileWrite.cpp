// Writing, serialising, the in-memory TIFF of a frame, compressed copies, and the small
// header and image edits applied before a file is shown again or written.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/StoredPixelData.h"
#include "image/MCImage.h"

#include "Dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

const unsigned short g_nPaletteElements[] = {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203};

// Rows, Columns, Bits Allocated or Photometric Interpretation: the data set promises pixels.
bool DescribesImage(CDicomHeader& header)
{
    for (unsigned short e : {0x0010, 0x0011, 0x0100, 0x0004})
        if (header.GetTag(static_cast<unsigned short>(0x0028), e) != nullptr)
            return true;
    return false;
}

} // namespace

namespace
{

// A 64-bit digest of a byte run, eight bytes a step on four independent lanes (so that the
// multiplications overlap), the tail byte by byte. It only tells changed images from
// unchanged ones within one process, so it is free to change between versions.
uint64_t DigestBytes(const unsigned char* p, uint64_t n, uint64_t seed)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {seed, seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull, seed ^ 0xA4093822299F31D0ull};
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; k++)
        {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = n;
    for (uint64_t v : lane)
        h = (h ^ v) * kMul;
    for (; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h ^ (h >> 32);
}

} // namespace

uint64_t CDicomFile::FrameImageDigest(MCImage* lpImage)
{
    if (lpImage == nullptr || lpImage->GetImage() == nullptr || lpImage->GetImageBits() == nullptr)
        return 1;
    uint32_t shape[3] = {lpImage->GetWidth(), lpImage->GetHeight(), lpImage->GetImageBitCount()};
    uint64_t d = DigestBytes(reinterpret_cast<const unsigned char*>(shape), sizeof(shape), 2);
    d = DigestBytes(lpImage->GetImageBits(), static_cast<uint64_t>(shape[0]) * shape[1] * (shape[2] / 8), d);
    return d < 2 ? d + 2 : d;
}

void CDicomFile::NoteCodedImage(uint32_t nFrame, MCImage* lpImage)
{
    if (nFrame >= m_nFrameCount || IsUncompressed() || IsMPEG())
        return;
    if (m_vCodedDigests.size() != m_nFrameCount)
        m_vCodedDigests.assign(m_nFrameCount, 0);
    m_vCodedDigests[nFrame] = lpImage != nullptr && lpImage->GetImage() != nullptr ? FrameImageDigest(lpImage) : 0;
}

uint64_t CDicomFile::ImagesDigest()
{
    int32_t layout[5] = {static_cast<int32_t>(m_nRows), static_cast<int32_t>(m_nColumns), m_nBitsAllocated,
                         m_nSamplesPerPixel, static_cast<int32_t>(m_nFrameCount)};
    uint64_t h = DigestBytes(reinterpret_cast<const unsigned char*>(layout), sizeof(layout), 14695981039346656037ull);
    // Each image on its own core; the digests are then combined in frame order.
    std::vector<uint64_t> parts(m_vImages.size(), 0);
    Dispatch::Apply(m_vImages.size(), [&](size_t k) { parts[k] = FrameImageDigest(m_vImages[k]); });
    for (uint64_t d : parts)
        h = (h ^ d) * 0x100000001B3ull + (h >> 31);
    return h;
}

bool CDicomFile::PreparePixelDataForWrite()
{
    KeepMetaInStep();
    if (GetPixelDataElement() != nullptr)
        return true;
    // Float samples stay in their own element, which no image replaces.
    for (unsigned short e : {0x0008, 0x0009})
        if (CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), e) != nullptr)
            return true;
    // Without the element the images are the only copy of the pixels: a data set that
    // describes an image is not written while one of them is missing (a header-only read, or
    // images handed to another owner).
    const bool bAllImages =
        !m_vImages.empty() &&
        std::all_of(m_vImages.begin(), m_vImages.end(),
                    [](MCImage* lpImage) { return lpImage != nullptr && lpImage->GetImage() != nullptr; });
    if (!bAllImages)
        return m_bWrittenAsReceived || !DescribesImage(*this) || StoredWithoutPixelData(*this);
    // Unchanged images are written as the data they were read from: no second lossy pass.
    if (m_lpReadPixelData != nullptr && ImagesDigest() == m_nReadImagesDigest)
    {
        auto* lpCopy = new CDicomTag7FE0(m_lpReadPixelData.get());
        return ReplaceTag(lpCopy);
    }
    // Images that cannot be encoded again without loss (colour models, other sample widths),
    // or not at all, are written as the file stores them when they are what it stores.
    const CStringA strSyntax = GetTransferSyntax();
    const char* szSyntax = strSyntax.IsEmpty() ? nullptr : static_cast<const char*>(strSyntax);
    if (!ImagesHoldStoredSamples(*this) && UseStoredPixelData(*this, this, m_vImages, szSyntax))
        return true;
    if (ReplaceImages(this, m_vImages) && GetPixelDataElement() != nullptr)
        return true;
    return UseStoredPixelData(*this, this, m_vImages, szSyntax);
}

template <typename F> bool CDicomFile::WriteWithoutUnusedPalette(F write)
{
    if (!PreparePixelDataForWrite())
        return false;
    // A file that is not palette colour is written without palette elements, but keeps them.
    std::vector<CDicomTag*> setAside;
    bool bPalette = IsPaletteColor();
    if (!bPalette)
        for (unsigned short e : g_nPaletteElements)
        {
            CDicomTag* lpTag = CDicomHeader::GetTag(static_cast<unsigned short>(0x0028), e);
            setAside.push_back(lpTag != nullptr ? new CDicomTag(lpTag, false) : nullptr);
            CDicomHeader::RemoveTag(static_cast<unsigned short>(0x0028), e);
        }
    bool bOk = write();
    if (m_bCreateImages)
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    bool bRestore = !IsPaletteColor();
    for (CDicomTag* lpTag : setAside)
    {
        if (lpTag != nullptr && bRestore)
            AddTag(lpTag);
        delete lpTag;
    }
    return bOk;
}

int CDicomFile::WriteFile(CStringA strPath)
{
    // The data-set writer goes through a temporary file renamed over the old one.
    return WriteWithoutUnusedPalette([&] { return CDicomHeader::WriteFile(strPath); }) ? 1 : 0;
}

bool CDicomFile::WriteNewFile(CStringA strPath)
{
    const int fd = open(static_cast<const char*>(strPath), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // One gathered write from the elements' own bytes: no stream buffer, no copy of the pixels.
    bool bOk = WriteWithoutUnusedPalette([&] { return CDicomHeader::WriteFileToDescriptor(fd); });
    bOk = close(fd) == 0 && bOk;
    if (!bOk)
        unlink(static_cast<const char*>(strPath));
    return bOk;
}

bool CDicomFile::WriteFile(FILE* fp)
{
    if (fp == nullptr || !PreparePixelDataForWrite())
        return false;
    bool bOk = CDicomHeader::WriteFile(fp);
    if (m_bCreateImages)
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    return bOk;
}

bool CDicomFile::SerializeFile(unsigned char*& pBuffer, uint64_t& nSize)
{
    pBuffer = nullptr;
    nSize = 0;
    if (!PreparePixelDataForWrite())
        return false;
    nSize = CalculateFileSize();
    return SerializeInto(&CDicomHeader::SerializeFile, pBuffer, nSize);
}

bool CDicomFile::SerializeInto(bool (CDicomHeader::*pSerialize)(unsigned char*&, unsigned long&),
                               unsigned char*& pBuffer, uint64_t& nSize)
{
    if (nSize == 0 || nSize > 0xFFFFFFFFull || (pBuffer = static_cast<unsigned char*>(malloc(nSize))) == nullptr)
    {
        nSize = 0;
        return false;
    }
    unsigned long n = static_cast<unsigned long>(nSize);
    bool bOk = (this->*pSerialize)(pBuffer, n);
    // As after writing: an element rebuilt from the images goes again; a file read without
    // decoding keeps its own.
    if (m_bCreateImages)
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (!bOk)
    {
        free(pBuffer);
        pBuffer = nullptr;
        nSize = 0;
        return false;
    }
    nSize = n;
    return true;
}

bool CDicomFile::SerializeFileForNetTransfer(unsigned char*& pBuffer, uint64_t& nSize)
{
    // The size is summed below, so whatever the caller's variable held must not count.
    pBuffer = nullptr;
    nSize = 0;
    if (!PreparePixelDataForWrite())
        return false;
    for (CDicomTag* lpTag : *this)
        if (lpTag != nullptr)
            nSize += CalculateTagItemSize(lpTag);
    if (m_lpUnparsedData != nullptr)
        nSize += m_nUnparsedDataSize;
    return SerializeInto(&CDicomHeader::SerializeFileForNetTransfer, pBuffer, nSize);
}

unsigned char* CDicomFile::GetTIFFImage(uint32_t nFrame, uint64_t& nSize)
{
    MCImage* lpImage = GetImage(nFrame);
    if (lpImage == nullptr || lpImage->GetImage() == nullptr)
        return nullptr;
    MCImage copy(lpImage);
    unsigned char* pBuffer = nullptr;
    unsigned long n = 0;
    if (copy.ConvertTo24Bit() == 0 || !copy.GetTIFFImage(pBuffer, n) || pBuffer == nullptr)
    {
        free(pBuffer);
        nSize = 0;
        return nullptr;
    }
    nSize = n;
    return pBuffer;
}

CDicomFile* CDicomFile::CreateCompressedTempFile(int nMethod, bool bConvertPaletteToRGB)
{
    auto* lpCopy = new CDicomFile(this, false);
    if (m_nFrameCount == 0)
        return lpCopy;
    if (bConvertPaletteToRGB && lpCopy->IsPaletteColor())
        lpCopy->ConvertHeaderToRGB();
    std::vector<MCImage*> images;
    for (uint32_t k = 0; k < m_nFrameCount; k++)
        images.push_back(GetImage(k));
    if (nMethod != 2 && lpCopy->IsUncompressed())
    {
        if (!lpCopy->GetHasPreable())
            lpCopy->ConvertToPart10();
        const char* szSyntax = nMethod == 0   ? "1.2.840.10008.1.2.4.90"
                               : nMethod == 1 ? "1.2.840.10008.1.2.4.70"
                                              : "1.2.840.10008.1.2.1";
        CDicomTag tag(0x0002, 0x0010, static_cast<unsigned int>(strlen(szSyntax)),
                      reinterpret_cast<const unsigned char*>(szSyntax));
        tag.SetVR(CStringA("UI"));
        tag.ValidateTag(nullptr);
        lpCopy->AddTag(&tag);
        lpCopy->UpdateTransferSyntaxModule(&tag);
    }
    if (!lpCopy->ReplaceImagesKeepingCoded(this, images))
    {
        // Without an encoder the copy keeps the data as read, when it is of the same syntax
        // and the images are unchanged; a copy without pixel data is never handed out.
        bool bSameSyntax = lpCopy->GetTransferSyntax() == GetTransferSyntax();
        if (bSameSyntax && m_lpReadPixelData != nullptr && ImagesDigest() == m_nReadImagesDigest)
            lpCopy->ReplaceTag(new CDicomTag7FE0(m_lpReadPixelData.get()));
        else if (bSameSyntax && GetPixelDataElement() != nullptr)
            lpCopy->ReplaceTag(new CDicomTag7FE0(GetPixelDataElement()));
        else
        {
            delete lpCopy;
            return nullptr;
        }
    }
    return lpCopy;
}

// --- edits ------------------------------------------------------------------------------------

void CDicomFile::ChangeImageSize(uint64_t nFrame, uint16_t nColumns, uint16_t nRows, bool bRescalePixelSpacing)
{
    WaitForSingleObject(m_hDicomFileMutex, -1);
    uint32_t nOldRows = m_nRows, nOldColumns = m_nColumns;
    AddElement(0x0028, 0x0011, &nColumns, 2, false);
    AddElement(0x0028, 0x0010, &nRows, 2, false);
    double x = 0.0, y = 0.0;
    if (bRescalePixelSpacing && nColumns != 0 && nRows != 0 &&
        GetPixelSpacing(static_cast<unsigned long>(nFrame), x, y))
        SetPixelSpacing(static_cast<unsigned long>(nFrame), nOldColumns * x / nColumns, nOldRows * y / nRows);
    ReleaseMutex(m_hDicomFileMutex);
}

namespace
{

void NumberText(char (&szText)[256], int nNumber)
{
    snprintf(szText, sizeof(szText), "%d", nNumber);
}

} // namespace

void CDicomFile::ChangeImageNumber(int nNumber)
{
    char szText[256];
    NumberText(szText, nNumber);
    AddElement(0x0020, 0x0013, szText, static_cast<unsigned int>(strlen(szText)));
}

void CDicomFile::ChangeInstanceNumber(int nNumber)
{
    ChangeImageNumber(nNumber);
}

void CDicomFile::ChangeSeriesNumber(int nNumber)
{
    char szText[256];
    NumberText(szText, nNumber);
    AddElement(0x0020, 0x0011, szText, static_cast<unsigned int>(strlen(szText)));
}

void CDicomFile::RemoveAspectRatio()
{
    double r = m_dAspectRatio;
    if (r != 1.0 && r != 0.0)
    {
        m_clUSRegions.SetAspectRatio(1.0);
        int R = static_cast<int>(m_nRows), C = static_cast<int>(m_nColumns);
        if (r > 1.0)
        {
            auto nNewRows = static_cast<uint16_t>(static_cast<uint32_t>(R * r + 0.5));
            m_clUSRegions.Resize(C, R, C, nNewRows);
            ChangeImageSize(0, static_cast<uint16_t>(C), nNewRows, false);
        }
        else
        {
            auto nNewColumns = static_cast<uint16_t>(static_cast<uint32_t>(C / r + 0.5));
            m_clUSRegions.Resize(C, R, nNewColumns, R);
            ChangeImageSize(0, nNewColumns, static_cast<uint16_t>(R), false);
        }
    }
    CDicomHeader::RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0034));
    m_dAspectRatio = 0.0;
}

void CDicomFile::RemoveBurnedInAnnotations(CRect* lpRects)
{
    if (lpRects == nullptr)
        return;
    auto empty = [](const CRect& r) { return r.left == r.right || r.top == r.bottom; };
    if (std::all_of(lpRects, lpRects + 4, empty))
        return;
    const uint32_t nFrames = m_nFrameCount;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        MCImage* lpImage = GetImage(k);
        if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
            continue;
        const unsigned nBits = lpImage->GetImageBitCount();
        const int64_t W = lpImage->GetWidth(), H = lpImage->GetHeight();
        const uint64_t nLine = lpImage->GetLineWidth();
        unsigned char* bits = lpImage->GetImageBits();
        for (int i = 0; i < 4; i++)
        {
            const CRect& r = lpRects[i];
            if (empty(r))
                continue;
            int64_t left = std::max(0, r.left), right = std::max(0, r.right);
            int64_t top = std::max(0, r.top), bottom = std::max(0, r.bottom);
            int64_t x0 = std::min(left, right), y0 = std::min(top, bottom);
            if (x0 >= W || y0 >= H)
                continue;
            int64_t x1 = std::min(std::max(left, right), W - 1), y1 = std::min(std::max(top, bottom), H - 1);
            auto fill = [&](unsigned nBytes, unsigned nStep)
            {
                unsigned char value[4];
                memcpy(value, bits + y0 * nLine + x0 * nStep, nBytes);
                for (int64_t y = y0; y <= y1; y++)
                    for (int64_t x = x0; x <= x1; x++)
                        memcpy(bits + y * nLine + x * nStep, value, nBytes);
            };
            if (nBits == 8)
                fill(1, 1);
            else if (nBits == 16)
                fill(2, 2);
            else if (nBits == 32 && lpImage->GetFileMode() == MCImage::MODE_GRAY32)
                fill(4, 4);
            else if (nBits == 24 || nBits == 32)
                fill(3, nBits / 8); // the alpha byte of 32-bit pixels stays
        }
    }
}

void CDicomFile::ConvertHeaderToRGB()
{
    AddUSElement(0x0028, 0x0002, 3);
    AddElement(0x0028, 0x0004, "RGB ", 4);
    AddUSElement(0x0028, 0x0100, 8);
    AddUSElement(0x0028, 0x0101, 8);
    AddUSElement(0x0028, 0x0102, 7);
    for (unsigned short e : g_nPaletteElements)
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x0028), e);
    SetPixelModule(*this);
}

void CDicomFile::ConvertHeaderToMono2()
{
    AddUSElement(0x0028, 0x0002, 1);
    AddElement(0x0028, 0x0004, "MONOCHROME2 ", 12);
    AddUSElement(0x0028, 0x0100, 8);
    AddUSElement(0x0028, 0x0101, 8);
    AddUSElement(0x0028, 0x0102, 7);
    for (unsigned short e : g_nPaletteElements)
        CDicomHeader::RemoveTag(static_cast<unsigned short>(0x0028), e);
    SetPixelModule(*this);
}
