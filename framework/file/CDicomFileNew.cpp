// New Secondary Capture files made from images, from compressed frames or from one raw pixel
// buffer: the same skeleton data set, meta group and pixel description for all three.
#include "file/CDicomFile.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// The Secondary Capture Image Storage class. ClassFor appends a suffix to it to form the
// multi-frame classes.
const char* const kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// The pixel description that follows from a file mode. nBits serves as both bits allocated and
// bits stored, so the high bit is always nBits - 1.
struct PixelFormat
{
    uint16_t nSamples;
    const char* szPhotometric;
    uint16_t nBits;
};

PixelFormat FormatOf(CDicomFile::FileMode nMode)
{
    // Any mode other than 2, 3 or 4 falls back to 8-bit grey.
    switch (nMode)
    {
        case 2: return {1, "MONOCHROME2", 16};
        case 3: return {3, "RGB", 8};
        case 4: return {4, "ARGB", 8};
        default: return {1, "MONOCHROME2", 8};
    }
}

// Single frames: Secondary Capture; several: the multi-frame class of the samples (grey bytes,
// grey words, true colour).
std::string ClassFor(const PixelFormat& format, uint64_t nFrames)
{
    if (nFrames < 2)
        return kSecondaryCapture;
    // Colour is tested before depth, so three or four samples give suffix .4. Ten 16-bit grey
    // frames give .3 and ten 8-bit ones .2.
    if (format.nSamples != 1)
        return std::string(kSecondaryCapture) + ".4";
    return std::string(kSecondaryCapture) + (format.nBits > 8 ? ".3" : ".2");
}

// A given UID, or a new one under the root when the caller gave none.
std::string UIDOr(const char* szUID, const CStringA& root)
{
    // Null and the empty string both count as no UID given.
    if (szUID != nullptr && *szUID != '\0')
        return szUID;
    char uid[128] = {};
    GenerateDICOMUniqueIdentifier(uid, root);
    return uid;
}

} // namespace

// Adds the skeleton elements without values. StartNewFile calls this first and then writes the
// values it knows, so elements such as the birth date stay empty.
bool CDicomFile::CreateOTFile()
{
    // Group in the high 16 bits, element in the low 16: 0x00280010 is (0028,0010), the rows.
    static const uint32_t kSkeleton[] = {
        0x00080005, 0x00080016, 0x00080018, 0x00080020, 0x00080030, 0x00080050, 0x00080060, 0x00080064, 0x00080070,
        0x00080090, 0x00100010, 0x00100020, 0x00100030, 0x00100040, 0x0020000D, 0x0020000E, 0x00200010, 0x00200011,
        0x00200020, 0x00280002, 0x00280004, 0x00280010, 0x00280011, 0x00280100, 0x00280101, 0x00280102, 0x00280103};
    bool bAll = true;
    for (uint32_t t : kSkeleton)
    {
        CDicomTag tag(static_cast<unsigned short>(t >> 16), static_cast<unsigned short>(t & 0xFFFF));
        tag.SetVRName();
        // AddTag stands left of the && so that it still runs for the remaining tags after one has
        // failed. The result is true only if all were added.
        bAll = AddTag(&tag) && bAll;
    }
    return bAll;
}

// Shared by the three constructors. It fills the data set first, then the meta header, then the
// pixel module, so the later steps find the elements in place. With bRaw set it also stores one
// native frame and builds the images from it; otherwise the calling constructor supplies the
// images or compressed frames afterwards.
void CDicomFile::StartNewFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
                              const char* szSeries, int nColumns, int nRows, FileMode nMode, uint64_t nFrames,
                              double dFrameTime, const unsigned char* pRawPixels, bool bRaw, bool bSigned)
{
    CStringA strPath(szPath != nullptr ? szPath : "");
    // Splits at the last forward slash, which stays with the directory: "/data/a.dcm" gives
    // "/data/" and "a.dcm". Without a slash the directory is empty and the whole path is the file
    // name.
    int nSlash = strPath.ReverseFind('/');
    m_strPathFileName = strPath;
    m_strPathName = nSlash >= 0 ? strPath.Left(nSlash + 1) : CStringA("");
    m_strFileName = nSlash >= 0 ? strPath.Mid(nSlash + 1) : strPath;
    SetHasPreable(true);
    CreateOTFile();

    const PixelFormat format = FormatOf(nMode);
    const uint16_t nHigh = static_cast<uint16_t>(format.nBits - 1);
    AddUSElement(0x0028, 0x0002, format.nSamples);
    AddElement(0x0028, 0x0004, format.szPhotometric, static_cast<unsigned int>(strlen(format.szPhotometric)));
    // Value 0 means samples interleaved by pixel. The element only has a meaning with several
    // samples, so grey files do not set it.
    if (format.nSamples >= 3)
        SetPlanarConfiguration(0);
    std::string frames = std::to_string(nFrames);
    AddElement(0x0028, 0x0008, frames.data(), static_cast<unsigned int>(frames.size()));
    AddUSElement(0x0028, 0x0010, static_cast<uint16_t>(nRows));
    AddUSElement(0x0028, 0x0011, static_cast<uint16_t>(nColumns));
    AddUSElement(0x0028, 0x0100, format.nBits);
    AddUSElement(0x0028, 0x0101, format.nBits);
    AddUSElement(0x0028, 0x0102, nHigh);
    // One frame (Secondary Capture) keeps the samples' signedness; the multi-frame classes
    // allow unsigned samples only.
    const bool bSignedSamples = bSigned && format.nSamples == 1 && format.nBits == 16 && (bRaw || nFrames < 2);
    // For signed 16-bit grey this writes 1 for a raw buffer or a single image, but 0 for two or
    // more images, whose words the image constructor shifts to unsigned afterwards.
    AddUSElement(0x0028, 0x0103, bSignedSamples ? 1 : 0);
    if (bRaw)
    {
        // Counted in 64 bits, with negative dimensions taken as zero. 512 by 512 in 16-bit grey
        // gives 512 * 512 * 1 * 2 = 524288 bytes.
        const uint64_t nBytes = static_cast<uint64_t>(nColumns > 0 ? nColumns : 0) * (nRows > 0 ? nRows : 0) *
                                format.nSamples * (format.nBits / 8);
        // AddFrame takes a 32-bit length, so an empty frame or one above 0xFFFFFFFF bytes gets no
        // buffer, and no pixel element is added. calloc makes the frame all zero when the caller
        // passed no pixels.
        auto* pFrame =
            nBytes != 0 && nBytes <= 0xFFFFFFFFull ? static_cast<unsigned char*>(calloc(nBytes, 1)) : nullptr;
        if (pFrame != nullptr)
        {
            // The caller's buffer must hold at least nBytes, as worked out from the dimensions and
            // mode; its real length is not known here.
            if (pRawPixels != nullptr)
                memcpy(pFrame, pRawPixels, nBytes);
            CDicomTag7FE0 pixel(0x7FE0, 0x0010);
            // Samples wider than a byte are stored as words (OW), the others as bytes (OB).
            pixel.SetVR(CStringA(format.nBits > 8 ? "OW" : "OB"));
            pixel.AddFrame(pFrame, static_cast<unsigned int>(nBytes));
            ValidateTag(&pixel);
            AddTag(&pixel);
        }
    }

    const std::string sopClass = ClassFor(format, bRaw ? 1 : nFrames);
    // The instance UID is settled once and kept, because the data set and both meta header calls
    // must carry the same one.
    const std::string instance = UIDOr(szInstance, CDicom::m_strSOPInstanceUIDRoot);
    const std::string study = UIDOr(szStudy, CDicom::m_strStudyUIDRoot);
    const std::string series = UIDOr(szSeries, CDicom::m_strSeriesUIDRoot);
    auto text = [this](unsigned short g, unsigned short e, const std::string& s)
    { AddElement(g, e, s.data(), static_cast<unsigned int>(s.size())); };
    text(0x0008, 0x0005, "ISO_IR 100");
    text(0x0008, 0x0060, "OT");
    // Made on a workstation; nothing is drawn into the pixels here.
    text(0x0008, 0x0064, "WSD");
    text(0x0028, 0x0301, "NO");
    text(0x0020, 0x0013, "1");
    text(0x0020, 0x0060, "");
    text(0x0008, 0x0070, "KORVALINT ");
    text(0x0008, 0x0016, sopClass);
    text(0x0008, 0x0018, instance);
    // Read once, so that the study, series, acquisition and content dates and times all agree.
    std::string date, now;
    GetLocalDateTime(date, now);
    for (unsigned short e : {0x0020, 0x0021, 0x0022, 0x0023})
        text(0x0008, e, date);
    for (unsigned short e : {0x0030, 0x0031, 0x0032, 0x0033})
        text(0x0008, e, now);
    text(0x0010, 0x0010, "NO^NAME");
    text(0x0010, 0x0020, "00000001");
    if (dFrameTime > 0)
    {
        char szFrameTime[32];
        // Frame time in milliseconds with two decimals: 33.333 is written as "33.33".
        snprintf(szFrameTime, sizeof(szFrameTime), "%.2f", dFrameTime);
        text(0x0018, 0x1063, szFrameTime);
    }
    // A raw buffer is one frame whatever nFrames says, in line with the class chosen above.
    const uint64_t nClassFrames = bRaw ? 1 : nFrames;
    if (nClassFrames >= 2)
    {
        // The multi-frame module: what steps from frame to frame (the frame time, else the
        // page numbers), and grey frames shown as stored.
        uint16_t pointer[2] = {0x0018, 0x1063};
        // The pointer holds a group and an element, and starts at the frame time (0018,1063).
        // Without a frame time it is turned to the page number vector (0018,2001), which must then
        // be written too.
        if (dFrameTime <= 0)
        {
            pointer[1] = 0x2001;
            std::string pages;
            // Values are separated by a backslash: three frames give 1\2\3.
            for (uint64_t k = 1; k <= nClassFrames; k++)
                pages += (k > 1 ? "\\" : "") + std::to_string(k);
            text(0x0018, 0x2001, pages);
        }
        // The four bytes are the two 16-bit words of the pointer, group first, as the AT
        // representation wants them.
        CDicomTag increment(0x0028, 0x0009, 4, reinterpret_cast<const unsigned char*>(pointer));
        increment.SetVR(CStringA("AT"));
        AddTag(&increment);
        if (format.nSamples == 1)
        {
            text(0x2050, 0x0020, "IDENTITY");
            // The multi-frame grey classes store unsigned samples: signed words are kept
            // 32768 higher (see the constructor) and the intercept takes that back.
            text(0x0028, 0x1052, bSigned && format.nBits == 16 ? "-32768" : "0");
            // With slope 1 the shown value is the stored word plus the intercept: 32868 - 32768 =
            // 100.
            text(0x0028, 0x1053, "1");
            text(0x0028, 0x1054, "US");
        }
    }
    text(0x0020, 0x000D, study);
    text(0x0020, 0x000E, series);

    const char* szNative = "1.2.840.10008.1.2.1";
    // Without a requested syntax the file is Explicit VR Little Endian.
    const char* szFinal = szSyntax != nullptr && *szSyntax != '\0' ? szSyntax : szNative;
    // A raw buffer is uncompressed, so the header must name the native syntax while CreateImages
    // reads the pixels. Only after that does the second call put in the requested syntax. For the
    // other sources the requested syntax is named at once.
    CreateMetaHeader(bRaw ? szNative : szFinal, sopClass.c_str(), instance.c_str());
    SetPixelModule(*this);
    if (bRaw)
    {
        CreateImages();
        CreateMetaHeader(szFinal, sopClass.c_str(), instance.c_str());
        SetPixelModule(*this);
    }
}

// Builds a file from images. The later images are changed in place to match the first in depth and
// size, the data set is written, and signed multi-frame words are shifted to unsigned. The file
// then takes the caller's pointers, not copies, so the caller sees all these changes in its own
// images.
CDicomFile::CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
                       const char* szSeries, int nColumns, int nRows, FileMode nMode, double dFrameTime,
                       std::vector<MCImage*>& images)
    : CDicomFile()
{
    MCImage* lpFirst = images.empty() ? nullptr : images[0];
    // The first image is the reference for all others, so nothing is matched when it is missing or
    // has no bitmap.
    if (images.size() >= 2 && lpFirst != nullptr && lpFirst->GetImage() != nullptr)
    {
        const unsigned int w0 = lpFirst->GetWidth(), h0 = lpFirst->GetHeight();
        for (size_t i = 1; i < images.size(); i++)
        {
            MCImage* lpImage = images[i];
            if (lpImage == nullptr || lpImage->GetImage() == nullptr)
                continue;
            // Depth is matched even where the size already fits, so it comes before the size test.
            // A first image of another depth leaves the others unconverted.
            switch (lpFirst->GetImageBitCount())
            {
                case 8: lpImage->ConvertToGrayscale(); break;
                case 16: lpImage->ConvertTo16Bit(); break;
                case 24: lpImage->ConvertTo24Bit(); break;
                case 32: lpImage->ConvertTo32Bit(); break;
                default: break;
            }
            const unsigned int wi = lpImage->GetWidth(), hi = lpImage->GetHeight();
            // The zero test also protects the divisions below.
            if ((wi == w0 && hi == h0) || wi == 0 || hi == 0)
                continue;
            // Aspect ratio kept, letterboxed to the first image's size.
            auto h = static_cast<unsigned int>(hi * (static_cast<double>(w0) / wi) + 0.5);
            // Fit to the width first, and to the height if that comes out too tall. For a 512 by
            // 512 target, a 1024 by 512 image gives h = 256 and is padded in height; a 256 by 512
            // image gives h = 1024, so it keeps its height and is padded in width.
            if (h0 < h)
            {
                auto w = static_cast<unsigned int>(wi * (static_cast<double>(h0) / hi) + 0.5);
                lpImage->Resize(w, h0, 0);
                if (w < w0)
                    lpImage->CanvasSize(w0, h0, 4);
            }
            else
            {
                lpImage->Resize(w0, h, 0);
                if (h < h0)
                    lpImage->CanvasSize(w0, h0, 4);
            }
        }
    }
    // The samples are signed as the images are.
    const bool bSigned = lpFirst != nullptr && lpFirst->GetImage() != nullptr && lpFirst->GetImageBitCount() == 16 &&
                         lpFirst->IsSigned();
    // No raw pixels are passed, so no pixel element is made here; the samples stay in the images.
    StartNewFile(szPath, szSyntax, szInstance, szStudy, szSeries, nColumns, nRows, nMode, images.size(), dFrameTime,
                 nullptr, false, bSigned);
    // Must apply in the same case in which StartNewFile wrote unsigned samples with intercept
    // -32768. A single signed image keeps its words, as its element says signed.
    if (bSigned && images.size() >= 2)
        for (MCImage* lpImage : images)
        {
            if (lpImage == nullptr || lpImage->GetImageBits() == nullptr || lpImage->GetImageBitCount() != 16)
                continue;
            // Two's complement to offset binary: the value plus 32768.
            auto* p = reinterpret_cast<uint16_t*>(lpImage->GetImageBits());
            const uint64_t n = static_cast<uint64_t>(lpImage->GetWidth()) * lpImage->GetHeight();
            // Flipping the top bit adds 32768 modulo 65536: -100 is 0xFF9C and becomes 0x7F9C, or
            // 32668, and the intercept leads back to -100.
            for (uint64_t i = 0; i < n; i++)
                p[i] = static_cast<uint16_t>(p[i] ^ 0x8000);
            // The sign flag is cleared before the minimum and maximum are worked out again, since
            // the words now have to be read as unsigned.
            lpImage->SetSigned(false);
            lpImage->CalculateMinMaxValues();
        }
    // Null entries are counted and kept, so frame numbers match positions in the caller's list.
    m_nFrameCount = static_cast<uint32_t>(images.size());
    m_vImages.assign(images.begin(), images.end());
    m_nMinValue = m_nMaxValue = 0;
}

CDicomFile::CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
                       const char* szSeries, int nColumns, int nRows, FileMode nMode, double dFrameTime,
                       uint32_t nFrameCount, _COMPRESSEDFRAME* lpFrames)
    : CDicomFile()
{
    StartNewFile(szPath, szSyntax, szInstance, szStudy, szSeries, nColumns, nRows, nMode, nFrameCount, dFrameTime,
                 nullptr, false);
    // Must be set before InsertCompressedFrames, which takes the number of entries to read from
    // it.
    m_nFrameCount = nFrameCount;
    if (lpFrames != nullptr)
    {
        CDicomTag7FE0* lpElement = InsertCompressedFrames(this, lpFrames);
        if (lpElement != nullptr)
        {
            AddTag(lpElement);
            delete lpElement;
            // Runs after AddTag because it looks the pixel element up in the data set.
            UpdateCompressedFramesOffsets();
        }
    }
    m_nMinValue = m_nMaxValue = 0;
}

CDicomFile::CDicomFile(const char* szPath, const char* szSyntax, const char* szInstance, const char* szStudy,
                       const char* szSeries, int nColumns, int nRows, FileMode nMode, const unsigned char* pPixels,
                       bool bSigned)
    : CDicomFile()
{
    // One frame and no frame time, so the file gets the single-frame class and no multi-frame
    // module.
    StartNewFile(szPath, szSyntax, szInstance, szStudy, szSeries, nColumns, nRows, nMode, 1, 0.0, pPixels, true,
                 bSigned);
    m_nMinValue = m_nMaxValue = 0;
}

// Builds the encapsulated pixel element: an empty offset table, then one item per frame. lpFrames
// must have m_nFrameCount entries. Their data is freed here, so it must come from malloc and
// cannot be used afterwards. The caller owns the returned element; null is returned when either
// argument is null.
CDicomTag7FE0* CDicomFile::InsertCompressedFrames(CDicomFile* lpFile, _COMPRESSEDFRAME* lpFrames)
{
    if (lpFile == nullptr || lpFrames == nullptr)
        return nullptr;
    auto* lpElement = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpElement->SetVR(CStringA("OB"));
    // Undefined length, as encapsulated pixel data requires.
    lpElement->SetLongSize(0xFFFFFFFF);
    // The first item is the offset table. It stays empty until UpdateCompressedFramesOffsets fills
    // it.
    lpElement->InsertTag(new CDicomTag(0xFFFE, 0xE000));
    for (uint32_t k = 0; k < lpFile->m_nFrameCount; k++)
    {
        _COMPRESSEDFRAME& frame = lpFrames[k];
        auto* lpItem = new CDicomTag(0xFFFE, 0xE000);
        // Fragments are stored at even length.
        std::vector<unsigned char> data;
        if (frame.data != nullptr)
            data.assign(frame.data, frame.data + frame.length);
        // A 1001-byte frame is stored as 1002 bytes with a zero at the end.
        if (data.size() % 2 != 0)
            data.push_back(0);
        free(frame.data);
        frame.data = nullptr;
        // A frame without data still gets an item of length zero, which keeps the later frames at
        // their numbers.
        if (!data.empty())
            lpItem->SetData(data.data(), static_cast<unsigned int>(data.size()));
        lpItem->SetShortSize(0);
        lpItem->SetLongSize(static_cast<unsigned int>(data.size()));
        lpElement->InsertTag(lpItem);
    }
    return lpElement;
}

// Fills the first item with the offset of each later item, counted from the first byte after the
// table. It relies on one item per frame, as InsertCompressedFrames builds them; a frame split
// over several items would get several entries.
void CDicomFile::UpdateCompressedFramesOffsets()
{
    CDicomTag* lpPixel = CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() == 0)
        return;
    // Every syntax gets a table whose offsets are right.
    std::vector<unsigned char> table;
    uint64_t nOffset = 0;
    for (unsigned long i = 1; i < lpPixel->GetSQTagCount(); i++)
    {
        // Table entries are 32 bits wide. If an item starts beyond that range, the whole table is
        // left as it was rather than written in part.
        if (nOffset > 0xFFFFFFFFull)
            return;
        uint32_t v = static_cast<uint32_t>(nOffset);
        table.insert(table.end(), reinterpret_cast<unsigned char*>(&v), reinterpret_cast<unsigned char*>(&v) + 4);
        // Each item takes its data plus 8 bytes for tag and length. Items of 1002, 500 and 300
        // bytes start at 0, 1010 and 1518.
        nOffset += static_cast<uint64_t>(lpPixel->GetSQTag(i)->GetDataSize()) + 8;
    }
    CDicomTag* lpTable = lpPixel->GetSQTag(0);
    if (table.empty() || !lpTable->SetData(table.data(), static_cast<unsigned int>(table.size())))
        return;
    // The item's length must follow its new data, four bytes per frame, and is changed only once
    // SetData has succeeded.
    lpTable->SetShortSize(0);
    lpTable->SetLongSize(static_cast<unsigned int>(table.size()));
}
