// Series made from pictures that are not DICOM files: each road wraps the pixels in a new
// secondary-capture file and builds a one-file series over it.
#include "series/CDicomSeries.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace
{

// Explicit VR Little Endian, an uncompressed transfer syntax; the three CreateFrom methods write
// their new files in it.
const char* const kExplicitLittle = "1.2.840.10008.1.2.1";
// Rows and Columns are 16-bit values.
constexpr int64_t kMaxSide = 0xFFFF;

// Maps a picture's bit depth to the file mode. Depths other than 16, 24 and 32, so also 8, give
// mode 0. Bitmaps bypass this and pass mode 3 directly, since their pixels have been expanded to
// 24 bits by then.
CDicomFile::FileMode ModeOf(unsigned bits)
{
    switch (bits)
    {
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Draws three fresh identifiers on construction, so each created file starts a study and series of
// its own. The buffers belong to this object, which must therefore outlive the CDicomFile
// constructor call that takes pointers to them.
struct NewUIDs
{
    char sop[128] = {}, study[128] = {}, series[128] = {};
    NewUIDs()
    {
        GenerateDICOMUniqueIdentifier(sop, CDicom::m_strSOPInstanceUIDRoot);
        GenerateDICOMUniqueIdentifier(study, CDicom::m_strStudyUIDRoot);
        GenerateDICOMUniqueIdentifier(series, CDicom::m_strSeriesUIDRoot);
    }
};

// Built byte by byte, so it works at unaligned addresses and on either host byte order: 10 27 00
// 00 (hex) gives 10000.
uint32_t ReadLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Takes 64 bits so that a size is checked before it is narrowed to int: 1 and 65535 pass, 0,
// negative values and 65536 do not.
bool SideFits(int64_t side)
{
    return side > 0 && side <= kMaxSide;
}

} // namespace

// Runs before the arguments are checked, so a refused create leaves the series emptied instead of
// still showing its former content. Nested creators call it again, each time before anything is
// added to the file or frame lists.
bool CDicomSeries::BeginCreate()
{
    CloseAllFiles();
    m_pDicomDir = nullptr;
    m_pDicomDirSeries = nullptr;
    m_bFromDatabase = false;
    return true;
}

// The other file-based creators end up here. A null file returns false after the series has been
// cleared.
bool CDicomSeries::CreateFile(CDicomFile* file, bool buildFrames)
{
    BeginCreate();
    if (file == nullptr)
        return false;
    CStringA path = file->GetPathFileName();
    // "/data/ct/a.dcm" gives "/data/ct/"; a name without a slash gives an empty folder, which gets
    // no slash appended.
    const int slash = path.ReverseFind('/');
    m_strPath = slash >= 0 ? path.Left(slash) : CStringA("");
    if (!m_strPath.IsEmpty() && m_strPath.Right(1) != "/")
        m_strPath += "/";
    m_bDicomFile = true;
    m_bMultiFrame = file->m_nFrameCount > 1;
    m_vpFiles.push_back(file);
    CDicomHeader* header = MakeHeaderCopy(file);
    if (buildFrames)
    {
        BuildFrames(file, header, 0, true);
        for (CDicomFrame* frame : m_vpFrames)
            frame->SetWindow(file);
        m_clFrameInfo.Create(m_vpFrames);
        // The frames own the images now.
        file->SetFreeImages(false);
    }
    return true;
}

// Without a mode argument the pixels are taken as mode 3, the one ModeOf gives for 24 bits.
bool CDicomSeries::CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID,
                              const char* studyUID, const char* seriesUID, int columns, int rows, unsigned char* pixels)
{
    return CreateFile(path, transferSyntax, sopInstanceUID, studyUID, seriesUID, columns, rows, 3, pixels);
}

bool CDicomSeries::CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID,
                              const char* studyUID, const char* seriesUID, int columns, int rows, int32_t mode,
                              unsigned char* pixels)
{
    BeginCreate();
    if (!SideFits(columns) || !SideFits(rows))
        return false;
    return CreateFile(
        new CDicomFile(path, transferSyntax, sopInstanceUID, studyUID, seriesUID, columns, rows, mode, pixels), true);
}

bool CDicomSeries::CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID,
                              const char* studyUID, const char* seriesUID, int columns, int rows, double frameTime,
                              std::vector<MCImage*>& images)
{
    BeginCreate();
    if (!SideFits(columns) || !SideFits(rows))
        return false;
    return CreateFile(
        new CDicomFile(path, transferSyntax, sopInstanceUID, studyUID, seriesUID, columns, rows, 3, frameTime, images),
        true);
}

// Makes a frame that has no file behind it: m_vpFiles gets no entry, and SortSeries treats such
// frames as fileless and puts them last.
bool CDicomSeries::CreateFile(MCImage* image)
{
    BeginCreate();
    m_strPath = "";
    if (image == nullptr)
        return false;
    m_vpFrames.push_back(new CDicomFrame(image));
    FramesChanged();
    m_clFrameInfo.Create(m_vpFrames);
    return true;
}

// Frames must exist before FillVolumeInfo, which takes its range from the frame count; hence
// CreateFile runs first, with buildFrames set.
bool CDicomSeries::FinishCreate(CDicomFile* file)
{
    if (!CreateFile(file, true))
        return false;
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
    return true;
}

bool CDicomSeries::CreateFromImage(MCImage* image, CStringA& path)
{
    BeginCreate();
    if (image == nullptr || image->GetImageBits() == nullptr || !SideFits(image->GetWidth()) ||
        !SideFits(image->GetHeight()))
        return false;
    NewUIDs uids;
    // The signed flag is passed on for 16-bit pictures only; at other depths it is false whatever
    // the picture says.
    return FinishCreate(new CDicomFile(path, kExplicitLittle, uids.sop, uids.study, uids.series,
                                       static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()),
                                       ModeOf(image->GetImageBitCount()), image->GetImageBits(),
                                       image->GetImageBitCount() == 16 && image->IsSigned()));
}

bool CDicomSeries::CreateFromImages(std::vector<MCImage*> images, CStringA& path)
{
    BeginCreate();
    if (images.empty())
        return false;
    // The first picture sets width, height and mode for the whole file, so it must be present; a
    // null further on is merely skipped in the value search below.
    MCImage* first = images[0];
    if (first == nullptr || !SideFits(first->GetWidth()) || !SideFits(first->GetHeight()))
        return false;
    NewUIDs uids;
    auto* file =
        new CDicomFile(path, kExplicitLittle, uids.sop, uids.study, uids.series, static_cast<int>(first->GetWidth()),
                       static_cast<int>(first->GetHeight()), ModeOf(first->GetImageBitCount()), 30.0, images);
    // The start values lie far apart and the wrong way round, so the first picture measured
    // replaces both, provided its values lie between them.
    int32_t maximum = -268435455, minimum = 268435455;
    for (MCImage* image : images)
    {
        if (image == nullptr)
            continue;
        maximum = std::max(maximum, static_cast<int32_t>(image->GetMaxValue()));
        minimum = std::min(minimum, static_cast<int32_t>(image->GetMinValue()));
    }
    // One window covers the whole stack: pictures with ranges 0 to 100 and 50 to 300 are windowed
    // together from 0 to 300, so brightness stays comparable from frame to frame.
    file->CreateWindowValues(0, maximum, minimum);
    char value[32];
    snprintf(value, sizeof(value), "%d", file->GetWindowCenter(0));
    // Window Center and Window Width are decimal strings in DICOM, hence the text. Both go in
    // before FinishCreate, which copies the header and sets the frames' windows from the file.
    CDicomTag centre(0x0028, 0x1050, value);
    file->ValidateTag(&centre);
    file->AddTag(&centre);
    snprintf(value, sizeof(value), "%d", file->GetWindowWidth(0));
    CDicomTag width(0x0028, 0x1051, value);
    file->ValidateTag(&width);
    file->AddTag(&width);
    return FinishCreate(file);
}

bool CDicomSeries::CreateFromBitmap(const unsigned char* bitmap, size_t length, CStringA& path)
{
    BeginCreate();
    // The last header field read, the bit depth, ends at byte 29.
    constexpr size_t kHeaderBytes = 30;
    if (bitmap == nullptr || length < kHeaderBytes)
        return false;
    const unsigned bits = static_cast<unsigned>(bitmap[28]) | static_cast<unsigned>(bitmap[29]) << 8;
    if (bits == 16)
        return false;
    // Read as signed because a negative height is legal in a bitmap. The 64-bit variables let even
    // the lowest 32-bit value be negated without overflow before SideFits refuses it.
    const int64_t width = static_cast<int32_t>(ReadLE32(bitmap + 18));
    const int64_t height = static_cast<int32_t>(ReadLE32(bitmap + 22));
    const int64_t rows = height < 0 ? -height : height;
    if (!SideFits(width) || !SideFits(rows))
        return false;

    // Stored rows: 32 bits unpadded, 24 and 8 bits padded to a multiple of 4 bytes.
    int64_t stride = 0, step = 0;
    // For a width of 5, a row takes 20 bytes at 32 bits, 16 at 24 bits (15 rounded up) and 8 at 8
    // bits.
    if (bits == 32)
        stride = width * 4, step = 4;
    else if (bits == 24)
        stride = (width * 3 + 3) / 4 * 4, step = 3;
    else if (bits == 8)
        stride = (width + 3) / 4 * 4, step = 1;
    const uint64_t offset = ReadLE32(bitmap + 10);
    // Comparing with length - offset avoids a sum that could wrap, and testing offset > length
    // first keeps that subtraction from going below zero. Two 16-byte rows at offset 54 need a
    // length of at least 86.
    if (step != 0 && (offset > length || static_cast<uint64_t>(stride) * rows > length - offset))
        return false;

    // At the largest sides this is about 12.9 billion bytes, so the product needs its 64-bit
    // operands. For a depth with step 0 the copy loop is skipped and the zeroed buffer makes a
    // black picture.
    const size_t bytes = static_cast<size_t>(width * 3 * rows);
    auto* rgb = static_cast<unsigned char*>(calloc(bytes, 1));
    if (rgb == nullptr)
        return false;
    for (int64_t r = 0; step != 0 && r < rows; ++r)
    {
        const unsigned char* in = bitmap + offset + r * stride;
        unsigned char* out = rgb + r * width * 3;
        for (int64_t c = 0; c < width; ++c, in += step, out += 3)
        {
            if (step == 1)
                out[0] = out[1] = out[2] = in[0];
            else
            {
                // Bitmaps store blue first, the new file wants red first. The fourth byte of a
                // 32-bit pixel is dropped.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    NewUIDs uids;
    // The file keeps its own copy of the pixels.
    auto* file = new CDicomFile(path, kExplicitLittle, uids.sop, uids.study, uids.series, static_cast<int>(width),
                                static_cast<int>(rows), 3, rgb);
    free(rgb);
    return FinishCreate(file);
}
