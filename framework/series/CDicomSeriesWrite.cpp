// Writing the files of a series with the frames' current images and annotations, and the
// detached copies the application sends, archives and burns.
#include "series/CDicomSeries.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "file/StoredPixelData.h"
#include "image/MCImage.h"
#include "series/CAnnotationStorage.h"
#include "series/CDicomFrame.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace
{

constexpr const char* kExplicitLittleEndian = "1.2.840.10008.1.2.1";

using FilePtr = std::unique_ptr<CDicomFile>;

// Decimal digits of n (at least one).
int Digits(unsigned long n)
{
    int digits = 1;
    while (n >= 10)
    {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Frames that decoded only for a write give their image back in single-image mode, where
// the file keeps one decoding for all its frames.
class DecodedForWrite
{
public:
    DecodedForWrite() = default;
    // Every frame of one file.
    explicit DecodedForWrite(const std::vector<CDicomFrame*>& fileFrames)
    {
        for (CDicomFrame* frame : fileFrames)
            Note(frame);
    }
    DecodedForWrite(const DecodedForWrite&) = delete;
    DecodedForWrite& operator=(const DecodedForWrite&) = delete;
    void Note(CDicomFrame* frame)
    {
        if (frame->GetCreateSingleImage() && !frame->HasImage())
            m_vpFrames.push_back(frame);
    }
    ~DecodedForWrite()
    {
        for (CDicomFrame* frame : m_vpFrames)
            frame->DiscardImage();
    }

private:
    std::vector<CDicomFrame*> m_vpFrames;
};

// The pixels of a copy of file: its stored bytes when they still stand for the images and
// serve the syntax wanted (null: the file's own), else the images encoded. An object whose
// images do not hold its samples exactly, or that cannot be encoded again, is copied as it is
// stored when nothing of its pixels changed.
bool FillCopyPixels(CDicomFile& copy, CDicomFile* file, const std::vector<CDicomFrame*>& frames,
                    std::vector<MCImage*>& images, bool allImages, const char* wanted)
{
    // A frame the user removed is an edit: the file is never written without it.
    if (std::find(frames.begin(), frames.end(), nullptr) != frames.end())
        return false;
    if (UseStoredPixelData(copy, file, images, wanted))
        return true;
    if (wanted != nullptr && !ImagesHoldStoredSamples(*file) && UseStoredPixelData(copy, file, images, nullptr))
        return true;
    if (allImages && copy.ReplaceImagesKeepingCoded(file, images))
        return true;
    return UseStoredPixelData(copy, file, images, nullptr);
}

bool SameShape(MCImage* a, MCImage* b)
{
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
           a->GetImageBitCount() == b->GetImageBitCount();
}

// The marks of the file's frames stored in the copy as the annotation storage holds them, or
// the copy's old storage removed when the series has no marks.
bool StoreFrameMarks(CDicomFile& copy, const std::vector<CDicomFrame*>& frames, bool marks)
{
    if (!marks)
    {
        CAnnotationStorage::RemoveAnnotationSequence(copy);
        return true;
    }
    std::vector<std::unique_ptr<CDicomTag>> items;
    std::vector<CDicomTag*> raw;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        if (frames[k] == nullptr)
            return false;
        items.emplace_back(frames[k]->CreateAnnotationItem(static_cast<unsigned>(k)));
        raw.push_back(items.back().get());
    }
    if (!CAnnotationStorage::SetAnnotationSequence(copy, raw))
        return false;
    // Private sequences need their VRs in the file.
    if (copy.IsUncompressed())
        copy.SetTransferSyntax(kExplicitLittleEndian);
    return true;
}

} // namespace

CDicomTag* CDicomFrame::CreateAnnotationItem(unsigned index)
{
    return CAnnotationStorage::CreateFrameItem(index, m_clAnnotations, m_vRois, m_clPolylines, m_clCobbAngles,
                                               GetCharacterSet());
}

void CDicomSeries::SetUIDElement(CDicomHeader& header, unsigned short group, unsigned short element, const char* uid)
{
    CDicomTag tag(group, element, uid);
    header.ValidateTag(&tag);
    header.AddTag(&tag);
}

bool CDicomSeries::HasAnnotations()
{
    const unsigned long count = GetFrameCount();
    for (unsigned long n = 0; n < count; ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        if (frame == nullptr || frame->GetDicomFile() == nullptr)
            continue;
        if (GetAnnotationCount(n) > 0 || frame->GetRoiCount() > 0 || frame->GetPolylineCount() > 0 ||
            frame->GetCobbAngleCount() > 0)
            return true;
    }
    return false;
}

// Every frame of the file by its frame number, hidden ones included, each with its current
// image; false when one is missing, so that no file is written with frames left out.
const std::vector<CDicomFrame*>& CDicomSeries::FramesOfFile(const CDicomFile* file)
{
    static const std::vector<CDicomFrame*> none;
    std::lock_guard<std::mutex> lock(m_framesOfFileMutex);
    if (!m_bFramesOfFileValid)
    {
        m_mFramesOfFile.clear();
        for (CDicomFrame* frame : m_vpFrames)
            if (frame->GetDicomFile() != nullptr)
                m_mFramesOfFile[frame->GetDicomFile()].push_back(frame);
        m_bFramesOfFileValid = true;
    }
    auto it = m_mFramesOfFile.find(file);
    return it != m_mFramesOfFile.end() ? it->second : none;
}

void CDicomSeries::FramesChanged()
{
    std::lock_guard<std::mutex> lock(m_framesOfFileMutex);
    m_bFramesOfFileValid = false;
    m_mFramesOfFile.clear();
}

bool CDicomSeries::CollectFileImages(CDicomFile* file, std::vector<CDicomFrame*>& frames, std::vector<MCImage*>& images)
{
    const uint32_t count = file->m_nFrameCount;
    frames.assign(count, nullptr);
    images.clear();
    for (CDicomFrame* frame : FramesOfFile(file))
    {
        const int k = frame->GetFrameNumber();
        if (k >= 0 && static_cast<uint32_t>(k) < count && frames[static_cast<size_t>(k)] == nullptr)
            frames[static_cast<size_t>(k)] = frame;
    }
    bool all = true;
    for (CDicomFrame* frame : frames)
    {
        MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
        if (image == nullptr || image->GetImage() == nullptr)
        {
            all = false;
            image = nullptr;
        }
        images.push_back(image);
    }
    return all;
}

bool CDicomSeries::WriteFileCopy(CDicomFile* file, const CStringA& path, const char* transferSyntax, int annotations)
{
    if (file == nullptr || path.IsEmpty())
        return false;
    FilePtr copy = std::make_unique<CDicomFile>(file, false);
    // An MPEG copy keeps the stream as read; its frames are never re-encoded.
    if (file->IsMPEG())
        return copy->WriteFile(path) == 1;
    if (transferSyntax != nullptr)
        copy->SetTransferSyntax(transferSyntax);
    if (file->m_nFrameCount == 0)
        return copy->WriteFile(path) == 1 ||
               (UseStoredPixelData(*copy, file, {}, nullptr) && copy->WriteFile(path) == 1);

    DecodedForWrite decoded(FramesOfFile(file));
    std::vector<CDicomFrame*> frames;
    std::vector<MCImage*> images;
    const bool allImages = CollectFileImages(file, frames, images);

    const bool withAnnotations = annotations < 0 ? HasAnnotations() : annotations > 0;
    if (withAnnotations)
    {
        if (!allImages)
            return false;
        std::vector<std::unique_ptr<CDicomTag>> items;
        std::vector<CDicomTag*> raw;
        for (size_t k = 0; k < frames.size(); ++k)
        {
            items.emplace_back(frames[k]->CreateAnnotationItem(static_cast<unsigned>(k)));
            raw.push_back(items.back().get());
        }
        if (!CAnnotationStorage::SetAnnotationSequence(*copy, raw))
            return false;
        // Private sequences need their VRs in the file.
        if (copy->IsUncompressed())
            copy->SetTransferSyntax(kExplicitLittleEndian);
    }
    else
        CAnnotationStorage::RemoveAnnotationSequence(*copy);

    const CStringA wanted = copy->GetTransferSyntax();
    if (!FillCopyPixels(*copy, file, frames, images, allImages,
                        transferSyntax != nullptr || withAnnotations ? static_cast<const char*>(wanted) : nullptr))
        return false;
    return copy->WriteFile(path) == 1;
}

bool CDicomSeries::WriteFile(CDicomFile* file, CStringA path, unsigned long first)
{
    // The frames are found by file and frame number; the first position is not needed.
    (void)first;
    return WriteFileCopy(file, path, nullptr);
}

bool CDicomSeries::WriteFile(unsigned long i)
{
    if (i >= m_vpFiles.size())
        return false;
    return WriteFileCopy(m_vpFiles[i], m_vpFiles[i]->GetPathFileName(), nullptr);
}

bool CDicomSeries::WriteFile(unsigned long i, CStringA path)
{
    if (i >= m_vpFiles.size())
        return false;
    return WriteFileCopy(m_vpFiles[i], path, nullptr);
}

bool CDicomSeries::WriteFiles()
{
    bool ok = true;
    for (unsigned long i = 0; i < m_vpFiles.size(); ++i)
        ok = WriteFile(i) && ok;
    return ok;
}

bool CDicomSeries::WriteFile(CStringA& path)
{
    CDicomFile* file = GetDicomFile();
    const unsigned long count = GetFrameCount();
    if (file == nullptr || count == 0 || path.IsEmpty())
        return false;
    FilePtr copy = std::make_unique<CDicomFile>(file, false);
    if (m_bCreateSingleImage && copy->IsMPEG())
        return copy->WriteFile(path) == 1;

    DecodedForWrite decoded;
    std::vector<MCImage*> images;
    std::vector<uint32_t> fileFrames;
    for (unsigned long n = 0; n < count; ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        if (frame == nullptr)
            return false;
        decoded.Note(frame);
        if (frame->GetDicomFile() == file && frame->GetFrameNumber() >= 0)
            fileFrames.push_back(static_cast<uint32_t>(frame->GetFrameNumber()));
        MCImage* image = frame->GetImage();
        // One pixel module describes every frame of the file.
        if (image == nullptr || image->GetImage() == nullptr || (!images.empty() && !SameShape(images[0], image)))
            return false;
        images.push_back(image);
    }
    // A new object: the source's instance UID and its per-frame annotations do not belong to it.
    char uid[128];
    GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
    SetUIDElement(*copy, 0x0008, 0x0018, uid);
    if (copy->GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)) != nullptr)
        SetUIDElement(*copy, 0x0002, 0x0003, uid);
    CAnnotationStorage::RemoveAnnotationSequence(*copy);
    // The frames of one file keep their own descriptions; others only the count.
    if (fileFrames.size() == count)
        copy->KeepFrameDescriptions(fileFrames);
    else
        copy->ChangeFrameCount(static_cast<int>(count));
    if (!copy->ReplaceImages(images))
        return false;
    return copy->WriteFile(path) == 1;
}

// --- temporary copies ---------------------------------------------------------------------------

CDicomFile* CDicomSeries::MakeTempCopy(CDicomFile* file, TempForm form, int codec, bool toRGB)
{
    if (file == nullptr)
        return nullptr;
    FilePtr copy = std::make_unique<CDicomFile>(file, false);
    if (form == TempForm::Nema2 && !copy->ConvertToNema2())
        return nullptr;
    if (file->m_nFrameCount == 0)
        return copy.release();
    // The stream of an MPEG file is handed on as read; it has no NEMA2 form.
    if (copy->IsMPEG())
        return form == TempForm::Nema2 ? nullptr : copy.release();
    if (toRGB && copy->IsPaletteColor())
        copy->ConvertHeaderToRGB();

    DecodedForWrite decoded(FramesOfFile(file));
    std::vector<CDicomFrame*> frames;
    std::vector<MCImage*> images;
    const bool allImages = CollectFileImages(file, frames, images);
    // A NEMA2 copy has no meta group to say another syntax: it is always made of the images.
    if (form == TempForm::Nema2)
        return allImages && copy->ReplaceImagesKeepingCoded(file, images) ? copy.release() : nullptr;
    const char* wanted = nullptr;
    if (form == TempForm::Compressed && codec != 2 && copy->IsUncompressed())
    {
        wanted = codec == 0 ? "1.2.840.10008.1.2.4.90" : codec == 1 ? "1.2.840.10008.1.2.4.70" : kExplicitLittleEndian;
        copy->SetTransferSyntax(wanted);
    }
    // The copies carry the marks as they carry the current pixels.
    if (!StoreFrameMarks(*copy, frames, HasAnnotations()))
        return nullptr;
    return FillCopyPixels(*copy, file, frames, images, allImages, wanted) ? copy.release() : nullptr;
}

CDicomFile* CDicomSeries::CreateTempFile(unsigned long i, bool toRGB)
{
    return MakeTempCopy(GetDicomFile(i), TempForm::Plain, 2, toRGB);
}

CDicomFile* CDicomSeries::CreateTempFile(CDicomFile* file, bool toRGB)
{
    return MakeTempCopy(file, TempForm::Plain, 2, toRGB);
}

CDicomFile* CDicomSeries::CreateNema2TempFile(unsigned long i)
{
    return MakeTempCopy(GetDicomFile(i), TempForm::Nema2, 2, false);
}

CDicomFile* CDicomSeries::CreateCompressedTempFile(unsigned long i, int codec, bool toRGB)
{
    return MakeTempCopy(GetDicomFile(i), TempForm::Compressed, codec, toRGB);
}

CDicomFile* CDicomSeries::CreateCompressedTempFile(CDicomFile* file, int codec, bool toRGB)
{
    return MakeTempCopy(file, TempForm::Compressed, codec, toRGB);
}

bool CDicomSeries::WriteNumberedCopy(CDicomFile* copy, const CStringA& folder, int i)
{
    if (copy == nullptr)
        return false;
    FilePtr owned(copy);
    CStringA path;
    path.Format("%sFile%04d.dcm", static_cast<const char*>(folder), i + 1);
    // Written beside and renamed over an old file of the name, which a failure leaves alone.
    return owned->WriteFile(path) == 1;
}

bool CDicomSeries::WriteTempFile(CStringA& folder, int i, bool nema2)
{
    if (i < 0)
        return false;
    const unsigned long index = static_cast<unsigned long>(i);
    return WriteNumberedCopy(nema2 ? CreateNema2TempFile(index) : CreateTempFile(index, false), folder, i);
}

bool CDicomSeries::WriteCompressedTempFile(CStringA& folder, int i, int codec)
{
    if (i < 0)
        return false;
    return WriteNumberedCopy(CreateCompressedTempFile(static_cast<unsigned long>(i), codec, false), folder, i);
}

bool CDicomSeries::CopySeriesToFolder(CStringA folder, CStringA transferSyntax)
{
    const unsigned long count = GetDicomFileCount();
    if (count == 0 || folder.IsEmpty() || transferSyntax.IsEmpty())
        return false;
    if (folder.GetAt(folder.GetLength() - 1) != '/')
        folder += "/";
    std::error_code error;
    if (!std::filesystem::is_directory(static_cast<const char*>(folder), error))
        return false;
    const int digits = Digits(count);
    const int annotations = HasAnnotations() ? 1 : 0;
    bool ok = true;
    for (unsigned long i = 0; i < GetDicomFileCount(); ++i)
    {
        CDicomFile* file = GetDicomFile(i);
        if (file == nullptr)
            continue;
        // The last component of the file's own name; never one that leaves the folder.
        CStringA name = CDicomFile::GetFileNameFromFullName(file->GetFileName());
        if (name.IsEmpty() || name == "." || name == ".." || name.Find('/') >= 0)
            name.Format("File%0*lu.dcm", digits, i + 1);
        ok = WriteFileCopy(file, folder + name, transferSyntax, annotations) && ok;
    }
    return ok;
}

// --- file accessors --------------------------------------------------------------------------------

CDicomDirSeries* CDicomSeries::GetActiveSeries()
{
    return m_pDicomDir != nullptr ? m_pDicomDir->GetCurrentSeries() : nullptr;
}

CStringA CDicomSeries::GetDicomFileName(unsigned long i)
{
    return i < m_vpFiles.size() ? m_vpFiles[i]->GetPathFileName() : CStringA();
}
