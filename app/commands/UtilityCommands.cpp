/*
 * Carries out the menu actions for the calculator, DICOM dictionary files and help links, and
 * registers them with the application under their selector names. Each action is a lambda that
 * runs later and calls a helper here; the helpers mostly ask a panel or look up a path, then hand
 * the result to the platform layer and show a warning when that fails. The help addresses are one
 * shared object, read when a menu item is chosen, so a change made after registration still takes
 * effect. Cancelling a panel ends the action without a message.
 */
#include "UtilityCommands.h"

#include "HexDictionaryCommands.h"

#include "shell/AppDelegate.h"

#include "PlatformDesktop.h"
#include "PlatformFolders.h"
#include "PlatformLauncher.h"
#include "PlatformPanels.h"
#include "UserDefaults.h"
#include "dicom/CDicomDictionary.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#ifndef VISTREL_WEB_SITE
#define VISTREL_WEB_SITE ""
#endif
#ifndef VISTREL_CONTACT_ADDRESS
#define VISTREL_CONTACT_ADDRESS ""
#endif
#ifndef VISTREL_SURVEY_URL
#define VISTREL_SURVEY_URL ""
#endif

namespace utilitycommands
{
namespace
{
// The single copy of the addresses, built from the build settings on first use. GetHelpAddresses
// returns a reference to it, so a reference already held shows whatever SetHelpAddresses assigns
// later.
HelpAddresses& Addresses()
{
    static HelpAddresses addresses{VISTREL_WEB_SITE, VISTREL_CONTACT_ADDRESS, VISTREL_SURVEY_URL};
    return addresses;
}
} // namespace

const HelpAddresses& GetHelpAddresses()
{
    return Addresses();
}

void SetHelpAddresses(const HelpAddresses& addresses)
{
    Addresses() = addresses;
}

std::vector<std::string> CalculatorCommand()
{
    std::vector<std::string> command;
    if (const auto setting = UserDefaults::GetString("Calculator"))
    {
        // Splits on whitespace only: "xcalc -rpn" gives the program "xcalc" and the argument
        // "-rpn". Quotes have no special meaning, so a program path containing a space is broken
        // apart. A blank setting yields no words and falls through to the search below.
        std::istringstream words(*setting);
        for (std::string word; words >> word;)
            command.push_back(word);
        if (!command.empty())
        {
            command[0] = PlatformLauncher::FindProgram({command[0]});
            // A program that is named but not found gives an empty command, not one of the desktop
            // calculators, so the user is told about it instead of getting a different program.
            return command[0].empty() ? std::vector<std::string>{} : command;
        }
    }
    const std::string found = PlatformLauncher::FindProgram(
        {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "qalculate-qt", "xcalc"});
    if (!found.empty())
        command.push_back(found);
    return command;
}

void StartCalculator()
{
    const std::vector<std::string> command = CalculatorCommand();
    if (command.empty())
    {
        NSUtilities::showWarningMessage("No calculator program was found.\nName one in the \"Calculator\" setting.");
        return;
    }
    // The empty check above makes begin() + 1 valid; a command of one word passes an empty
    // argument list.
    if (!PlatformLauncher::Start(command[0], std::vector<std::string>(command.begin() + 1, command.end())))
        NSUtilities::showWarningMessage("The calculator could not be started.");
}
} // namespace utilitycommands

namespace
{
using utilitycommands::GetHelpAddresses;
using utilitycommands::StartCalculator;

void OpenAddress(const std::string& url)
{
    if (url.empty())
        NSUtilities::showWarningMessage("This build of the viewer names no address for this item.");
    else if (!PlatformDesktop::OpenUrl(url))
        NSUtilities::showWarningMessage("The address could not be opened:\n" + url);
}

void OpenQuickStartGuide()
{
    const std::string guide = PlatformFolders::ResourcePath("Guide/vistrel-qsg.pdf");
    if (guide.empty())
        NSUtilities::showWarningMessage("The quick start guide is not installed: it belongs at " +
                                        PlatformFolders::ResourcesFolder() + "/Guide/vistrel-qsg.pdf.");
    else if (!PlatformDesktop::OpenFile(guide))
        NSUtilities::showWarningMessage("The quick start guide could not be opened: the desktop has no program "
                                        "set up to show PDF files. Open it with a PDF reader; it is at " +
                                        guide + ".");
}

PanelRequest DictionaryPanel(PanelKind kind)
{
    PanelRequest request;
    request.kind = kind;
    request.directory = NSUtilities::getDictionaryFolder();
    request.allowedTypes = {"dic", "txt"};
    if (kind == PanelKind::Save)
        request.nameField = "Dictionary.dic";
    else
    {
        request.prompt = "Select";
        request.title = "Select Dictionary";
    }
    return request;
}

void CreateDictionary()
{
    const PanelResult result = PlatformPanels::Run(DictionaryPanel(PanelKind::Save));
    if (!result.ok || result.Path().empty())
        return;
    const std::string path = result.Path();
    // An existing file keeps its content; a new one gets the mode the umask gives, never a
    // world-writable one.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Opening for reading and writing also fails for an existing file that may not be written, so
    // the editor is not started on it.
    if (fd < 0)
    {
        NSUtilities::showWarningMessage(std::filesystem::path(path).filename().string() +
                                        "\nThe file could not be created.");
        return;
    }
    ::close(fd);
    RunDictionaryEditor(path);
}

void EditDictionary()
{
    // Both folders are read before the panel runs and put back before the result is checked, so a
    // cancelled panel restores them too. With no remembered working directory there is nothing to
    // put back, and that one is left alone.
    const std::optional<std::string> remembered = NSUtilities::getWorkingDirectory();
    const std::string panelFolder = PlatformPanels::WorkingFolder();
    const PanelResult result = PlatformPanels::Run(DictionaryPanel(PanelKind::Open));
    // The dictionary folder must not become where later panels start.
    if (remembered)
        NSUtilities::setWorkingDirectory(*remembered);
    PlatformPanels::SetWorkingFolder(panelFolder);
    if (!result.ok || result.Path().empty())
        return;
    RunDictionaryEditor(result.Path());
}

void LoadExternalDictionary()
{
    // The answer is handled in the callback, which captures nothing and so does not depend on this
    // function's locals.
    PlatformPanels::Begin(DictionaryPanel(PanelKind::Open),
                          [](const PanelResult& result)
                          {
                              if (result.ok && !result.Path().empty())
                                  NSUtilities::loadExternalDictionary(result.Path());
                          });
}
} // namespace

void RegisterUtilityCommands(AppDelegate& app)
{
    app.addAction("onMenuUtilitiesCalculator:", [](QAction*) { StartCalculator(); });
    app.addAction("onMenuUtilitiesCreateDICOMDictionary:", [](QAction*) { CreateDictionary(); });
    app.addAction("onMenuUtilitiesEditDICOMDictionary:", [](QAction*) { EditDictionary(); });
    app.addAction("onMenuOptionsLoadExternalDictionary:", [](QAction*) { LoadExternalDictionary(); });
    app.addAction("onMenuOptionsLoadDefaultDictionary:",
                  [](QAction*) { g_clDicomDictionary.InitializeDictionary(nullptr); });
    // The help book's contents page.
    app.addAction("onMenuHelpHelp:", [](QAction*) { HelpBook::Open(""); });
    app.addAction("onMenuHelpQuickStartGuide:", [](QAction*) { OpenQuickStartGuide(); });
    app.addAction("onMenuHelpAuthorsWebSite:", [](QAction*) { OpenAddress(GetHelpAddresses().webSite); });
    app.addAction("onMenuHelpContactAuthor:",
                  [](QAction*)
                  {
                      const std::string& contact = GetHelpAddresses().contact;
                      // An empty contact is passed on as it is: with "mailto:" in front it would
                      // no longer be empty, and OpenAddress would skip its no-address warning.
                      OpenAddress(contact.empty() ? contact : "mailto:" + contact);
                  });
    app.addAction("onMenuHelpUserSatisfactionSurvey:", [](QAction*) { OpenAddress(GetHelpAddresses().survey); });
}
