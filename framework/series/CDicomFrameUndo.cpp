#include <algorithm>

#include "dicom/CDicomHeader.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

void CDicomFrame::TrimUndoBuffer(unsigned long maxSteps)
{
    if (m_bCreateSingleImage)
        return;
    while (m_vUndoBuffer.size() > static_cast<size_t>(maxSteps) + 1 && m_nUndoPosition > 0)
    {
        tagIMAGEUNDODATA first = m_vUndoBuffer[0];
        tagIMAGEUNDODATA& next = m_vUndoBuffer[1];
        // The dropped state's header stays in effect for the step that becomes the first.
        if (next.pHeader == nullptr)
            next.pHeader = first.pHeader;
        else if (first.pHeader != nullptr && first.pHeader != m_pOriginalDicomHeader && first.pHeader != next.pHeader)
            delete first.pHeader;
        bool named = first.pImage == m_pImage;
        for (size_t k = 1; k < m_vUndoBuffer.size() && !named; ++k)
            named = m_vUndoBuffer[k].pImage == first.pImage;
        if (!named)
            delete first.pImage;
        m_vUndoBuffer.erase(m_vUndoBuffer.begin());
        --m_nUndoPosition;
        m_nUndoCount = static_cast<int32_t>(m_vUndoBuffer.size());
        m_bUndoStep0FromConstructor = false;
    }
}

CDicomHeader* CDicomFrame::HeaderInEffect(int position) const
{
    if (m_vUndoBuffer.empty() || position < 0)
        return nullptr;
    for (size_t i = std::min(static_cast<size_t>(position), m_vUndoBuffer.size() - 1) + 1; i-- > 0;)
        if (m_vUndoBuffer[i].pHeader != nullptr)
            return m_vUndoBuffer[i].pHeader;
    return nullptr;
}
