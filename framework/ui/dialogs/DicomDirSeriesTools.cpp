/*
 * Gives series pickers their preview pictures and copies chosen series into another folder. A
 * preview takes one of two paths: without a password the file is opened by name, with one it is
 * read into memory and decrypted if it carries the encryption magic. The copy runs file by file
 * through StaysInsideFolder and CopyFileAsking, whose answers decide whether to go on, to note a
 * failure or to stop. Only a run without failures or cancellation ends in a new DICOMDIR.
 */
#include "DicomDirSeriesTools.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "PlatformImageQt.h"
#include "PlatformPanels.h"
#include "core/FileEncryption.h"
#include "core/Portability.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSUtilities.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace
{
// Frees with std::free, the same release CopyFileAsking uses for a buffer from ReadBinaryFile;
// delete would not match it.
struct FreeBlock
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

std::string Text(const CStringA& value)
{
    return static_cast<const char*>(value);
}
} // namespace

void ShowPicture(QLabel& view, const PlatformImage& picture)
{
    if (picture.IsNull())
        view.clear();
    else
        view.setPixmap(
            QPixmap::fromImage(ToQImage(picture)).scaled(view.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool ShowsPlaceholder(const PlatformImage& shown, const PlatformImage& placeholder)
{
    // Compares the addresses of the pixel data, not their contents, so a picture that merely looks
    // the same does not count. The null test comes first because null images have no pixel address
    // and would compare equal to each other.
    return !shown.IsNull() && ToQImage(shown).constBits() == ToQImage(placeholder).constBits();
}

PlatformImage SeriesPreviewPicture(CDicomDir& dir, CDicomDirSeries& series)
{
    // Folder and file name are joined as they are, so a folder that is set must already end in a
    // separator.
    const std::string path = series.GetPath().IsEmpty() ? Text(series.GetPathFileName(0))
                                                        : Text(series.GetPath()) + Text(series.GetFileName(0));
    if (path.empty())
        return {};
    if (dir.GetPassword().IsEmpty())
    {
        CDicomFile file;
        if (!file.PreviewFile(CStringA(path.c_str())))
            return {};
        const PlatformImage picture = DicomImage::getImage(0u, &file);
        // The copy is made while file still exists, since file is destroyed on return.
        return picture.IsNull() ? picture : picture.Copy();
    }
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const bool bRead = ReadBinaryFile(path.c_str(), raw, size);
    // Takes ownership before the result is checked, so every return below frees the buffer; a null
    // pointer does no harm.
    Block data(raw);
    if (!bRead || size == 0)
        return {};
    Block plain;
    const unsigned char* bytes = data.get();
    unsigned long length = size;
    // The size test guards the comparison against reading past a short file. A file without the
    // magic is parsed as it was read, even though the set has a password.
    if (size >= sizeof g_szEncryptedFileMagic &&
        std::memcmp(data.get(), g_szEncryptedFileMagic, sizeof g_szEncryptedFileMagic) == 0)
    {
        unsigned char* text = nullptr;
        unsigned long textSize = 0;
        DecryptFile(data.get(), size, static_cast<const char*>(dir.GetPassword()), text, textSize);
        // Owned before the check, so a buffer that comes back with zero length is freed too.
        plain.reset(text);
        if (text == nullptr || textSize == 0)
            return {};
        bytes = plain.get();
        length = textSize;
    }
    CDicomFile file(bytes, length, false);
    plain.reset();
    // Data that parses into fewer than eight tags is treated as unreadable: seven give a null
    // picture, eight go on to the image.
    if (file.GetTagCount() < 8)
        return {};
    const PlatformImage picture = DicomImage::getImage(0u, &file);
    return picture.IsNull() ? picture : picture.Copy();
}

PlatformImage PickerPlaceholder(const std::string& name)
{
    const std::string path = PlatformFolders::ResourcePath(name + ".png");
    // With an error code the test answers false instead of throwing, and the drawn picture is
    // used.
    std::error_code error;
    if (!path.empty() && std::filesystem::is_regular_file(path, error))
    {
        const QImage image(QString::fromStdString(path));
        if (!image.isNull())
            return FromQImage(image);
    }
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(name == "denied" ? QColor(128, 128, 128) : QColor(200, 30, 30), 6));
    // The pen is 6 wide, so the ring reaches 3 pixels beyond its rectangle, from 3 to 61, and
    // stays inside the 64-pixel image.
    painter.drawEllipse(6, 6, 52, 52);
    painter.drawLine(16, 48, 48, 16);
    // Painting must end before the image is handed on.
    painter.end();
    return FromQImage(image);
}

FileCopy CopyFileAsking(const std::string& from, const std::string& to, const std::string& name)
{
    if (name.empty())
    {
        PlatformAlert::Run(AlertStyle::Warning, "A file could not be written", "The filename is null.", {"OK"});
        return FileCopy::Skipped;
    }
    std::error_code error;
    // The file itself, by another name or through a link: a copy onto it would lose it.
    if (std::filesystem::equivalent(from, to, error))
        return FileCopy::Skipped;
    if (std::filesystem::exists(to, error))
    {
        const int answer = PlatformAlert::Run(AlertStyle::Information, "Replace the existing file?",
                                              "The file " + name + " already exists.", {"YES", "NO", "CANCEL"});
        // The buttons count from FirstButton in the order listed: YES is the first, NO the next.
        // Any answer other than these two ends the whole copy, not just this file.
        if (answer == PlatformAlert::FirstButton + 1)
            return FileCopy::Skipped;
        if (answer != PlatformAlert::FirstButton)
            return FileCopy::Cancelled;
    }
    // Written beside the destination and renamed over it, so a failed copy keeps the old file.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool bRead = ReadBinaryFile(from.c_str(), data, size);
    // The write is tried only after a successful read, so a failed read never touches the
    // destination.
    const bool bWritten = bRead && WriteBinaryFile(CStringA(to.c_str()), data, size);
    std::free(data);
    return bWritten ? FileCopy::Copied : FileCopy::Failed;
}

bool StaysInsideFolder(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return false;
    // Whole components are compared, so a name such as ..a passes, while a/../b is refused
    // although it would resolve inside the folder.
    for (const std::filesystem::path& part : std::filesystem::path(name))
        if (part == "..")
            return false;
    return true;
}

void CopySeriesToChosenFolder(CDicomDir& dir, const std::vector<CDicomDirSeries*>& series, bool bStopAtFirstFailure)
{
    const std::string chosen = PlatformPanels::ChooseFolder("Select Destination Folder");
    if (chosen.empty())
        return;
    const std::string destination = NSDicomString::addPathSymbol(chosen);
    const std::string source = NSDicomString::addPathSymbol(Text(dir.GetPath()));
    std::error_code error;
    // The text comparison catches equal paths at once; equivalent also finds one folder reached by
    // two spellings or through a link.
    if (destination == source || std::filesystem::equivalent(destination, source, error))
    {
        PlatformAlert::Run(AlertStyle::Warning, "The selected folder could not be used",
                           "The source and the destination folders are the same.", {"OK"});
        return;
    }
    bool bSuccess = true;
    for (CDicomDirSeries* pSeries : series)
    {
        for (unsigned long i = 0; pSeries != nullptr && i < pSeries->GetFileCount(); ++i)
        {
            // After a failure the loops still run through the remaining files but do nothing with
            // them. With three files and a failure at the second, the third is tried only when
            // bStopAtFirstFailure is false; either way no DICOMDIR is written.
            if (!bSuccess && bStopAtFirstFailure)
                continue;
            const std::string name = Text(pSeries->GetFileName(i));
            // A name that climbs out of the file set's folder is never copied.
            if (!name.empty() && !StaysInsideFolder(name))
            {
                bSuccess = false;
                continue;
            }
            // No folders are made below the destination: a name whose folder is missing fails.
            const FileCopy done = CopyFileAsking(source + name, destination + name, name);
            // Leaves without a closing message or a DICOMDIR; files copied so far stay in the
            // destination.
            if (done == FileCopy::Cancelled)
                return;
            if (done == FileCopy::Failed)
                bSuccess = false;
        }
    }
    if (bSuccess)
    {
        // The copies keep their folders below the destination, so the DICOMDIR looks into them.
        NSUtilities::createDICOMDIRAtPath(destination, false, true);
        NSUtilities::showInformationMessage("The series was copied successfully!");
    }
    else
        NSUtilities::showWarningMessage("Some series/files were not copied!");
}
