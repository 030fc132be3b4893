// The delegate's opening of series that arrived over the network, called by the network tab's
// poll with what the engine handed out.

#include "shell/AppDelegate.h"

#include "database/NSSQLServer.h"
#include "network/MCTransferredSeries.h"
#include "network/NetSettings.h"
#include "ui/common/NSUtilities.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

void AppDelegate::openTransferredSeries(const std::vector<std::vector<MCTransferredSeries>>& vcTransferred)
{
    bool bAny = false;
    for (const std::vector<MCTransferredSeries>& study : vcTransferred)
        for (const MCTransferredSeries& series : study)
            bAny = bAny || series.m_bFromCMove;
    if (!bAny)
        return;
    NSSQLServer server;
    if (!server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
    {
        NSUtilities::showWarningMessage("Cannot connect with sql database!");
        return;
    }
    // Each received series has a folder of its own in the storage tree; a file set of that
    // folder holds exactly the series' files.
    std::vector<std::string> vcFolders;
    std::set<std::string> seen;
    const fs::path images(static_cast<const char*>(DNL_GetImageFolder()));
    for (const std::vector<MCTransferredSeries>& study : vcTransferred)
        for (const MCTransferredSeries& series : study)
        {
            std::vector<CStringA> files;
            if (!series.m_bFromCMove || !server.GetSeriesFileNames(series.m_nSeriesKey, files))
                continue;
            fs::path file(static_cast<const char*>(files.front()));
            if (file.is_relative())
                file = images / file;
            const std::string folder = file.parent_path().string();
            if (seen.insert(folder).second)
                vcFolders.push_back(folder);
        }
    server.Close();
    for (const std::string& folder : vcFolders)
        if (CDicomDir* pDir = createDICOMDIRFromPath(folder))
            openDatabaseDICOMDIR(pDir);
}
