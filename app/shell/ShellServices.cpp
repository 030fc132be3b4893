/*
 * Passes the shell's requests for alerts, panels, passwords and folders on to the platform layer,
 * translating between the shell's own structures and the platform's. It keeps no state, apart from
 * the two static switches of CDicomDir that SplittingSwitches sets for the length of a scope.
 */
#include "ShellServices.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "PlatformPanels.h"
#include "PlatformPassword.h"
#include "file/CDicomDir.h"

void ShellServices::ShowWarningMessage(const std::string& text)
{
    PlatformAlert::ShowWarning(text);
}

void ShellServices::ShowInformationMessage(const std::string& text)
{
    PlatformAlert::ShowInformation(text);
}

std::vector<std::string> ShellServices::RunOpenPanel(const ShellPanelRequest& request)
{
    PanelRequest panel;
    panel.kind = PanelKind::Open;
    panel.title = request.title;
    panel.prompt = request.prompt;
    panel.directory = request.directory;
    panel.canChooseFiles = request.canChooseFiles;
    panel.canChooseDirectories = request.canChooseDirectories;
    panel.allowsMultipleSelection = request.allowsMultipleSelection;
    const PanelResult result = PlatformPanels::RunOpen(panel);
    // Paths count only when the panel was confirmed.
    return result.ok ? result.paths : std::vector<std::string>();
}

bool ShellServices::AskPassword(CDicomDir& dir, const std::string& message)
{
    PasswordRequest request;
    request.title = "Password";
    request.message = message;
    const PasswordResult answer = PlatformPassword::Ask(request);
    if (!answer.ok)
        return false;
    dir.SetPassword(CStringA(answer.password.c_str()));
    return true;
}

std::string ShellServices::DocumentsFolder()
{
    return PlatformFolders::DocumentsFolder();
}

ShellServices::SplittingSwitches::SplittingSwitches()
{
    CDicomDir::m_bSeriesPerUSFile = CDicomDir::m_bOneSeriesPerUSFile;
    CDicomDir::m_bSeriesPerMGFile = CDicomDir::m_bOneSeriesPerMGFile;
}

// Puts back fixed values, US off and MG on, not those found at the start. Scopes therefore must
// not be nested: the inner end would undo the outer choice.
ShellServices::SplittingSwitches::~SplittingSwitches()
{
    CDicomDir::m_bSeriesPerUSFile = false;
    CDicomDir::m_bSeriesPerMGFile = true;
}
