#include "DiscCommands.h"

#include "DiscWindows.h"
#include "SeriesExport.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformDisc.h"
#include "PlatformFolders.h"
#include "PlatformPanels.h"
#include "PlatformZip.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"
#include "ui/dialogs/NSSelectSeries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace disccommands
{
bool WriteSeriesFile(CDicomSeries& series, const std::string& folder, unsigned long i, int compression)
{
    CDicomFile* file = series.GetDicomFile(i);
    if (file == nullptr)
        return false;
    // Named so that the file set's DICOMDIR can name it.
    const std::string name = CDicomDir::NumberedFileIDComponent("IM", i + 1);
    if (name.empty())
        return false;
    const fs::path target = fs::path(folder) / name;
    std::error_code error;
    const std::string source = static_cast<const char*>(file->GetPathFileName());
    if (!source.empty() && fs::exists(target, error) && fs::equivalent(target, source, error))
        return false;
    // The series' copy of the file holds the frames' current images, not the file's own.
    std::unique_ptr<CDicomFile> copy(compression < 0 ? series.CreateTempFile(i, false)
                                                     : series.CreateCompressedTempFile(i, compression, false));
    return copy != nullptr && copy->WriteFile(CStringA(target.c_str())) != 0;
}

bool IsStagingFolder(const std::string& path)
{
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(path, error);
    if (error || fs::is_symlink(path, error))
        return false;
    const fs::path temp = fs::weakly_canonical(PlatformFolders::DataTempFolder(), error);
    if (error || folder.parent_path() != temp)
        return false;
    const std::string name = folder.filename().string();
    const size_t prefix = name.rfind("CDR", 0) == 0 ? 3 : name.rfind("Zip", 0) == 0 ? 3 : 0;
    if (prefix == 0 || name.size() <= prefix)
        return false;
    for (size_t k = prefix; k < name.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[k])))
            return false;
    return true;
}
} // namespace disccommands

namespace
{
using disccommands::IsStagingFolder;

void RemoveStagingFolder(const std::string& path)
{
    if (!IsStagingFolder(path))
        return;
    std::error_code error;
    fs::remove_all(path, error);
}

// The framework series of the open series, in the document's order.
std::vector<CDicomSeries*> SeriesList(const DICOMDocument& document)
{
    std::vector<CDicomSeries*> list;
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
        if (auto series = document.getSeries(n); series && series->getDICOMSeries() != nullptr)
            list.push_back(series->getDICOMSeries());
    return list;
}

// The positions the user chose; empty when the command ends.
std::vector<CDicomSeries*> ChooseSeries(const DICOMDocument& document)
{
    std::vector<CDicomSeries*> list = SeriesList(document);
    if (list.empty())
        return {};
    NSSelectSeries chooser;
    chooser.setSeries(&list);
    if (chooser.runModal() != NSSelectSeries::CloseOK)
        return {};
    std::vector<CDicomSeries*> chosen;
    for (int64_t position : chooser.vSelected)
        if (position >= 0 && static_cast<size_t>(position) < list.size())
            chosen.push_back(list[static_cast<size_t>(position)]);
    return chosen;
}

// No decode task may run over a series while its frames are read for the copies.
bool SettleAll(const DICOMDocument& document)
{
    bool settled = true;
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
        if (auto series = document.getSeries(n))
            settled = SeriesExport::settle(*series) && settled;
    return settled;
}

// Writes the chosen series below the staging folder, one "SERnnnnn" folder each, under the
// progress window; false when the user cancelled. The files that could not be written are
// named in leftOut.
bool WriteChosenSeries(const std::vector<CDicomSeries*>& chosen, const std::string& parent, int compression,
                       std::vector<std::string>& leftOut)
{
    NSWriteSeries progress;
    progress.setSeriesMaxValue(static_cast<long>(chosen.size()));
    progress.setSeriesPosition(0);
    progress.beginModalSession();
    progress.runModalSession();
    const long count = static_cast<long>(chosen.size());
    for (long j = 0; j < count && !progress.getCancel(); ++j)
    {
        progress.setSeriesPosition(j + 1);
        progress.setSeriesText("Writing series " + std::to_string(j + 1) + " of " + std::to_string(count) + "...");
        const std::string folder = parent + "/" + CDicomDir::NumberedFileIDComponent("SER", j + 1);
        std::error_code error;
        fs::create_directory(folder, error);
        CDicomSeries& series = *chosen[static_cast<size_t>(j)];
        const unsigned long files = series.GetDicomFileCount();
        progress.setFileMaxValue(static_cast<long>(files));
        for (unsigned long i = 0; i < files && !progress.getCancel(); ++i)
        {
            progress.setFilePosition(static_cast<long>(i) + 1);
            progress.setFileText("Writing file " + std::to_string(i + 1) + " of " + std::to_string(files) + "...");
            NSWriteSeries::notifyStep(progress);
            progress.runModalSession();
            if (progress.getCancel())
                break;
            // A file that cannot be written is left out and named; the next one follows.
            if (!disccommands::WriteSeriesFile(series, folder, i, compression))
            {
                CDicomFile* file = series.GetDicomFile(i);
                const std::string name = file != nullptr ? static_cast<const char*>(file->GetPathFileName()) : "";
                leftOut.push_back(name.empty() ? "file " + std::to_string(i + 1) + " of series " + std::to_string(j + 1)
                                               : name);
            }
        }
    }
    progress.endModalSession();
    return !progress.getCancel();
}

// What a command says when files were left out: the list, a few names at most.
std::string LeftOutText(const std::vector<std::string>& leftOut)
{
    std::string text = std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " file" : " files") +
                       " could not be written and " + (leftOut.size() == 1 ? "is" : "are") + " not included:";
    const size_t shown = std::min<size_t>(leftOut.size(), 10);
    for (size_t k = 0; k < shown; ++k)
        text += "\n" + leftOut[k];
    if (shown < leftOut.size())
        text += "\n...";
    return text;
}

// Everything staged was named by the writer above, so the DICOMDIR references every file.
void WriteStagingDICOMDIR(const std::string& staging)
{
    std::vector<CStringA> leftOut;
    NSUtilities::createDICOMDIRAtPath(staging, false, true, leftOut);
}

void CreateDicomCD(AppDelegate& app)
{
    const std::vector<CDicomSeries*> chosen = ChooseSeries(*app.getDocument());
    if (chosen.empty())
        return;
    NSSelectCDBehavior behavior;
    if (behavior.runModal() == 0)
        return;
    const int autorun = behavior.getSelection();
    const int compression = behavior.getCompressionSelection();
    if (!SettleAll(*app.getDocument()))
        return;
    const std::string staging = NSUtilities::createTemporaryCDRFolder(autorun);
    if (staging.empty())
        return;
    std::vector<std::string> leftOut;
    if (!WriteChosenSeries(chosen, staging + "/DATA", compression, leftOut))
    {
        RemoveStagingFolder(staging);
        return;
    }
    WriteStagingDICOMDIR(staging);

    NSBurnSetup setup;
    if (setup.runModal() == 0)
    {
        RemoveStagingFolder(staging);
        return;
    }
    app.addPathToRemove(staging);
    NSWaitProgressCancel burning;
    burning.setMessageString("Burning the disc...");
    burning.setProgressMaxValue(1000);
    burning.beginModalSession();
    std::string error;
    const bool burned = PlatformDisc::Burn(staging, setup.getDrive(), setup.getVolumeName(), error,
                                           [&burning](double share)
                                           {
                                               burning.setProgressPosition(static_cast<uint64_t>(share * 1000));
                                               burning.runModalSession();
                                               return !burning.isCanceled();
                                           });
    burning.endModalSession();
    if (burned && leftOut.empty())
        NSUtilities::showInformationMessage("The CD/DVD was burned successfully");
    else if (burned)
        NSUtilities::showWarningMessage("The CD/DVD was burned, but " + LeftOutText(leftOut));
    else
        NSUtilities::showWarningMessage("The CD/DVD could not be burned!\n" + error);
}

void CreateZipFile(AppDelegate& app)
{
    const std::vector<CDicomSeries*> chosen = ChooseSeries(*app.getDocument());
    if (chosen.empty())
        return;
    if (!SettleAll(*app.getDocument()))
        return;
    const std::string staging = NSUtilities::createTemporaryZipFolder();
    if (staging.empty())
        return;
    std::vector<std::string> leftOut;
    if (!WriteChosenSeries(chosen, staging, -1, leftOut))
    {
        RemoveStagingFolder(staging);
        return;
    }
    WriteStagingDICOMDIR(staging);

    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "Compressed.zip";
    request.directory = PlatformFolders::DesktopFolder();
    request.allowedTypes = {"zip"};
    // The staging folder goes at quit whatever the answer, so a cancelled panel leaves no
    // folder behind for ever.
    app.addPathToRemove(staging);
    PlatformPanels::Begin(request,
                          [staging, leftOut](const PanelResult& result)
                          {
                              if (!result.ok || result.Path().empty())
                                  return;
                              const bool created = PlatformZip::CreateFromFolder(staging, result.Path());
                              if (created && leftOut.empty())
                                  NSUtilities::showInformationMessage("The zip file created successfully");
                              else if (created)
                                  NSUtilities::showWarningMessage("The zip file was created, but " +
                                                                  LeftOutText(leftOut));
                              else
                                  NSUtilities::showWarningMessage("The zip file could not be created");
                          });
}
} // namespace

void RegisterDiscCommands(AppDelegate& app)
{
    const auto hasSeries = [&app](QAction*) { return !SeriesList(*app.getDocument()).empty(); };
    app.addAction(
        "onMenuFileCreateDicomCD:", [&app](QAction*) { CreateDicomCD(app); }, hasSeries);
    app.addAction(
        "onMenuFileCreateZipFile:", [&app](QAction*) { CreateZipFile(app); }, hasSeries);
}
