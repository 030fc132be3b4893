/*
 * Lets the user edit the header elements that the files of the active series share, and writes the
 * confirmed result back to those files. The menu action gathers the distinct files, then
 * editDicomFiles cuts a copy of the first down to the tags equal in all of them and hands that
 * copy to the editor. Separate entry points show one file's header and open a structured report,
 * through an installed opener when there is one.
 */
#include "HeaderCommands.h"
#include "BatchCommands.h"

#include "EditViewCommands.h"
#include "dialogs/NSViewFileHeader.h"
#include "shell/AppDelegate.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/editors/NSDicomHeaderEditor.h"

#include "PlatformAlert.h"

#include <algorithm>
#include <memory>

namespace
{
HeaderCommands::ReportOpener& ReportOpenerSlot()
{
    static HeaderCommands::ReportOpener opener;
    return opener;
}

// The files of a series, each once.
std::vector<CDicomFile*> FilesOf(CDicomSeries* series)
{
    std::vector<CDicomFile*> files;
    if (series == nullptr)
        return files;
    // Null entries are skipped and the order of first appearance is kept, so the first file found
    // is the one editDicomFiles copies.
    for (unsigned long i = 0; i < series->GetDicomFileCount(); ++i)
        if (CDicomFile* file = series->GetDicomFile(i))
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
    return files;
}
} // namespace

void HeaderCommands::showFileHeader(CDicomFile* file)
{
    if (file == nullptr)
        return;
    NSViewFileHeader window;
    window.setDicomFile(file);
    window.runModal();
}

void HeaderCommands::setStructuredReportOpener(ReportOpener opener)
{
    ReportOpenerSlot() = std::move(opener);
}

void HeaderCommands::openStructuredReport(AppDelegate& app, CDicomSeries* series)
{
    if (ReportOpenerSlot())
        ReportOpenerSlot()(app, series);
    else
        BatchCommands::showStructuredReport(series);
}

bool AppDelegate::editDicomFiles(const std::vector<CDicomFile*>& files)
{
    // Only the first entry must exist. A null further on counts as a file without tags, which
    // leaves nothing in common.
    if (files.empty() || files.front() == nullptr)
        return false;
    // The editor sees what all files share, without pixel data.
    auto common = std::make_unique<CDicomFile>(files.front(), false);
    common->RemoveTag(0x7FE0, 0x0010);
    common->RemoveTag(0x7FE0, 0x0000);
    if (files.size() > 1)
    {
        // Differing tags are noted here and removed after the loop, so that the index stays valid
        // during the walk. With three files, a tag equal in the second but absent from the third
        // is dropped.
        std::vector<std::pair<unsigned short, unsigned short>> differing;
        for (unsigned long i = 0; i < common->GetTagCount(); ++i)
        {
            CDicomTag* tag = common->GetTag(i);
            for (size_t f = 1; f < files.size(); ++f)
            {
                CDicomTag* other = files[f] != nullptr ? files[f]->GetTag(tag->GetGroup(), tag->GetElement()) : nullptr;
                if (other == nullptr || !CDicomTag::IsEqualTags(tag, other))
                {
                    differing.emplace_back(tag->GetGroup(), tag->GetElement());
                    break;
                }
            }
        }
        for (const auto& [g, e] : differing)
            common->RemoveTag(g, e);
    }
    NSDicomHeaderEditor editor;
    editor.setDicomFile(common.get());
    const bool bConfirmed = editor.runModal() != 0;
    if (bConfirmed)
    {
        CStringA strReason;
        // A file that refuses the change does not stop the loop: the rest are still modified, and
        // only the first reason given is shown.
        for (CDicomFile* file : files)
        {
            CStringA strFileReason;
            if (file != nullptr && !file->ModifyFile(common.get(), false, &strFileReason) && strReason.IsEmpty())
                strReason = strFileReason;
        }
        if (!strReason.IsEmpty())
            PlatformAlert::ShowWarning(static_cast<const char*>(strReason));
    }
    // True means confirmed, even when a file refused, so the caller redraws for those that did
    // change.
    return bConfirmed;
}

void RegisterHeaderCommands(AppDelegate& app)
{
    AppDelegate* d = &app;
    d->addAction(
        "onMenuEditSeriesHeaders:",
        [d](QAction*)
        {
            if (d->editDicomFiles(FilesOf(CommandSupport::activeFrameworkSeries(*d))))
                d->redrawViews();
        },
        [d](QAction*) { return CommandSupport::activeFrameworkSeries(*d) != nullptr; });
}
