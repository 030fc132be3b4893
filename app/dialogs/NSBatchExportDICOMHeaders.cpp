/*
 * Gives runWithSummary a callback that names the text file, rules out a target that is the source
 * itself, asks about overwriting, reads the DICOM file and writes its header text. The text gets
 * its final name by a rename, so a failed export leaves an older text as it was.
 */
#include "dialogs/NSBatchExportDICOMHeaders.h"

#include "dialogs/BatchSupport.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "ui/common/NSUtilities.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

NSBatchExportDICOMHeaders::NSBatchExportDICOMHeaders()
    : BatchWindow("NSBatchExportDICOMHeaders", "Batch Export DICOM Headers", "Export", "batch_export_dicom_headers")
{
}

std::string NSBatchExportDICOMHeaders::headerPath(const std::string& source)
{
    return BatchSupport::outputBase(source) + "-header.txt";
}

namespace
{
// The header text goes to a temporary file beside the target and replaces it only when written;
// false when it could not be.
bool WriteHeaderText(CDicomFile& file, const std::string& path)
{
    const std::string temporary = BatchSupport::temporaryBeside(path);
    if (temporary.empty())
        return false;
    // Success is judged below by the file this leaves on disk.
    NSDicomString::saveAsText(&file, temporary);
    std::error_code error;
    // Both tests are needed: on an error file_size returns the largest value, not 0, and sets
    // error.
    if (std::filesystem::file_size(temporary, error) == 0 || error)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    // On POSIX a rename replaces an existing target in one step, so a reader sees either the old
    // text or the complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
} // namespace

void NSBatchExportDICOMHeaders::onButtonExport()
{
    runWithSummary("Exporting", "Batch Export Headers", "exported", "batch export",
                   [](const std::string& path, BatchSupport::Overwrite& overwrite, BatchSupport::Tally& tally)
                   {
                       const std::string text = headerPath(path);
                       // Checked first, so the user is not asked about overwriting the source.
                       if (BatchSupport::isSourceItself(text, path))
                       {
                           tally.sameAsSource.push_back(path);
                           return false;
                       }
                       if (!overwrite.mayWrite(text))
                           return false;
                       // A source that no longer reads keeps its old text.
                       CDicomFile file;
                       if (!file.ReadFile(CStringA(path.c_str()), false))
                           return false;
                       if (WriteHeaderText(file, text))
                           return true;
                       tally.failed.push_back(path);
                       return false;
                   });
}
