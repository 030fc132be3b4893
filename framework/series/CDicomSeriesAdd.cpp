// Adding files one by one, the series-wide VOI LUT switches and the pixel-data builders.

#include "series/CDicomSeries.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <algorithm>
#include <cstdlib>

// Adds DICOM files to a series and then serves series-wide operations on the loaded frames.
// PrepareFile does the per-file work without touching the series' members, and AppendPreparedFiles
// then records files, header copies and frames in the shared vectors. AddDicomFile chains these
// two for one file but neither sorts nor levels anything, so FinishAddFiles has to follow once the
// last file is in. The later methods read those same vectors to switch the VOI LUT, build pixel
// data or convert headers.
CDicomSeries::PreparedFile CDicomSeries::PrepareFile(CDicomFile* file)
{
    PreparedFile prepared;
    if (file == nullptr)
        return prepared;
    // Single-image mode (no image undo) stays what the file's read rule made it: multi-frame
    // ultrasound only, when undo is switched off for it.
    prepared.file = file;
    prepared.header = CDicomHeader::DeferredCopyWithoutPixelData(file);
    if (file->m_nFrameCount > 0)
    {
        // The window module is updated once per file, ahead of the loop that creates window values
        // for each frame.
        file->UpdateWindowModule(*file);
        for (uint32_t k = 0; k < file->m_nFrameCount; ++k)
        {
            // The returned image is dropped; the call is made for its effect on the file before
            // this frame's window values are created.
            file->GetImage(k);
            file->CreateWindowValues(k);
        }
    }
    return prepared;
}

// Null entries are skipped, yet they still count as positions: if entry 0 is null, keepFirstImages
// applies to no file. The list is emptied at the end, so a caller cannot append the same batch
// twice.
void CDicomSeries::AppendPreparedFiles(std::vector<PreparedFile>& files, bool keepFirstImages)
{
    for (size_t i = 0; i < files.size(); ++i)
    {
        CDicomFile* file = files[i].file;
        if (file == nullptr)
            continue;
        // Outside single-image mode a frame owns the image it is built with (its first undo
        // step); in single-image mode only the first file's frames keep theirs.
        const bool keep = (keepFirstImages && i == 0) || !file->GetCreateSingleImage();
        m_vpHeaders.push_back(files[i].header);
        if (file->m_nFrameCount > 1)
            m_bMultiFrame = true;
        m_vpFiles.push_back(file);
        // Taken after the push, so it is the file's own index in m_vpFiles; the third file added
        // gets 2.
        const int position = static_cast<int>(m_vpFiles.size() - 1);
        // A file without images still gets one frame, with a null image, so it is represented in
        // the frame list.
        if (file->m_nFrameCount == 0)
            m_vpFrames.push_back(new CDicomFrame(file, files[i].header, position, nullptr, 0, true));
        for (uint32_t k = 0; k < file->m_nFrameCount; ++k)
        {
            MCImage* image = file->IsImageNull(k) ? nullptr : file->GetImage(k);
            m_vpFrames.push_back(new CDicomFrame(file, files[i].header, position, image, static_cast<int>(k), keep));
        }
        file->SetFreeImages(false);
    }
    files.clear();
    FramesChanged();
    m_clFrameInfo.Create(m_vpFrames);
    m_bDicomFile = true;
}

bool CDicomSeries::AddDicomFile(CDicomFile* file, bool keepImages)
{
    if (file == nullptr)
        return false;
    std::vector<PreparedFile> one{PrepareFile(file)};
    AppendPreparedFiles(one, keepImages);
    return true;
}

unsigned long CDicomSeries::FinishAddFiles()
{
    const unsigned long count = GetFrameCount();
    if (count == 0)
        return 0;
    SortSeries();
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
    ChooseUnit();
    if (!m_vpFiles.empty())
        m_vpFiles[0]->GetImageOrientation(0, m_strOrientation);
    // HasVOILUT demands a LUT in all frames, so a mixed series keeps its current setting here. The
    // first LUT is selected before the switch goes on.
    if (HasVOILUT())
    {
        SetVOILUT(0);
        EnableVOILUT(true);
    }
    // The maxima start very low and the minima very high, so the first frame's values replace
    // them.
    int maxCenter = -268435455, maxWidth = -268435455, minCenter = 268435455, minWidth = 268435455;
    for (unsigned long n = 0; n < GetFrameCount(); ++n)
        if (CDicomFrame* frame = GetFrame(n))
        {
            maxCenter = std::max(maxCenter, frame->GetMaxCenter());
            minCenter = std::min(minCenter, frame->GetMinCenter());
            maxWidth = std::max(maxWidth, frame->GetMaxWidth());
            minWidth = std::min(minWidth, frame->GetMinWidth());
        }
    // A second pass is needed because the range is known only after all frames were read. Frames
    // with widths 80 to 400 and 200 to 1500 both end up with 80 to 1500.
    for (unsigned long n = 0; n < GetFrameCount(); ++n)
        if (CDicomFrame* frame = GetFrame(n))
        {
            frame->SetMaxCenter(maxCenter);
            frame->SetMinCenter(minCenter);
            frame->SetMaxWidth(maxWidth);
            frame->SetMinWidth(minWidth);
        }
    return GetFrameCount();
}

// Unlike AddDicomFile, this refreshes the volume data and annotations itself, but it does not sort
// the series or level the window ranges.
bool CDicomSeries::InsertFile(CDicomFile* file)
{
    if (file == nullptr)
        return false;
    if (file->m_nFrameCount > 1)
        m_bMultiFrame = true;
    m_vpFiles.push_back(file);
    BuildFrames(file, MakeHeaderCopy(file), static_cast<int>(m_vpFiles.size() - 1), true);
    m_clFrameInfo.Create(m_vpFrames);
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
    return true;
}

bool CDicomSeries::HasVOILUT()
{
    // all_of is true for an empty range, so without this test a series with no frames would claim
    // to have a LUT.
    if (m_vpFrames.empty())
        return false;
    return std::all_of(m_vpFrames.begin(), m_vpFrames.end(), [](CDicomFrame* frame) { return frame->HasVOILUT(); });
}

void CDicomSeries::SetVOILUT(int index)
{
    for (CDicomFrame* frame : m_vpFrames)
        frame->SetVOILUT(index);
}

void CDicomSeries::EnableVOILUT(bool on)
{
    // Switching on is silently ignored unless all frames have a LUT; switching off always goes
    // through.
    if (on && !HasVOILUT())
        return;
    m_bVOILUTEnabled = on;
    for (CDicomFrame* frame : m_vpFrames)
        frame->EnableVOILUT(on);
    // Bitmaps are discarded after the switch so that none rendered under the old setting stays in
    // use. SetVOILUT does not do this itself.
    for (unsigned long n = 0; n < GetFrameCount(); ++n)
        if (CDicomFrame* frame = GetFrame(n))
            frame->DiscardBitmap();
}

// Reads series frames from 0 up to the file's frame count, so it relies on that file's frames
// standing first. On failure the vector may already hold some images, and a file with no frames
// yields true with an empty vector.
bool CDicomSeries::CollectImages(std::vector<MCImage*>& images)
{
    CDicomFile* file = GetDicomFile();
    if (file == nullptr)
        return false;
    for (uint32_t i = 0; i < file->m_nFrameCount; ++i)
    {
        CDicomFrame* frame = GetFrame(i);
        MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
        if (image == nullptr)
            return false;
        images.push_back(image);
    }
    return true;
}

// Each expansion forwards to the CDicomFile function of the same name, so a name must exist in
// both classes.
#define SERIES_PIXEL_BUILDER(name)                                                                                     \
    bool CDicomSeries::name(CDicomTag7FE0* element)                                                                    \
    {                                                                                                                  \
        std::vector<MCImage*> images;                                                                                  \
        if (!CollectImages(images))                                                                                    \
            return false;                                                                                              \
        return CDicomFile::name(GetDicomFile(), images, element);                                                      \
    }

SERIES_PIXEL_BUILDER(CreateRGBImageData)
SERIES_PIXEL_BUILDER(CreateARGBImageData)
SERIES_PIXEL_BUILDER(CreateRGBAImageData)
SERIES_PIXEL_BUILDER(CreateCMYKImageData)
SERIES_PIXEL_BUILDER(CreateYBRFullImageData)
SERIES_PIXEL_BUILDER(CreateYBRFull422ImageData)
SERIES_PIXEL_BUILDER(CreateYBRPartial422ImageData)
SERIES_PIXEL_BUILDER(CreateMonochromeImageData)

bool CDicomSeries::CreatePaletteImageData(CDicomTag7FE0* element)
{
    std::vector<MCImage*> images;
    // The empty test protects images[0] below, since CollectImages succeeds for a file without
    // frames.
    if (!CollectImages(images) || images.empty())
        return false;
    CDicomFile* file = GetDicomFile();
    if (!CDicomFile::CreatePaletteImageData(file, images, element))
        return false;
    const tagINVRGBQUAD* palette = images[0]->GetImagePalette();
    // Without a palette the result is still true: the pixel data is built and no lookup tables are
    // added.
    if (palette == nullptr)
        return true;
    for (int channel = 0; channel < 3; ++channel)
    {
        // 256 entries of two bytes each make 512 bytes, so the palette must hold 256 colours.
        unsigned char* data = static_cast<unsigned char*>(std::malloc(512));
        if (data == nullptr)
            return false;
        for (int i = 0; i < 256; ++i)
        {
            const uint8_t byte =
                channel == 0 ? palette[i].rgbRed : (channel == 1 ? palette[i].rgbGreen : palette[i].rgbBlue);
            // The 8-bit colour goes into the high byte and is stored low byte first: 0x80 becomes
            // 0x8000, written as 00 80.
            const uint16_t value = static_cast<uint16_t>(byte << 8);
            data[2 * i] = static_cast<unsigned char>(value & 0xFF);
            data[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        }
        // Channels 0, 1 and 2 give elements 0x1201, 0x1202 and 0x1203, the red, green and blue
        // palette tables.
        CDicomTag tag(0x0028, static_cast<unsigned short>(0x1201 + channel));
        tag.SetData(512, 0, data);
        file->AddTag(&tag);
    }
    return true;
}

void CDicomSeries::ConvertHeadersToRGB()
{
    for (unsigned long i = 0; i < GetDicomFileCount(); ++i)
        if (CDicomFile* file = GetDicomFile(i))
            file->ConvertHeaderToRGB();
}

void CDicomSeries::ConvertHeadersToMono2()
{
    for (unsigned long i = 0; i < GetDicomFileCount(); ++i)
        if (CDicomFile* file = GetDicomFile(i))
            file->ConvertHeaderToMono2();
}
