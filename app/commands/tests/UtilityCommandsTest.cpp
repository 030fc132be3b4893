// The Utilities, Options and Help commands through the delegate: the calculator started from
// its setting or the PATH with its argument list (fake launcher), the help addresses handed to
// the desktop (fake opener), the dictionary files, and the windows not there yet.

#include "MediaCommandTest.h"

#include "commands/UtilityCommands.h"

#include "PlatformDesktop.h"
#include "PlatformLauncher.h"
#include "PlatformPanels.h"
#include "PlatformWindowController.h"
#include "dicom/CDicomDictionary.h"
#include "ui/common/NSUtilities.h"

#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;
using testsupport::ReadText;

namespace
{
// Googletest builds a new fixture for each test, so the records of launched programs and opened
// addresses belong to one test. The tests queue their answers in m_script, perform an action
// through m_delegate and then read those records or the alerts. PATH belongs to the process and
// not to the fixture, which is why its first value is kept in m_path and set again in TearDown.
class UtilityCommands : public MediaCommandTest
{
protected:
    // A program of that name on a PATH of the test's own.
    std::string FakeProgram(const std::string& name)
    {
        // This folder becomes the whole PATH, so a calculator installed on the machine cannot be
        // found. A second call reuses the folder and leaves the earlier program in place.
        const std::string bin = m_dir.File("bin");
        fs::create_directories(bin);
        const std::string path = bin + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n";
        // A file written by a stream has no execute bit; this sets the mode to 0700 so that it
        // counts as a program.
        fs::permissions(path, fs::perms::owner_all);
        ::setenv("PATH", bin.c_str(), 1);
        return path;
    }
    void TearDown() override
    {
        ::setenv("PATH", m_path.c_str(), 1);
        MediaCommandTest::TearDown();
    }
    // Read while the fixture is built, before a test body can change PATH. The null check is
    // needed because a std::string must not be made from a null pointer.
    std::string m_path = ::getenv("PATH") ? ::getenv("PATH") : "";
    FakeLauncher m_launcher;
    FakeDesktopOpener m_desktop;
};
} // namespace

TEST_F(UtilityCommands, CalculatorFromTheSettingWithItsArgumentsOrFromThePath)
{
    const std::string desktop = FakeProgram("galculator");
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCalculator:"));
    // ASSERT stops the test here if nothing was started, so that the index below stays in range.
    ASSERT_EQ(m_launcher.Calls().size(), 1u);
    EXPECT_EQ(m_launcher.Calls()[0].program, desktop);
    EXPECT_TRUE(m_launcher.Calls()[0].arguments.empty());

    // The setting names the program and its arguments; a shell's metacharacters stay words.
    const std::string own = FakeProgram("mycalc");
    // Expected to split at the spaces into mycalc, looked up on the PATH, and the two arguments.
    // The galculator program is still on the PATH, so this also shows that the setting wins over
    // it.
    UserDefaults::SetString("Calculator", "mycalc --mode advanced;rm");
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCalculator:"));
    ASSERT_EQ(m_launcher.Calls().size(), 2u);
    EXPECT_EQ(m_launcher.Calls()[1].program, own);
    EXPECT_EQ(m_launcher.Calls()[1].arguments, (std::vector<std::string>{"--mode", "advanced;rm"}));
}

TEST_F(UtilityCommands, NoCalculatorSaysSo)
{
    ::setenv("PATH", m_dir.File("empty").c_str(), 1);
    m_script.AnswerAlert(1000);
    // The action still returns true: it was handled, and the alert tells the outcome.
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCalculator:"));
    EXPECT_TRUE(m_launcher.Calls().empty());
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message,
              "No calculator program was found.\nName one in the \"Calculator\" setting.");
}

TEST_F(UtilityCommands, HelpAddressesGoToTheDesktop)
{
    // In order: the web site, the mail address and the survey, as the expected list below shows.
    utilitycommands::SetHelpAddresses({"https://example.org/vistrel", "team@example.org", "https://example.org/s"});
    const std::string guide = m_dir.File("resources/Guide/vistrel-qsg.pdf");
    fs::create_directories(fs::path(guide).parent_path());
    std::ofstream(guide) << "%PDF-1.4\n";
    PlatformFolders::SetResourcesFolder(m_dir.File("resources"));
    for (const char* action : {"onMenuHelpQuickStartGuide:", "onMenuHelpAuthorsWebSite:", "onMenuHelpContactAuthor:",
                               "onMenuHelpUserSatisfactionSurvey:"})
        ASSERT_TRUE(m_delegate->performAction(action)) << action;
    EXPECT_EQ(m_desktop.Urls(), (std::vector<std::string>{"file://" + guide, "https://example.org/vistrel",
                                                          "mailto:team@example.org", "https://example.org/s"}));

    // A build without an address says so rather than opening nothing.
    utilitycommands::SetHelpAddresses({});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuHelpContactAuthor:"));
    // Still the four from the loop, so the alert took the place of an opened address.
    EXPECT_EQ(m_desktop.Urls().size(), 4u);
    PlatformFolders::SetResourcesFolder("");
}

TEST_F(UtilityCommands, CreateDictionaryKeepsAnExistingFileAndIsNotWorldWritable)
{
    const std::string folder = NSUtilities::getDictionaryFolder();
    const std::string existing = folder + "/Old.dic";
    std::ofstream(existing) << "(0009,0010) LO Private\n";
    const std::string created = folder + "/New.dic";
    for (const std::string& path : {existing, created})
    {
        m_script.AnswerPanel({path});
        // Cancelling the editor means that what is on disk afterwards comes from the command
        // itself and not from a save in the editor.
        m_script.AnswerWindow([](PlatformWindowController& editor) { editor.PressCancel(); });
        ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCreateDICOMDictionary:"));
    }
    EXPECT_EQ(ReadText(existing), "(0009,0010) LO Private\n");
    ASSERT_TRUE(fs::exists(created));
    struct stat info = {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    // Tests the write bit for others alone: mode 0644 gives 0 here, 0666 gives 2.
    EXPECT_EQ(info.st_mode & S_IWOTH, 0u);
    const PanelRequest& panel = m_script.Panels().at(0);
    EXPECT_EQ(panel.nameField, "Dictionary.dic");
    EXPECT_EQ(panel.directory, folder);
    EXPECT_EQ(panel.allowedTypes, (std::vector<std::string>{"dic", "txt"}));

    // The parent folders do not exist, so the file cannot be created. No window answer is queued,
    // as no editor should follow, and the message names the file without its path.
    m_script.AnswerPanel({m_dir.File("no/such/folder/x.dic")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCreateDICOMDictionary:"));
    EXPECT_EQ(m_script.Alerts().back().message, "x.dic\nThe file could not be created.");
}

TEST_F(UtilityCommands, EditDictionaryPutsThePanelsStartFolderBack)
{
    PlatformPanels::SetWorkingFolder(m_dir.Path());
    // Cancelling takes the shortest way out of the command, and the working folder must be back
    // even then.
    m_script.CancelPanel();
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesEditDICOMDictionary:"));
    EXPECT_EQ(PlatformPanels::WorkingFolder(), m_dir.Path());
    EXPECT_EQ(m_script.Panels().at(0).title, "Select Dictionary");
    EXPECT_EQ(m_script.Panels().at(0).prompt, "Select");
}

// Load External Dictionary with a file that is not a dictionary says so; a dictionary loads
// without a word.
TEST_F(UtilityCommands, LoadExternalDictionarySaysWhenTheFileIsNotOne)
{
    const std::string folder = NSUtilities::getDictionaryFolder();
    // Plain text, the 128-byte preamble and DICM mark that start a DICOM file, and one real entry:
    // group, element, value representation and name.
    const struct
    {
        const char* name;
        std::string content;
        bool dictionary;
    } files[] = {
        {"words.txt", "These are notes, not a dictionary.\n", false},
        {"image.dcm", std::string(128, '\0') + "DICM\2\0\0\0UL", false},
        {"Private.dic", "9 1001 LO Private Marker\n", true},
    };
    for (const auto& file : files)
    {
        const std::string path = folder + "/" + file.name;
        testsupport::WriteBytes(path, file.content);
        // Alerts add up over the loop, so each case compares with the count before it: 0 to 1, 1
        // to 2, then 2 and still 2.
        const size_t nAlerts = m_script.Alerts().size();
        m_script.AnswerPanel({path});
        // Queued only where an alert is due; an answer nobody used would show up in Remaining
        // below.
        if (!file.dictionary)
            m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuOptionsLoadExternalDictionary:"));
        // Lets work posted to the event loop run before the alerts are counted.
        QApplication::processEvents();
        EXPECT_EQ(m_script.Remaining(), 0u) << file.name;
        if (file.dictionary)
        {
            EXPECT_EQ(m_script.Alerts().size(), nAlerts) << file.name;
            // The file's 9 and 1001 are read as hexadecimal, giving group 0x0009 and element
            // 0x1001.
            EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(0x0009, 0x1001)), "Private Marker");
        }
        else
        {
            ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1) << file.name;
            EXPECT_EQ(m_script.Alerts().back().message, "The dictionary could not be loaded");
            EXPECT_EQ(m_script.Alerts().back().informative,
                      std::string("The file ") + file.name +
                          " is not a DICOM dictionary. The built-in dictionary is used.");
        }
    }
    // The dictionary is a global and would carry the private entry into later tests.
    g_clDicomDictionary.InitializeDictionary(nullptr);
}

// Help > Quick Start Guide opens the guide the build ships beside the program: a PDF of the help
// book's pages, as pdfinfo and pdftotext read it.
TEST_F(UtilityCommands, QuickStartGuideIsShippedAndOpens)
{
    PlatformFolders::SetResourcesFolder(LUMORA_APP_RESOURCES);
    ASSERT_TRUE(m_delegate->performAction("onMenuHelpQuickStartGuide:"));
    // Reset before the first check that can end the test early.
    PlatformFolders::SetResourcesFolder("");
    const std::string guide = std::string(LUMORA_APP_RESOURCES) + "/Guide/vistrel-qsg.pdf";
    ASSERT_EQ(m_desktop.Urls(), std::vector<std::string>{"file://" + guide});
    const testsupport::ToolResult info = testsupport::RunTool({LUMORA_TOOL_PDFINFO, guide});
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    EXPECT_NE(info.output.find("Title:           Vistrel Quick Start Guide"), std::string::npos) << info.output;
    const size_t at = info.output.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // "Pages:" is six characters long; stoi skips the blanks after it and stops at the line's end.
    // The check for npos must come first, as npos + 6 would wrap round to 5.
    EXPECT_GE(std::stoi(info.output.substr(at + 6)), 4);
    // The dash sends the text to standard output instead of a file beside the guide.
    const std::string text = testsupport::RunTool({LUMORA_TOOL_PDFTOTEXT, guide, "-"}).output;
    for (const char* heading : {"Quick Start Guide", "Database", "Tools"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
}

// A guide the desktop cannot show, or one that is not there, is named with where it is and why
// it did not open.
TEST_F(UtilityCommands, QuickStartGuideThatDoesNotOpenSaysWhereAndWhy)
{
    // Made after the fixture's own opener, and the first case counts on the command reaching this
    // one: its guide exists, so only the refusal can give "no program".
    FakeDesktopOpener refusing(false);
    const struct
    {
        std::string resources, path, why;
    } cases[] = {
        {LUMORA_APP_RESOURCES, std::string(LUMORA_APP_RESOURCES) + "/Guide/vistrel-qsg.pdf", "no program"},
        {m_dir.File("empty"), m_dir.File("empty") + "/Guide/vistrel-qsg.pdf", "not installed"},
    };
    // The resources folder itself exists, so what the second case lacks is the guide.
    fs::create_directories(m_dir.File("empty"));
    for (const auto& c : cases)
    {
        PlatformFolders::SetResourcesFolder(c.resources);
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuHelpQuickStartGuide:"));
        PlatformFolders::SetResourcesFolder("");
        ASSERT_FALSE(m_script.Alerts().empty());
        const std::string message = m_script.Alerts().back().message;
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
}
