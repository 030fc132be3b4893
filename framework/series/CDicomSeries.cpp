#include "series/CDicomSeries.h"

#include "core/FileEncryption.h"
#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "Dispatch.h"
#include "dicom/CFrameArena.h"
#include "series/CAnnotationStorage.h"
#include "series/CDicomFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

uint64_t CDicomSeries::m_nSeriesIDCount = 0;

namespace
{

// Fewer elements than this is not a DICOM data set worth opening.
constexpr unsigned long MIN_ELEMENTS = 8;

bool IsContainer(const unsigned char* data, unsigned long length)
{
    return length >= 8 && std::memcmp(data, "MDCMENC", 8) == 0;
}

// A file object parsed from the bytes (decrypted with the password when they are a container
// and a password is given); null when nothing usable comes out.
CDicomFile* ParseFile(const unsigned char* data, unsigned long length, const CStringA& password)
{
    CDicomFile* file = nullptr;
    if (!IsContainer(data, length) || password.IsEmpty())
        file = new CDicomFile(data, length, false);
    else
    {
        unsigned char* plain = nullptr;
        unsigned long plainLength = 0;
        if (DecryptFile(data, length, password, plain, plainLength) == 0 || plain == nullptr)
            return nullptr;
        file = new CDicomFile(plain, plainLength, false);
        std::free(plain);
    }
    if (file->GetTagCount() < MIN_ELEMENTS)
    {
        delete file;
        return nullptr;
    }
    return file;
}

CStringA WithSlash(CStringA path)
{
    if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != '/')
        path += "/";
    return path;
}

// A file name of a DICOMDIR record may not climb out of the file set.
bool StaysInFileSet(const CStringA& name)
{
    for (const auto& part : std::filesystem::path(static_cast<const char*>(name)))
        if (part == "..")
            return false;
    return !name.IsEmpty() && name.GetAt(0) != '/';
}

} // namespace

// --- construction ---------------------------------------------------------------------------------

CDicomSeries::CDicomSeries()
    : m_pDicomDirSeries(nullptr), m_bDicomFile(false), m_bDicomSeries(false), m_bMultiFrame(false),
      m_nCurrentPatient(0), m_nCurrentStudy(0), m_nCurrentSeries(0), m_pDicomDir(nullptr), m_bVOILUTEnabled(false),
      m_nSelectionTolerance(100), m_nKeptTool(0), m_nUnit(MC_UNIT_PIXELS), m_nSeriesID(0), m_pParentSeries(nullptr),
      m_pScoutSeries(nullptr), m_nActiveFrame(0), m_bCropEnabled(false), m_nPalette(0), m_bFlippedCurvedMPR(false),
      m_nCurrentVolume(0), m_bFromDatabase(false), m_bXZRotated(false), m_bYZRotated(false), m_bHadAnnotations(false),
      m_bCreateSingleImage(false)
{
    InitializeValues();
}

CDicomSeries::CDicomSeries(CDicomDir* dir, CDicomDirSeries* series) : CDicomSeries()
{
    m_pDicomDir = dir;
    m_pDicomDirSeries = series;
}

CDicomSeries::CDicomSeries(CDicomDir* dir, CDicomDirSeries* series, unsigned long p, unsigned long s, unsigned long se)
    : CDicomSeries(dir, series)
{
    m_nCurrentPatient = p;
    m_nCurrentStudy = s;
    m_nCurrentSeries = se;
    m_bDicomSeries = true;
    m_strPath = series != nullptr ? WithSlash(series->GetPath()) : CStringA();
}

CDicomSeries::CDicomSeries(CDicomFile* file, CDicomDir* dir) : CDicomSeries()
{
    m_pDicomDir = dir;
    if (file == nullptr)
        return;
    m_vpFiles.push_back(file);
    BuildFrames(file, MakeHeaderCopy(file), 0, true);
    m_clFrameInfo.Create(m_vpFrames);
    m_bDicomFile = true;
    ChooseUnit();
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
}

CDicomSeries::CDicomSeries(std::vector<CDicomFile*>& files) : CDicomSeries()
{
    CreateFromFiles(files);
}

CDicomSeries::~CDicomSeries()
{
    CloseAllFiles();
    m_pDicomDir = nullptr;
    m_pDicomDirSeries = nullptr;
    if (!m_strVideoFile.IsEmpty() && access(m_strVideoFile, F_OK) == 0)
        unlink(m_strVideoFile);
}

void CDicomSeries::InitializeValues()
{
    unsigned long id = 0;
    CreateSeriesID(id);
    m_nSeriesID = id;
    m_bDicomFile = m_bDicomSeries = false;
    m_nActiveFrame = 0;
    m_bVOILUTEnabled = false;
    m_nCurrentPatient = m_nCurrentStudy = m_nCurrentSeries = 0;
    m_nSelectionTolerance = 100;
    m_nUnit = MC_UNIT_PIXELS;
    m_nCurrentVolume = 0;
    m_bCropEnabled = false;
    m_bFlippedCurvedMPR = false;
    m_pParentSeries = nullptr;
    m_pScoutSeries = nullptr;
    m_clCropRect = CRect(-1, -1, -1, -1);
    m_clPreviousCropRect = CRect(-1, -1, -1, -1);
    m_nPalette = 0;
    m_strExportFolder = "";
    m_strVideoFile = "";
}

void CDicomSeries::CreateSeriesID(unsigned long& id)
{
    WaitForSingleObject(CDicom::m_hDicomMutex, 0);
    id = static_cast<unsigned long>(++m_nSeriesIDCount);
    ReleaseMutex(CDicom::m_hDicomMutex);
}

// --- building ---------------------------------------------------------------------------------------

CDicomHeader* CDicomSeries::MakeHeaderCopy(CDicomFile* file)
{
    CDicomHeader* header = CDicomHeader::DeferredCopyWithoutPixelData(file);
    m_vpHeaders.push_back(header);
    return header;
}

namespace
{

// The frames of one file, in order. Only an image the file has already decoded is handed over;
// the others decode when they are first needed.
void MakeFrames(CDicomFile* file, CDicomHeader* header, int position, bool keepImages,
                std::vector<CDicomFrame*>& frames)
{
    const uint32_t count = file->m_nFrameCount;
    MCImage* shared = file->GetCreateSingleImage() && count > 0 ? file->GetImage(0) : nullptr;
    if (count == 0)
        frames.push_back(new CDicomFrame(file, header, position, nullptr, 0, true));
    for (uint32_t k = 0; k < count; ++k)
    {
        MCImage* image = shared;
        if (!file->GetCreateSingleImage())
            image = file->IsImageNull(k) ? nullptr : file->GetImage(k);
        frames.push_back(new CDicomFrame(file, header, position, image, static_cast<int>(k), keepImages));
    }
    file->SetFreeImages(false);
}

} // namespace

void CDicomSeries::BuildFrames(CDicomFile* file, CDicomHeader* header, int position, bool keepImages)
{
    MakeFrames(file, header, position, keepImages, m_vpFrames);
    if (file->m_nFrameCount > 1)
        m_bMultiFrame = true;
    FramesChanged();
}

void CDicomSeries::BuildAllFrames(CDicomFile* decodeFirst)
{
    // A frame reads only its own file's elements, so the files' frames are made on all cores,
    // except those of files that store annotations: measuring their text asks the user's
    // settings and the font system, which stay on this thread.
    const size_t n = m_vpFiles.size();
    std::vector<std::vector<CDicomFrame*>> frames(n);
    std::vector<char> later(n, 0);
    DispatchGroup decoding;
    if (decodeFirst != nullptr)
    {
        // Queued before the frames' tasks, so that it starts first; the file's own frames,
        // which take its image, are made once it is done.
        for (size_t i = 0; i < n; ++i)
            later[i] = m_vpFiles[i] == decodeFirst ? 1 : 0;
        decoding.Async([decodeFirst] { decodeFirst->GetImage(0); });
    }
    Dispatch::Apply(n,
                    [&](size_t i)
                    {
                        if (later[i])
                            return;
                        if (CAnnotationStorage::HasAnnotationSequence(*m_vpFiles[i]))
                            later[i] = 1;
                        else
                            MakeFrames(m_vpFiles[i], m_vpHeaders[i], static_cast<int>(i), true, frames[i]);
                    });
    decoding.Wait();
    for (size_t i = 0; i < n; ++i)
    {
        if (later[i])
            MakeFrames(m_vpFiles[i], m_vpHeaders[i], static_cast<int>(i), true, frames[i]);
        if (m_vpFiles[i]->m_nFrameCount > 1)
            m_bMultiFrame = true;
        m_vpFrames.insert(m_vpFrames.end(), frames[i].begin(), frames[i].end());
    }
    FramesChanged();
}

void CDicomSeries::ChooseUnit()
{
    if (HasPixelSpacing())
        m_nUnit = MC_UNIT_MILLIMETERS;
    else if (HasUSRegions())
        m_nUnit = MC_UNIT_USREGION;
}

void CDicomSeries::FinishBuild(bool sort, bool labels, bool scout, const FileNumbers* numbers)
{
    m_clFrameInfo.Create(m_vpFrames);
    if (sort && numbers != nullptr)
        SortSeries(*numbers);
    else if (sort)
        SortSeries();
    if (labels && !m_vpFiles.empty())
        m_vpFiles[0]->GetImageOrientation(0, m_strOrientation);
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
    if (scout)
        SearchForScoutLocalizer(m_pDicomDirSeries != nullptr
                                    ? m_pDicomDirSeries
                                    : (m_pDicomDir ? m_pDicomDir->GetCurrentSeries() : nullptr));
    ChooseUnit();
}

void CDicomSeries::AddNote(const CStringA& note)
{
    if (!m_strLastMessage.IsEmpty())
        m_strLastMessage += "\n";
    m_strLastMessage += note;
}

// The first frame of the series is decoded while opening; a failure there is noted at once.
void CDicomSeries::NoteUndecodableFirstFrame()
{
    CDicomFrame* frame = m_vpFrames.empty() ? nullptr : m_clFrameInfo.GetFrame(0);
    if (frame == nullptr || frame->GetDicomFile() == nullptr || frame->GetDicomFile()->m_nFrameCount == 0 ||
        frame->GetImage() != nullptr)
        return;
    CStringA note;
    note.Format("The image of %s could not be decoded; only its header is shown.",
                static_cast<const char*>(frame->GetDicomFile()->GetPathFileName()));
    AddNote(note);
}

bool CDicomSeries::OpenSeries(CDicomDir* dir, unsigned long p, unsigned long s, unsigned long se, bool keep)
{
    if (dir == nullptr)
        return false;
    if (keep)
    {
        m_pDicomDir = dir;
        return OpenSeries(p, s, se);
    }
    if (m_pDicomDir == nullptr)
        return false;
    m_pDicomDir->CreateSubDir(dir, p, s, se);
    return OpenSeries(0, 0, 0);
}

bool CDicomSeries::OpenSeries(unsigned long p, unsigned long s, unsigned long se)
{
    m_strLastMessage = "";
    if (m_pDicomDir == nullptr || !m_pDicomDir->SetCurrentSeries(p, s, se))
        return false;
    CDicomDirSeries* series = m_pDicomDir->GetCurrentSeries();
    if (series == nullptr || series->GetFileCount() == 0)
        return false;
    m_strPath = WithSlash(series->GetPath());
    std::vector<CStringA> paths;
    std::vector<long> records;
    CStringA missing;
    for (unsigned long i = 0; i < series->GetFileCount(); ++i)
    {
        CStringA name = series->GetFileName(i);
        const CStringA path = SeriesFilePath(series, i);
        if (path.IsEmpty() || access(path, F_OK) != 0)
        {
            missing += missing.IsEmpty() ? "" : ", ";
            missing += name;
            continue;
        }
        paths.push_back(path);
        records.push_back(static_cast<long>(i));
    }
    if (paths.empty())
    {
        m_strLastMessage = "None of the files of the series exists.";
        return false;
    }
    CloseAllFiles();
    m_nCurrentPatient = p;
    m_nCurrentStudy = s;
    m_nCurrentSeries = se;
    m_bDicomFile = m_bDicomSeries = true;
    m_pDicomDirSeries = series;
    std::vector<CDicomFile*> read(paths.size(), nullptr);
    const CStringA password = series->GetPassword().IsEmpty() ? m_pDicomDir->GetPassword() : series->GetPassword();
    // The files are independent: they are read on all cores.
    Dispatch::Apply(paths.size(), [&](size_t i) { read[i] = ReadSeriesFile(paths[i], password); });
    for (size_t i = 0; i < read.size(); ++i)
    {
        if (read[i] == nullptr)
        {
            missing += missing.IsEmpty() ? "" : ", ";
            missing += series->GetFileName(static_cast<unsigned long>(records[i]));
            continue;
        }
        m_vpFiles.push_back(read[i]);
        m_mDicomDirRecord[read[i]] = records[i];
        TakeDicomDirValues(read[i], records[i]);
    }
    if (m_vpFiles.empty())
    {
        CloseAllFiles();
        m_strLastMessage = "None of the files of the series could be read.";
        return false;
    }
    {
        std::vector<CDicomHeader*> headers(m_vpFiles.size(), nullptr);
        Dispatch::Apply(m_vpFiles.size(),
                        [&](size_t i) { headers[i] = CDicomHeader::DeferredCopyWithoutPixelData(m_vpFiles[i]); });
        m_vpHeaders = headers;
    }
    {
        // Only the first file's first frame: the others decode when they are needed.
        DispatchGroup group;
        CDicomFile* first = m_vpFiles[0];
        group.Async([first] { first->GetImage(0); });
        group.Wait();
    }
    BuildAllFrames();
    FinishBuild(true, true, true);
    // The files that read make the series; the others are named.
    if (!missing.IsEmpty())
        AddNote("These files of the series could not be read: " + missing + ".");
    NoteUndecodableFirstFrame();
    return true;
}

CStringA CDicomSeries::SeriesFilePath(CDicomDirSeries* series, unsigned long i)
{
    if (series == nullptr)
        return CStringA();
    const CStringA folder = WithSlash(series->GetPath());
    if (folder.IsEmpty())
        return series->GetPathFileName(i);
    const CStringA name = series->GetFileName(i);
    if (!StaysInFileSet(name))
        return CStringA();
    CStringA path;
    path.Format("%s%s", static_cast<const char*>(folder), static_cast<const char*>(name));
    return path;
}

CDicomFile* CDicomSeries::ReadSeriesFile(const CStringA& path, const CStringA& password)
{
    if (path.IsEmpty())
        return nullptr;
    FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr)
        return nullptr;
    CDicomFile* file = nullptr;
    struct stat info = {};
    unsigned char magic[8] = {};
    const bool regular = fstat(fileno(fp), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular && !password.IsEmpty() && pread(fileno(fp), magic, sizeof magic, 0) == sizeof magic &&
        IsContainer(magic, sizeof magic))
    {
        // A protected container is decrypted whole; its plain bytes are parsed in memory.
        std::vector<unsigned char> data(static_cast<size_t>(info.st_size));
        if (std::fread(data.data(), 1, data.size(), fp) == data.size())
            file = ParseFile(data.data(), static_cast<unsigned long>(data.size()), password);
    }
    else if (regular)
    {
        // A plain file is parsed from the stream: the header through the read-ahead window, each
        // frame straight from the page cache into its own block, with no copy of the whole file
        // beside it.
        file = new CDicomFile();
        if (!file->ReadFile(fp, false) || file->GetTagCount() < MIN_ELEMENTS)
        {
            delete file;
            file = nullptr;
        }
    }
    std::fclose(fp);
    if (file == nullptr)
        return nullptr;
    file->CreatePathStrings(path);
    file->SetFreeImages(false);
    return file;
}

void CDicomSeries::TakeDicomDirValues(CDicomFile* file, long record)
{
    CDicomDirSeries* series = m_pDicomDir != nullptr ? m_pDicomDir->GetCurrentSeries() : nullptr;
    if (series == nullptr)
        return;
    if (series->GetFrameOfReferenceUID().IsEmpty())
        series->SetFrameOfReferenceUID(file->GetFrameOfReferenceUID());
    if (record >= 0 && series->GetImageType(static_cast<unsigned long>(record)).IsEmpty())
        series->SetImageType(static_cast<unsigned long>(record), file->GetImageType());
}

bool CDicomSeries::CreateSeries(CDicomDir* dir, unsigned long p, unsigned long s, unsigned long se,
                                const std::function<bool(unsigned long, unsigned long)>& step)
{
    m_strLastMessage = "";
    if (dir == nullptr)
        return false;
    m_pDicomDir = dir;
    dir->SetCurrentSeries(p, s, se);
    CDicomDirSeries* series = dir->GetCurrentSeries();
    if (series == nullptr || series->GetFileCount() == 0)
        return false;
    const CStringA password = series->GetPassword().IsEmpty() ? dir->GetPassword() : series->GetPassword();
    std::vector<CDicomFile*> files;
    std::vector<long> records;
    CStringA skipped;
    for (unsigned long i = 0; i < series->GetFileCount(); ++i)
    {
        if (step && !step(i, series->GetFileCount()))
        {
            // Nothing decoded yet: the files take their images with them.
            for (CDicomFile* read : files)
            {
                read->SetFreeImages(true);
                delete read;
            }
            return false;
        }
        // A file that is gone, unreadable or no longer DICOM is left out and named.
        CDicomFile* file = ReadSeriesFile(SeriesFilePath(series, i), password);
        if (file == nullptr)
        {
            skipped += skipped.IsEmpty() ? "" : ", ";
            skipped += series->GetFileName(i);
            continue;
        }
        files.push_back(file);
        records.push_back(static_cast<long>(i));
    }
    if (files.empty())
    {
        m_strLastMessage = "None of the files of the series could be read.";
        return false;
    }
    // The build takes the files over and empties the list.
    const std::vector<CDicomFile*> taken = files;
    const bool built = CreateSeries(dir, files);
    for (size_t i = 0; built && i < taken.size(); ++i)
        m_mDicomDirRecord[taken[i]] = records[i];
    if (built && !skipped.IsEmpty())
        AddNote("These files of the series could not be read: " + skipped + ".");
    return built;
}

bool CDicomSeries::CreateSeries(CDicomDir* dir, std::vector<CDicomFile*>& files)
{
    m_strLastMessage = "";
    CloseAllFiles();
    CDicomDirSeries* series = dir != nullptr ? dir->GetCurrentSeries() : nullptr;
    if (series == nullptr || series->GetFileCount() == 0 || files.empty() ||
        std::find(files.begin(), files.end(), nullptr) != files.end())
    {
        for (CDicomFile* file : files)
            delete file;
        files.clear();
        return false;
    }
    m_pDicomDir = dir;
    m_pDicomDirSeries = series;
    m_strPath = WithSlash(series->GetPath());
    m_nCurrentPatient = dir->GetActivePatient();
    m_nCurrentStudy = dir->GetActiveStudy();
    m_nCurrentSeries = dir->GetActiveSeries();
    m_bDicomFile = m_bDicomSeries = true;
    m_vpFiles = files;
    files.clear();
    for (size_t i = 0; i < m_vpFiles.size(); ++i)
    {
        MakeHeaderCopy(m_vpFiles[i]);
        TakeDicomDirValues(m_vpFiles[i], -1);
    }
    m_vpFiles[0]->GetImage(0);
    BuildAllFrames();
    FinishBuild(true, true, true);
    NoteUndecodableFirstFrame();
    return true;
}

bool CDicomSeries::CreateFromFiles(std::vector<CDicomFile*>& files)
{
    return CreateFromFiles(files, nullptr);
}

namespace
{
void DeleteHeaders(std::vector<CDicomHeader*>* headers)
{
    if (headers == nullptr)
        return;
    for (CDicomHeader* header : *headers)
        delete header;
    headers->clear();
}
} // namespace

bool CDicomSeries::CreateFromFiles(std::vector<CDicomFile*>& files, std::vector<CDicomHeader*>* headers,
                                   const FileNumbers* numbers)
{
    m_strLastMessage = "";
    CloseAllFiles();
    m_pDicomDir = nullptr;
    m_pDicomDirSeries = nullptr;
    const bool given = headers != nullptr && headers->size() == files.size();
    if (files.empty() || std::find(files.begin(), files.end(), nullptr) != files.end())
    {
        for (CDicomFile* file : files)
            delete file;
        files.clear();
        DeleteHeaders(headers);
        return false;
    }
    m_bDicomFile = m_bDicomSeries = true;
    m_vpFiles = files;
    files.clear();
    bool copied = true;
    if (given)
    {
        m_vpHeaders = *headers;
        headers->clear();
        copied = std::find(m_vpHeaders.begin(), m_vpHeaders.end(), nullptr) == m_vpHeaders.end();
    }
    else
    {
        // Copies that do not pair with the files are not used.
        DeleteHeaders(headers);
        // The files' header copies are independent of each other: made on all cores.
        m_vpHeaders.assign(m_vpFiles.size(), nullptr);
        copied = Dispatch::Apply(m_vpFiles.size(),
                                 [this](size_t i)
                                 {
                                     m_vpFiles[i]->SetFreeImages(false);
                                     m_vpHeaders[i] = CDicomHeader::DeferredCopyWithoutPixelData(m_vpFiles[i]);
                                 });
    }
    // Out of memory: no series rather than one with headers missing.
    if (!copied)
    {
        CloseAllFiles();
        return false;
    }
    if (numbers != nullptr &&
        (numbers->keys.size() != m_vpFiles.size() || numbers->numbered.size() != m_vpFiles.size()))
        numbers = nullptr;
    // The file the sort puts first is the one shown: its first frame is decoded while the
    // frames are made. Without numbers, or with a file without one, the order stays.
    size_t first = 0;
    if (numbers != nullptr &&
        std::find(numbers->numbered.begin(), numbers->numbered.end(), 0) == numbers->numbered.end())
        first =
            static_cast<size_t>(std::min_element(numbers->keys.begin(), numbers->keys.end()) - numbers->keys.begin());
    BuildAllFrames(m_vpFiles[first]);
    FinishBuild(true, true, false, numbers);
    NoteUndecodableFirstFrame();
    return true;
}

bool CDicomSeries::Recreate()
{
    std::vector<CDicomFile*> files;
    files.swap(m_vpFiles);
    m_bMultiFrame = false;
    for (CDicomFile* file : files)
        if (file != nullptr && file->m_nFrameCount > 1)
            m_bMultiFrame = true;
    // The frames and header copies refer to the files; they go before the rebuild.
    for (CDicomFrame* frame : m_vpFrames)
        delete frame;
    m_vpFrames.clear();
    FramesChanged();
    m_clFrameInfo.Clear();
    for (CDicomHeader* header : m_vpHeaders)
        delete header;
    m_vpHeaders.clear();
    const bool multi = m_bMultiFrame;
    const bool built = CreateFromFiles(files);
    m_bMultiFrame = m_bMultiFrame || multi;
    return built;
}

bool CDicomSeries::OpenFile(CStringA& path)
{
    m_strLastMessage = "";
    CDicomHeader header;
    if (!header.ReadHeader(path, true))
    {
        m_strLastMessage.Format("%s is not a DICOM file: %s.", static_cast<const char*>(path),
                                header.GetLastFailure().Describe().c_str());
        return false;
    }
    CDicomFile* file = new CDicomFile();
    bool complete = file->ReadFile(path, false);
    if (!complete)
    {
        // The header alone still opens, so that the user sees what the file is.
        delete file;
        file = new CDicomFile(&header);
    }
    file->CreatePathStrings(path);
    if (!CreateFromFile(file, path))
        return false;
    NoteUndecodableFirstFrame();
    if (!complete && m_strLastMessage.IsEmpty())
        m_strLastMessage.Format("The image of %s could not be decoded; only its header is shown.",
                                static_cast<const char*>(path));
    return true;
}

bool CDicomSeries::CreateFromFile(CDicomFile* file, const CStringA& path)
{
    CloseAllFiles();
    m_pDicomDir = nullptr;
    m_pDicomDirSeries = nullptr;
    if (file == nullptr)
        return false;
    CDicomDir* dir = theAppl.CreateDicomDir();
    if (dir == nullptr)
    {
        delete file;
        return false;
    }
    dir->CreateFromFile(CDicomFile::GetPathFromFullName(path), CDicomFile::GetFileNameFromFullName(path));
    m_pDicomDir = dir;
    m_vpFiles.push_back(file);
    file->GetImage(0);
    BuildFrames(file, MakeHeaderCopy(file), 0, true);
    m_clFrameInfo.Create(m_vpFrames);
    m_bDicomFile = true;
    ChooseUnit();
    FillVolumeInfo();
    SearchForAnnotations();
    AdjustCreateSingleImage();
    return true;
}

namespace
{
// The frames' room for the files of paths named by unsized, whose sizes are not known,
// without a stat for each: a folder's slices are alike, so the largest of the first, middle
// and last of them stands for all. A file larger than that has its frames on the heap once
// the mapping is full.
uint64_t EstimatedBytes(const std::vector<std::string>& paths, const std::vector<size_t>& unsized)
{
    if (unsized.empty())
        return 0;
    uint64_t nLargest = 0;
    for (const size_t k : {size_t{0}, unsized.size() / 2, unsized.size() - 1})
    {
        struct stat st;
        if (stat(paths[unsized[k]].c_str(), &st) == 0)
            nLargest = std::max<uint64_t>(nLargest, static_cast<uint64_t>(st.st_size));
    }
    return unsized.size() * (nLargest + CFrameArena::kBlockOverhead);
}
} // namespace

bool CDicomSeries::OpenFolder(const CStringA& folder, bool includeSubfolders)
{
    m_strLastMessage = "";
    // The names as the directory gives them: a folder of many slices is listed without an
    // object per entry, one string per name.
    std::vector<std::string> candidates;
    std::vector<unsigned char> types;
    if (includeSubfolders)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 static_cast<const char*>(folder), std::filesystem::directory_options::skip_permission_denied, ec))
            candidates.push_back(entry.path().string());
        types.assign(candidates.size(), DT_UNKNOWN);
    }
    else if (DIR* dir = opendir(static_cast<const char*>(folder)))
    {
        std::string prefix(static_cast<const char*>(folder));
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        while (const dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            {
                candidates.push_back(prefix + entry->d_name);
                types.push_back(entry->d_type);
            }
        closedir(dir);
    }
    // What the listing names a regular file is one, without a stat (a system call per slice);
    // links (followed) and entries of a type the listing does not tell are asked, on all
    // cores. What is not a regular file is left out.
    std::vector<uint64_t> sizes(candidates.size(), 0);
    std::vector<char> regular(candidates.size(), 0);
    std::vector<size_t> asked;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (types[i] == DT_REG)
            regular[i] = 1;
        else if (types[i] == DT_LNK || types[i] == DT_UNKNOWN)
            asked.push_back(i);
    }
    Dispatch::Apply(asked.size(),
                    [&](size_t k)
                    {
                        const size_t i = asked[k];
                        struct stat st;
                        if (stat(candidates[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                            return;
                        regular[i] = 1;
                        sizes[i] = static_cast<uint64_t>(st.st_size) + CFrameArena::kBlockOverhead;
                    });
    std::vector<std::string> paths;
    // The files the listing named regular, whose sizes were not asked, by their place in paths.
    std::vector<size_t> unsized;
    uint64_t nBytes = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (regular[i])
        {
            if (types[i] == DT_REG)
                unsized.push_back(paths.size());
            paths.push_back(std::move(candidates[i]));
            nBytes += sizes[i];
        }
    nBytes += EstimatedBytes(paths, unsized);
    std::sort(paths.begin(), paths.end());
    std::vector<CDicomFile*> files(paths.size(), nullptr);
    std::vector<CDicomHeader*> headers(paths.size(), nullptr);
    std::vector<char> notDicom(paths.size(), 0);
    FileNumbers numbers;
    numbers.keys.assign(paths.size(), 0);
    numbers.numbered.assign(paths.size(), 0);
    // The frames of the whole folder go into one mapping, which the reads fill side by side;
    // native frames are no larger than the files that hold them.
    CFrameArena* arena = CFrameArena::Create(nBytes);
    // Files are independent: they are read on all cores.
    Dispatch::Apply(paths.size(),
                    [&](size_t i)
                    {
                        CFrameArena::Scope scope(arena);
                        // One read per file: only a file that does not read is probed
                        // again, to tell a file that is no DICOM from one that is damaged.
                        CDicomFile* file = new CDicomFile();
                        if (file->ReadFile(paths[i].c_str(), false))
                        {
                            if (file->GetTagCount() < MIN_ELEMENTS)
                            {
                                delete file;
                                notDicom[i] = 1;
                                return;
                            }
                            // The read has named the file after its path already. The header
                            // copy is made while the file's elements are still
                            // in this core's cache, not in a pass of its own over the series.
                            files[i] = file;
                            file->SetFreeImages(false);
                            // Frames a copy holds (icons) are its own, not the folder's.
                            CFrameArena::Scope own(nullptr);
                            headers[i] = CDicomHeader::DeferredCopyWithoutPixelData(file);
                            // The sort's key, while the file is at hand.
                            numbers.numbered[i] = ReadInstanceNumber(file, numbers.keys[i]) ? 1 : 0;
                            return;
                        }
                        delete file;
                        CDicomHeader probe;
                        if (!probe.ReadHeader(paths[i].c_str(), true) || probe.GetTagCount() < MIN_ELEMENTS)
                            notDicom[i] = 1;
                    });
    if (arena != nullptr)
        arena->Close();
    CStringA failed;
    std::vector<CDicomFile*> read;
    std::vector<CDicomHeader*> readHeaders;
    FileNumbers readNumbers;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        if (files[i] != nullptr)
        {
            read.push_back(files[i]);
            readHeaders.push_back(headers[i]);
            readNumbers.keys.push_back(numbers.keys[i]);
            readNumbers.numbered.push_back(numbers.numbered[i]);
        }
        else if (!notDicom[i])
        {
            failed += failed.IsEmpty() ? "" : ", ";
            failed += paths[i].c_str();
        }
    }
    if (read.empty())
    {
        CloseAllFiles();
        m_strLastMessage.Format("%s holds no DICOM file that can be read.", static_cast<const char*>(folder));
        return false;
    }
    const bool built = CreateFromFiles(read, &readHeaders, &readNumbers);
    m_strPath = WithSlash(folder);
    if (built && !failed.IsEmpty())
        AddNote("These files could not be read: " + failed + ".");
    return built;
}

void CDicomSeries::DeleteDerivedSeries()
{
    // A series a task: the planes of a volume are a thousand series whose data sets and images
    // would otherwise be freed one after another on this thread (at a close or at Quit).
    std::vector<CDicomSeries*> derived(m_vpXZSeries);
    derived.insert(derived.end(), m_vpYZSeries.begin(), m_vpYZSeries.end());
    Dispatch::Apply(derived.size(), [&](size_t i) { delete derived[i]; });
    m_vpXZSeries.clear();
    m_vpYZSeries.clear();
}

void CDicomSeries::CloseAllFiles()
{
    m_bFromDatabase = m_bXZRotated = m_bYZRotated = false;
    m_nCurrentPatient = m_nCurrentStudy = m_nCurrentSeries = 0;
    // Frames first: they free the images they own while their files still exist.
    for (CDicomFrame* frame : m_vpFrames)
        delete frame;
    m_vpFrames.clear();
    FramesChanged();
    m_clFrameInfo.Clear();
    // The files and their header copies are independent of each other: a series of many
    // slices frees hundreds of thousands of elements, on all cores.
    const size_t nFiles = m_vpFiles.size();
    Dispatch::Apply(nFiles + m_vpHeaders.size(),
                    [this, nFiles](size_t i)
                    {
                        if (i < nFiles)
                            delete m_vpFiles[i];
                        else
                            delete m_vpHeaders[i - nFiles];
                    });
    m_vpFiles.clear();
    m_vpHeaders.clear();
    m_mDicomDirRecord.clear();
    m_vVolumes.clear();
    m_nCurrentVolume = 0;
    m_nActiveFrame = 0;
    m_bDicomFile = m_bDicomSeries = false;
    delete m_pScoutSeries;
    m_pScoutSeries = nullptr;
    DeleteDerivedSeries();
    m_clPanoramics.DeleteAllPanoramics();
}

// --- after a build ---------------------------------------------------------------------------------

void CDicomSeries::SearchForAnnotations()
{
    // Each frame read what its file stores for it when it was built; the series only notes
    // whether any frame came with something.
    m_bHadAnnotations = HasAnnotations();
}

void CDicomSeries::AdjustCreateSingleImage()
{
    if (!CDicomFile::GetDisableUndoInUS())
        return;
    if (m_vpFrames.empty())
    {
        m_bCreateSingleImage = false;
        return;
    }
    size_t single = 0;
    for (CDicomFrame* frame : m_vpFrames)
        single += frame->GetCreateSingleImage() ? 1 : 0;
    m_bCreateSingleImage = single > 0;
    if (single > 0 && single < m_vpFrames.size())
        for (CDicomFrame* frame : m_vpFrames)
            frame->SetCreateSingleImage(true);
}

// --- decoding on demand -----------------------------------------------------------------------------

unsigned long CDicomSeries::DecodeFrames(unsigned long from, unsigned long to, bool displayImages,
                                         const std::function<void(unsigned long)>& frameDone)
{
    const unsigned long count = GetFrameCount();
    if (count == 0 || from >= count)
        return 0;
    to = std::min(to, count - 1);
    // One task per file: frames of one file decode (and are drawn) in turn under the file's
    // own lock. The files go in the order of their first frame, so the nearest frames are
    // ready first.
    std::map<CDicomFile*, size_t> jobOf;
    std::vector<std::pair<CDicomFile*, std::vector<std::pair<unsigned long, CDicomFrame*>>>> jobs;
    std::vector<std::pair<unsigned long, CDicomFrame*>> frames;
    for (unsigned long n = from; n <= to; ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        if (frame == nullptr)
            continue;
        frames.emplace_back(n, frame);
        CDicomFile* file = frame->GetDicomFile();
        if (file == nullptr || (!displayImages && frame->HasImage()))
            continue;
        auto [it, added] = jobOf.emplace(file, jobs.size());
        if (added)
            jobs.push_back({file, {}});
        jobs[it->second].second.emplace_back(n, frame);
    }
    std::vector<char> done(static_cast<size_t>(to - from) + 1, 0);
    Dispatch::Apply(jobs.size(),
                    [&](size_t i)
                    {
                        for (const auto& [n, frame] : jobs[i].second)
                            if (!frame->HasImage() && !frame->GetCreateSingleImage())
                                jobs[i].first->GetImage(static_cast<uint32_t>(frame->GetFrameNumber()));
                        for (const auto& [n, frame] : jobs[i].second)
                        {
                            if (displayImages && frame->GetImage() != nullptr)
                                frame->GetUIImage();
                            if (frameDone)
                            {
                                done[n - from] = 1;
                                frameDone(n);
                            }
                        }
                    });
    unsigned long decoded = 0;
    for (const auto& [n, frame] : frames)
    {
        decoded += frame->GetImage() != nullptr ? 1 : 0;
        if (displayImages && frame->HasImage())
            frame->GetUIImage();
        if (frameDone && done[n - from] == 0)
            frameDone(n);
    }
    return decoded;
}

unsigned long CDicomSeries::DecodeAllFrames()
{
    const unsigned long count = GetFrameCount();
    return count == 0 ? 0 : DecodeFrames(0, count - 1);
}

// --- files ------------------------------------------------------------------------------------------

CDicomFile* CDicomSeries::GetDicomFile(unsigned long i)
{
    return m_clFrameInfo.GetFile(i);
}

unsigned long CDicomSeries::GetDicomFileCount()
{
    return m_clFrameInfo.GetFileCount();
}

CDicomFile* CDicomSeries::GetDicomFile()
{
    CDicomFrame* frame = GetFrame();
    if (frame == nullptr)
        return GetDicomFile(0);
    return frame->GetDicomFile();
}

CDicomFile* CDicomSeries::GetDicomFileFromFrame(unsigned long n)
{
    CDicomFrame* frame = GetFrame(n);
    return frame != nullptr ? frame->GetDicomFile() : nullptr;
}

unsigned long CDicomSeries::GetDicomFrameFromFrame(unsigned long n)
{
    // The frame itself knows its number in its file.
    CDicomFrame* frame = GetFrame(n);
    return frame != nullptr ? static_cast<unsigned long>(frame->GetFrameNumber()) : n;
}

long CDicomSeries::GetDicomDirRecord(const CDicomFile* file) const
{
    auto it = m_mDicomDirRecord.find(file);
    return it != m_mDicomDirRecord.end() ? it->second : -1;
}

CStringA CDicomSeries::GetPath()
{
    if (!m_strPath.IsEmpty())
        return m_strPath;
    CDicomFile* file = GetDicomFile();
    if (file == nullptr)
        return CStringA();
    return WithSlash(CDicomFile::GetPathFromFullName(file->GetPathFileName()));
}

CStringA CDicomSeries::GetSeriesInstanceUID()
{
    CDicomFile* file = GetDicomFile(0);
    return file != nullptr ? file->GetSeriesInstanceUID() : CStringA();
}

bool CDicomSeries::HasPixelSpacing()
{
    CDicomFile* file = m_bDicomFile ? GetDicomFile() : (m_bDicomSeries ? GetDicomFile(0) : nullptr);
    return file != nullptr && file->HasPixelSpacing();
}

bool CDicomSeries::HasUSRegions()
{
    CDicomFile* file = m_bDicomFile ? GetDicomFile() : (m_bDicomSeries ? GetDicomFile(0) : nullptr);
    return file != nullptr && file->HasUSRegions();
}

// --- frame list ---------------------------------------------------------------------------------------

CDicomFrame* CDicomSeries::GetFrame()
{
    return m_clFrameInfo.GetFrame(static_cast<unsigned long>(m_nActiveFrame));
}

CDicomFrame* CDicomSeries::GetFrame(unsigned long n)
{
    return m_clFrameInfo.GetFrame(n);
}

unsigned long CDicomSeries::GetFrameCount()
{
    return m_clFrameInfo.GetFrameCount();
}

int CDicomSeries::GetActiveFrame()
{
    return static_cast<int>(m_nActiveFrame);
}

unsigned long CDicomSeries::GetFrameRangeFrom()
{
    return m_clFrameInfo.GetFrameRangeFrom();
}

unsigned long CDicomSeries::GetFrameRangeTo()
{
    return m_clFrameInfo.GetFrameRangeTo();
}

CDicomFrame* CDicomSeries::GetActualFrame(unsigned long p)
{
    return m_clFrameInfo.GetActualFrame(p);
}

unsigned long CDicomSeries::GetActualFrameCount()
{
    return m_clFrameInfo.GetActualFrameCount();
}

void CDicomSeries::SetFrameVisibility(unsigned long p, bool visible)
{
    m_clFrameInfo.SetFrameVisibility(p, visible);
}

bool CDicomSeries::IsVisibleFrame(unsigned long p)
{
    return m_clFrameInfo.IsVisibleFrame(p);
}

uint64_t CDicomSeries::GetFrameName(unsigned long p)
{
    return m_clFrameInfo.GetFrameName(p);
}

void CDicomSeries::SetFrameRangeFrom(unsigned long n)
{
    m_clFrameInfo.SetFrameRangeFrom(n);
}

void CDicomSeries::SetFrameRangeTo(unsigned long n)
{
    m_clFrameInfo.SetFrameRangeTo(n);
}

MCImage* CDicomSeries::GetImage()
{
    return GetImage(static_cast<unsigned long>(m_nActiveFrame));
}

MCImage* CDicomSeries::GetImage(unsigned long n)
{
    CDicomFrame* frame = GetFrame(n);
    return frame != nullptr ? frame->GetImage() : nullptr;
}

MCImage* CDicomSeries::Get24BitImage(unsigned long n)
{
    CDicomFrame* frame = GetFrame(n);
    if (frame == nullptr || frame->GetDicomFile() == nullptr)
        return nullptr;
    return frame->Get24BitImage(static_cast<unsigned>(frame->GetFrameNumber()));
}

PlatformImage* CDicomSeries::GetUIImage()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetUIImage() : nullptr;
}

void CDicomSeries::UpdateCurrentVolume(unsigned long n, bool onlyStart)
{
    for (size_t v = 0; v < m_vVolumes.size(); ++v)
    {
        const bool fits = onlyStart ? m_vVolumes[v].nStartFrame == n
                                    : (m_vVolumes[v].nStartFrame <= n && m_vVolumes[v].nEndFrame >= n);
        if (fits)
        {
            m_nCurrentVolume = v;
            return;
        }
    }
}

void CDicomSeries::SetActiveFrame(unsigned long n)
{
    if (n >= GetFrameCount() || n == m_nActiveFrame)
        return;
    m_nActiveFrame = n;
    UpdateCurrentVolume(n, false);
}

void CDicomSeries::FirstFrame()
{
    if (m_nActiveFrame == 0)
        return;
    DiscardAllImages();
    m_nActiveFrame = 0;
    UpdateCurrentVolume(0, true);
}

void CDicomSeries::PreviousFrame()
{
    if (m_nActiveFrame == 0)
        return;
    DiscardAllImages();
    --m_nActiveFrame;
    UpdateCurrentVolume(static_cast<unsigned long>(m_nActiveFrame), false);
}

void CDicomSeries::NextFrame()
{
    if (m_nActiveFrame + 1 >= GetFrameCount())
        return;
    DiscardAllImages();
    ++m_nActiveFrame;
    UpdateCurrentVolume(static_cast<unsigned long>(m_nActiveFrame), false);
}

void CDicomSeries::LastFrame()
{
    const unsigned long count = GetFrameCount();
    if (count == 0 || m_nActiveFrame == count - 1)
        return;
    DiscardAllImages();
    m_nActiveFrame = count - 1;
    UpdateCurrentVolume(static_cast<unsigned long>(m_nActiveFrame), false);
}

bool CDicomSeries::ExistPreviousFrame()
{
    return m_nActiveFrame != 0;
}

bool CDicomSeries::ExistNextFrame()
{
    return m_nActiveFrame + 1 < GetFrameCount();
}

void CDicomSeries::DiscardAllImages()
{
    const unsigned long count = GetFrameCount();
    for (unsigned long n = 0; n < count; ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        if (frame == nullptr)
            break;
        frame->DiscardImage();
        frame->DiscardBitmap();
    }
}

void CDicomSeries::InvertFrameOrder()
{
    m_clFrameInfo.InvertFrameOrder();
    DeleteDerivedSeries();
}

bool CDicomSeries::RemoveFrame(CDicomFrame* frame)
{
    auto it = std::find(m_vpFrames.begin(), m_vpFrames.end(), frame);
    if (it == m_vpFrames.end())
        return false;
    m_vpFrames.erase(it);
    FramesChanged();
    // The record goes in the same step, so that no lookup ever meets a deleted frame.
    m_clFrameInfo.RemoveFrame(frame);
    delete frame;
    const unsigned long count = GetFrameCount();
    if (m_nActiveFrame >= count)
        m_nActiveFrame = count == 0 ? 0 : count - 1;
    return true;
}

void CDicomSeries::RemoveFrames(std::vector<unsigned long> indexes)
{
    for (unsigned long p = 0; p < GetActualFrameCount(); ++p)
        SetFrameVisibility(p, true);
    std::vector<CDicomFrame*> doomed;
    for (unsigned long index : indexes)
        if (index < m_vpFrames.size() && std::find(doomed.begin(), doomed.end(), m_vpFrames[index]) == doomed.end())
            doomed.push_back(m_vpFrames[index]);
    for (CDicomFrame* frame : doomed)
        RemoveFrame(frame);
    m_clFrameInfo.Create(m_vpFrames);
}

// --- window ------------------------------------------------------------------------------------------------

namespace
{

// A frame's window as the frame keeps it in modality units, rounded; a frame without a file
// keeps it in its image's units.
int ModalityWindowValue(CDicomFrame* frame, double (CDicomFrame::*value)() const)
{
    if (frame == nullptr)
        return 0;
    const double v = std::round((frame->*value)());
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

int CDicomSeries::GetCurrentCenter(unsigned long n)
{
    return ModalityWindowValue(GetFrame(n), &CDicomFrame::GetModalityCenter);
}

int CDicomSeries::GetCurrentWidth(unsigned long n)
{
    return ModalityWindowValue(GetFrame(n), &CDicomFrame::GetModalityWidth);
}

int CDicomSeries::GetDefaultCenter()
{
    return ModalityWindowValue(GetFrame(), &CDicomFrame::GetDefaultModalityCenter);
}

int CDicomSeries::GetDefaultWidth()
{
    return ModalityWindowValue(GetFrame(), &CDicomFrame::GetDefaultModalityWidth);
}

void CDicomSeries::UpdateWindow(int center, int width, bool range, bool undo)
{
    auto apply = [&](CDicomFrame* frame)
    {
        if (frame == nullptr)
            return;
        // A frame not yet decoded may still wait for its window limits from its image.
        frame->GetImage();
        frame->SetModalityWindow(center, width);
        if (undo)
            frame->AddToUndoWindowBuffer();
    };
    if (range && GetFrameCount() > 1)
    {
        // Planes not made yet are made together rather than one by one as each is reached.
        TakeAllWaitingPlanes();
        for (unsigned long n = GetFrameRangeFrom(); n <= GetFrameRangeTo(); ++n)
            apply(GetFrame(n));
    }
    else
        apply(GetFrame());
}
