/*
 * Holds one displayed frame: its image, window settings, undo steps, selections and marks. The
 * image may be given at construction or made when GetImage is first called, which then completes
 * the size and window that were provisional until then. Outside single-image mode the undo steps
 * own the images, and m_pImage only points to the one shown; in single-image mode there are no
 * steps and the frame frees m_pImage itself. Windows are kept twice, in stored pixel units and in
 * rescaled modality units, and both must change together. Changes to image or window drop the
 * cached platform image, which is rebuilt on demand.
 */
#include "series/CDicomFrame.h"

#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "dicom/CUSRegion.h"
#include "image/MCImage.h"
#include "PlatformImage.h"
#include "series/CAnnotationStorage.h"
#include "series/FrameDisplay.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// A window value in stored units, truncated toward zero within the 32-bit range.
int StoredValue(double v)
{
    // A cast of NaN or of a value beyond int is undefined, so NaN becomes 0 and the rest is
    // clamped first. The cast drops the fraction: -3.7 gives -3.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

// Works in one of three ways. An image that is kept becomes undo step 0, or plain m_pImage in
// single-image mode; an image that is not kept lends only its size and window and switches the
// frame to single-image mode; without an image the frame starts from header values and decodes
// later. A null file leaves the defaults of InitializeFrame.
CDicomFrame::CDicomFrame(CDicomFile* file, CDicomHeader* header, int fileNumber, MCImage* image, int frameNumber,
                         bool keepImage)
{
    InitializeFrame();
    if (file == nullptr)
        return;
    m_pDicomFile = file;
    m_bCreateSingleImage = file->GetCreateSingleImage();
    m_pOriginalDicomHeader = header;
    if (image != nullptr)
    {
        if (keepImage)
        {
            // Ownership moves to the frame: the file must stop freeing images, or they would be
            // freed twice.
            file->SetFreeImages(false);
            if (!m_bCreateSingleImage || frameNumber == 0)
                m_pImage = image;
            if (!m_bCreateSingleImage)
            {
                AddToUndoBuffer(image, header);
                m_bUndoStep0FromConstructor = true;
            }
        }
        else
            m_bCreateSingleImage = true;
        m_nWidth = static_cast<int32_t>(image->GetWidth());
        m_nHeight = static_cast<int32_t>(image->GetHeight());
        // Set before SetWindow, which looks up the rescale values of this frame number.
        m_nFrameNumber = frameNumber;
        SetWindow(image);
    }
    else
    {
        // Decoding waits until the frame is first needed: the size comes from the header, with
        // non-square pixels squared as the decoder squares them; the window from the header's
        // values when it has them, else from the decoded image.
        unsigned int columns = file->m_nColumns, rows = file->m_nRows;
        double ratios[2];
        file->GetSquaringRatios(ratios);
        for (double r : ratios)
            CDicomFile::StretchBy(r, columns, rows);
        m_nWidth = static_cast<int32_t>(std::min<uint32_t>(columns, INT32_MAX));
        m_nHeight = static_cast<int32_t>(std::min<uint32_t>(rows, INT32_MAX));
        double centre = 0, width = 0;
        if (file->GetHeaderWindow(static_cast<unsigned long>(frameNumber), centre, width))
        {
            // The header's window is in modality units; its limits come with the image.
            m_nFrameNumber = frameNumber;
            m_pDicomFile = file;
            const double slope = RescaleSlope(), intercept = RescaleIntercept();
            // Turns modality values back into stored ones. With slope 2 and intercept -1024,
            // centre 40 becomes (40+1024)/2 = 532 and width 400 becomes 200. The width takes no
            // intercept and ignores the slope's sign, and it is at least 1.
            m_nCurrentCenter = m_nDefaultCenter = StoredValue((centre - intercept) / slope);
            m_nCurrentWidth = m_nDefaultWidth = std::max(1, StoredValue(width / std::fabs(slope)));
            m_dCurrentCenter = m_dDefaultCenter = centre;
            m_dCurrentWidth = m_dDefaultWidth = width;
            // Until then the limits of the values the stored bits can hold.
            const int bits = std::clamp<int>(file->m_nBitsStored, 1, 31);
            const bool sign = file->m_nPixelRepresentation > 0;
            // For 12 unsigned bits the values run from 0 to 4095, so the centre may reach 8190 and
            // the width 8192. For 16 signed bits they run from -32768 to 32767, giving at most
            // 65534 and 131072. Unsigned data of 8 bits or fewer uses 0 to 255. The 64-bit
            // arithmetic keeps the doubling from overflowing at 31 bits.
            int64_t low = sign ? -(int64_t{1} << (bits - 1)) : 0;
            int64_t high = sign ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
            if (low >= 0 && high < 256)
            {
                low = 0;
                high = 255;
            }
            m_nMinCenter = static_cast<int32_t>(low);
            m_nMaxCenter = static_cast<int32_t>(std::min<int64_t>(2 * high, INT32_MAX));
            m_nMinWidth = 0;
            m_nMaxWidth = static_cast<int32_t>(std::min<int64_t>(2 * (high - low + 1), INT32_MAX));
            // GetImage replaces these limits once the image is there and leaves the header's
            // window in place.
            m_bLimitsFromImage = true;
        }
        else
            m_bWindowFromImage = true;
    }
    // Sizes come before the stored marks are read below, because those are placed into lists and
    // regions of this size.
    m_clAnnotations.SetImageSizes(static_cast<unsigned>(m_nWidth), static_cast<unsigned>(m_nHeight));
    m_clRegion.Create(m_nWidth, m_nHeight);
    m_bMonochrome1 = file->IsMonochrome1();
    m_nDicomFileNumber = fileNumber;
    m_nFrameNumber = frameNumber;
    CreateAnnotationsFromFile();
}

// A frame without a file: the image becomes undo step 0 with no header, and the buffer owns it
// from then on.
CDicomFrame::CDicomFrame(MCImage* image)
{
    InitializeFrame();
    if (image == nullptr)
        return;
    m_pImage = image;
    AddToUndoBuffer(image, nullptr);
    m_nWidth = static_cast<int32_t>(image->GetWidth());
    m_nHeight = static_cast<int32_t>(image->GetHeight());
    m_clAnnotations.SetImageSizes(static_cast<unsigned>(m_nWidth), static_cast<unsigned>(m_nHeight));
    m_clRegion.Create(m_nWidth, m_nHeight);
    SetWindow(image);
}

// Gives each constructor the same starting state, an 8-bit window of 256 around 128 and an empty
// undo buffer at position -1. It clears pointers without freeing them, so it is not fit for
// resetting a frame in use.
void CDicomFrame::InitializeFrame()
{
    m_nDicomFileNumber = -1;
    m_nFrameNumber = 0;
    m_pDicomFile = nullptr;
    m_pOriginalDicomHeader = nullptr;
    m_pZoomedRegion = nullptr;
    m_vUndoBuffer.clear();
    m_nUndoCount = 0;
    m_nUndoPosition = -1;
    m_bUndoStep0FromConstructor = false;
    m_pImage = nullptr;
    m_pUIImage = nullptr;
    m_bMonochrome1 = false;
    m_nWidth = m_nHeight = 0;
    m_nPalette = 0;
    m_nCurrentCenter = m_nDefaultCenter = 128;
    m_nMinCenter = 0;
    m_nMaxCenter = 255;
    m_nCurrentWidth = m_nDefaultWidth = 256;
    m_nMinWidth = 0;
    m_nMaxWidth = 256;
    m_dCurrentCenter = m_dDefaultCenter = 128;
    m_dCurrentWidth = m_dDefaultWidth = 256;
    m_bLimitsFromImage = false;
    m_nWindowUndoPosition = -1;
    m_vpWindowUndo.clear();
    m_bEnableVOILUT = false;
    m_nVOILUT = 0;
    m_bCreateSingleImage = false;
    m_bWindowFromImage = false;
}

CDicomFrame::~CDicomFrame()
{
    for (size_t i = 0; i < m_vUndoBuffer.size(); ++i)
    {
        MCImage* image = m_vUndoBuffer[i].pImage;
        if (image != nullptr)
        {
            // Several steps may name one image. The other steps are cleared before it is freed, so
            // the loop does not free it again; the local pointer survives because the step itself
            // is cleared too.
            ClearStepsNaming(image);
            if (m_pImage == image)
                m_pImage = nullptr;
            FreeImage(image, nullptr);
        }
        // Step 0 is left out and the original header is spared, since the frame does not own that
        // header.
        if (i >= 1 && m_vUndoBuffer[i].pHeader != m_pOriginalDicomHeader)
            delete m_vUndoBuffer[i].pHeader;
    }
    m_vUndoBuffer.clear();
    delete m_pZoomedRegion;
    for (MCRegion* region : m_vpKeptSelections)
        delete region;
    ClearWindowBuffer();
    DiscardUIImage();
    // In single-image mode no step names the current image.
    if (m_bCreateSingleImage)
        delete m_pImage;
}

// The frame owns the images its steps name; its file's slot for the frame may point to one of
// them (the image decoded for the frame) and never frees it. An image of the steps is freed
// only here: the slot then points to the successor, an image the frame keeps (or none), so that
// the file never holds a freed image.
void CDicomFrame::FreeImage(MCImage* image, MCImage* successor)
{
    if (image == nullptr)
        return;
    if (m_pDicomFile != nullptr && m_nFrameNumber >= 0 &&
        static_cast<size_t>(m_nFrameNumber) < m_pDicomFile->m_vImages.size())
    {
        MCImage*& slot = m_pDicomFile->m_vImages[static_cast<size_t>(m_nFrameNumber)];
        // A successor equal to the image being freed would leave the slot dangling, so the slot
        // becomes null then.
        if (slot == image)
            slot = successor != image ? successor : nullptr;
    }
    delete image;
}

void CDicomFrame::ClearStepsNaming(MCImage* image)
{
    // Clears the image pointers only; the steps keep their headers, marks and changes.
    for (tagIMAGEUNDODATA& step : m_vUndoBuffer)
        if (step.pImage == image)
            step.pImage = nullptr;
}

// Returns the current image and makes it on first use: a deferred image has priority, then the
// file is asked. Later calls return the same pointer until the image is replaced or discarded.
// Null means there is no source or it failed.
MCImage* CDicomFrame::GetImage()
{
    if (m_pImage != nullptr)
        return m_pImage;
    if (m_pDeferredImages != nullptr)
        return TakeDeferredImage();
    if (m_pDicomFile == nullptr)
        return nullptr;
    m_pImage = m_pDicomFile->GetImage(static_cast<uint32_t>(m_nFrameNumber));
    m_pDicomFile->SetImageNull(static_cast<uint64_t>(m_nFrameNumber));
    if (m_pImage == nullptr)
        return nullptr;
    if (!m_bCreateSingleImage)
    {
        // The frame owns the decoded image from now on, through undo step 0.
        m_pDicomFile->SetFreeImages(false);
        if (m_vUndoBuffer.empty())
        {
            AddToUndoBuffer(m_pImage, m_pOriginalDicomHeader);
            m_bUndoStep0FromConstructor = true;
        }
    }
    // Done once, for a frame whose header had no window. It also sets the limits, the defaults and
    // the modality values.
    if (m_bWindowFromImage)
    {
        m_bWindowFromImage = false;
        SetWindow(m_pImage);
    }
    // The header gave the window but not its limits, so only the limits are taken from the image.
    if (m_bLimitsFromImage)
    {
        m_bLimitsFromImage = false;
        m_nMinCenter = m_pImage->GetMinWindowCenter();
        m_nMaxCenter = m_pImage->GetMaxWindowCenter();
        m_nMinWidth = static_cast<int32_t>(m_pImage->GetMinWindowWidth());
        m_nMaxWidth = static_cast<int32_t>(m_pImage->GetMaxWindowWidth());
    }
    // The decoder squares non-square pixels: the frame takes the size of what it shows.
    return FitToTakenImage();
}

MCImage* CDicomFrame::FitToTakenImage()
{
    // The size from the header can differ from the decoded one. Creating the region anew drops a
    // selection made before, which would have the wrong size.
    if (static_cast<int32_t>(m_pImage->GetWidth()) != m_nWidth ||
        static_cast<int32_t>(m_pImage->GetHeight()) != m_nHeight)
    {
        m_nWidth = static_cast<int32_t>(m_pImage->GetWidth());
        m_nHeight = static_cast<int32_t>(m_pImage->GetHeight());
        m_clAnnotations.SetImageSizes(static_cast<unsigned>(m_nWidth), static_cast<unsigned>(m_nHeight));
        m_clRegion.Create(m_nWidth, m_nHeight);
    }
    // Palette and window may have been chosen before the image existed, so they are passed on now.
    // A negative width becomes 0, as the image takes an unsigned one.
    m_pImage->SetPalette(m_nPalette);
    m_pImage->SetWindow(m_nCurrentCenter, static_cast<unsigned>(std::max(m_nCurrentWidth, 0)));
    return m_pImage;
}

// Shares the set of images with other holders and remembers which one is this frame's; nothing is
// made until GetImage runs.
void CDicomFrame::DeferImage(std::shared_ptr<CDeferredImages> images, size_t index)
{
    m_pDeferredImages = std::move(images);
    m_nDeferredIndex = index;
}

MCImage* CDicomFrame::TakeDeferredImage()
{
    // Made once: a frame whose image could not be made is left without one.
    const std::shared_ptr<CDeferredImages> images = std::move(m_pDeferredImages);
    m_pDeferredImages.reset();
    MCImage* image = images->MakeImage(m_nDeferredIndex);
    // Without a file, or in single-image mode, the new image would have no owner here, so it is
    // deleted and the frame gets none.
    if (image == nullptr || m_pDicomFile == nullptr || m_bCreateSingleImage)
    {
        delete image;
        return nullptr;
    }
    // As the constructor takes an image given with the file: the file's slot names it, step 0
    // keeps it, and the window and its limits are the image's.
    std::vector<MCImage*> one{image};
    m_pDicomFile->SetImages(one);
    m_pDicomFile->SetFreeImages(false);
    m_pImage = image;
    if (m_vUndoBuffer.empty())
    {
        AddToUndoBuffer(image, m_pOriginalDicomHeader);
        m_bUndoStep0FromConstructor = true;
    }
    // SetWindow sets window and limits together, so nothing is left for GetImage to complete.
    m_bWindowFromImage = m_bLimitsFromImage = false;
    SetWindow(image);
    return FitToTakenImage();
}

// Makes the given image the one shown. Outside single-image mode it adds no undo step: the
// previous image stays with its step, and the new one is owned only once a step names it through
// AddToUndoBuffer. In single-image mode the previous image is freed. False, with nothing changed,
// for null.
bool CDicomFrame::SetNewImage(MCImage* image)
{
    if (image == nullptr)
        return false;
    // The marks as they were go with the step being left, unless an edit moved them already.
    if (!m_bRestoringStep && !m_bMarksKept)
        KeepMarksInStep();
    // Fetched before the switch, as the new image takes over the palette of the one it replaces.
    MCImage* previous = GetImage();
    if (previous != nullptr)
        image->SetPalette(previous->GetPalette());
    if (!m_bCreateSingleImage)
        m_pImage = image;
    else
    {
        MCImage* held = nullptr;
        if (m_pDicomFile != nullptr)
        {
            // Remembers which image the file itself holds, because DiscardImage takes that one
            // away. Afterwards the pointer is only compared, not read.
            held = m_pDicomFile->GetImage(static_cast<uint32_t>(m_nFrameNumber));
            m_pDicomFile->DiscardImage(static_cast<uint64_t>(m_nFrameNumber));
        }
        // The file's own image is gone with its slot; only an image the frame held apart is freed.
        if (previous != nullptr && previous != image && previous != held)
        {
            ClearStepsNaming(previous);
            delete previous;
        }
        // The file keeps an encoded copy; the frame keeps the image until it is discarded, so
        // that it is freed once and callers may still read it.
        m_pImage = image;
        if (m_pDicomFile != nullptr)
            m_pDicomFile->ReplaceImage(static_cast<uint32_t>(m_nFrameNumber), image, false, false);
    }
    if (static_cast<int32_t>(image->GetWidth()) != m_nWidth || static_cast<int32_t>(image->GetHeight()) != m_nHeight)
    {
        m_nWidth = static_cast<int32_t>(image->GetWidth());
        m_nHeight = static_cast<int32_t>(image->GetHeight());
        ResetSelectionsToSize();
    }
    DiscardUIImage();
    // While a step is restored the marks are not final yet; RestoreStep measures them after it has
    // put them back.
    if (!m_bRestoringStep)
        RemeasureMarks();
    return true;
}

void CDicomFrame::ResetSelectionsToSize()
{
    // Marks stay where they still fit; their statistics are taken again from the new pixels.
    DropMarksOutside();
    // The selection, the zoomed region and the kept selections were made for the old size and
    // cannot be carried over, so they are emptied or deleted.
    m_clRegion.Create(m_nWidth, m_nHeight);
    delete m_pZoomedRegion;
    m_pZoomedRegion = nullptr;
    for (MCRegion* region : m_vpKeptSelections)
        delete region;
    m_vpKeptSelections.clear();
}

// Frees the image to save memory, and GetImage fetches it again when needed. Only for single-image
// mode with a file: otherwise undo steps still name the image.
void CDicomFrame::DiscardImage()
{
    if (m_pDicomFile == nullptr || !m_bCreateSingleImage ||
        m_pDicomFile->IsImageNull(static_cast<uint64_t>(m_nFrameNumber)))
        return;
    MCImage* held = m_pDicomFile->GetImage(static_cast<uint32_t>(m_nFrameNumber));
    m_pDicomFile->DiscardImage(static_cast<uint64_t>(m_nFrameNumber));
    // If the file held this same image, it went with the file's slot, and a second delete would
    // free it twice.
    if (m_pImage != nullptr && m_pImage != held)
    {
        ClearStepsNaming(m_pImage);
        delete m_pImage;
    }
    m_pImage = nullptr;
}

// Takes the frame number from the caller but uses this frame's inversion and VOI LUT settings. The
// image returned is the caller's to delete.
MCImage* CDicomFrame::Get24BitImage(unsigned frame)
{
    if (m_pDicomFile == nullptr)
        return nullptr;
    return m_pDicomFile->Get24BitImage(frame, m_bMonochrome1, m_bEnableVOILUT, m_nVOILUT);
}

void CDicomFrame::SetCreateSingleImage(bool single)
{
    if (single && !m_bCreateSingleImage)
    {
        // Fetched while the old mode still applies. The current image survives in m_pImage, which
        // owns it from here on; the steps lose their images for good, so switching back brings no
        // undo history with it.
        MCImage* current = GetImage();
        std::vector<MCImage*> freed;
        for (tagIMAGEUNDODATA& step : m_vUndoBuffer)
        {
            // A step further on may still name an image already freed, so the list of freed
            // pointers is checked before each deletion.
            if (step.pImage != nullptr && step.pImage != current &&
                std::find(freed.begin(), freed.end(), step.pImage) == freed.end())
            {
                freed.push_back(step.pImage);
                FreeImage(step.pImage, nullptr);
            }
            step.pImage = nullptr;
        }
    }
    m_bCreateSingleImage = single;
}

// --- image undo -------------------------------------------------------------------------------

void CDicomFrame::AddToUndoBuffer(MCImage* image, CDicomHeader* header, std::shared_ptr<CElementChanges> changes)
{
    // The step being left has its marks by now, so the next edit must store marks anew.
    m_bMarksKept = false;
    if (m_bCreateSingleImage)
        return;
    // A new step ends the chance to redo. With five steps and position 2, steps 3 and 4 are freed
    // and the new one becomes step 3 of a count of 4.
    FreeExtraUndo();
    m_vUndoBuffer.push_back({image, header, nullptr, std::move(changes)});
    m_nUndoCount = static_cast<int32_t>(m_vUndoBuffer.size());
    m_nUndoPosition = m_nUndoCount - 1;
}

// Drops the steps after the current position, last one first, with their images and headers. Steps
// up to the position stay untouched.
void CDicomFrame::FreeExtraUndo()
{
    if (m_bCreateSingleImage || m_vUndoBuffer.empty())
        return;
    for (int32_t i = m_nUndoCount - 1; i > m_nUndoPosition; --i)
    {
        tagIMAGEUNDODATA& step = m_vUndoBuffer[static_cast<size_t>(i)];
        MCImage* image = step.pImage;
        // Several steps may name one image; it is freed when the last of them goes.
        bool shared = image == m_pImage;
        // Looking at earlier steps is enough, because the later ones have already been emptied.
        // The image shown is spared as well, even when no remaining step names it yet.
        for (int32_t k = 0; k < i && !shared; ++k)
            shared = m_vUndoBuffer[static_cast<size_t>(k)].pImage == image;
        if (image != nullptr && !shared)
            FreeImage(image, m_pImage);
        if (step.pHeader != nullptr && step.pHeader != m_pOriginalDicomHeader)
            delete step.pHeader;
        step = {nullptr, nullptr, nullptr, nullptr};
    }
    m_nUndoCount = m_nUndoPosition + 1;
    m_vUndoBuffer.resize(static_cast<size_t>(std::max(m_nUndoCount, 0)));
}

bool CDicomFrame::CanUndo() const
{
    // Step 0 is the starting state, so there is something to undo only from position 1 on.
    return !m_bCreateSingleImage && m_nUndoPosition > 0;
}

bool CDicomFrame::CanRedo() const
{
    return !m_bCreateSingleImage && m_nUndoCount > 0 && m_nUndoPosition < m_nUndoCount - 1;
}

// Brings the frame to the step at m_nUndoPosition, which Undo or Redo has already moved. The order
// matters: image first, then window, then marks, then the file's header.
void CDicomFrame::RestoreStep(bool redo)
{
    const tagIMAGEUNDODATA step = m_vUndoBuffer[static_cast<size_t>(m_nUndoPosition)];
    if (step.pImage != nullptr)
    {
        // The flag keeps SetNewImage from storing or measuring marks halfway through the switch.
        m_bRestoringStep = true;
        SetNewImage(step.pImage);
        m_bRestoringStep = false;
        SetWindow(step.pImage);
    }
    // Comes after the image, because SetNewImage drops marks that do not fit when the size
    // changes.
    if (step.pMarks != nullptr)
        RestoreMarks(*step.pMarks);
    RemeasureMarks();
    if (m_pDicomFile == nullptr)
        return;
    const auto position = static_cast<size_t>(m_nUndoPosition);
    if (redo)
    {
        // Into a step: its changes made again (the values before it go back into the step),
        // else its whole header.
        if (step.pChanges != nullptr)
            step.pChanges->Swap(*m_pDicomFile);
        else if (step.pHeader != nullptr)
            RestoreWholeHeader(step.pHeader, true);
        return;
    }
    // Out of a step: the elements it changed go back as they were before it.
    const tagIMAGEUNDODATA& left = m_vUndoBuffer[position + 1];
    if (left.pChanges != nullptr)
        left.pChanges->Swap(*m_pDicomFile);
    // Out of a step with only a whole header, whose state before it nothing else keeps: the
    // header in effect before. A step that kept nothing changed nothing in the header of this
    // frame (another frame of the file may keep what changed, and steps it back).
    else if (left.pHeader != nullptr)
        RestoreHeaderOf(m_nUndoPosition);
}

// Makes the file's elements match the header: elements of the header are put in first, then those
// the header lacks are removed. Nothing changes if the header's elements cannot be made.
void CDicomFrame::RestoreWholeHeader(CDicomHeader* header, bool redo)
{
    // The original header's elements are made only now (a header without them would remove
    // every element of the file below).
    if (!header->Materialise())
        return;
    m_pDicomFile->SetHasPreable(header->GetHasPreable());
    for (unsigned long i = 0; i < header->GetTagCount(); ++i)
    {
        CDicomTag* tag = header->GetTag(i);
        m_pDicomFile->AddTag(tag);
        m_pDicomFile->UpdatePixelModule(tag);
    }
    if (redo)
        m_pDicomFile->UpdateWindowModule(*m_pDicomFile);
    else
        m_pDicomFile->UpdateWindowModule(*header);
    std::vector<std::pair<unsigned short, unsigned short>> extra;
    for (unsigned long i = 0; i < m_pDicomFile->GetTagCount(); ++i)
    {
        // Names are collected first and removed afterwards, as removing during the loop would
        // shift the positions. Group 7FE0 holds the pixel data in DICOM and stays even if the
        // header lacks it.
        CDicomTag* tag = m_pDicomFile->GetTag(i);
        if (tag->GetGroup() != 0x7FE0 && header->GetTag(tag->GetGroup(), tag->GetElement()) == nullptr)
            extra.emplace_back(tag->GetGroup(), tag->GetElement());
    }
    for (const auto& [group, element] : extra)
        m_pDicomFile->RemoveTag(group, element);
}

void CDicomFrame::RestoreHeaderOf(int position)
{
    // Searches back from position for the nearest step with a whole header. If there is none, as
    // can happen after ClearUndoBuffer, whose base step has no header, the file stays as it is.
    int from = std::min(position, static_cast<int>(m_vUndoBuffer.size()) - 1);
    while (from >= 0 && m_vUndoBuffer[static_cast<size_t>(from)].pHeader == nullptr)
        --from;
    if (from < 0 || m_pDicomFile == nullptr)
        return;
    // The steps after the whole header up to position are in effect and keep their values
    // before them; the file holds their values after them, which they take back (latest
    // first) before the whole header replaces the file's, and then give again.
    for (int k = position; k > from; --k)
        if (const auto& changes = m_vUndoBuffer[static_cast<size_t>(k)].pChanges)
            changes->Swap(*m_pDicomFile);
    RestoreWholeHeader(m_vUndoBuffer[static_cast<size_t>(from)].pHeader, false);
    // With the whole header in step 1 and position 3, the swaps run 3, 2 before the header is
    // restored and 2, 3 after it.
    for (int k = from + 1; k <= position; ++k)
        if (const auto& changes = m_vUndoBuffer[static_cast<size_t>(k)].pChanges)
            changes->Swap(*m_pDicomFile);
}

void CDicomFrame::Undo()
{
    if (m_bCreateSingleImage || m_nUndoPosition <= 0)
        return;
    // Must run before the position moves, so that the marks go into the step being left and a
    // later Redo finds them.
    KeepMarksInStep();
    m_bMarksKept = false;
    --m_nUndoPosition;
    RestoreStep(false);
}

void CDicomFrame::Redo()
{
    if (m_bCreateSingleImage || m_nUndoCount == 0 || m_nUndoPosition >= m_nUndoCount - 1)
        return;
    KeepMarksInStep();
    m_bMarksKept = false;
    ++m_nUndoPosition;
    RestoreStep(true);
}

void CDicomFrame::ClearUndoBuffer()
{
    if (m_bCreateSingleImage)
        return;
    // The image shown is kept and becomes the only step again; the other images and the headers
    // the frame owns are freed. The changes made so far stay in effect but can no longer be
    // undone.
    MCImage* current = GetImage();
    std::vector<MCImage*> freed;
    for (size_t i = 0; i < m_vUndoBuffer.size(); ++i)
    {
        tagIMAGEUNDODATA& step = m_vUndoBuffer[i];
        if (step.pImage != nullptr && step.pImage != current &&
            std::find(freed.begin(), freed.end(), step.pImage) == freed.end())
        {
            freed.push_back(step.pImage);
            // If the file's slot named this image, it is pointed to the one that remains.
            FreeImage(step.pImage, current);
        }
        if (step.pHeader != nullptr && step.pHeader != m_pOriginalDicomHeader)
            delete step.pHeader;
    }
    m_vUndoBuffer.clear();
    m_bUndoStep0FromConstructor = false;
    m_nUndoCount = 0;
    m_nUndoPosition = -1;
    if (current != nullptr)
        AddToUndoBuffer(current, nullptr);
}

// --- window -------------------------------------------------------------------------------------

void CDicomFrame::SetWindow(int centre, int width)
{
    // An unchanged window returns early, which keeps the cached platform image and adds no undo
    // record.
    if (centre == m_nCurrentCenter && width == m_nCurrentWidth)
        return;
    const double slope = RescaleSlope();
    // With slope 2 and intercept -1024, stored centre 532 becomes 40 and width 200 becomes 400. A
    // negative slope still gives a positive width.
    ApplyWindow(centre, width, centre * slope + RescaleIntercept(), width * std::fabs(slope));
}

void CDicomFrame::SetModalityWindow(double centre, double width)
{
    if (centre == m_dCurrentCenter && width == m_dCurrentWidth)
        return;
    const double slope = RescaleSlope();
    // The modality values are kept exactly as given, while the stored ones lose their fraction:
    // with slope 1 and intercept 0, centre 40.5 is stored as 40 but shown as 40.5.
    ApplyWindow(StoredValue((centre - RescaleIntercept()) / slope), StoredValue(std::fabs(width / slope)), centre,
                width);
}

void CDicomFrame::ApplyWindow(int centre, int width, double modalityCentre, double modalityWidth)
{
    // The first change saves the window as it was, so that there is a state to return to. Later
    // records are added through AddToUndoWindowBuffer, not here.
    if (m_vpWindowUndo.empty())
        AddToUndoWindowBuffer();
    // Centre and width are checked separately: one outside its limits keeps its old value while
    // the other is still applied. Stored and modality values are set together so that they keep
    // describing one window.
    if (centre >= m_nMinCenter && centre <= m_nMaxCenter)
    {
        m_nCurrentCenter = centre;
        m_dCurrentCenter = modalityCentre;
    }
    if (width >= m_nMinWidth && width <= m_nMaxWidth)
    {
        m_nCurrentWidth = width;
        m_dCurrentWidth = modalityWidth;
    }
    if (m_pImage != nullptr)
        m_pImage->SetWindow(m_nCurrentCenter, static_cast<unsigned>(std::max(m_nCurrentWidth, 0)));
    // The cached platform image was drawn with the old window.
    DiscardUIImage();
}

// Gives the exact modality window only if the image really has the frame's stored window, else
// null. The pointer returned is to the caller's own variable, which must outlive its use.
const DisplayWindow* CDicomFrame::ShownWindow(MCImage* image, DisplayWindow& window) const
{
    if (image == nullptr || image->GetWindowCenter() != m_nCurrentCenter ||
        image->GetWindowWidth() != static_cast<unsigned>(std::max(m_nCurrentWidth, 0)))
        return nullptr;
    window = {m_dCurrentCenter, m_dCurrentWidth};
    return &window;
}

double CDicomFrame::RescaleSlope() const
{
    if (m_pDicomFile == nullptr || !m_pDicomFile->HasRescale(static_cast<unsigned long>(m_nFrameNumber)))
        return 1.0;
    const double slope = m_pDicomFile->GetRescaleSlope(static_cast<unsigned long>(m_nFrameNumber));
    // The slope is used as a divisor, so 0 is replaced by 1.
    return slope == 0.0 ? 1.0 : slope;
}

double CDicomFrame::RescaleIntercept() const
{
    if (m_pDicomFile == nullptr || !m_pDicomFile->HasRescale(static_cast<unsigned long>(m_nFrameNumber)))
        return 0.0;
    return m_pDicomFile->GetRescaleIntercept(static_cast<unsigned long>(m_nFrameNumber));
}

// Derives the modality window from the stored one, which must be set before the call. With
// defaults true the default values follow as well.
void CDicomFrame::ModalityFromStored(bool defaults)
{
    const double slope = RescaleSlope(), intercept = RescaleIntercept();
    double centre = 0, width = 0;
    // The stored window that is the header's shows the header's own values.
    const bool header = m_pDicomFile != nullptr &&
                        m_pDicomFile->GetHeaderWindow(static_cast<unsigned long>(m_nFrameNumber), centre, width) &&
                        StoredValue((centre - intercept) / slope) == m_nCurrentCenter &&
                        std::max(1, StoredValue(width / std::fabs(slope))) == m_nCurrentWidth;
    if (!header)
    {
        centre = m_nCurrentCenter * slope + intercept;
        width = m_nCurrentWidth * std::fabs(slope);
    }
    m_dCurrentCenter = centre;
    m_dCurrentWidth = width;
    if (defaults)
    {
        m_dDefaultCenter = centre;
        m_dDefaultWidth = width;
    }
}

// Takes window, limits and defaults from the image and so replaces a window the user had set. It
// neither records undo nor touches the image.
void CDicomFrame::SetWindow(MCImage* image)
{
    if (image == nullptr)
        return;
    m_nCurrentCenter = m_nDefaultCenter = image->GetWindowCenter();
    m_nCurrentWidth = m_nDefaultWidth = static_cast<int32_t>(image->GetWindowWidth());
    m_nMinCenter = image->GetMinWindowCenter();
    m_nMaxCenter = image->GetMaxWindowCenter();
    m_nMinWidth = static_cast<int32_t>(image->GetMinWindowWidth());
    m_nMaxWidth = static_cast<int32_t>(image->GetMaxWindowWidth());
    ModalityFromStored(true);
}

namespace
{

// Reads the file's window in stored units: the frame's rescale is switched off meanwhile.
class StoredUnits
{
public:
    StoredUnits(CDicomFile* file, unsigned long frame)
        : m_pFile(file), m_nFrame(frame), m_bRescale(file->HasRescale(frame))
    {
        m_pFile->SetHasRescale(m_nFrame, false);
    }
    // Puts back the state found at the start on each way out of the scope, so a frame that had no
    // rescale does not gain one.
    ~StoredUnits() { m_pFile->SetHasRescale(m_nFrame, m_bRescale); }
    StoredUnits(const StoredUnits&) = delete;
    StoredUnits& operator=(const StoredUnits&) = delete;

private:
    CDicomFile* m_pFile;
    unsigned long m_nFrame;
    bool m_bRescale;
};

} // namespace

void CDicomFrame::SetWindow(CDicomFile* file)
{
    if (file == nullptr)
        return;
    const uint64_t frame = static_cast<uint64_t>(m_nFrameNumber);
    // Lives until the function returns; the file's window is read in stored units as long as it
    // exists.
    StoredUnits stored(file, static_cast<unsigned long>(frame));
    m_nCurrentCenter = m_nDefaultCenter = file->GetWindowCenter(frame);
    m_nCurrentWidth = m_nDefaultWidth = file->GetWindowWidth(frame);
    m_nMinCenter = file->GetMinWindowCenter(frame);
    m_nMaxCenter = file->GetMaxWindowCenter(frame);
    m_nMinWidth = file->GetMinWindowWidth(frame);
    m_nMaxWidth = file->GetMaxWindowWidth(frame);
    ModalityFromStored(true);
}

void CDicomFrame::SetImageWindow(CDicomFile* file)
{
    if (file == nullptr || m_pImage == nullptr)
        return;
    const uint64_t frame = static_cast<uint64_t>(m_nFrameNumber);
    StoredUnits stored(file, static_cast<unsigned long>(frame));
    // Changes the image only and leaves the frame's own window values as they are.
    m_pImage->SetWindow(file->GetWindowCenter(frame), static_cast<unsigned>(std::max(file->GetWindowWidth(frame), 0)));
}

void CDicomFrame::GetWindow(int& centre, int& width) const
{
    centre = m_nCurrentCenter;
    width = m_nCurrentWidth;
}

// Records the present window as the newest entry and gives its position. Records after the current
// position, which a redo could have reached, are deleted first.
long long CDicomFrame::AddToUndoWindowBuffer()
{
    FreeExtraUndoWindow();
    m_vpWindowUndo.push_back(new tagWINDOWUNDODATA{m_nCurrentCenter, m_nDefaultCenter, m_nMinCenter, m_nMaxCenter,
                                                   m_nCurrentWidth, m_nDefaultWidth, m_nMinWidth, m_nMaxWidth,
                                                   m_dCurrentCenter, m_dCurrentWidth});
    m_nWindowUndoPosition = static_cast<int64_t>(m_vpWindowUndo.size()) - 1;
    return m_nWindowUndoPosition;
}

void CDicomFrame::FreeExtraUndoWindow()
{
    // With position 1 and four records, records 3 and 2 are deleted and two remain.
    while (static_cast<int64_t>(m_vpWindowUndo.size()) > m_nWindowUndoPosition + 1)
    {
        delete m_vpWindowUndo.back();
        m_vpWindowUndo.pop_back();
    }
}

bool CDicomFrame::CanUndoWindow() const
{
    // Record 0 is the window before the first change, so undo needs a position above it.
    return !m_vpWindowUndo.empty() && m_nWindowUndoPosition > 0;
}

bool CDicomFrame::CanRedoWindow() const
{
    return !m_vpWindowUndo.empty() && m_nWindowUndoPosition < static_cast<int64_t>(m_vpWindowUndo.size()) - 1;
}

void CDicomFrame::ApplyWindowRecord(const tagWINDOWUNDODATA& record)
{
    // Only the current centre and width are brought back, and they still have to lie within the
    // present limits. The buffer is not empty here, so ApplyWindow adds no record of its own.
    ApplyWindow(record.nCurrentCenter, record.nCurrentWidth, record.dCurrentCenter, record.dCurrentWidth);
}

bool CDicomFrame::UndoWindow()
{
    if (!CanUndoWindow())
        return false;
    // The position moves first, because the record to apply is the one it then points to.
    --m_nWindowUndoPosition;
    ApplyWindowRecord(*m_vpWindowUndo[static_cast<size_t>(m_nWindowUndoPosition)]);
    return true;
}

bool CDicomFrame::RedoWindow()
{
    if (!CanRedoWindow())
        return false;
    ++m_nWindowUndoPosition;
    ApplyWindowRecord(*m_vpWindowUndo[static_cast<size_t>(m_nWindowUndoPosition)]);
    return true;
}

void CDicomFrame::ClearWindowBuffer()
{
    for (tagWINDOWUNDODATA* record : m_vpWindowUndo)
        delete record;
    m_vpWindowUndo.clear();
    m_nWindowUndoPosition = -1;
}

// --- VOI LUT and platform image ----------------------------------------------------------------

bool CDicomFrame::HasVOILUT()
{
    return m_pDicomFile != nullptr && m_pDicomFile->HasVOILUT();
}

unsigned long CDicomFrame::GetVOILUTCount()
{
    return m_pDicomFile != nullptr ? m_pDicomFile->GetVOILUTCount() : 0;
}

// Builds the platform image on the first call and returns that same one until DiscardUIImage drops
// it. The frame keeps it, so callers must not free it.
PlatformImage* CDicomFrame::GetUIImage(bool)
{
    if (m_pUIImage != nullptr)
        return m_pUIImage;
    MCImage* image = m_pImage != nullptr ? m_pImage : GetImage();
    DisplayWindow window{};
    m_pUIImage = FillUIImage(m_pDicomFile, image, static_cast<unsigned long>(m_nFrameNumber), GetViewOverlays(),
                             static_cast<int>(GetOverlayColor()), m_bMonochrome1, m_bEnableVOILUT, m_nVOILUT,
                             ShownWindow(image, window));
    return m_pUIImage;
}

// Draws the image anew on each call and does not store it, so the cached one is neither used nor
// changed.
PlatformImage* CDicomFrame::GetUIImageCopy(bool)
{
    MCImage* image = m_pImage != nullptr ? m_pImage : GetImage();
    DisplayWindow window{};
    return FillUIImage(m_pDicomFile, image, static_cast<unsigned long>(m_nFrameNumber), GetViewOverlays(),
                       static_cast<int>(GetOverlayColor()), m_bMonochrome1, m_bEnableVOILUT, m_nVOILUT,
                       ShownWindow(image, window));
}

PlatformImage* CDicomFrame::GetEmptyUIImage(bool)
{
    MCImage* image = m_pImage != nullptr ? m_pImage : GetImage();
    return CreateEmptyUIImage(m_pDicomFile, image, static_cast<unsigned long>(m_nFrameNumber), GetViewOverlays(),
                              static_cast<int>(GetOverlayColor()));
}

bool CDicomFrame::CreateUIImage(bool)
{
    if (m_pUIImage != nullptr)
        return true;
    if (m_pDicomFile == nullptr)
        return false;
    // A trial conversion: if the file cannot deliver a 24-bit image, this reports failure before
    // anything is cached. The trial image is ours to delete.
    MCImage* test =
        m_pDicomFile->Get24BitImage(static_cast<uint32_t>(m_nFrameNumber), m_bMonochrome1, m_bEnableVOILUT, m_nVOILUT);
    if (test == nullptr)
        return false;
    delete test;
    DisplayWindow window{};
    m_pUIImage = FillUIImage(m_pDicomFile, m_pImage, static_cast<unsigned long>(m_nFrameNumber), GetViewOverlays(),
                             static_cast<int>(GetOverlayColor()), m_bMonochrome1, m_bEnableVOILUT, m_nVOILUT,
                             ShownWindow(m_pImage, window));
    return m_pUIImage != nullptr;
}

void CDicomFrame::DiscardUIImage()
{
    ::DiscardUIImage(m_pUIImage);
}

bool CDicomFrame::GetOrigSpacing(double& x, double& y)
{
    if (m_pDicomFile == nullptr)
        return false;
    const bool found = m_pDicomFile->GetPixelSpacing(static_cast<unsigned long>(m_nFrameNumber), x, y);
    // A spacing of 0 would make each length and area 0, so it becomes 1. The result still tells
    // whether the file gave a spacing; without a file x and y are left alone.
    if (x == 0)
        x = 1;
    if (y == 0)
        y = 1;
    return found;
}

// --- regions of interest ---------------------------------------------------------------------------

void CDicomFrame::DeleteRoi(CRoi& roi)
{
    // Removes the first entry that compares equal and leaves further equal ones; no match changes
    // nothing.
    auto found = std::find(m_vRois.begin(), m_vRois.end(), roi);
    if (found != m_vRois.end())
        m_vRois.erase(found);
}

void CDicomFrame::DeleteRoi(unsigned long index)
{
    if (index < m_vRois.size())
        m_vRois.erase(m_vRois.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace
{

// The decoder squares non-square pixels by stretching one axis, so the image's pixels are
// smaller than the file's spacing says along that axis: the spacing of the image as held is
// the stored extent over the image's size, which keeps a ROI's physical area.
void SpacingOfImage(CDicomFile* file, MCImage* image, double& x, double& y)
{
    // Only ratios other than 0 and 1 mean that the image was stretched. Otherwise the spacing
    // stays as it is.
    const bool aspect = !file->IsMPEG() && file->m_dAspectRatio != 0.0 && file->m_dAspectRatio != 1.0;
    const bool spacing = file->m_dNRPixelRatio != 0.0 && file->m_dNRPixelRatio != 1.0;
    if (!(aspect || spacing) || image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0)
        return;
    // With 256 rows stored and 512 in the image, the row spacing is halved, so twice as many
    // pixels cover the same length. The other axis gets a factor of 1 if its size did not change.
    x *= static_cast<double>(file->m_nColumns) / image->GetWidth();
    y *= static_cast<double>(file->m_nRows) / image->GetHeight();
}

} // namespace

void CDicomFrame::SpacingToHeldImage(double& x, double& y)
{
    // Uses the image already held and does not fetch one, so GetImage has to run first; without an
    // image the spacing is unchanged.
    if (m_pDicomFile != nullptr)
        SpacingOfImage(m_pDicomFile, m_pImage, x, y);
}

// Fills the ROI with statistics of the pixels under the mask, then its area and label offsets, and
// stores a copy in the list. The mask must have the size of the image.
void CDicomFrame::MeasureRoi(CRoi& roi, MCRegion& mask, CPoint offset, const CUSRegion* region)
{
    const int count = mask.GetPixels();
    roi.SetROIVoxelCount(static_cast<unsigned long>(std::max(count, 0)));
    roi.SetROIMinValue(GetMinValue(&mask));
    roi.SetROIMaxValue(GetMaxValue(&mask));
    roi.SetROIMeanValue(GetMeanValue(&mask));
    roi.SetROIStdDeviation(GetStdDeviation(&mask));
    double sx = 1, sy = 1;
    const double pixels = static_cast<double>(std::max(count, 0));
    // 1000 pixels of 0.5 by 0.5 mm make 250 mm², which is 2.5 cm². Without a pixel spacing the
    // region's deltas are multiplied in as they stand, and without a region no area is set.
    if (GetOrigSpacing(sx, sy))
    {
        SpacingToHeldImage(sx, sy);
        roi.SetROIArea(pixels * sx * sy / 100.0); // mm² to cm²
    }
    else if (region != nullptr)
        roi.SetROIArea(pixels * region->m_dPhysicalDeltaX * region->m_dPhysicalDeltaY);
    roi.SetOffsets(offset.x, offset.y);
    m_vRois.push_back(roi);
}

void CDicomFrame::CreateRoi(CRect rect, CPoint offset, bool rectangle)
{
    MCImage* image = GetImage();
    if (image == nullptr)
        return;
    CRoi roi;
    roi.SetIsRectangle(rectangle);
    roi.SetROIRect(rect);
    MCRegion mask;
    mask.Create(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
    if (rectangle)
        mask.NewRegion(rect);
    else
    {
        // The ellipse is given by centre and half axes in whole numbers: a rectangle from 10 to 21
        // is 11 wide, so the half axis is 5 and the centre 15.
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        mask.NewRegion(rect.left + w / 2, rect.top + h / 2, w / 2, h / 2);
    }
    MeasureRoi(roi, mask, offset, nullptr);
}

void CDicomFrame::CreateRoi(int x, int y, int a, int b, CPoint offset, CUSRegion* region, bool rectangle)
{
    MCImage* image = GetImage();
    if (image == nullptr)
        return;
    CRoi roi;
    roi.SetIsRectangle(rectangle);
    MCRegion mask;
    mask.Create(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
    // The four numbers mean different things: 100, 80, 20, 10 is a rectangle from (100,80) to
    // (120,90), but an ellipse around (100,80) whose enclosing rectangle runs from (80,70) to
    // (120,90).
    if (rectangle)
    {
        roi.SetROIRect(CRect(x, y, x + a, y + b));
        CRect filled = roi.GetROIRect();
        mask.NewRegion(filled);
    }
    else
    {
        roi.SetROIRect(CRect(x - a, y - b, x + a, y + b));
        mask.NewRegion(x, y, a, b);
    }
    MeasureRoi(roi, mask, offset, region);
}

// Slope and intercept are written only if the frame has a rescale, so callers set 1 and 0
// beforehand.
bool CDicomFrame::GetRescale(double& slope, double& intercept)
{
    const auto frame = static_cast<unsigned long>(m_nFrameNumber);
    if (m_pDicomFile == nullptr || !m_pDicomFile->HasRescale(frame))
        return false;
    slope = m_pDicomFile->GetRescaleSlope(frame);
    intercept = m_pDicomFile->GetRescaleIntercept(frame);
    return true;
}

// Rescaled integers are clamped into int before the cast, which would be undefined beyond it.
static int TruncatedToInt(double v)
{
    // Infinity and NaN become 0; finite values beyond int stop at its ends.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX))));
}

// Fetches the image, lets the given function compute the raw number and rescales it according to
// its kind. Without an image the answer is 0, without a rescale the raw number.
double CDicomFrame::Statistic(MCRegion* region, RescaleKind kind, double (*statistic)(MCImage&, MCRegion*))
{
    MCImage* image = GetImage();
    if (image == nullptr)
        return 0;
    const double v = statistic(*image, region);
    double s = 1, b = 0;
    if (!GetRescale(s, b))
        return v;
    // With slope 2 and intercept -1024, a value of 100 becomes -824. A spread of 5 becomes 10,
    // since an added constant does not change how far values lie apart.
    switch (kind)
    {
        case RescaleKind::Integer: return TruncatedToInt(v * s + b);
        case RescaleKind::Value: return v * s + b;
        case RescaleKind::Spread: break;
    }
    return v * s;
}

int CDicomFrame::GetMinValue(MCRegion* region)
{
    return static_cast<int>(Statistic(region, RescaleKind::Integer,
                                      [](MCImage& image, MCRegion* r) { return double(image.GetMinValue(r)); }));
}

int CDicomFrame::GetMaxValue(MCRegion* region)
{
    return static_cast<int>(Statistic(region, RescaleKind::Integer,
                                      [](MCImage& image, MCRegion* r) { return double(image.GetMaxValue(r)); }));
}

double CDicomFrame::GetMeanValue(MCRegion* region)
{
    return Statistic(region, RescaleKind::Value, [](MCImage& image, MCRegion* r) { return image.GetMeanValue(r); });
}

double CDicomFrame::GetStdDeviation(MCRegion* region)
{
    return Statistic(region, RescaleKind::Spread, [](MCImage& image, MCRegion* r) { return image.GetStdDeviation(r); });
}

int CDicomFrame::GetMinValue()
{
    // The whole-image versions pass no region, and their functions ignore that argument.
    return static_cast<int>(Statistic(nullptr, RescaleKind::Integer,
                                      [](MCImage& image, MCRegion*) { return double(image.GetMinValue()); }));
}

int CDicomFrame::GetMaxValue()
{
    return static_cast<int>(Statistic(nullptr, RescaleKind::Integer,
                                      [](MCImage& image, MCRegion*) { return double(image.GetMaxValue()); }));
}

double CDicomFrame::GetMeanValue()
{
    return Statistic(nullptr, RescaleKind::Value, [](MCImage& image, MCRegion*) { return image.GetMeanValue(); });
}

double CDicomFrame::GetStdDeviation()
{
    return Statistic(nullptr, RescaleKind::Spread, [](MCImage& image, MCRegion*) { return image.GetStdDeviation(); });
}

int CDicomFrame::RescaledValue(int value)
{
    double s = 1, b = 0;
    // For a single pixel value, with the same truncation as the minimum and maximum above.
    return GetRescale(s, b) ? TruncatedToInt(value * s + b) : value;
}

// Fills the gap between the last two points of a profile with a line of adjoining pixels. The
// arrays are grown with realloc, so they must come from the malloc family, and the profile keeps
// owning them.
void CDicomFrame::ConnectPoints(tagSTRUCT_PROFILE* profile)
{
    if (profile == nullptr || profile->nPoints < 2 || profile->pX == nullptr || profile->pY == nullptr)
        return;
    const int32_t n = profile->nPoints;
    const int64_t px = profile->pX[n - 2], py = profile->pY[n - 2];
    const int64_t qx = profile->pX[n - 1], qy = profile->pY[n - 1];
    const int64_t dx = qx - px, dy = qy - py;
    // The points already touch or coincide, so nothing lies between them.
    if (std::llabs(dx) <= 1 && std::llabs(dy) <= 1)
        return;
    const bool bMajorX = std::llabs(dx) > std::llabs(dy);
    // M is the distance along the longer axis, where each step moves one pixel, and m the distance
    // along the shorter one.
    const int64_t M = bMajorX ? std::llabs(dx) : std::llabs(dy);
    const int64_t m = bMajorX ? std::llabs(dy) : std::llabs(dx);
    const int64_t majorStep = (bMajorX ? dx : dy) > 0 ? 1 : -1;
    const int64_t minorStep = (bMajorX ? dy : dx) >= 0 ? 1 : -1;
    // M - 1 points are added to the n present. From (0,0) to (5,2) with n = 2 this gives 6 points.
    // The sum is 64-bit and is checked before it goes into the 32-bit count.
    const int64_t total = int64_t(n) + M - 1;
    if (total > INT32_MAX)
        return;
    auto* x = static_cast<int32_t*>(std::realloc(profile->pX, static_cast<size_t>(total) * sizeof(int32_t)));
    if (x == nullptr)
        return;
    // Stored at once, since realloc may have freed the old block, and the profile has to stay
    // valid even if the second call fails.
    profile->pX = x;
    auto* y = static_cast<int32_t*>(std::realloc(profile->pY, static_cast<size_t>(total) * sizeof(int32_t)));
    if (y == nullptr)
        return; // the x block grew; the count and the points stay as they were
    profile->pY = y;
    for (int64_t k = 1; k < M; ++k)
    {
        // Rounds the share of the shorter axis to the nearest pixel. From (0,0) to (5,2) the steps
        // give 0.9, 1.3, 1.7 and 2.1, cut to 0, 1, 1 and 2, so (1,0), (2,1), (3,1) and (4,2) are
        // added.
        const float f = static_cast<float>(k) / static_cast<float>(M) * static_cast<float>(m) + 0.5f;
        const int64_t minor = std::min<int64_t>(std::max<int64_t>(0, static_cast<int64_t>(f)), m);
        const int64_t major = k * majorStep;
        const size_t at = static_cast<size_t>(n - 1 + k - 1);
        x[at] = static_cast<int32_t>(bMajorX ? px + major : px + minor * minorStep);
        y[at] = static_cast<int32_t>(bMajorX ? py + minor * minorStep : py + major);
    }
    // The first new point has overwritten the old last one, so it is written again at the end from
    // the saved coordinates. The count grows only once all points are in place.
    x[total - 1] = static_cast<int32_t>(qx);
    y[total - 1] = static_cast<int32_t>(qy);
    profile->nPoints = static_cast<int32_t>(total);
}

// --- annotation storage ----------------------------------------------------------------------------

CStringA CDicomFrame::GetCharacterSet()
{
    // Without a file the text is taken as Latin-1, which is what ISO_IR 100 stands for in DICOM.
    return m_pDicomFile != nullptr ? m_pDicomFile->GetCodePageString() : CStringA("ISO_IR 100");
}

bool CDicomFrame::CreateAnnotationsFromFile()
{
    if (m_pDicomFile == nullptr || m_nFrameNumber < 0)
        return false;
    // The reader fills the frame's own lists through these references. ROIs come through the
    // callback instead, because CreateRoi measures them from the pixels, and that fetches the
    // image if it is not there yet.
    CAnnotationStorage::Target target{m_clAnnotations, m_clPolylines, m_clCobbAngles,
                                      [this](CRect rect, CPoint offset, bool rectangle)
                                      { CreateRoi(rect, offset, rectangle); }};
    return CAnnotationStorage::ReadAnnotations(*m_pDicomFile, static_cast<unsigned long>(m_nFrameNumber), target);
}

CDicomTag* CDicomFrame::GetTextSequence()
{
    // Text is the one kind that needs the character set as well, since its strings have to be
    // encoded for the file.
    return CAnnotationStorage::GetTextSequence(m_clAnnotations, GetCharacterSet());
}

CDicomTag* CDicomFrame::GetArrowSequence()
{
    return CAnnotationStorage::GetArrowSequence(m_clAnnotations);
}

CDicomTag* CDicomFrame::GetDistanceSequence()
{
    return CAnnotationStorage::GetDistanceSequence(m_clAnnotations);
}

CDicomTag* CDicomFrame::GetAngleSequence()
{
    return CAnnotationStorage::GetAngleSequence(m_clAnnotations);
}

CDicomTag* CDicomFrame::GetROISequence()
{
    // ROIs are kept in a plain vector of the frame, not in the annotation list, so this passes the
    // vector.
    return CAnnotationStorage::GetROISequence(m_vRois);
}

CDicomTag* CDicomFrame::GetCobbAngleSequence()
{
    return CAnnotationStorage::GetCobbAngleSequence(m_clCobbAngles);
}

CDicomTag* CDicomFrame::GetPolylineSequence()
{
    return CAnnotationStorage::GetPolylineSequence(m_clPolylines);
}
