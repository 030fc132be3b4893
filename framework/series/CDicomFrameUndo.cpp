#include <algorithm>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

void CDicomFrame::TrimUndoBuffer(unsigned long maxSteps)
{
    if (m_bCreateSingleImage)
        return;
    // The first step (the image as decoded, which the file's slot still names) always stays;
    // the oldest step after it goes, so the last undo leads back to the first image.
    while (m_vUndoBuffer.size() > static_cast<size_t>(maxSteps) + 1 && m_nUndoPosition > 1)
    {
        tagIMAGEUNDODATA dropped = m_vUndoBuffer[1];
        tagIMAGEUNDODATA& next = m_vUndoBuffer[2];
        // Both steps are in effect. What the dropped step changed stays in effect for the step
        // after it and is undone with it: joined into its changes, or carried over whole when
        // it changed nothing itself. A step with only a whole header needs nothing of it.
        bool headerKept = false;
        if (next.pChanges != nullptr)
        {
            std::shared_ptr<CElementChanges> first = dropped.pChanges;
            CDicomHeader* start = m_vUndoBuffer[0].pHeader;
            if (first == nullptr && dropped.pHeader != nullptr && start != nullptr)
            {
                // A whole header: its changes against the first step's.
                first = std::make_shared<CElementChanges>();
                if (!start->Materialise() || !dropped.pHeader->Materialise() || !first->Begin(*start) ||
                    !first->Finish(*dropped.pHeader))
                    return;
            }
            if (first != nullptr)
            {
                std::shared_ptr<CElementChanges> joined = CElementChanges::Join(*first, *next.pChanges);
                if (joined == nullptr)
                    return;
                next.pChanges = std::move(joined);
            }
        }
        else if (next.pHeader == nullptr)
        {
            next.pChanges = dropped.pChanges;
            next.pHeader = dropped.pHeader;
            headerKept = true;
        }
        if (!headerKept && dropped.pHeader != nullptr && dropped.pHeader != m_pOriginalDicomHeader &&
            dropped.pHeader != next.pHeader)
            delete dropped.pHeader;
        bool named = dropped.pImage == m_pImage || dropped.pImage == m_vUndoBuffer[0].pImage;
        for (size_t k = 2; k < m_vUndoBuffer.size() && !named; ++k)
            named = m_vUndoBuffer[k].pImage == dropped.pImage;
        if (m_pDicomFile != nullptr && !m_pDicomFile->IsImageNull(static_cast<uint64_t>(m_nFrameNumber)))
            named = named || m_pDicomFile->m_vImages[static_cast<size_t>(m_nFrameNumber)] == dropped.pImage;
        if (!named)
            FreeImage(dropped.pImage, m_pImage);
        m_vUndoBuffer.erase(m_vUndoBuffer.begin() + 1);
        --m_nUndoPosition;
        m_nUndoCount = static_cast<int32_t>(m_vUndoBuffer.size());
    }
}

CDicomHeader* CDicomFrame::HeaderInEffect(int position) const
{
    if (m_vUndoBuffer.empty() || position < 0)
        return nullptr;
    for (size_t i = std::min(static_cast<size_t>(position), m_vUndoBuffer.size() - 1) + 1; i-- > 0;)
        if (CDicomHeader* header = m_vUndoBuffer[i].pHeader)
        {
            header->Materialise();
            return header;
        }
    return nullptr;
}

CDicomHeader* CDicomFrame::GetOriginalDicomHeader() const
{
    if (m_pOriginalDicomHeader != nullptr)
        m_pOriginalDicomHeader->Materialise();
    return m_pOriginalDicomHeader;
}

namespace
{
void CountHeldElements(const CDicomTag* tag, CDicomFrame::UndoHeaderHeld& held)
{
    if (tag == nullptr)
        return;
    ++held.nElements;
    held.nBytes += sizeof(CDicomTag);
    if (tag->GetData() != nullptr && tag->GetDataSize() != 0xFFFFFFFF)
        held.nBytes += tag->GetDataSize();
    for (const CDicomTag* nested : *const_cast<CDicomTag*>(tag)->GetSQSubTag())
        CountHeldElements(nested, held);
}
} // namespace

CDicomFrame::UndoHeaderHeld CDicomFrame::GetUndoHeaderHeld() const
{
    UndoHeaderHeld held;
    for (size_t i = 1; i < m_vUndoBuffer.size(); ++i)
    {
        const tagIMAGEUNDODATA& step = m_vUndoBuffer[i];
        if (step.pHeader != nullptr && step.pHeader != m_pOriginalDicomHeader)
            for (const CDicomTag* tag : *step.pHeader)
                CountHeldElements(tag, held);
        if (step.pChanges != nullptr)
        {
            held.nElements += step.pChanges->HeldElements();
            held.nBytes += step.pChanges->HeldBytes();
        }
    }
    return held;
}
