// Questions about two series (same patient, study, orientation) and the volume ranges.

#include "series/CDicomSeries.h"

#include "file/CDicomFile.h"

// Compares two series by a few header values or orientation strings, and reads or sets the frame
// range of a volume. The patient and study questions look only at file 0 of each series and answer
// false when either is missing. The volume getters take a volume number, while the setters take a
// frame number and act on m_nCurrentVolume.
bool CDicomSeries::IsTheSamePatient(CDicomSeries& other)
{
    CDicomFile* mine = GetDicomFile(0);
    CDicomFile* theirs = other.GetDicomFile(0);
    if (mine == nullptr || theirs == nullptr)
        return false;
    return mine->GetPatientName() == theirs->GetPatientName() && mine->GetPatientID() == theirs->GetPatientID();
}

bool CDicomSeries::IsTheSameStudy(CDicomSeries& other)
{
    CDicomFile* mine = GetDicomFile(0);
    CDicomFile* theirs = other.GetDicomFile(0);
    if (mine == nullptr || theirs == nullptr)
        return false;
    // Patient ID takes no part here, unlike in IsTheSamePatient.
    return mine->GetPatientName() == theirs->GetPatientName() &&
           mine->GetStudyDescription() == theirs->GetStudyDescription() &&
           mine->GetStudyDate() == theirs->GetStudyDate() && mine->GetStudyID() == theirs->GetStudyID();
}

bool CDicomSeries::HasTheSameOrientation(CDicomSeries& other)
{
    // All four strings must match exactly, so two series whose strings are all empty count as
    // equal.
    for (int i = 0; i < 4; ++i)
        if (m_strOrientation[i] != other.m_strOrientation[i])
            return false;
    return true;
}

unsigned long CDicomSeries::GetVolumeStartFrame(unsigned long v)
{
    // An unknown volume gives 0, which a caller cannot tell from a range starting at frame 0.
    return v < m_vVolumes.size() ? static_cast<unsigned long>(m_vVolumes[v].nStartFrame) : 0;
}

unsigned long CDicomSeries::GetVolumeEndFrame(unsigned long v)
{
    return v < m_vVolumes.size() ? static_cast<unsigned long>(m_vVolumes[v].nEndFrame) : 0;
}

void CDicomSeries::SetVolumeStartFrame(unsigned long f)
{
    // Without a valid current volume the call does nothing.
    if (m_nCurrentVolume < m_vVolumes.size())
        m_vVolumes[m_nCurrentVolume].nStartFrame = f;
}

void CDicomSeries::SetVolumeEndFrame(unsigned long f)
{
    if (m_nCurrentVolume < m_vVolumes.size())
        m_vVolumes[m_nCurrentVolume].nEndFrame = f;
}

unsigned long CDicomSeries::RemoveAspectRatio()
{
    const unsigned long count = GetDicomFileCount();
    for (unsigned long i = 0; i < count; ++i)
        if (CDicomFile* file = GetDicomFile(i))
            file->RemoveAspectRatio();
    // Counts null files too, so this is the number of files in the series, not of those changed.
    return count;
}
