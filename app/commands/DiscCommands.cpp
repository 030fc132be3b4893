/*
 * Exports chosen series to a disc or a zip file by way of a staging folder on disk. Both commands
 * let the user choose, wait for decoding to settle, write a copy of each file, build a DICOMDIR
 * over the copies and hand the folder to the burner or the zip writer. A tally goes along: each
 * chosen file ends up as written or as left out with a reason, and the closing message depends on
 * it. The staging folder is deleted at once when the user backs out early; later it is registered
 * with the application for removal.
 */
#include "DiscCommands.h"

#include "DiscWindows.h"
#include "SeriesExport.h"
#include "WrittenFiles.h"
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
#include <set>

namespace fs = std::filesystem;

namespace disccommands
{
// Writes file i of the series as number i + 1. The number follows the position and not the count
// of successes, so a skipped file leaves a gap and WriteChosenSeries can work out the same name by
// itself.
bool WriteSeriesFile(CDicomSeries& series, const std::string& folder, unsigned long i, int compression,
                     std::string* reason)
{
    // Lets each refusal below be a single return statement. The reason may be null, and it is left
    // alone on success.
    const auto fail = [reason](std::string why)
    {
        if (reason != nullptr)
            *reason = std::move(why);
        return false;
    };
    CDicomFile* file = series.GetDicomFile(i);
    if (file == nullptr)
        return fail("it is no longer in the series");
    // Named so that the file set's DICOMDIR can name it.
    const std::string name = CDicomDir::NumberedFileIDComponent("IM", i + 1);
    if (name.empty())
        return fail("the file set has no name left for it");
    const fs::path target = fs::path(folder) / name;
    std::error_code error;
    // An empty path means there is no source on disk to protect. Otherwise equivalent compares the
    // files themselves and not the spelling of their paths, so a link to the source is caught too.
    // It is asked only once the target exists.
    const std::string source = static_cast<const char*>(file->GetPathFileName());
    if (!source.empty() && fs::exists(target, error) && fs::equivalent(target, source, error))
        return fail("the copy would replace the file itself");
    // The series' copy of the file holds the frames' current images, not the file's own.
    std::unique_ptr<CDicomFile> copy(compression < 0 ? series.CreateTempFile(i, false)
                                                     : series.CreateCompressedTempFile(i, compression, false));
    // A negative compression asked for a plain copy, any other value for a compressed one. Either
    // result is owned here and freed on return.
    if (copy == nullptr)
        return fail("no copy of it could be made from its frames");
    if (copy->WriteFile(CStringA(target.c_str())) == 0)
        return fail("it could not be written to " + target.string());
    return true;
}

// The gate in front of a recursive delete: the path must be a real folder directly inside the
// temporary folder, named CDR or Zip plus digits. There, "CDR12" passes; "CDR" has no digits,
// "Zip7a" has a letter, and "CDR12/DATA" has the wrong parent.
bool IsStagingFolder(const std::string& path)
{
    std::error_code error;
    // Resolving links and ".." makes the parent comparison one of real locations. The link test
    // must use the path as given, because the resolved one no longer shows that it was a link.
    const fs::path folder = fs::weakly_canonical(path, error);
    if (error || fs::is_symlink(path, error))
        return false;
    const fs::path temp = fs::weakly_canonical(PlatformFolders::DataTempFolder(), error);
    if (error || folder.parent_path() != temp)
        return false;
    const std::string name = folder.filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Both prefixes are 3 characters long, and 0 means neither matched.
    const size_t prefix = name.rfind("CDR", 0) == 0 ? 3 : name.rfind("Zip", 0) == 0 ? 3 : 0;
    if (prefix == 0 || name.size() <= prefix)
        return false;
    // The cast matters because isdigit is undefined for negative char values, which bytes outside
    // ASCII can be.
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
    // A path that fails the test is left alone without a message, and errors of the deletion are
    // ignored.
    if (!IsStagingFolder(path))
        return;
    std::error_code error;
    fs::remove_all(path, error);
}

// The framework series of the open series, in the document's order.
std::vector<CDicomSeries*> SeriesList(const DICOMDocument& document)
{
    // Entries without a framework series are skipped, so a position in this list can differ from
    // the position in the document.
    std::vector<CDicomSeries*> list;
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
        if (auto series = document.getSeries(n); series && series->getDICOMSeries() != nullptr)
            list.push_back(series->getDICOMSeries());
    return list;
}

// The positions the user chose; empty when the command ends.
std::vector<CDicomSeries*> ChooseSeries(const DICOMDocument& document)
{
    // The chooser gets a pointer to this local list and answers with positions in it, so the list
    // must stay unchanged until they are turned back into series. An empty result stands for no
    // series, a cancel or nothing selected alike.
    std::vector<CDicomSeries*> list = SeriesList(document);
    if (list.empty())
        return {};
    NSSelectSeries chooser;
    chooser.setSeries(&list);
    if (chooser.runModal() != NSSelectSeries::CloseOK)
        return {};
    std::vector<CDicomSeries*> chosen;
    // Positions outside the list are dropped, and the order of the selection becomes the order of
    // the output folders.
    for (int64_t position : chooser.vSelected)
        if (position >= 0 && static_cast<size_t>(position) < list.size())
            chosen.push_back(list[static_cast<size_t>(position)]);
    return chosen;
}

// No decode task may run over a series while its frames are read for the copies.
bool SettleAll(const DICOMDocument& document)
{
    // The call stands left of && so that it runs for each series even after one has failed; the
    // other way round, the first failure would skip the rest. It covers all the open series, not
    // just the chosen ones.
    bool settled = true;
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
        if (auto series = document.getSeries(n))
            settled = SeriesExport::settle(*series) && settled;
    return settled;
}

// The series were still being decoded when the wait for them ended: nothing is written.
void SayStillDecoding(const char* command)
{
    NSUtilities::showWarningMessage(std::string(command) +
                                    ": the open series are still being decoded, so no file was written. Try again "
                                    "when their frames are shown.");
}

// A chosen file as the command names it: its path, else its place.
std::string ChosenName(CDicomSeries& series, unsigned long i, long j)
{
    // Places are counted from 1, and j is the place among the chosen series: i = 0 and j = 2 give
    // "file 1 of series 3".
    CDicomFile* file = series.GetDicomFile(i);
    const std::string name = file != nullptr ? static_cast<const char*>(file->GetPathFileName()) : "";
    return name.empty() ? "file " + std::to_string(i + 1) + " of series " + std::to_string(j + 1) : name;
}

// A chosen file and where the writer put it.
struct StagedFile
{
    // The name is for messages; the target is what WriteStagingDICOMDIR looks for on disk and in
    // the DICOMDIR.
    std::string name;
    fs::path target;
};

// Writes the chosen series below the staging folder, one "SERnnnnn" folder each, under the
// progress window; false when the user cancelled. Every file of the chosen series is counted
// as chosen; those that could not be written are left out with the reason, and the next file
// follows. The files written are in staged.
bool WriteChosenSeries(const std::vector<CDicomSeries*>& chosen, const std::string& parent, int compression,
                       WrittenFiles& tally, std::vector<StagedFile>& staged)
{
    // The total is taken before anything is written, so that files lost later show up as a
    // shortfall against it.
    for (CDicomSeries* series : chosen)
        tally.chose(series->GetDicomFileCount());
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
        // The return value would be false for a folder that already exists, so is_directory
        // decides. A failure does not end the export: the files of this series are each reported
        // as left out.
        fs::create_directory(folder, error);
        const bool made = fs::is_directory(folder, error);
        CDicomSeries& series = *chosen[static_cast<size_t>(j)];
        const unsigned long files = series.GetDicomFileCount();
        progress.setFileMaxValue(static_cast<long>(files));
        for (unsigned long i = 0; i < files && !progress.getCancel(); ++i)
        {
            progress.setFilePosition(static_cast<long>(i) + 1);
            progress.setFileText("Writing file " + std::to_string(i + 1) + " of " + std::to_string(files) + "...");
            // The window gets its turn before each file, and the cancel flag is read straight
            // afterwards, so no further copy is started once the user has cancelled.
            NSWriteSeries::notifyStep(progress);
            progress.runModalSession();
            if (progress.getCancel())
                break;
            // Preset for the case where the folder is missing: && then skips WriteSeriesFile and
            // this text stands. Otherwise a failing WriteSeriesFile replaces it with its own
            // reason.
            std::string reason = "its folder " + folder + " could not be made";
            if (made && disccommands::WriteSeriesFile(series, folder, i, compression, &reason))
                staged.push_back(
                    {ChosenName(series, i, j), fs::path(folder) / CDicomDir::NumberedFileIDComponent("IM", i + 1)});
            else
                tally.leftOut(ChosenName(series, i, j), reason);
        }
    }
    progress.endModalSession();
    return !progress.getCancel();
}

// The files a DICOMDIR read back refers to, as full paths.
std::set<fs::path> ReferencedFiles(const std::string& root)
{
    // An unreadable DICOMDIR gives an empty set, and the caller then counts none of the staged
    // files as written.
    std::set<fs::path> files;
    CDicomDir tree;
    if (!tree.CreateFromDICOMDIR(CStringA(root.c_str()), "DICOMDIR"))
        return files;
    for (unsigned long p = 0; p < tree.GetPatientCount(); ++p)
    {
        CDicomDirPatient* patient = tree.GetPatient(p);
        // The null test inside the loop condition makes a missing patient, study or series count
        // as empty, and the walk goes on with its neighbours.
        for (unsigned long s = 0; patient != nullptr && s < patient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* study = patient->GetStudy(s);
            for (unsigned long r = 0; study != nullptr && r < study->GetSeriesCount(); ++r)
            {
                CDicomDirSeries* series = study->GetSeries(r);
                for (unsigned long n = 0; series != nullptr && n < series->GetFileCount(); ++n)
                {
                    // Paths are compared as text in the set, so both sides must be made canonical:
                    // here and for the targets in WriteStagingDICOMDIR.
                    std::error_code error;
                    const fs::path file =
                        fs::weakly_canonical(fs::path(root) / static_cast<const char*>(series->GetFileName(n)), error);
                    if (!error)
                        files.insert(file);
                }
            }
        }
    }
    return files;
}

// Writes the staging folder's DICOMDIR, then counts each staged file that is in the folder
// whole and that the DICOMDIR, read back, refers to; any other is left out with the reason.
void WriteStagingDICOMDIR(const std::string& staging, const std::vector<StagedFile>& staged, WrittenFiles& tally)
{
    std::vector<CStringA> unnamed;
    NSUtilities::createDICOMDIRAtPath(staging, false, true, unnamed);
    const std::set<fs::path> referenced = ReferencedFiles(staging);
    for (const StagedFile& file : staged)
    {
        std::error_code error;
        const fs::path target = fs::weakly_canonical(file.target, error);
        // The last test of error is needed: when file_size fails it returns the largest value, not
        // 0, and would pass for a file with content.
        if (error || !fs::is_regular_file(target, error) || fs::file_size(target, error) == 0 || error)
            tally.leftOut(file.name, "it was written to " + file.target.string() + " but is not there");
        else if (referenced.count(target) == 0)
            tally.leftOut(file.name, "the DICOMDIR does not refer to it");
        else
            tally.written();
    }
}

void CreateDicomCD(AppDelegate& app)
{
    // All the choices about content are made before the wait and before the folder exists, so
    // backing out up to that point leaves nothing on disk.
    const std::vector<CDicomSeries*> chosen = ChooseSeries(*app.getDocument());
    if (chosen.empty())
        return;
    NSSelectCDBehavior behavior;
    if (behavior.runModal() == 0)
        return;
    const int autorun = behavior.getSelection();
    const int compression = behavior.getCompressionSelection();
    if (!SettleAll(*app.getDocument()))
    {
        SayStillDecoding("The CD/DVD was not burned");
        return;
    }
    const std::string staging = NSUtilities::createTemporaryCDRFolder(autorun);
    if (staging.empty())
        return;
    WrittenFiles tally;
    std::vector<StagedFile> staged;
    // WriteChosenSeries creates only the last level of each path, so the DATA folder must already
    // be there when it is called.
    if (!WriteChosenSeries(chosen, staging + "/DATA", compression, tally, staged))
    {
        RemoveStagingFolder(staging);
        return;
    }
    WriteStagingDICOMDIR(staging, staged, tally);

    // Asked once the copies are ready; backing out here still deletes them at once.
    NSBurnSetup setup;
    if (setup.runModal() == 0)
    {
        RemoveStagingFolder(staging);
        return;
    }
    // From here on the application owns the clean-up, so none of the outcomes below deletes the
    // folder.
    app.addPathToRemove(staging);
    NSWaitProgressCancel burning;
    burning.setMessageString("Burning the disc...");
    burning.setProgressMaxValue(1000);
    burning.beginModalSession();
    std::string error;
    // The callback turns a share of the work into a position out of 1000, so 0.25 becomes 250. It
    // also keeps the window responsive and returns false once the user cancels.
    const bool burned = PlatformDisc::Burn(staging, setup.getDrive(), setup.getVolumeName(), error,
                                           [&burning](double share)
                                           {
                                               burning.setProgressPosition(static_cast<uint64_t>(share * 1000));
                                               burning.runModalSession();
                                               return !burning.isCanceled();
                                           });
    burning.endModalSession();
    // A burn with files left out is reported as a warning with the shortfall, so that an
    // incomplete disc is not taken for a full one.
    if (burned && tally.whole())
        NSUtilities::showInformationMessage("The CD/DVD was burned successfully");
    else if (burned)
        NSUtilities::showWarningMessage("The CD/DVD was burned, but " + tally.shortfallText());
    else
        NSUtilities::showWarningMessage("The CD/DVD could not be burned!\n" + error);
}

void CreateZipFile(AppDelegate& app)
{
    const std::vector<CDicomSeries*> chosen = ChooseSeries(*app.getDocument());
    if (chosen.empty())
        return;
    if (!SettleAll(*app.getDocument()))
    {
        SayStillDecoding("The zip file was not created");
        return;
    }
    const std::string staging = NSUtilities::createTemporaryZipFolder();
    if (staging.empty())
        return;
    WrittenFiles tally;
    std::vector<StagedFile> staged;
    // -1 asks for uncompressed copies. The series folders sit directly in the staging folder, with
    // no DATA level as on the disc.
    if (!WriteChosenSeries(chosen, staging, -1, tally, staged))
    {
        RemoveStagingFolder(staging);
        return;
    }
    WriteStagingDICOMDIR(staging, staged, tally);

    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "Compressed.zip";
    request.directory = PlatformFolders::DesktopFolder();
    request.allowedTypes = {"zip"};
    // The staging folder goes at quit whatever the answer, so a cancelled panel leaves no
    // folder behind for ever.
    app.addPathToRemove(staging);
    // The answer may arrive after this function has returned, so the folder path and the tally are
    // captured by value.
    PlatformPanels::Begin(request,
                          [staging, tally](const PanelResult& result)
                          {
                              // A cancelled panel ends without a message.
                              if (!result.ok || result.Path().empty())
                                  return;
                              const bool created = PlatformZip::CreateFromFolder(staging, result.Path());
                              if (created && tally.whole())
                                  NSUtilities::showInformationMessage("The zip file created successfully");
                              else if (created)
                                  NSUtilities::showWarningMessage("The zip file was created, but " +
                                                                  tally.shortfallText());
                              else
                                  NSUtilities::showWarningMessage("The zip file could not be created");
                          });
}
} // namespace

void RegisterDiscCommands(AppDelegate& app)
{
    // Uses the same list as the chooser, so the items are enabled just when there is something to
    // choose. The lambdas hold the application by reference, and it must outlive the actions.
    const auto hasSeries = [&app](QAction*) { return !SeriesList(*app.getDocument()).empty(); };
    app.addAction(
        "onMenuFileCreateDicomCD:", [&app](QAction*) { CreateDicomCD(app); }, hasSeries);
    app.addAction(
        "onMenuFileCreateZipFile:", [&app](QAction*) { CreateZipFile(app); }, hasSeries);
}
