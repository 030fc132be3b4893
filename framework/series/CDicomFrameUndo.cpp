#include <algorithm>

#include "dicom/CDicomHeader.h"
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
        // The dropped step's header stays in effect for the step after it.
        if (next.pHeader == nullptr)
            next.pHeader = dropped.pHeader;
        else if (dropped.pHeader != nullptr && dropped.pHeader != m_pOriginalDicomHeader &&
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
