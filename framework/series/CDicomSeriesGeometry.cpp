// Sorting, scout localizer, volumes and slice geometry of a series.

#include "series/CDicomSeries.h"
#include "core/Portability.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace
{

// A missing element and an empty one both read as an empty text; callers that must tell them apart
// test the pointer themselves.
CStringA ValueText(CDicomTag* tag)
{
    if (tag == nullptr)
        return CStringA();
    return tag->DataToCString("ISO_IR 100");
}

// "%lf\%lf\%lf" of a position element with blanks removed; false for an empty text.
bool ReadTriple(CDicomTag* tag, double& x, double& y, double& z)
{
    // A missing element counts as the origin and returns true, unlike an empty one. Values the
    // text lacks stay 0: "1.5\-20" gives 1.5, -20, 0.
    x = y = z = 0;
    if (tag == nullptr)
        return true;
    CStringA text = ValueText(tag);
    text.Replace(" ", "");
    if (text.IsEmpty())
        return false;
    std::sscanf(text, "%lf\\%lf\\%lf", &x, &y, &z);
    return true;
}

double Distance(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) + (z1 - z0) * (z1 - z0));
}

// Lowercases its own copy, so "CT TOPOGRAM 0.6" matches and the caller's text is untouched.
bool HasScoutWord(CStringA text)
{
    text.MakeLower();
    return text.Find("localizer") >= 0 || text.Find("scout") >= 0 || text.Find("scanogram") >= 0 ||
           text.Find("topogram") >= 0;
}

// Joins the series folder and the file name with exactly one added slash where the folder lacks
// it. Without a folder the entry's own full path is used.
CStringA CandidatePath(CDicomDirSeries* series, unsigned long i)
{
    CStringA folder = series->GetPath();
    if (folder.IsEmpty())
        return series->GetPathFileName(i);
    if (folder.GetAt(folder.GetLength() - 1) != '/')
        folder += "/";
    CStringA path;
    path.Format("%s%s", static_cast<const char*>(folder), static_cast<const char*>(series->GetFileName(i)));
    return path;
}

} // namespace

// --- sorting -------------------------------------------------------------------------------------------

bool CDicomSeries::ReadInstanceNumber(CDicomFile* file, int& number)
{
    // On false, number is left alone, so SortSeries keeps the 0 it started with. Text that does
    // not begin with digits still counts as a number, because atoi turns it into 0.
    CDicomTag* tag = file != nullptr ? file->GetTag(0x0020, 0x0013) : nullptr;
    if (tag == nullptr)
        return false;
    CStringA text = ValueText(tag);
    text.Trim();
    if (text.IsEmpty())
        return false;
    number = std::atoi(text);
    return true;
}

void CDicomSeries::SortSeries()
{
    if (m_vpFiles.size() < 2)
        return;
    // The files' numbers are read on all cores (a series of many slices is long out of the
    // cache by now).
    FileNumbers numbers;
    // Both lists get their full size before the parallel part, and each call writes only slot i.
    // The flags are chars, one byte each, so threads on neighbouring slots do not share a packed
    // byte as they would with vector<bool>.
    numbers.keys.assign(m_vpFiles.size(), 0);
    numbers.numbered.assign(m_vpFiles.size(), 0);
    Dispatch::Apply(m_vpFiles.size(),
                    [&](size_t i) { numbers.numbered[i] = ReadInstanceNumber(m_vpFiles[i], numbers.keys[i]) ? 1 : 0; });
    SortSeries(std::move(numbers));
}

// The keys and flags must be in the order of m_vpFiles at the time of the call; lists of another
// length are refused, since they cannot belong to these files.
void CDicomSeries::SortSeries(FileNumbers numbers)
{
    // One file without a number leaves the order as it is.
    if (m_vpFiles.size() < 2 || numbers.keys.size() != m_vpFiles.size() || numbers.numbered.size() != m_vpFiles.size())
        return;
    std::vector<int>& keys = numbers.keys;
    const std::vector<char>& numbered = numbers.numbered;
    if (std::find(numbered.begin(), numbered.end(), 0) != numbered.end())
        return;
    // Sorting works on copies; the series' own lists are replaced only at the end, files and
    // frames together.
    std::vector<CDicomFile*> files = m_vpFiles;
    std::vector<int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Equal numbers end up side by side in the sorted copy: 3, 1, 3 becomes 1, 3, 3 and is found
    // to repeat, while 3, 1, 2 is distinct and takes the fast path.
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
    {
        // Distinct numbers have one order, whatever the sort.
        std::vector<size_t> order(files.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorts positions, not files: keys 30, 10, 20 give the order 1, 2, 0, and the files are
        // then fetched in that order.
        std::sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
        for (size_t i = 0; i < order.size(); ++i)
            files[i] = m_vpFiles[order[i]];
    }
    else
    {
        // Repeated numbers keep the order the exchange sort has always given them.
        for (size_t j = 0; j + 1 < files.size(); ++j)
            for (size_t i = j + 1; i < files.size(); ++i)
                if (keys[i] < keys[j])
                {
                    // Key and file are swapped together so that they stay paired. This sort is not
                    // stable: files A, B, C with keys 2, 2, 1 come out as C, B, A, where a stable
                    // sort would give C, A, B. Replacing it would change the order users see for
                    // repeated numbers.
                    std::swap(keys[i], keys[j]);
                    std::swap(files[i], files[j]);
                }
    }
    // Each file's frames follow its new place, in their own order; frames without a file keep
    // their place at the end.
    std::unordered_map<const CDicomFile*, std::vector<CDicomFrame*>> framesOf;
    std::vector<CDicomFrame*> frames, fileless;
    // Frames are grouped by file in their present order, so the frames inside a multi-frame file
    // are not rearranged.
    for (CDicomFrame* frame : m_vpFrames)
    {
        if (frame->GetDicomFile() == nullptr)
            fileless.push_back(frame);
        else
            framesOf[frame->GetDicomFile()].push_back(frame);
    }
    for (CDicomFile* file : files)
    {
        auto it = framesOf.find(file);
        if (it == framesOf.end())
            continue;
        frames.insert(frames.end(), it->second.begin(), it->second.end());
        // Erased once used, so a file that stands in the list twice cannot bring its frames in
        // twice.
        framesOf.erase(it);
    }
    frames.insert(frames.end(), fileless.begin(), fileless.end());
    m_vpFiles = files;
    m_vpFrames = frames;
    // Called when both lists have their new order, and followed by the frame info, which is
    // rebuilt from that order.
    FramesChanged();
    m_clFrameInfo.Create(m_vpFrames);
}

// --- scout localizer ---------------------------------------------------------------------------------

bool CDicomSeries::IsCTModality()
{
    // An open DICOM file decides alone; the directory's current series is asked only when
    // m_bDicomFile is false.
    if (m_bDicomFile)
    {
        CDicomFile* file = GetDicomFile();
        return file != nullptr && file->IsCTModality();
    }
    if (m_bDicomSeries && m_pDicomDir != nullptr && m_pDicomDir->GetCurrentSeries() != nullptr)
    {
        const CStringA modality = m_pDicomDir->GetCurrentSeries()->GetModality();
        // The directory's text may carry its quotation marks, so both spellings are accepted.
        return modality == "CT" || modality == "\"CT\"";
    }
    return false;
}

// Looks through the other series of the same study and stops at the first that both names itself a
// scout and shares the frame of reference. A series that is itself a scout gets none.
void CDicomSeries::SearchForScoutLocalizer(CDicomDirSeries* series)
{
    if (series == nullptr || !IsCTModality() || series->GetParent() == nullptr)
        return;
    CStringA own = series->GetSeriesDescription();
    // Without a description the image type has to tell; CT scouts commonly carry LOCALIZER there.
    if (own.IsEmpty() && GetDicomFile() != nullptr)
        own = GetDicomFile()->GetImageType();
    if (HasScoutWord(own))
        return;
    CDicomDirStudy* study = series->GetParent();
    for (unsigned long i = 0; i < study->GetSeriesCount(); ++i)
    {
        CDicomDirSeries* candidate = study->GetSeries(i);
        if (candidate == nullptr || candidate == series)
            continue;
        CStringA text = candidate->GetSeriesDescription();
        if (text.IsEmpty() && candidate->GetFileCount() > 0)
        {
            // Only the header of the candidate's first file is read, and the probe goes away again
            // with each turn of the loop.
            CDicomFile probe;
            if (probe.ReadHeader(CandidatePath(candidate, 0), true))
                text = probe.GetImageType();
        }
        // The word alone is not enough: when no file of the candidate fits, the search goes on
        // with the next series.
        if (HasScoutWord(text) && SelectScoutLocalizer(candidate))
            return;
    }
}

void CDicomSeries::SearchForScoutLocalizer()
{
    SearchForScoutLocalizer(m_pDicomDirSeries);
}

// Reads the file anew and makes a one-file series of it, which this series owns and deletes at the
// next replacement. After a failed read the old scout is replaced all the same, by a series built
// over a null file.
CDicomSeries* CDicomSeries::ReplaceScoutFromPath(const CStringA& path)
{
    CDicomFile* file = new CDicomFile();
    if (!file->ReadFile(path, true))
    {
        delete file;
        file = nullptr;
    }
    else
        file->CreatePathStrings(path);
    delete m_pScoutSeries;
    m_pScoutSeries = new CDicomSeries(file, m_pDicomDir);
    m_pScoutSeries->m_pParentSeries = this;
    return m_pScoutSeries;
}

// Looks for the first file with the same Frame of Reference UID as the current one. Equal UIDs
// mean that positions in both images share one coordinate system, which is what lets a slice be
// placed on the scout.
bool CDicomSeries::SelectScoutLocalizer(CDicomDirSeries* candidate)
{
    CDicomFile* current = GetDicomFile();
    if (candidate == nullptr || current == nullptr || !current->IsCTModality() || candidate->GetFileCount() == 0)
        return false;
    const CStringA uid = current->GetFrameOfReferenceUID();
    // Without this test an empty UID would match any file that has none either.
    if (uid.IsEmpty())
        return false;
    for (unsigned long i = 0; i < candidate->GetFileCount(); ++i)
    {
        const CStringA path = CandidatePath(candidate, i);
        CDicomFile probe;
        // A file that cannot be read is passed over; the probes read headers only, and the full
        // read is left to ReplaceScoutFromPath.
        if (!probe.ReadHeader(path, true))
            continue;
        if (probe.GetFrameOfReferenceUID() == uid)
        {
            ReplaceScoutFromPath(path);
            return true;
        }
    }
    return false;
}

// The same match against a series that is already open. The chosen file is loaded again from its
// path, so the scout does not share file objects with the other series.
bool CDicomSeries::SelectScoutLocalizer(CDicomSeries* other)
{
    CDicomFile* current = GetDicomFile();
    if (other == nullptr || current == nullptr || other->GetDicomFileCount() == 0)
        return false;
    const CStringA uid = current->GetFrameOfReferenceUID();
    if (uid.IsEmpty())
        return false;
    for (unsigned long i = 0; i < other->GetDicomFileCount(); ++i)
    {
        CDicomFile* file = other->GetDicomFile(i);
        if (file != nullptr && file->GetFrameOfReferenceUID() == uid)
        {
            ReplaceScoutFromPath(file->GetPathFileName());
            return true;
        }
    }
    return false;
}

bool CDicomSeries::SelectScoutLocalizer(unsigned long p, unsigned long s, unsigned long se)
{
    if (m_pDicomDir == nullptr)
        return false;
    // A null series for these indices is caught by the overload that takes it.
    return SelectScoutLocalizer(m_pDicomDir->GetSeries(p, s, se));
}

// --- volumes ---------------------------------------------------------------------------------------------

void CDicomSeries::FillVolumeInfo()
{
    // Ordinarily the whole series is one volume. In a multi-frame enhanced ultrasound file the
    // frames are split by their first dimension index. Without a file the list stays empty, and
    // the volume getters then answer 0.
    m_vVolumes.clear();
    CDicomFile* first = GetDicomFile(0);
    if (first == nullptr)
        return;
    const unsigned long n = GetFrameCount();
    if (!(n > 1 && first->IsEnhancedUSModality()))
    {
        if (n > 0)
            m_vVolumes.push_back({0, n - 1});
        return;
    }
    // Per-Frame Functional Groups Sequence, with one item per frame, so the item number i serves
    // as the frame number below.
    CDicomTag* perFrame = first->GetTag(0x5200, 0x9230);
    if (perFrame == nullptr)
        return;
    bool open = false;
    int key = 0;
    uint64_t start = 0, last = 0;
    for (unsigned long i = 0; i < perFrame->GetSQTagCount(); ++i)
    {
        CDicomTag* item = perFrame->GetSQTag(i);
        bool hasKey = false;
        int itemKey = 0;
        for (unsigned long e = 0; item != nullptr && e < item->GetSQTagCount() && !hasKey; ++e)
        {
            CDicomTag* content = item->GetSQTag(e);
            // Frame Content Sequence (0020,9111) holds the Dimension Index Values (0020,9157) that
            // are read next.
            if (content == nullptr || content->GetGroup() != 0x0020 || content->GetElement() != 0x9111)
                continue;
            for (unsigned long c = 0; c < content->GetSQTagCount() && !hasKey; ++c)
            {
                CDicomTag* contentItem = content->GetSQTag(c);
                CDicomTag* index = contentItem != nullptr ? contentItem->GetSQTag(0x0020, 0x9157) : nullptr;
                if (index == nullptr || index->GetDataSize() == 0)
                    continue;
                CStringA text = ValueText(index);
                text.Replace(" ", "");
                if (text.IsEmpty())
                    return; // the open volume is dropped
                int a = 0, b = 0, c3 = 0;
                // Only the first number matters: "2\5\1" gives key 2. One readable number is
                // enough.
                if (std::sscanf(text, "%d\\%d\\%d", &a, &b, &c3) >= 1)
                {
                    hasKey = true;
                    itemKey = a;
                }
            }
        }
        // A frame without a key neither closes nor extends a volume. Keys 1, 1, none, 1, 2, 2 give
        // the volumes 0 to 3 and 4 to 5, the third frame being enclosed by its neighbours.
        if (!hasKey)
            continue;
        // Only runs of equal keys form a volume, so a key that comes back later opens a new one:
        // 1, 2, 1 makes three.
        if (open && itemKey != key)
        {
            m_vVolumes.push_back({start, last});
            open = false;
        }
        if (!open)
        {
            open = true;
            key = itemKey;
            start = i;
        }
        last = i;
    }
    // The last volume has no following key to close it, so it is stored here.
    if (open)
        m_vVolumes.push_back({start, last});
}

void CDicomSeries::SetCurrentVolume(unsigned long v)
{
    if (m_vVolumes.empty())
        return;
    // A number that does not exist keeps the current volume.
    if (v < m_vVolumes.size())
        m_nCurrentVolume = v;
    // The active frame stays inside the current volume, also when the asked one does not exist.
    const _VOLINFO& volume = m_vVolumes[m_nCurrentVolume];
    // With volumes 0 to 3 and 4 to 5 and frame 2 active, choosing volume 1 moves to frame 4; an
    // active frame already inside stays.
    if (m_nActiveFrame < volume.nStartFrame || m_nActiveFrame > volume.nEndFrame)
        m_nActiveFrame = static_cast<decltype(m_nActiveFrame)>(volume.nStartFrame);
}

// 0 is also the answer without a volume; GetVolumeFrameCount tells the two cases apart.
unsigned long CDicomSeries::GetVolumeStartFrame()
{
    return m_nCurrentVolume < m_vVolumes.size() ? static_cast<unsigned long>(m_vVolumes[m_nCurrentVolume].nStartFrame)
                                                : 0;
}

unsigned long CDicomSeries::GetVolumeEndFrame()
{
    return m_nCurrentVolume < m_vVolumes.size() ? static_cast<unsigned long>(m_vVolumes[m_nCurrentVolume].nEndFrame)
                                                : 0;
}

unsigned long CDicomSeries::GetVolumeFrameCount()
{
    if (m_nCurrentVolume >= m_vVolumes.size())
        return 0;
    // Both ends belong to the volume: 4 to 5 is two frames.
    return GetVolumeEndFrame() - GetVolumeStartFrame() + 1;
}

// Measures the straight line between the first and last slice, whatever the slice direction. When
// that is 0, as with one slice or without positions, it falls back to thickness times count: 10
// frames of 0.5 give 5.
double CDicomSeries::GetVolumeDepth()
{
    const unsigned long s = GetVolumeStartFrame();
    const unsigned long e = GetVolumeEndFrame();
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    GetSliceLocation(s, x0, y0, z0);
    GetSliceLocation(e, x1, y1, z1);
    const double depth = Distance(x0, y0, z0, x1, y1, z1);
    if (depth != 0)
        return depth;
    double thickness = 0.5;
    GetSliceThickness(s, thickness);
    // Without a volume the fallback counts one slice.
    const unsigned long count = m_nCurrentVolume < m_vVolumes.size() ? e - s + 1 : 1;
    return thickness * count;
}

// --- slice geometry ----------------------------------------------------------------------------------------

unsigned long CDicomSeries::FileRelativeIndex(unsigned long n)
{
    // The frame knows its place in its file, whatever order or visibility the list has.
    CDicomFrame* frame = GetFrame(n);
    return frame != nullptr ? static_cast<unsigned long>(frame->GetFrameNumber()) : 0;
}

// The coordinates come from the file's slice location, while the result says whether the file also
// has an image position. GetVolumeDepth and IsInverted ignore the result, which is why they set
// their coordinates to 0 first.
bool CDicomSeries::GetSliceLocation(unsigned long n, double& x, double& y, double& z)
{
    CDicomFile* file = GetDicomFileFromFrame(n);
    if (file == nullptr)
        return false;
    const unsigned long k = FileRelativeIndex(n);
    file->GetSliceLocation(k, x, y, z);
    double px = 0, py = 0, pz = 0;
    return file->GetImagePosition(k, px, py, pz);
}

// The thickness is preset to 0.5 before any test, so t is usable even when false comes back.
bool CDicomSeries::GetSliceThickness(unsigned long n, double& t)
{
    t = 0.5;
    CDicomFile* file = GetDicomFileFromFrame(n);
    if (!m_bDicomFile || file == nullptr)
        return false;
    return file->GetSliceThickness(FileRelativeIndex(n), t);
}

bool CDicomSeries::GetOrgSliceThickness(unsigned long n, double& t)
{
    t = 0.5;
    CDicomFile* file = GetDicomFileFromFrame(n);
    if (!m_bDicomFile || file == nullptr)
        return false;
    // Only a single-frame file is asked for its original thickness; in a multi-frame file this
    // gives the same value as GetSliceThickness.
    if (file->m_nFrameCount < 2)
        return file->GetOrgSliceThickness(0, t);
    return file->GetSliceThickness(FileRelativeIndex(n), t);
}

bool CDicomSeries::GetPixelSpacing(unsigned long n, double& x, double& y)
{
    x = y = 0;
    bool found = false;
    CDicomFile* file = GetDicomFileFromFrame(n);
    if (m_bDicomFile && file != nullptr)
        found = file->GetPixelSpacing(FileRelativeIndex(n), x, y);
    // A spacing of 0 becomes 1, so callers can multiply or divide without a test of their own.
    // Whether the value really came from the file is told by the result alone.
    if (x == 0)
        x = 1;
    if (y == 0)
        y = 1;
    return found;
}

// Passes the file's spacing through the frame, which adapts it to the image it holds. When none
// was found, the 1 by 1 substitute is left as it is.
bool CDicomSeries::GetHeldPixelSpacing(unsigned long n, double& x, double& y)
{
    const bool found = GetPixelSpacing(n, x, y);
    if (CDicomFrame* frame = found ? GetFrame(n) : nullptr)
        frame->SpacingToHeldImage(x, y);
    return found;
}

// Works like GetPixelSpacing, with the same substitute of 1, but asks the file for the original
// spacing.
bool CDicomSeries::GetOrgPixelSpacing(unsigned long n, double& x, double& y)
{
    x = y = 0;
    bool found = false;
    CDicomFile* file = GetDicomFileFromFrame(n);
    if (m_bDicomFile && file != nullptr)
        found = file->GetOrgPixelSpacing(FileRelativeIndex(n), x, y);
    if (x == 0)
        x = 1;
    if (y == 0)
        y = 1;
    return found;
}

// Estimates the slice distance from the two ends of the series, so it is an average over all gaps
// and relies on the files being in order. It tries the per-frame positions of an enhanced file,
// then Slice Location, then Image Position. On false, t may have been set to 0.
bool CDicomSeries::GetEstimThickness(double& t)
{
    const unsigned long n = GetFrameCount();
    const unsigned long m = GetDicomFileCount();
    if (n < 2 || m == 0)
        return false;
    CDicomFile* first = GetDicomFile(0);
    CDicomFile* last = GetDicomFile(m - 1);
    if (first == nullptr || last == nullptr)
        return false;
    CDicomTag* firstLocation = first->GetTag(0x0020, 0x1041);
    // Classic files without Slice Location still have their positions.
    if (firstLocation == nullptr && first->GetTag(0x5200, 0x9230) != nullptr)
    {
        CDicomTag* perFrame = first->GetTag(0x5200, 0x9230);
        // The items are indexed by frame number, so their count must equal the frame count.
        if (perFrame == nullptr || perFrame->GetSQTagCount() != n)
            return false;
        auto position = [&](unsigned long i, double& x, double& y, double& z) -> bool
        {
            CDicomTag* item = perFrame->GetSQTag(i);
            CDicomTag* plane = item != nullptr ? item->GetSQTag(0x0020, 0x9113) : nullptr;
            if (plane == nullptr || plane->GetSQTagCount() == 0)
                return false;
            return ReadTriple(plane->GetSQTag(0UL)->GetSQTag(0x0020, 0x0032), x, y, z);
        };
        double x0, y0, z0, x1, y1, z1;
        if (!position(0, x0, y0, z0) || !position(n - 1, x1, y1, z1))
            return false;
        // A missing position reads as the origin, so two origins mean that nothing is known about
        // the distance.
        if (x0 == 0 && y0 == 0 && z0 == 0 && x1 == 0 && y1 == 0 && z1 == 0)
            return false;
        // n slices have n - 1 gaps: 10 frames over 45 mm are 5 mm apart.
        t = Distance(x0, y0, z0, x1, y1, z1) / (n - 1);
        return t > 0;
    }
    CDicomTag* lastLocation = last->GetTag(0x0020, 0x1041);
    if (m > 1 && firstLocation != nullptr && firstLocation->GetDataSize() > 0 && lastLocation != nullptr &&
        lastLocation->GetDataSize() > 0)
    {
        // One location per file, so the gaps are counted in files: 10.0 and -35.0 in a series of
        // 10 files give 45 / 9 = 5.
        t = std::fabs(AtofC(ValueText(firstLocation)) - AtofC(ValueText(lastLocation))) / (m - 1);
        return t != 0;
    }
    CDicomTag* p0 = first->GetTag(0x0020, 0x0032);
    CDicomTag* p1 = last->GetTag(0x0020, 0x0032);
    if (p0 == nullptr || p1 == nullptr || p0->GetDataSize() == 0 || p1->GetDataSize() == 0)
        return false;
    double x0, y0, z0, x1, y1, z1;
    if (!ReadTriple(p0, x0, y0, z0) || !ReadTriple(p1, x1, y1, z1))
        return false;
    // In a one-file series both positions come from the same element, the distance is 0 and the
    // result is false.
    t = Distance(x0, y0, z0, x1, y1, z1) / (n - 1);
    return t != 0;
}

// Finds the axis each image direction runs closest to: row x and column y give 0 (axial), row x
// and column z give 1 (coronal), row y and column z give 2 (sagittal). 3 means that no orientation
// is known.
int CDicomSeries::GetSeriesOrientation()
{
    CDicomFile* file = GetDicomFile(0);
    double r0, r1, r2, c0, c1, c2;
    if (file == nullptr || !file->GetImageOrientation(0, r0, r1, r2, c0, c1, c2))
        return 3;
    // Signs do not matter here, so a column of (0, 0, -1) counts as running along z.
    r0 = std::fabs(r0), r1 = std::fabs(r1), r2 = std::fabs(r2);
    c0 = std::fabs(c0), c1 = std::fabs(c1), c2 = std::fabs(c2);
    if (r0 >= r1 && r0 >= r2 && c1 >= c0 && c1 >= c2)
        return 0;
    if (r1 >= r0 && r1 >= r2 && c2 >= c0 && c2 >= c1)
        return 2;
    if (r0 >= r1 && r0 >= r2 && c2 >= c0 && c2 >= c1)
        return 1;
    // Other pairs, such as row y with column x, are treated as axial.
    return 0;
}

// Compares the first and last slice along the axis that the orientation makes the stacking
// direction. With one frame both ends are equal and the answer is false.
bool CDicomSeries::IsInverted()
{
    const unsigned long n = GetFrameCount();
    if (n == 0)
        return false;
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    GetSliceLocation(0, x0, y0, z0);
    GetSliceLocation(n - 1, x1, y1, z1);
    switch (GetSeriesOrientation())
    {
        // DICOM patient axes grow towards the left (x), the back (y) and the head (z). Inverted
        // thus means running from feet to head, from back to front, or from right to left.
        case 0: return z1 > z0;
        case 1: return y0 > y1;
        case 2: return x1 > x0;
        default: return false;
    }
}
