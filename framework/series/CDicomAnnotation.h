#pragma once

class CAnnotation;
class CDicomFrame;

// The base of a series: the six frame accessors through which the annotation commands and
// every series-wide command reach frames, in this slot order, and the selected annotation.
class CDicomAnnotation
{
public:
    CDicomAnnotation() = default;
    CDicomAnnotation(const CDicomAnnotation&) = delete;
    CDicomAnnotation& operator=(const CDicomAnnotation&) = delete;

    virtual CDicomFrame* GetFrame() = 0;
    virtual CDicomFrame* GetFrame(unsigned long index) = 0;
    virtual unsigned long GetFrameCount() = 0;
    virtual int GetActiveFrame() = 0;
    virtual unsigned long GetFrameRangeFrom() = 0;
    virtual unsigned long GetFrameRangeTo() = 0;

    CAnnotation* GetSelectedAnnotation() const { return m_pSelectedAnnotation; }

protected:
    // Not virtual: the series declares the virtual destructor after the accessors.
    ~CDicomAnnotation() = default;

    CAnnotation* m_pSelectedAnnotation = nullptr;
};
