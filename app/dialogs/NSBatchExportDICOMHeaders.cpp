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
// The header text goes to a temporary file beside the target and replaces it only when written.
void WriteHeaderText(CDicomFile& file, const std::string& path)
{
    const std::string temporary = BatchSupport::temporaryBeside(path);
    if (temporary.empty())
        return;
    NSDicomString::saveAsText(&file, temporary);
    std::error_code error;
    if (std::filesystem::file_size(temporary, error) == 0 || error)
    {
        std::filesystem::remove(temporary, error);
        return;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        std::filesystem::remove(temporary, error);
}
} // namespace

void NSBatchExportDICOMHeaders::onButtonExport()
{
    runWithSummary("Exporting", "Batch Export Headers", "exported",
                   [](const std::string& path, BatchSupport::Overwrite& overwrite)
                   {
                       const std::string text = headerPath(path);
                       if (!overwrite.mayWrite(text))
                           return false;
                       // A source that no longer reads keeps its old text.
                       CDicomFile file;
                       if (!file.ReadFile(CStringA(path.c_str()), false))
                           return false;
                       WriteHeaderText(file, text);
                       return true;
                   });
}
