#include "MPRExport.h"

#include "CommandProgress.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/ShellServices.h"

#include "PlatformPanels.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitMessage.h"

#include <QAction>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace
{
const char* const kExplicitLittleEndian = "1.2.840.10008.1.2.1";

bool MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    return std::filesystem::is_directory(folder, error);
}

// Every file of the reformatted series into the folder, "IM" and the running number, a name
// the folder's DICOMDIR can hold, one step of the progress each; then that DICOMDIR of the
// files written. Write failures are not reported. False once Cancel was pressed.
bool WritePlaneSeries(CDicomSeries& plane, const std::string& folder, CommandProgress& progress)
{
    const unsigned long nCount = plane.GetDicomFileCount();
    bool bGoOn = true;
    for (unsigned long i = 0; i < nCount && (bGoOn = progress.step()); ++i)
    {
        CDicomFile* pFile = plane.GetDicomFile(i);
        const std::string name = CDicomDir::NumberedFileIDComponent("IM", i + 1);
        if (pFile == nullptr || name.empty())
            continue;
        pFile->SetTransferSyntax(kExplicitLittleEndian);
        if (pFile->WriteFile(CStringA((folder + name).c_str())))
            progress.written();
    }
    NSUtilities::createDICOMDIRAtPath(folder, false, false);
    return bGoOn;
}

void ExportMPRPlanes(AppDelegate& delegate)
{
    std::shared_ptr<DICOMSeries> series = delegate.getDocument()->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    CDicomFile* pFirst = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    if (pFirst == nullptr)
        return;
    if (pSeries->GetXZSeries() == nullptr || pSeries->GetYZSeries() == nullptr)
    {
        // The planes' data sets; their images are made below.
        NSWaitMessage wait;
        wait.setMessageString("Creating coronal and sagittal volumes");
        wait.beginModalSession();
        wait.runModalSession();
        pSeries->PrepareCoronalAndSagittalSeries(false);
        wait.endModalSession();
    }
    // The files are written as they are held: the planes not made yet are made first, a round
    // at a time under the progress window. A cancel there writes nothing; the planes made stay.
    if (const unsigned long nWaiting = pSeries->GetAllWaitingPlaneCount(); nWaiting > 0)
    {
        std::optional<CommandProgress> making;
        making.emplace("Making plane", nWaiting);
        for (unsigned long nLeft = nWaiting, nRound = 1; nLeft > 0;)
        {
            if (!making->step(nRound))
            {
                making.reset();
                ShellServices::ShowWarningMessage(
                    "The export was cancelled while its planes were made: no file was written.");
                return;
            }
            // Rounds of a block on every core: a cancel waits for one at most.
            const unsigned long nNow = pSeries->MakeWaitingPlanes(true);
            if (nNow >= nLeft)
                break;
            nRound = nLeft - nNow;
            nLeft = nNow;
        }
    }
    CDicomSeries* pXZ = pSeries->GetXZSeries();
    CDicomSeries* pYZ = pSeries->GetYZSeries();
    if (pXZ == nullptr || pYZ == nullptr)
    {
        const std::string why = static_cast<const char*>(pSeries->GetReformatNotice());
        ShellServices::ShowWarningMessage("The MPR volumes couldn't be created!" + (why.empty() ? "" : "\n" + why));
        return;
    }
    const std::string chosen = PlatformPanels::ChooseFolder("Select Destination Folder");
    if (chosen.empty())
        return;
    const std::string patient =
        MPRExport::patientFolderName(NSDicomString::getString(pFirst->GetPatientName(), pFirst->GetCodePageString()));
    const std::string patientFolder = NSDicomString::addPathSymbol(chosen) + patient;
    if (!MakeFolder(patientFolder))
    {
        ShellServices::ShowWarningMessage("The patient folder could not be created!");
        return;
    }
    const auto [xzName, yzName] = MPRExport::planeFolderNames(pSeries->GetReformatOrientation());
    std::optional<CommandProgress> progress;
    progress.emplace("Exporting file", pXZ->GetDicomFileCount() + pYZ->GetDicomFileCount());
    const struct
    {
        CDicomSeries* series;
        const std::string& name;
        const char* failure;
    } planes[] = {{pXZ, xzName, "The XZ volume folder could not be created!"},
                  {pYZ, yzName, "The YZ volume folder could not be created!"}};
    for (const auto& plane : planes)
    {
        const std::string folder = patientFolder + "/" + plane.name + "/";
        if (!MakeFolder(folder))
        {
            progress.reset();
            ShellServices::ShowWarningMessage(plane.failure);
            return;
        }
        // A cancel keeps the files written, each whole and in its folder's DICOMDIR.
        if (!WritePlaneSeries(*plane.series, folder, *progress))
        {
            const std::string cancelled = progress->cancelledText("export", "file");
            progress.reset();
            ShellServices::ShowWarningMessage(cancelled);
            return;
        }
    }
    progress.reset();
    ShellServices::ShowInformationMessage("The XZ and YZ volumes are copied to folder " + patientFolder);
}
} // namespace

std::string MPRExport::patientFolderName(const std::string& patientName)
{
    std::string name = patientName;
    for (char& c : name)
        if (std::strchr("^\\/:<>*\"?|", c) != nullptr && c != '\0')
            c = ' ';
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    // Beyond the blanks: never "..", a control character or an over-long name.
    return NSUtilities::safeFileName(name);
}

std::pair<std::string, std::string> MPRExport::planeFolderNames(int nOrientation)
{
    switch (nOrientation)
    {
        case 1: return {"Axial", "Sagittal"};
        case 2: return {"Axial", "Coronal"};
        default: return {"Coronal", "Sagittal"};
    }
}

void RegisterMPRExportCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    delegate.addAction(
        "onMenuMPRExportMPRPlanesAsDICOMFiles:", [d](QAction*) { ExportMPRPlanes(*d); },
        [d](QAction*) { return d->activeDicomSeries() != nullptr; });
}
