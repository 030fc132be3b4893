/*
 * Turns the active frame of a series into an image file, a 16-bit TIFF or a ZIP archive. The three
 * menu handlers look up the active series, ask for a path and wait until the series is idle, then
 * hand the work to the static methods of SaveFrameCommands. Those methods need no panel and report
 * failure by false or an empty string. Image and TIFF files reach the disk through QSaveFile, the
 * archive through a temporary file that is renamed. The handlers share no state besides the
 * delegate they are given.
 */
#include "SaveFrameCommands.h"

#include "EditViewCommands.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMSeries.h"

#include "PlatformPanels.h"
#include "PlatformWindowController.h"
#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "file/StoredPixelData.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSUtilities.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Low byte first, whatever the byte order of the machine: 0x1234 is stored as 34 12. The "II" mark
// at the start of the TIFF promises this order to the reader.
void PutShort(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// Shifts by 0, 8, 16 and 24 bits, so the lowest byte comes first. A negative number cast to
// uint32_t keeps its two's complement bytes: -1024 is 0xFFFFFC00 and is stored as 00 FC FF FF.
void PutLong(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

// Writes one 12-byte directory entry: tag, type, a count of 1 and the value in place. A SHORT
// value may go through PutLong because in little-endian order its two bytes come first in the
// value field and the other two are zero.
void PutEntry(std::vector<unsigned char>& out, uint16_t tag, uint16_t type, uint32_t value)
{
    PutShort(out, tag);
    PutShort(out, type);
    PutLong(out, 1);
    PutLong(out, value);
}

// A write that replaces a file goes through a temporary file of the same folder.
bool WriteReplacing(const std::string& path, const unsigned char* data, size_t size)
{
    QSaveFile file(QString::fromStdString(path));
    // Opening creates the temporary file; the destination stays untouched until commit() puts the
    // new file in its place.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A size of 0 skips the write and still commits an empty file. A short write counts as a
    // failure, so a full disk cannot leave a truncated file at the path.
    if (size > 0 &&
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Suggests the name of the file behind the active frame without folder and extension. The fallback
// is used for a null series, a negative active frame, a frame without a file or a name that comes
// out empty.
std::string DefaultName(CDicomSeries* pSeries, const char* fallback)
{
    // The active frame is tested for being negative before the cast, because -1 as unsigned long
    // would become a huge index.
    CDicomFile* pFile = pSeries != nullptr && pSeries->GetActiveFrame() >= 0
                            ? pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()))
                            : nullptr;
    if (pFile == nullptr)
        return fallback;
    const CStringA name = pFile->GetFileName();
    const std::string base = NSUtilities::removePathAndExtension(&name);
    return base.empty() ? std::string(fallback) : base;
}

// A cancelled panel gives an empty string, which the callers take as the sign to stop.
std::string RunSavePanel(const std::string& name, const std::vector<std::string>& types)
{
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = name;
    request.allowedTypes = types;
    const PanelResult result = PlatformPanels::RunSave(request);
    return result.ok ? result.Path() : std::string();
}

void SaveAsImage(AppDelegate& delegate)
{
    NSSelectAnnotations choice;
    if (choice.runModal() != PlatformWindowController::CloseOK)
        return;
    // The series is looked up after the modal dialog has closed, so the command works on the one
    // that is active then.
    DICOMSeries* series = CommandSupport::activeSeries(delegate);
    if (series == nullptr || !CommandSupport::waitUntilIdle(*series))
        return;
    CDicomSeries* pSeries = series->getDICOMSeries();
    const std::string name = DefaultName(pSeries, "image");
    // The picture is rendered before the save panel opens, so the file shows the frame as it was
    // at that moment, and a frame that cannot be rendered ends the command without asking for a
    // path.
    const QImage image = CommandSupport::burntInActiveFrame(*series);
    if (image.isNull())
        return;
    const std::string path = RunSavePanel(name, {"jpg", "png", "tif", "bmp"});
    if (!path.empty())
        SaveFrameCommands::writeImageFile(image, path);
}

void SaveAsTiff16(AppDelegate& delegate)
{
    DICOMSeries* series = CommandSupport::activeSeries(delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    // A non-null pSeries also proves that series is not null, which the call of waitUntilIdle
    // below relies on.
    if (pSeries == nullptr || pSeries->GetActiveFrame() < 0)
        return;
    const unsigned long nActive = static_cast<unsigned long>(pSeries->GetActiveFrame());
    // Both the frame and its file are needed by saveFrameAsTiff16, so the panel is not shown when
    // one of them is missing.
    if (pSeries->GetFrame(nActive) == nullptr || pSeries->GetDicomFileFromFrame(nActive) == nullptr)
        return;
    const std::string path = RunSavePanel(DefaultName(pSeries, "image"), {"tif"});
    if (path.empty() || !CommandSupport::waitUntilIdle(*series))
        return;
    SaveFrameCommands::saveFrameAsTiff16(*pSeries, path);
}

void SaveAsZip(AppDelegate& delegate)
{
    DICOMSeries* series = CommandSupport::activeSeries(delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr || pSeries->GetDicomFile() == nullptr)
        return;
    const std::string path = RunSavePanel(DefaultName(pSeries, "image"), {"zip"});
    if (path.empty())
        return;
    // The archive is made from a folder of its own, so that zipFolder packs the frame's copy and
    // nothing else.
    const std::string folder = NSUtilities::createTemporaryZipFolder();
    if (folder.empty())
        return;
    // The folder is registered for removal as soon as it exists, ahead of the steps that can fail
    // or return early.
    delegate.addPathToRemove(folder);
    if (!CommandSupport::waitUntilIdle(*series))
    {
        NSUtilities::showWarningMessage("The zip file was not created: the series is still being decoded.");
        return;
    }
    // The frame's copy must be in the folder that is packed.
    const std::string copy = SaveFrameCommands::writeFrameCopy(*pSeries, folder);
    std::error_code error;
    // The tests run from left to right and stop at the first failure: zipFolder is reached only
    // when the copy has a path and is a regular file on disk.
    const bool bDone =
        !copy.empty() && std::filesystem::is_regular_file(copy, error) && SaveFrameCommands::zipFolder(folder, path);
    if (bDone)
        NSUtilities::showInformationMessage("The zip file created successfully");
    else
        NSUtilities::showWarningMessage("The zip file could not be created");
}
} // namespace

bool SaveFrameCommands::SaveTiff16(const std::string& path, MCImage& image, int nCenter, int nWidth, int nSlope,
                                   int nIntercept)
{
    // The writer stores two bytes a pixel and declares 16 bits a sample, so an image of another
    // depth is refused before anything is written.
    if (image.GetImage() == nullptr || image.GetImageBitCount() != 16)
        return false;
    const uint32_t nColumns = image.GetWidth(), nRows = image.GetHeight();
    // Width and height are SHORT entries of the format.
    if (nColumns > 0xFFFF || nRows > 0xFFFF)
        return false;
    // A pair is written whole or not at all: a slope without an intercept leaves both out.
    const bool bRescale = nSlope != kNotGiven && nIntercept != kNotGiven;
    const bool bWindow = nCenter != kNotGiven && nWidth != kNotGiven;
    // Signed samples are written as they are stored and say so, so that a reader gets the
    // stored values back and the rescale applies to them unchanged.
    const bool bSigned = image.IsSigned();
    // The directory starts with its entry count, so this sum must match the PutEntry calls below.
    // It runs from 11 for a plain unsigned image to 16 for a signed one with both pairs. Whoever
    // adds an entry must change the sum as well.
    const uint16_t nEntries = static_cast<uint16_t>(11 + (bSigned ? 1 : 0) + (bRescale ? 2 : 0) + (bWindow ? 2 : 0));
    // The first factor is widened to 64 bits before the multiplication; 65535 x 65535 x 2 does not
    // fit in 32 bits.
    const uint64_t nPixelBytes = static_cast<uint64_t>(nColumns) * nRows * 2;
    const unsigned char* pPixels = image.GetImageBits();
    if (pPixels == nullptr)
        return false;
    std::vector<unsigned char> out;
    out.reserve(18 + 12 * nEntries + nPixelBytes);
    out.push_back('I');
    out.push_back('I');
    PutShort(out, 42);
    // The directory follows directly at offset 8, after the two order bytes, the number 42 and
    // this offset.
    PutLong(out, 8);
    PutShort(out, nEntries);
    // Offset of the first pixel: 8 bytes of header, 2 of entry count, 12 for each entry and two
    // closing longs of 4. With 11 entries it is 150, with 16 it is 210, so it fits a SHORT.
    const uint32_t nStart = 18 + 12u * nEntries;
    const uint16_t SHORT = 3, LONG = 4, SLONG = 9;
    // TIFF wants the entries in ascending tag order, so the optional ones stand where their
    // numbers belong: 339 after 284, the 65000 range last. The entries describe a single
    // uncompressed strip of all rows, with 0 as black.
    PutEntry(out, 254, LONG, 0);
    PutEntry(out, 256, SHORT, nColumns);
    PutEntry(out, 257, SHORT, nRows);
    PutEntry(out, 258, SHORT, 16);
    PutEntry(out, 259, SHORT, 1);
    PutEntry(out, 262, SHORT, 1);
    PutEntry(out, 273, SHORT, nStart);
    PutEntry(out, 277, SHORT, 1);
    PutEntry(out, 278, SHORT, nRows);
    PutEntry(out, 279, LONG, static_cast<uint32_t>(nPixelBytes));
    PutEntry(out, 284, SHORT, 1);
    if (bSigned)
        PutEntry(out, 339, SHORT, 2); // SampleFormat: two's complement integers
    // The values are signed and wider than 16 bits (an intercept of -1024, a width of 70000).
    if (bRescale)
    {
        PutEntry(out, 65000, SLONG, static_cast<uint32_t>(nSlope));
        PutEntry(out, 65001, SLONG, static_cast<uint32_t>(nIntercept));
    }
    if (bWindow)
    {
        PutEntry(out, 65002, SLONG, static_cast<uint32_t>(nCenter));
        PutEntry(out, 65003, SLONG, static_cast<uint32_t>(nWidth));
    }
    // The first zero says that no further directory follows. The second is filler that nStart
    // already counts; removing it would shift the pixels by 4 bytes against the strip offset.
    PutLong(out, 0);
    PutLong(out, 0);
    out.insert(out.end(), pPixels, pPixels + nPixelBytes);
    return WriteReplacing(path, out.data(), out.size());
}

// Changes the samples in place, so the caller passes a copy of the frame's image. Nothing happens
// without pixel data, at another depth or when the file has no padding value.
void SaveFrameCommands::prepareTiff16Samples(MCImage& image, CDicomFile& file)
{
    auto* pSamples = reinterpret_cast<uint16_t*>(image.GetImageBits());
    if (pSamples == nullptr || image.GetImageBitCount() != 16)
        return;
    // The samples keep their stored values (signed ones are marked as such by the writers),
    // so every frame of a series means the same and the rescale still applies; only padding
    // takes the image's minimum, so that it reads as the darkest value.
    int nPadding = 0;
    if (!file.GetPaddingValue(nPadding))
        return;
    // The minimum is cast to 16 bits when stored, as the padding is: padding of -2000 is looked
    // for as 63536, and a minimum of -1024 is written as 64512, which a signed reader sees as
    // -1024 again.
    const int nMinimum = file.GetMinValue();
    // The padding value is compared as the 16 bits it is stored as, signed or not.
    const auto nPaddingBits = static_cast<uint16_t>(nPadding);
    const uint64_t nCount = static_cast<uint64_t>(image.GetWidth()) * image.GetHeight();
    for (uint64_t i = 0; i < nCount; ++i)
        if (pSamples[i] == nPaddingBits)
            pSamples[i] = static_cast<uint16_t>(nMinimum);
}

bool SaveFrameCommands::writeImageFile(const QImage& image, const std::string& path)
{
    // The case is folded first, so "scan.JPG" is saved as JPEG. An unknown or missing extension
    // returns before a file is opened.
    const QString extension = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    QByteArray format;
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe")
        format = "JPEG";
    else if (extension == "png")
        format = "PNG";
    else if (extension == "tif" || extension == "tiff")
        format = "TIFF";
    else if (extension == "bmp")
        format = "BMP";
    else
        return false;
    QSaveFile file(QString::fromStdString(path));
    if (image.isNull() || !file.open(QIODevice::WriteOnly))
        return false;
    // The format is given by name because the writer gets a device, whose temporary file name need
    // not carry the extension.
    QImageWriter writer(&file, format);
    if (!writer.write(image))
    {
        // Cancelling drops the partly encoded data, and a file that already stood at the path
        // stays.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool SaveFrameCommands::saveFrameAsTiff16(CDicomSeries& series, const std::string& path)
{
    if (series.GetActiveFrame() < 0)
        return false;
    const unsigned long nActive = static_cast<unsigned long>(series.GetActiveFrame());
    CDicomFrame* pFrame = series.GetFrame(nActive);
    CDicomFile* pFile = series.GetDicomFileFromFrame(nActive);
    MCImage* pSource = pFrame != nullptr ? pFrame->GetImage() : nullptr;
    if (pFile == nullptr || pSource == nullptr)
        return false;
    // prepareTiff16Samples overwrites samples, so it is given this copy and not the frame's own
    // image.
    MCImage copy(pSource);
    if (copy.GetImageBitCount() != 16)
        return false;
    prepareTiff16Samples(copy, *pFile);
    // A file can hold many frames. The window and the rescale are asked for by the frame's number
    // within its file, which can differ from the active index within the series.
    const unsigned long nNumber = static_cast<unsigned long>(pFrame->GetFrameNumber());
    const int nCenter = pFile->GetWindowCenterFromHeader(*pFile, nNumber);
    const int nWidth = pFile->GetWindowWidthFromHeader(*pFile, nNumber);
    // Both stay at kNotGiven when the frame has no rescale, and SaveTiff16 then leaves the pair
    // out.
    int nSlope = kNotGiven, nIntercept = kNotGiven;
    if (pFile->HasRescale(nNumber))
    {
        // Fractions are dropped.
        nSlope = static_cast<int>(pFile->GetRescaleSlope(nNumber));
        nIntercept = static_cast<int>(pFile->GetRescaleIntercept(nNumber));
    }
    return SaveTiff16(path, copy, nCenter, nWidth, nSlope, nIntercept);
}

std::string SaveFrameCommands::writeFrameCopy(CDicomSeries& series, const std::string& folder)
{
    CDicomFile* pFile = series.GetDicomFile();
    MCImage* pImage = series.GetImage();
    if (pFile == nullptr || pImage == nullptr || series.GetActiveFrame() < 0)
        return std::string();
    CDicomFile copy(pFile, false);
    // One new identifier serves both tags below, since DICOM requires the media storage instance
    // UID of the file header to equal the SOP Instance UID.
    char uid[128] = {};
    GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
    // The header tag is replaced only where the source has one; the instance tag of the data set
    // is set in either case.
    if (copy.GetTag(0x0002, 0x0003) != nullptr)
    {
        CDicomTag media(0x0002, 0x0003, uid);
        copy.ValidateTag(&media);
        copy.AddTag(&media);
    }
    CDicomTag instance(0x0008, 0x0018, uid);
    copy.ValidateTag(&instance);
    copy.AddTag(&instance);
    CDicomFrame* pFrame = series.GetFrame(static_cast<unsigned long>(series.GetActiveFrame()));
    // -1 stands for an unknown frame number. The copy is then just cut to one frame, and the
    // pixels come from ReplaceImages.
    const int nFrame = pFrame != nullptr ? pFrame->GetFrameNumber() : -1;
    // The frame keeps its own per-frame description, not the first frame's.
    if (nFrame >= 0)
        copy.KeepFrameDescriptions({static_cast<uint32_t>(nFrame)});
    else
        copy.ChangeFrameCount(1);
    // The active frame counts from 0 and image numbers from 1, so the first frame gets number 1.
    copy.ChangeImageNumber(series.GetActiveFrame() + 1);
    // An unedited frame keeps the bytes its file stores: no second lossy pass.
    std::vector<MCImage*> images{pImage};
    // The stored bytes are tried first; ReplaceImages runs only when the frame number is unknown
    // or UseStoredFrame fails. If both ways fail, no file is written.
    if ((nFrame < 0 || !UseStoredFrame(copy, pFile, static_cast<uint32_t>(nFrame), pImage)) &&
        !copy.ReplaceImages(images))
        return std::string();
    // The file's own name, as one path component.
    std::string name = static_cast<const char*>(GetFilenameFromFullName(pFile->GetPathFileName()));
    // An empty name, a dot name or one with a slash would point to a folder or outside the given
    // one, so a fixed name takes its place.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        name = "image.dcm";
    const std::string path = folder + "/" + name;
    return copy.WriteFile(CStringA(path.c_str())) != 0 ? path : std::string();
}

bool SaveFrameCommands::zipFolder(const std::string& folder, const std::string& path)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    // Built beside the destination and renamed over it, so a failure keeps an older archive.
    const std::string temporary = path + ".partial";
    // A remainder of an earlier run must go first, because ZIP_EXCL makes zip_open fail on an
    // existing file.
    fs::remove(temporary, error);
    int nError = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &nError);
    if (archive == nullptr)
        return false;
    bool bOK = true;
    // The iterator reports through error and does not throw; the condition is tested after each
    // increment, so a folder that cannot be read ends the loop and discards the archive.
    for (auto it = fs::recursive_directory_iterator(folder, error); bOK && !error && it != fs::end(it);
         it.increment(error))
    {
        // Names are relative to the folder and use forward slashes, as ZIP expects: b/c.dcm in the
        // folder /tmp/a is stored as "b/c.dcm".
        const std::string name = fs::relative(it->path(), folder, error).generic_string();
        if (error || name.empty())
        {
            bOK = false;
            break;
        }
        if (it->is_directory(error))
            bOK = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        else if (it->is_regular_file(error))
        {
            // libzip reads the source only when the archive is closed, so the files must stay in
            // place until zip_close has returned.
            zip_source_t* source = zip_source_file(archive, it->path().c_str(), 0, -1);
            bOK = source != nullptr && zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) >= 0;
            // A successful zip_file_add takes over the source; after a failed one it still belongs
            // to this code and must be freed here.
            if (!bOK && source != nullptr)
                zip_source_free(source);
        }
    }
    if (!bOK || error)
    {
        zip_discard(archive);
        fs::remove(temporary, error);
        return false;
    }
    if (zip_close(archive) != 0)
    {
        // A failed zip_close leaves the archive open, so it has to be discarded to free it.
        zip_discard(archive);
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
    return !error && fs::exists(path);
}

void RegisterSaveFrameCommands(AppDelegate& delegate)
{
    // The lambdas keep this pointer, so the delegate must outlive the actions registered here.
    AppDelegate* d = &delegate;
    d->addAction("onMenuImageSaveAsImage:", [d](QAction*) { SaveAsImage(*d); });
    d->addAction("onMenuImageSaveAsTIFF16:", [d](QAction*) { SaveAsTiff16(*d); });
    d->addAction("onMenuImageSaveAsZipFile:", [d](QAction*) { SaveAsZip(*d); });
}
