// Replacing one frame's image and converting the colour model of every frame.

#include "Dispatch.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

// Puts a new image into one frame, or converts the images of all frames to grey or 24-bit colour,
// and records undo steps for the change. Both paths finish the checks that can refuse before the
// first change, then swap images, then call RecordUndoSteps and DeleteDerivedSeries. ReplaceImage
// also rewrites group 0028 elements of the frame's file through the Put helpers, which validate a
// tag, add it and pass it to UpdatePixelModule. ConvertColorModel edits no element itself and only
// hands on the header it was given.
void PutTag(CDicomFile* file, CDicomTag& tag)
{
    file->ValidateTag(&tag);
    file->AddTag(&tag);
    file->UpdatePixelModule(&tag);
}

void PutUS(CDicomFile* file, unsigned short element, unsigned short value)
{
    // Low byte first, whatever the host's byte order: 15 becomes 0F 00.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    CDicomTag tag(0x0028, element, 2, bytes);
    PutTag(file, tag);
}

void PutText(CDicomFile* file, unsigned short element, const char* text)
{
    CDicomTag tag(0x0028, element, text);
    PutTag(file, tag);
}

std::string RescaleText(double value)
{
    CStringA text;
    // Ten significant digits keep the text within the 16 characters of a DS value for two-digit
    // exponents: -1.234567891e-05 is exactly 16 long.
    text.Format("%.10g", value);
    return std::string(static_cast<const char*>(text));
}

// The pixel module of the file from the image's bits per pixel.
void RewritePixelModule(CDicomFile* file, unsigned bits)
{
    // Expects 8, 16, 24 or 32, which ReplaceImage has checked. For example, 24 gives RGB, 3
    // samples, 8 bits allocated and stored, high bit 7, unsigned.
    const bool colour = bits > 16;
    PutText(file, 0x0004, bits == 32 ? "ARGB" : colour ? "RGB" : "MONOCHROME2");
    PutUS(file, 0x0002, bits == 32 ? 4 : colour ? 3 : 1);
    if (colour)
        PutUS(file, 0x0006, 0);
    else
        file->RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0006));
    const unsigned short allocated = bits == 16 ? 16 : 8;
    PutUS(file, 0x0100, allocated);
    // Padding, window and rescale elements stay only with a 16-bit image. WriteRescale has to run
    // after this, or an 8-bit image would lose the rescale just written.
    if (bits != 16)
        for (unsigned short element : {0x0120, 0x1050, 0x1051, 0x1052, 0x1053, 0x1054})
            file->RemoveTag(static_cast<unsigned short>(0x0028), element);
    PutUS(file, 0x0101, allocated);
    PutUS(file, 0x0102, static_cast<unsigned short>(allocated - 1));
    PutUS(file, 0x0103, 0);
}

void WriteRescale(CDicomFile* file, const CDicomSeries::tagIMAGERESCALE& rescale)
{
    if (!rescale.bHasRescale)
    {
        // No rescale: no element may claim one.
        file->RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x1052));
        file->RemoveTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x1053));
        // The parsed values of entry 0 are set along with the elements; slope 1 and intercept 0
        // leave a stored value as it is.
        file->SetHasRescale(0, false);
        file->SetRescaleSlope(0, 1.0);
        file->SetRescaleIntercept(0, 0.0);
        return;
    }
    PutText(file, 0x1052, RescaleText(rescale.dIntercept).c_str());
    PutText(file, 0x1053, RescaleText(rescale.dSlope).c_str());
    file->SetHasRescale(0, true);
    file->SetRescaleSlope(0, rescale.dSlope);
    file->SetRescaleIntercept(0, rescale.dIntercept);
}

} // namespace

// Returns false only before SetNewImage, so after a refusal the frame has not been given the
// image.
bool CDicomSeries::ReplaceImage(unsigned long index, MCImage* image, const tagIMAGERESCALE& rescale, bool updateHeader)
{
    CDicomFrame* frame = GetFrame(index);
    CDicomFile* file = frame != nullptr ? frame->GetDicomFile() : nullptr;
    if (image == nullptr || image->GetImage() == nullptr || file == nullptr)
        return false;
    const unsigned bits = image->GetImageBitCount();
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // A slope of 0 would map every stored value to the intercept, and a NaN or infinity has no
    // decimal text to store.
    if (rescale.bHasRescale &&
        (!std::isfinite(rescale.dSlope) || !std::isfinite(rescale.dIntercept) || rescale.dSlope == 0.0))
        return false;
    // The old size must be read before SetNewImage replaces the image; a frame without an old
    // image counts as resized.
    MCImage* old = frame->GetImage();
    const unsigned width = image->GetWidth(), height = image->GetHeight();
    const bool resized = old == nullptr || old->GetWidth() != width || old->GetHeight() != height;
    const bool oneFrame = file->m_nFrameCount <= 1;
    // The other frames of a multi-frame file keep the file's matrix, so this one must too.
    if (resized && !oneFrame)
        return false;
    // Worked out ahead of all changes, so a size that cannot be stored is refused with the header
    // untouched. ChangeImageSize uses the two values further down.
    uint16_t columns = 0, rows = 0;
    if (resized && !StoredImageSize(file, width, height, columns, rows))
        return false;

    // The frame's step keeps what the replacement changes in the file's header.
    std::shared_ptr<CElementChanges> changes =
        (updateHeader || resized) && !m_bCreateSingleImage ? frame->NoteHeaderBefore() : nullptr;
    frame->SetNewImage(image);
    if (updateHeader)
    {
        if (resized)
        {
            frame->DeleteAllAnnotations();
            file->ResizeOverlays(static_cast<int>(width), static_cast<int>(height));
            file->ResizeUSRegions(static_cast<int>(width), static_cast<int>(height));
        }
        RewritePixelModule(file, bits);
        // Rescale and window are written to entry 0 of the file, so they are set only when the
        // file has a single frame; otherwise the rescale argument is checked but not applied.
        if (oneFrame)
        {
            WriteRescale(file, rescale);
            // A maximum of 0 is taken as not calculated yet; an image whose true maximum is 0 is
            // merely scanned again.
            if (image->GetMaxValue() == 0)
                image->CalculateMinMaxValues();
            file->CreateWindowValues(0, image->GetMaxValue(), image->GetMinValue());
            // The frame takes its window from the file, so CreateWindowValues has to come first.
            frame->SetWindow(file);
            frame->SetImageWindow(file);
        }
    }
    if (resized)
    {
        // Only the frame's own file describes the new image.
        file->ChangeImageSize(0, columns, rows, true);
    }
    std::vector<CDicomFrame*> frames = AllFrames();
    // Both lists run parallel to frames; only the slot of the replaced frame is filled, the others
    // stay null.
    std::vector<CDicomHeader*> headers(frames.size(), nullptr);
    std::vector<std::shared_ptr<CElementChanges>> stepChanges(frames.size());
    if ((updateHeader || resized) && !m_bCreateSingleImage)
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] == frame)
            {
                // NoteHeaderAfter may reset changes and return a whole header instead, so changes
                // is copied only after the call. The step then gets one or the other, not both.
                headers[i] = frame->NoteHeaderAfter(changes);
                stepChanges[i] = changes;
            }
    RecordUndoSteps(frames, headers, stepChanges);
    DeleteDerivedSeries();
    return true;
}

// Takes ownership of header: it is deleted on failure and otherwise goes to the active frame's
// step. The conversion is all or nothing, as the frames keep their images until every result has
// passed the check.
bool CDicomSeries::ConvertColorModel(CDicomHeader* header, bool toMono)
{
    std::vector<CDicomFrame*> frames = AllFrames();
    CDicomFrame* active = GetFrame();
    std::vector<MCImage*> sources;
    if (frames.empty() || active == nullptr || !DecodeImages(frames, sources))
    {
        delete header;
        return false;
    }
    std::vector<MCImage*> results(frames.size(), nullptr);
    // Each job writes only its own slot of results, so the jobs need no lock. A slot that was not
    // reached stays null and fails the check below.
    const bool ran = Dispatch::Apply(frames.size(),
                                     [&](size_t i)
                                     {
                                         auto* copy = new MCImage(sources[i]);
                                         if (toMono)
                                             copy->ConvertToGrayscale();
                                         else
                                             copy->ConvertTo24Bit();
                                         results[i] = copy;
                                     });
    bool complete = ran;
    for (size_t i = 0; i < results.size() && complete; ++i)
        complete = results[i] != nullptr && results[i]->GetImage() != nullptr &&
                   (toMono ? !results[i]->IsColorImage() : results[i]->GetImageBitCount() == 24);
    if (!complete)
    {
        // Some slots may be null, which delete accepts.
        for (MCImage* image : results)
            delete image;
        delete header;
        return false;
    }
    for (size_t i = 0; i < frames.size(); ++i)
    {
        frames[i]->SetNewImage(results[i]);
        frames[i]->DiscardBitmap();
    }
    std::vector<CDicomHeader*> headers(frames.size(), nullptr);
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == active && !m_bCreateSingleImage)
        {
            // Clearing header after the handover turns the delete below into a no-op; if no step
            // took it, that delete frees it.
            headers[i] = header;
            header = nullptr;
        }
    delete header;
    RecordUndoSteps(frames, headers);
    DeleteDerivedSeries();
    return true;
}

bool CDicomSeries::ConvertToMono(CDicomHeader* header)
{
    return ConvertColorModel(header, true);
}

bool CDicomSeries::ConvertToRGB(CDicomHeader* header)
{
    return ConvertColorModel(header, false);
}
