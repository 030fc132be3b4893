#pragma once

// The Utilities, Options and Help menus: the calculator, the dictionary files, the help
// documents and pages, and the windows of these menus that belong to other parts of the viewer
// (each says plainly that it is not there yet, and changes nothing).

#include <string>
#include <vector>

class AppDelegate;

void RegisterUtilityCommands(AppDelegate& app);

namespace utilitycommands
{
// The addresses the Help menu opens; build settings, empty when the build names none.
struct HelpAddresses
{
    std::string webSite;
    std::string contact; // a mail address, opened as "mailto:<address>"
    std::string survey;
};
const HelpAddresses& GetHelpAddresses();
void SetHelpAddresses(const HelpAddresses& addresses);

// The calculator to start: the program and arguments of the "Calculator" setting (separated by
// spaces, never through a shell), else the first desktop calculator found on PATH; empty when
// there is none.
std::vector<std::string> CalculatorCommand();
// Starts the calculator, or says why it cannot.
void StartCalculator();
} // namespace utilitycommands
