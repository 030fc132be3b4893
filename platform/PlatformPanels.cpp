/*
 * Runs open and save panels and remembers the folder the last accepted one ended in. RunOpen,
 * RunSave, ChooseFolder and Begin all lead to Run, which fills in a missing start folder, hands
 * the request to the interaction provider and stores the new working folder. That folder is the
 * shared state here, kept in memory behind its own mutex.
 */
#include "PlatformPanels.h"

#include "Dispatch.h"
#include "PlatformFolders.h"

#include <filesystem>
#include <mutex>

namespace
{
// Held just while g_workingFolder is copied or assigned, not while a panel runs.
std::mutex g_folderMutex;
std::string g_workingFolder;
} // namespace

PanelResult PlatformPanels::Run(const PanelRequest& request)
{
    PanelRequest started = request;
    if (started.directory.empty())
        started.directory = WorkingFolder();
    PanelResult result = Interaction::Provider().RunPanel(started);
    if (result.ok && !result.paths.empty())
    {
        // The next panel starts where this one ended.
        std::filesystem::path chosen(result.paths.front());
        // With an error_code, is_directory answers false rather than throwing when the path cannot
        // be examined.
        std::error_code error;
        // Opening the folder /a/b keeps /a/b; opening or saving /a/b/c.txt keeps /a/b too. With
        // several paths the first decides.
        SetWorkingFolder(std::filesystem::is_directory(chosen, error) && request.kind == PanelKind::Open
                             ? chosen.string()
                             : chosen.parent_path().string());
    }
    return result;
}

PanelResult PlatformPanels::RunOpen(PanelRequest request)
{
    request.kind = PanelKind::Open;
    return Run(request);
}

std::string PlatformPanels::ChooseFolder(const std::string& title, const std::string& prompt, const std::string& start)
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.title = title;
    request.prompt = prompt;
    request.directory = start;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    const PanelResult result = Run(request);
    return result.ok ? result.Path() : std::string();
}

PanelResult PlatformPanels::RunSave(PanelRequest request)
{
    request.kind = PanelKind::Save;
    return Run(request);
}

void PlatformPanels::Begin(const PanelRequest& request, std::function<void(const PanelResult&)> completion)
{
    // Both are captured by value, since the caller's objects may be gone when the block runs.
    Dispatch::AsyncMain(
        [request, completion = std::move(completion)]
        {
            const PanelResult result = Run(request);
            if (completion)
                completion(result);
        });
}

std::string PlatformPanels::WorkingFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (!g_workingFolder.empty())
            return g_workingFolder;
    }
    // Storing an empty folder brings back this default.
    return PlatformFolders::DocumentsFolder();
}

void PlatformPanels::SetWorkingFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_workingFolder = folder;
}
