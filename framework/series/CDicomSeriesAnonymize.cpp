// Header edits of a series' files in memory: anonymisation, edited headers, new UIDs and the
// Part 10 form, each with one undo state per frame.
#include "series/CDicomSeries.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "file/DeidentificationProfile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr size_t kMaxUIDLength = 64;

// A UI value: digits and dots, no empty component, no leading zero, at most 64 characters.
bool IsValidUID(const char* uid)
{
    if (uid == nullptr)
        return false;
    const size_t length = std::strlen(uid);
    if (length == 0 || length > kMaxUIDLength)
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && uid[i] != '.')
        {
            if (uid[i] < '0' || uid[i] > '9')
                return false;
            continue;
        }
        const size_t size = i - start;
        if (size == 0 || (size > 1 && uid[start] == '0'))
            return false;
        start = i + 1;
    }
    return true;
}

bool IsAbsentOrValidUID(const char* uid)
{
    return uid == nullptr || IsValidUID(uid);
}

std::string NewUID(const CStringA& root)
{
    char uid[128];
    GenerateDICOMUniqueIdentifier(uid, root);
    return uid;
}

// The header of a file as an undo step keeps it: every element but the pixel data.
CDicomHeader* UndoHeader(CDicomFile* file)
{
    auto* header = new CDicomHeader(file, false);
    header->RemoveTag(0x7FE0, 0x0010);
    header->RemoveTag(0x7FE0, 0x0000);
    return header;
}

int SamplesPerPixel(CDicomFile* file)
{
    return file->m_nSamplesPerPixel == 0 ? 1 : file->m_nSamplesPerPixel;
}

bool ColourToGrey(CDicomFile* before, CDicomFile* after)
{
    const int from = SamplesPerPixel(before);
    return (from == 3 || from == 4) && SamplesPerPixel(after) <= 1;
}

// The differences of edited against old go into target: elements new or changed in edited
// are applied, elements old has outside group 7FE0 and edited lacks are removed.
void ApplyDifferences(CDicomFile& target, CDicomHeader& old, CDicomHeader& edited)
{
    for (unsigned long i = 0; i < edited.GetTagCount(); ++i)
    {
        CDicomTag* tag = edited.GetTag(i);
        if (tag == nullptr || tag->GetGroup() == 0x7FE0)
            continue;
        CDicomTag* before = old.GetTag(tag->GetGroup(), tag->GetElement());
        if (before != nullptr && CDicomTag::IsEqualTags(before, tag))
            continue;
        if (tag->GetGroup() == 0x0008 && tag->GetElement() == 0x0005)
            target.ModifyWrongCodePageTag(tag);
        else
            target.AddTag(tag);
        target.UpdatePixelModule(target.GetTag(tag->GetGroup(), tag->GetElement()));
    }
    std::vector<std::pair<unsigned short, unsigned short>> gone;
    for (unsigned long i = 0; i < old.GetTagCount(); ++i)
    {
        CDicomTag* tag = old.GetTag(i);
        if (tag != nullptr && tag->GetGroup() != 0x7FE0 && edited.GetTag(tag->GetGroup(), tag->GetElement()) == nullptr)
            gone.emplace_back(tag->GetGroup(), tag->GetElement());
    }
    for (const auto& [group, element] : gone)
        target.RemoveTag(group, element);
}

} // namespace

bool CDicomFrame::NeedsStepHeader() const
{
    return !m_bCreateSingleImage && m_nUndoPosition >= 1 &&
           m_vUndoBuffer[static_cast<size_t>(m_nUndoPosition)].pHeader == nullptr;
}

bool CDicomFrame::SetStepHeader(CDicomHeader* header)
{
    if (header == nullptr || !NeedsStepHeader())
        return false;
    m_vUndoBuffer[static_cast<size_t>(m_nUndoPosition)].pHeader = header;
    return true;
}

std::shared_ptr<CElementChanges> CDicomFrame::NoteHeaderBefore()
{
    if (m_pDicomFile == nullptr || m_bCreateSingleImage)
        return nullptr;
    try
    {
        auto changes = std::make_shared<CElementChanges>();
        if (changes->Begin(*m_pDicomFile))
            return changes;
    }
    catch (const std::bad_alloc&)
    {
    }
    // The step the operation starts from learns the whole header before it, so that undo
    // brings it back; a step that has one already (the first, with the header as read) keeps
    // it.
    if (NeedsStepHeader())
    {
        std::unique_ptr<CDicomHeader> before(UndoHeader(m_pDicomFile));
        if (SetStepHeader(before.get()))
            before.release();
    }
    return nullptr;
}

CDicomHeader* CDicomFrame::NoteHeaderAfter(std::shared_ptr<CElementChanges>& changes)
{
    if (changes != nullptr && changes->Finish(*m_pDicomFile))
        return nullptr;
    changes.reset();
    return m_pDicomFile != nullptr ? UndoHeader(m_pDicomFile) : nullptr;
}

void CDicomSeries::AnonymizeTag(CDicomTag* element)
{
    if (element == nullptr)
        return;
    // The blanking reads only the option table, not the file it is called on.
    CDicomFile blank;
    blank.AnonymizeTag(element);
}

bool CDicomSeries::AnonymizeFile(CDicomFile& file, CStringA name, CStringA id, const char* studyUID,
                                 const char* seriesUID, const char* sopUID)
{
    if (!IsAbsentOrValidUID(studyUID) || !IsAbsentOrValidUID(seriesUID) || !IsAbsentOrValidUID(sopUID))
        return false;
    if (file.GetTagCount() == 0)
        return true;
    // Blanked first, so that a supplied value always stands in the file at the end.
    file.Anonymize(0, nullptr, nullptr, false, false);
    if (studyUID != nullptr)
        SetUIDElement(file, 0x0020, 0x000D, studyUID);
    if (seriesUID != nullptr)
        SetUIDElement(file, 0x0020, 0x000E, seriesUID);
    if (sopUID != nullptr)
    {
        SetUIDElement(file, 0x0008, 0x0018, sopUID);
        // The meta header is kept in step, never started by halves.
        if (file.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)) != nullptr)
            SetUIDElement(file, 0x0002, 0x0003, sopUID);
    }
    if (!name.IsEmpty())
        file.SetPatientName(name);
    if (!id.IsEmpty())
        file.SetPatientID(id);
    return true;
}

long CDicomSeries::CurrentFileIndex()
{
    CDicomFrame* frame = GetFrame();
    CDicomFile* file = frame != nullptr ? frame->GetDicomFile() : nullptr;
    if (file == nullptr)
        return -1;
    for (unsigned long i = 0; i < GetDicomFileCount(); ++i)
        if (GetDicomFile(i) == file)
            return static_cast<long>(i);
    return -1;
}

bool CDicomSeries::EditFiles(const std::function<void(unsigned long, CDicomFile&)>& edit, long only,
                             bool headerOnActive, bool toGrey)
{
    std::vector<CDicomFile*> files;
    for (unsigned long i = 0; i < GetDicomFileCount(); ++i)
        files.push_back(GetDicomFile(i));
    if (files.empty() || (only >= 0 && static_cast<size_t>(only) >= files.size()) ||
        (only >= 0 && files[static_cast<size_t>(only)] == nullptr))
        return false;

    // The frames of each edited file, in frame order; the others only record a step. A file
    // is edited and its frames stepped together, so that a series larger than the caches
    // reads each file's elements once.
    std::vector<std::pair<size_t, CDicomFrame*>> byFile;
    std::vector<CDicomFrame*> others;
    const unsigned long count = GetFrameCount();
    for (unsigned long n = 0; n < count; ++n)
        if (CDicomFrame* frame = GetFrame(n))
        {
            const size_t i = m_clFrameInfo.GetFileIndex(n);
            if (i < files.size() && files[i] != nullptr && (only < 0 || static_cast<size_t>(only) == i))
                byFile.emplace_back(i, frame);
            else
                others.push_back(frame);
        }
    auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(byFile.begin(), byFile.end(), byPosition))
        std::stable_sort(byFile.begin(), byFile.end(), byPosition);
    CDicomFrame* active = GetFrame();

    // The step after the edit; the frame that holds the file's header keeps what the edit
    // changed in it, or a whole copy of it when the changes could not be noted.
    auto record = [&](CDicomFrame* frame, CDicomHeader* whole, const std::shared_ptr<CElementChanges>& changes)
    {
        MCImage* image = frame->GetImage();
        if (toGrey && image != nullptr)
        {
            auto* grey = new MCImage(image);
            grey->ConvertToGrayscale();
            frame->SetNewImage(grey);
            image = frame->GetImage();
        }
        if (frame->GetCreateSingleImage())
        {
            delete whole;
            return;
        }
        frame->AddToUndoBuffer(image, whole, changes);
        frame->TrimUndoBuffer(m_nMaxUndoLevels);
    };

    // On the calling thread, which waits for the edit anyway: the edits may draw new UIDs, and
    // the random source keeps per-thread state that pool threads never give back.
    std::vector<CDicomFrame*> frames;
    for (size_t first = 0, i = 0; i < files.size(); ++i)
    {
        frames.clear();
        for (; first < byFile.size() && byFile[first].first == i; ++first)
            frames.push_back(byFile[first].second);
        if (files[i] == nullptr || (only >= 0 && static_cast<size_t>(only) != i))
            continue;
        // Each frame holds its image, and with it its first undo step, before the edit's step.
        for (CDicomFrame* frame : frames)
            frame->GetImage();
        CDicomFrame* holder = nullptr;
        for (CDicomFrame* frame : frames)
            if (headerOnActive ? frame == active : holder == nullptr)
                holder = frame;
        // The elements as they are before the edit are noted, so that the step keeps only those
        // the edit changes (or the whole header, when they cannot be noted).
        std::shared_ptr<CElementChanges> changes = holder != nullptr ? holder->NoteHeaderBefore() : nullptr;
        edit(static_cast<unsigned long>(i), *files[i]);
        CDicomHeader* whole =
            holder != nullptr && !holder->GetCreateSingleImage() ? holder->NoteHeaderAfter(changes) : nullptr;
        for (CDicomFrame* frame : frames)
            record(frame, frame == holder ? whole : nullptr, frame == holder ? changes : nullptr);
    }
    for (CDicomFrame* frame : others)
        record(frame, nullptr, nullptr);
    return true;
}

bool CDicomSeries::Anonymize(CStringA name, CStringA id, const char* studyUID, const char* seriesUID)
{
    const unsigned long count = GetDicomFileCount();
    if (count == 0 || !IsAbsentOrValidUID(studyUID) || !IsAbsentOrValidUID(seriesUID))
        return false;
    // Kept UIDs would link the anonymised series to its source: the run replaces every UID,
    // the same old UID by the same new one in every file, so references between the files
    // follow; UIDs the caller gives stand instead.
    deidentification::BeginRun();
    return EditFiles([&](unsigned long, CDicomFile& file)
                     { AnonymizeFile(file, name, id, studyUID, seriesUID, nullptr); },
                     -1, false, false);
}

bool CDicomSeries::AnonymizeCurrentFile(CStringA name, CStringA id, const char* studyUID, const char* seriesUID,
                                        const char* sopUID)
{
    const long index = CurrentFileIndex();
    if (index < 0 || !IsAbsentOrValidUID(studyUID) || !IsAbsentOrValidUID(seriesUID) || !IsAbsentOrValidUID(sopUID))
        return false;
    return EditFiles([&](unsigned long, CDicomFile& file)
                     { AnonymizeFile(file, name, id, studyUID, seriesUID, sopUID); },
                     index, true, false);
}

bool CDicomSeries::Modify(CDicomFile* old, CDicomFile* edited)
{
    if (old == nullptr || edited == nullptr)
        return false;
    return EditFiles([&](unsigned long, CDicomFile& file) { ApplyDifferences(file, *old, *edited); }, -1, false,
                     ColourToGrey(old, edited));
}

bool CDicomSeries::ModifyCurrentFile(CDicomFile* edited)
{
    const long index = CurrentFileIndex();
    if (edited == nullptr || index < 0)
        return false;
    CDicomFile* target = GetDicomFile(static_cast<unsigned long>(index));
    const bool grey = ColourToGrey(target, edited);
    // The target is compared against a copy of itself, taken before it changes.
    CDicomFile snapshot(target, false);
    return EditFiles([&](unsigned long, CDicomFile& file) { ApplyDifferences(file, snapshot, *edited); }, index, true,
                     grey);
}

bool CDicomSeries::ChangeFileUIDs(long only, const char* sopBase, const char* seriesUID, const char* studyUID,
                                  bool changeSOP, bool changeSeries, bool changeStudy)
{
    const unsigned long count = GetDicomFileCount();
    if (count == 0 || (only >= 0 && static_cast<unsigned long>(only) >= count))
        return false;
    if ((changeSeries && !IsValidUID(seriesUID)) || (changeStudy && !IsValidUID(studyUID)))
        return false;
    std::vector<std::string> sops(count);
    if (changeSOP)
        for (unsigned long i = 0; i < count; ++i)
        {
            if (sopBase == nullptr || *sopBase == '\0')
                sops[i] = NewUID(CDicom::m_strSOPInstanceUIDRoot);
            else
                sops[i] = std::string(sopBase) + "." + std::to_string(i + 1);
            // A base whose number would not fit is refused, never cut.
            if (!IsValidUID(sops[i].c_str()))
                return false;
        }
    return EditFiles(
        [&](unsigned long i, CDicomFile& file)
        {
            if (changeSOP)
            {
                if (file.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)) != nullptr)
                    SetUIDElement(file, 0x0002, 0x0003, sops[i].c_str());
                SetUIDElement(file, 0x0008, 0x0018, sops[i].c_str());
            }
            if (changeSeries)
                SetUIDElement(file, 0x0020, 0x000E, seriesUID);
            if (changeStudy)
                SetUIDElement(file, 0x0020, 0x000D, studyUID);
        },
        only, false, false);
}

bool CDicomSeries::ChangeUIDs(const char* sopBase, const char* seriesUID, const char* studyUID, bool changeSOP,
                              bool changeSeries, bool changeStudy)
{
    return ChangeFileUIDs(-1, sopBase, seriesUID, studyUID, changeSOP, changeSeries, changeStudy);
}

bool CDicomSeries::ChangeUIDs(unsigned long index, const char* sopBase, const char* seriesUID, const char* studyUID,
                              bool changeSOP, bool changeSeries, bool changeStudy)
{
    if (index > static_cast<unsigned long>(LONG_MAX))
        return false;
    return ChangeFileUIDs(static_cast<long>(index), sopBase, seriesUID, studyUID, changeSOP, changeSeries, changeStudy);
}

bool CDicomSeries::ChangeSOPInstanceUID(const char* sopBase)
{
    return ChangeFileUIDs(-1, sopBase, nullptr, nullptr, true, false, false);
}

bool CDicomSeries::ChangeSeriesInstanceUID(const char* uid)
{
    return ChangeFileUIDs(-1, nullptr, uid, nullptr, false, true, false);
}

bool CDicomSeries::ChangeStudyInstanceUID(const char* uid)
{
    return ChangeFileUIDs(-1, nullptr, nullptr, uid, false, false, true);
}

bool CDicomSeries::ConvertToPart10()
{
    return EditFiles([](unsigned long, CDicomFile& file) { file.ConvertToPart10(); }, -1, false, false);
}

bool CDicomSeries::ModifyFiles(CDicomTag* element, bool add)
{
    if (element == nullptr || m_vpFiles.empty())
        return false;
    const unsigned short group = element->GetGroup(), number = element->GetElement();
    // The numbers that tell the files and frames apart are not set series-wide.
    if (group == 0x0020 && (number == 0x0012 || number == 0x0013))
        return false;
    if (group == 0x0028 && number == 0x0008)
        return false;
    for (CDicomFile* file : m_vpFiles)
    {
        if (add)
            file->AddTag(element);
        else
            file->RemoveTag(group, number);
    }
    return true;
}
