#include "DatabaseActions.h"

#include "commands/DiscWindows.h"
#include "shell/AppDelegate.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "PlatformPanels.h"
#include "PlatformZip.h"
#include "UserDefaults.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace DatabaseActions
{
bool Open(NSSQLServer& server)
{
    if (server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
        return true;
    NSUtilities::showWarningMessage("Cannot connect with sql database!");
    return false;
}

bool SeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey)
{
    NSSQLServer server;
    if (!server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
        return false;
    server.GetSeriesFileNames(nSeriesKey, paths);
    server.Close();
    return !paths.empty();
}

void OpenSeries(const NSDBSeries& series)
{
    std::vector<CStringA> paths;
    {
        NSSQLServer server;
        if (!Open(server))
            return;
        server.GetSeriesFileNames(series.SERIES_PRKEY, paths);
        server.Close();
    }
    if (paths.empty())
        return;
    std::error_code ec;
    if (!fs::exists(static_cast<const char*>(paths.front()), ec))
    {
        NSUtilities::showWarningMessage("The series could not be found!");
        return;
    }
    CDicomDir* pDir = theAppl.CreateDicomDir();
    if (pDir == nullptr)
        return;
    CDicomDir::m_bSeriesPerUSFile = CDicomDir::m_bOneSeriesPerUSFile;
    CDicomDir::m_bSeriesPerMGFile = CDicomDir::m_bOneSeriesPerMGFile;
    pDir->CreateFromFileNames(paths);
    CDicomDir::m_bSeriesPerUSFile = false;
    CDicomDir::m_bSeriesPerMGFile = true;
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->openDatabaseDICOMDIR(pDir);
}

void DeleteSeries(NSDBSeries& series)
{
    NSSQLServer server;
    if (!Open(server))
        return;
    bool bSeries = false, bStudy = false, bPatient = false;
    // The database removes only folders inside its storage tree that no remaining row names,
    // and never those of series registered in place.
    if (server.DeleteSeries(series, bSeries, bStudy, bPatient))
        server.DeleteSeriesFolders(series, bSeries, bStudy, bPatient);
    server.Close();
}

QImage Preview(const NSDBSeries& series)
{
    std::vector<CStringA> paths;
    {
        NSSQLServer server;
        if (!Open(server))
            return QImage();
        server.GetSeriesFileNames(series.SERIES_PRKEY, paths);
        server.Close();
    }
    if (paths.empty())
        return QImage();
    CDicomFile header;
    if (!header.ReadHeader(paths.front(), true) || header.GetFileType() != CDicomHeader::FileTypeDicom)
        return QImage();
    CDicomFile file;
    if (!file.PreviewFile(paths.front()))
        return QImage();
    return ToQImage(DicomImage::getImage(0u, &file)).copy();
}

QColor RowColor(int nRow)
{
    const bool bDark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    const bool bEven = nRow % 2 == 0;
    if (bDark)
        return bEven ? QColor::fromRgbF(0.14f, 0.18f, 0.28f) : QColor::fromRgbF(0.14f, 0.16f, 0.18f);
    return bEven ? QColor::fromRgbF(0.8f, 0.9f, 1.0f) : QColor(Qt::white);
}

std::string PatientFolderName(const std::string& strName)
{
    // The rows hold the name as the file does; the folder takes its file-name form.
    const std::string name = DBSafePathComponent(NSSQLServer::GetValidString(strName));
    return name.empty() ? std::string("No patient name") : name;
}

std::string NextSeriesFolder(const std::string& strPatientFolder)
{
    char name[32];
    for (int n = 1;; ++n)
    {
        std::snprintf(name, sizeof(name), "Series%04d", n);
        std::error_code ec;
        if (!fs::exists(strPatientFolder + name, ec))
            return strPatientFolder + name;
    }
}

namespace
{
// The patient's folder below the parent (ending in "/"), made when missing; "" after the
// warning when it cannot be made.
std::string MakePatientFolder(const std::string& strParent, const std::string& strName)
{
    const std::string folder = strParent + PatientFolderName(strName) + "/";
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (fs::is_directory(folder, ec))
        return folder;
    NSUtilities::showWarningMessage("The folder for patient " + strName + " could not be created");
    return std::string();
}
} // namespace

void CreateZipFile(const std::vector<NSDBSeries>& series)
{
    if (series.empty())
        return;
    const std::string staging = NSUtilities::createTemporaryZipFolder();
    if (staging.empty())
        return;
    const std::string root = NSDicomString::addPathSymbol(staging);
    NSWriteSeries progress;
    progress.beginModalSession();
    progress.runModalSession();
    progress.setSeriesMaxValue(static_cast<long>(series.size()));
    progress.setSeriesPosition(0);
    bool bFailed = false;
    char text[96];
    // Every folder and file is named so that the archive's DICOMDIR can name it: one PATnnnnn
    // folder per patient name, SERnnnnn per series, IMnnnnnn per file.
    std::map<std::string, std::string> patients;
    for (size_t i = 0; i < series.size() && !progress.getCancel() && !bFailed; ++i)
    {
        progress.setSeriesPosition(static_cast<long>(i + 1));
        std::snprintf(text, sizeof(text), "Writing series %zu of %zu...", i + 1, series.size());
        progress.setSeriesText(text);
        std::string& patient = patients[series[i].GetPatientName()];
        if (patient.empty())
            patient = root + CDicomDir::NumberedFileIDComponent("PAT", patients.size()) + "/";
        std::error_code ec;
        fs::create_directory(patient, ec);
        if (!fs::is_directory(patient, ec))
        {
            NSUtilities::showWarningMessage("The folder for patient " + series[i].GetPatientName() +
                                            " could not be created");
            bFailed = true;
            break;
        }
        std::string name;
        for (unsigned long n = 1; (name = CDicomDir::NumberedFileIDComponent("SER", n)) != ""; ++n)
            if (!fs::exists(patient + name, ec))
                break;
        const std::string folder = patient + name;
        if (name.empty() || !fs::create_directory(folder, ec))
        {
            NSUtilities::showWarningMessage("The folder " + folder + "/ could not be created");
            bFailed = true;
            break;
        }
        std::vector<CStringA> paths;
        SeriesFileNames(paths, series[i].SERIES_PRKEY);
        progress.setFileMaxValue(static_cast<long>(paths.size()));
        for (size_t k = 0; k < paths.size() && !progress.getCancel(); ++k)
        {
            progress.setFilePosition(static_cast<long>(k + 1));
            std::snprintf(text, sizeof(text), "Writing file %zu of %zu...", k + 1, paths.size());
            progress.setFileText(text);
            NSWriteSeries::notifyStep(progress);
            progress.runModalSession();
            const std::string file = CDicomDir::NumberedFileIDComponent("IM", k + 1);
            // A file that cannot be copied ends the archive: a ZIP without it would be reported as made.
            if (file.empty() || !fs::copy_file(static_cast<const char*>(paths[k]), folder + "/" + file,
                                               fs::copy_options::overwrite_existing, ec))
            {
                NSUtilities::showWarningMessage("The zip file could not be created");
                bFailed = true;
                break;
            }
        }
    }
    progress.endModalSession();
    std::error_code ec;
    if (bFailed || progress.getCancel())
    {
        fs::remove_all(staging, ec);
        return;
    }
    NSUtilities::createDICOMDIRAtPath(root, false, true);
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "Compressed.zip";
    request.directory = PlatformFolders::DesktopFolder();
    request.allowedTypes = {"zip"};
    const PanelResult result = PlatformPanels::Run(request);
    if (!result.ok || result.Path().empty())
        return;
    if (PlatformZip::CreateFromFolder(staging, result.Path()))
        NSUtilities::showInformationMessage("The zip file created successfully");
    else
        NSUtilities::showWarningMessage("The zip file could not be created");
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->addPathToRemove(staging);
}

void CopyToFolder(const std::vector<NSDBSeries>& series, bool bCountedMessage)
{
    const std::string chosen = ChooseFolder("Select Destination Folder");
    if (chosen.empty())
        return;
    const std::string destination = NSDicomString::addPathSymbol(chosen);
    size_t nCopied = 0;
    for (const NSDBSeries& each : series)
    {
        const std::string patient = MakePatientFolder(destination, each.GetPatientName());
        if (patient.empty())
            return;
        // The copying ends at the first series that cannot be copied, and says so.
        std::error_code ec;
        fs::copy(each.SERIES_PATH, NextSeriesFolder(patient), fs::copy_options::recursive, ec);
        if (ec)
        {
            NSUtilities::showWarningMessage("The series could not be copied!");
            return;
        }
        ++nCopied;
    }
    NSUtilities::showInformationMessage(bCountedMessage && nCopied != 1 ? "Series were copied successfully!"
                                                                        : "The series was copied successfully!");
}

std::string ChooseFolder(const std::string& title, const std::string& start)
{
    return PlatformPanels::ChooseFolder(title, "Select", start);
}

bool ConfirmDelete(const std::vector<NSDBSeries>& series)
{
    struct Study
    {
        int key;
        std::string line;
        long long series = 0, images = 0;
    };
    std::vector<Study> studies;
    for (const NSDBSeries& each : series)
    {
        auto found =
            std::find_if(studies.begin(), studies.end(), [&](const Study& s) { return s.key == each.STUDY_PRKEY; });
        if (found == studies.end())
        {
            const auto& study = each.study;
            std::string line = DBPersonNameForDisplay(study.patient.PATIENT_NAME) + " (ID " + study.patient.PATIENT_ID +
                               "), study \"" + study.STUDY_DESCRIPTION + "\" of " + study.STUDY_DATE;
            studies.push_back({each.STUDY_PRKEY, line});
            found = std::prev(studies.end());
        }
        ++found->series;
        found->images += std::max(0LL, std::atoll(each.FILES_IN_SERIES.c_str()));
    }
    std::string message = "Delete from the database and its folders?";
    for (const Study& study : studies)
        message += "\n" + study.line + ": " + std::to_string(study.series) + " series, " +
                   std::to_string(study.images) + (study.images == 1 ? " image" : " images");
    AlertRequest request;
    request.style = AlertStyle::Information;
    request.message = message;
    request.buttons = {"YES", "CANCEL"};
    return PlatformAlert::Run(request) == 1000;
}
} // namespace DatabaseActions
