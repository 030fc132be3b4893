// The help book: every anchor the sources hand to a Help button is an element of the book's pages
// (collected from the source tree now, so that a new anchor without its section fails here), the
// book's own links lead somewhere, and Help buttons, the Help menu and the help window's buttons
// show the pages under offscreen Qt.

#include "DelegateFixture.h"

#include "shell/HelpWindow.h"

#include "PlatformFolders.h"
#include "PlatformWindowController.h"
#include "ui/common/HelpBook.h"
#include "ui/editors/NSUIDGenerator.h"
#include "dialogs/NSMovieOptions.h"
#include "dialogs/NSSelectRadius.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
const fs::path kSourceRoot = (fs::path(LUMORA_TEST_SOURCE_DIR) / "../../..").lexically_normal();
const fs::path kBook = (fs::path(LUMORA_TEST_SOURCE_DIR) / "../../resources/help").lexically_normal();

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsAnchorLiteral(const std::string& text)
{
    // Lower-case words of letters and digits joined by single underscores, at least two words.
    if (text.empty() || !std::islower(static_cast<unsigned char>(text.front())) || text.back() == '_' ||
        text.find('_') == std::string::npos || text.find("__") != std::string::npos)
        return false;
    for (const char c : text)
        if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// The string literals of a source text, with comments, character literals and raw strings
// stepped over.
std::vector<std::string> Literals(const std::string& text)
{
    std::vector<std::string> literals;
    const size_t n = text.size();
    for (size_t at = 0; at < n; ++at)
    {
        const char c = text[at];
        if (c == '/' && at + 1 < n && text[at + 1] == '/')
            at = std::min(text.find('\n', at), n);
        else if (c == '/' && at + 1 < n && text[at + 1] == '*')
            at = std::min(text.find("*/", at + 2), n) + 1;
        else if (c == '\'')
        {
            // A digit separator (1'000) is no character literal.
            if (at > 0 && std::isxdigit(static_cast<unsigned char>(text[at - 1])))
                continue;
            at += text[at + 1] == '\\' ? 2 : 1;
            at = std::min(text.find('\'', at + 1), n);
        }
        else if (c == 'R' && at + 1 < n && text[at + 1] == '"')
        {
            const size_t open = text.find('(', at + 2);
            const std::string close = ")" + text.substr(at + 2, open - at - 2) + "\"";
            const size_t end = text.find(close, open);
            literals.push_back(text.substr(open + 1, end - open - 1));
            at = std::min(end + close.size() - 1, n);
        }
        else if (c == '"')
        {
            std::string literal;
            size_t end = at + 1;
            for (; end < n && text[end] != '"' && text[end] != '\n'; ++end)
            {
                if (text[end] == '\\')
                    ++end;
                else
                    literal += text[end];
            }
            literals.push_back(literal);
            at = end;
        }
    }
    return literals;
}

// Help anchors are the only string literals of the sources written in lower case words joined by
// underscores ("file_open_series"); tests are left out. Each with the file it was found in.
std::map<std::string, std::string> AnchorsOfTheSources()
{
    std::map<std::string, std::string> anchors;
    for (const char* top : {"app", "framework", "platform"})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceRoot / top))
        {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if ((ext != ".cpp" && ext != ".h") ||
                fs::relative(path, kSourceRoot).string().find("/tests/") != std::string::npos)
                continue;
            for (const std::string& literal : Literals(ReadAll(path)))
                if (IsAnchorLiteral(literal))
                    anchors.emplace(literal, fs::relative(path, kSourceRoot).string());
        }
    return anchors;
}

class HelpBookTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        PlatformFolders::SetResourcesFolder((kBook / "..").lexically_normal().string());
        Launch();
    }
    void TearDown() override
    {
        HelpWindow::DiscardShared();
        ShutDown();
        PlatformFolders::SetResourcesFolder("");
        for (const std::string& failure : m_script.Failures())
            ADD_FAILURE() << failure;
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    // The page and anchor the help window shows.
    static std::pair<std::string, std::string> Shown()
    {
        HelpWindow* help = HelpWindow::Existing();
        if (help == nullptr || !help->isVisible())
            return {};
        const QUrl source = help->browser()->source();
        return {fs::path(source.toLocalFile().toStdString()).filename().string(), source.fragment().toStdString()};
    }
};
} // namespace

TEST(HelpBookPages, EveryAnchorOfTheSourcesIsAnElementOfTheBook)
{
    const std::map<std::string, std::string> anchors = AnchorsOfTheSources();
    // The scan itself works: anchors handed over in every way the sources do are among them.
    for (const char* known : {"file_open_series", "filter_unsharp_mask", "database_select_database_folder",
                              "options_mouse_options", "tools_annotation_text"})
        EXPECT_TRUE(anchors.count(known)) << known;
    const std::map<std::string, std::string> book = HelpWindow::IndexBook(kBook.string());
    for (const auto& [anchor, file] : anchors)
        EXPECT_TRUE(book.count(anchor)) << "\"" << anchor << "\" of " << file
                                        << " has no element in the help book (app/resources/help)";
}

TEST(HelpBookPages, EveryLinkOfTheBookLeadsToAPageAndItsElement)
{
    const std::map<std::string, std::string> book = HelpWindow::IndexBook(kBook.string());
    ASSERT_TRUE(fs::exists(kBook / HelpWindow::ContentsPage));
    for (const fs::directory_entry& entry : fs::directory_iterator(kBook))
    {
        if (entry.path().extension() != ".html")
            continue;
        const std::string name = entry.path().filename().string();
        for (const std::string& href : HelpWindow::AttributeValues(ReadAll(entry.path()), "href"))
        {
            const size_t hash = href.find('#');
            const std::string target = href.substr(0, hash);
            const std::string page = target.empty() ? name : target;
            const std::string anchor = hash == std::string::npos ? std::string() : href.substr(hash + 1);
            const std::string where = name + " -> " + href;
            EXPECT_TRUE(fs::exists(kBook / page)) << where;
            if (!anchor.empty())
            {
                const auto found = book.find(anchor);
                EXPECT_TRUE(found != book.end() && found->second == page) << where;
            }
        }
    }
}

TEST_F(HelpBookTest, AHelpButtonShowsThePageOfItsAnchor)
{
    struct Case
    {
        std::function<std::unique_ptr<PlatformWindowController>()> make;
        const char* page;
        const char* anchor;
    };
    const Case cases[] = {
        {[] { return std::make_unique<NSMovieOptions>(); }, "view.html", "movie_options"},
        {[] { return std::make_unique<NSUIDGenerator>(); }, "utilities.html", "utilities_uid_generator"},
        // A dialog shared by several commands shows the anchor its caller handed over.
        {[]
         {
             auto dialog = std::make_unique<NSSelectRadius>();
             dialog->setHelpAnchor("filter_median_mask");
             return dialog;
         },
         "filters.html", "filter_median_mask"},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.anchor);
        std::unique_ptr<PlatformWindowController> dialog = each.make();
        std::pair<std::string, std::string> shown;
        m_script.AnswerWindow(
            [&shown](PlatformWindowController& window)
            {
                QPushButton* help = nullptr;
                for (QPushButton* button : window.window()->findChildren<QPushButton*>())
                    if (button->text() == "Help")
                        help = button;
                ASSERT_NE(help, nullptr);
                help->click();
                QApplication::processEvents();
                shown = Shown();
                window.PressCloseBox();
            });
        dialog->runModal();
        EXPECT_EQ(shown, std::make_pair(std::string(each.page), std::string(each.anchor)));
        // The section is scrolled into view: its heading is not the top of a long page.
        EXPECT_GT(HelpWindow::Existing()->browser()->verticalScrollBar()->value(), 0);
    }
}

TEST_F(HelpBookTest, TheHelpMenuOpensTheContentsAndTheWindowGoesBackAndForward)
{
    ASSERT_TRUE(m_delegate->performAction("onMenuHelpHelp:"));
    EXPECT_EQ(Shown(), std::make_pair(std::string("index.html"), std::string()));

    HelpBook::Open("file_open_folder");
    HelpBook::Open("selection_feather");
    HelpWindow& help = *HelpWindow::Existing();
    EXPECT_EQ(Shown(), std::make_pair(std::string("selection.html"), std::string("selection_feather")));
    help.backButton()->click();
    EXPECT_EQ(Shown(), std::make_pair(std::string("file.html"), std::string("file_open_folder")));
    ASSERT_TRUE(help.forwardButton()->isEnabled());
    help.forwardButton()->click();
    EXPECT_EQ(Shown(), std::make_pair(std::string("selection.html"), std::string("selection_feather")));
    EXPECT_FALSE(help.forwardButton()->isEnabled());
    help.contentsButton()->click();
    EXPECT_EQ(Shown(), std::make_pair(std::string("index.html"), std::string()));

    // An anchor the book does not hold shows the contents rather than nothing.
    EXPECT_FALSE(help.showAnchor("no_such_anchor"));
    EXPECT_EQ(Shown().first, "index.html");
}

TEST_F(HelpBookTest, WithoutAnInstalledBookHelpSaysSo)
{
    PlatformFolders::SetResourcesFolder(m_dir.File(""));
    m_script.AnswerAlert(1000);
    HelpBook::Open("movie_options");
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message.substr(0, 31), "The help book is not installed.");
    EXPECT_EQ(HelpWindow::Existing(), nullptr);
}

// Every mouse tool of the Tools menu, cine and the MPR view have their section in the book,
// and the help window shows it.
TEST_F(HelpBookTest, EveryToolHasItsSectionInTheBook)
{
    std::set<std::string> commands;
    std::vector<QAction*> actions;
    for (QAction* action : m_delegate->getMainWindow()->menuBar()->findChildren<QAction*>())
    {
        const QString command = action->property("action").toString();
        if ((command.startsWith("onMenuTools") || command == "onMenuMoviePlay:" || command == "onMenuWindowViewMPR:") &&
            commands.insert(command.toStdString()).second)
            actions.push_back(action);
    }
    ASSERT_GE(actions.size(), 28u);
    for (QAction* action : actions)
    {
        SCOPED_TRACE(action->property("action").toString().toStdString());
        const std::string anchor = action->property("helpAnchor").toString().toStdString();
        ASSERT_FALSE(anchor.empty());
        HelpBook::Open(anchor);
        EXPECT_EQ(Shown(), std::make_pair(std::string("tools.html"), anchor));
    }
}
