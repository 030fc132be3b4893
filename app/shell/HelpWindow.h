#pragma once

// The help book's window: the HTML pages of the "help" folder of the program's resources shown in
// a browser with Back, Forward and Contents buttons. One window serves the program; the help
// book's opener shows the page that holds an anchor (an element id of some page) scrolled to it.

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QTextBrowser;
class QToolButton;

class HelpWindow : public QWidget
{
public:
    // The program's window, made on first use; null when there is none yet.
    static HelpWindow& Shared();
    static HelpWindow* Existing();
    // Closes and deletes the program's window (tests start each case without one).
    static void DiscardShared();

    // The book's folder below the resources ("" when it is not installed).
    static std::string BookFolder();
    // The values of an attribute ("id", "href") in a page of the book, in order.
    static std::vector<std::string> AttributeValues(const std::string& page, const std::string& name);
    // Every element id of the book's pages, with the page that holds it.
    static std::map<std::string, std::string> IndexBook(const std::string& folder);
    static constexpr const char* ContentsPage = "index.html";

    // Shows the page of the anchor scrolled to it, or the contents for "". An anchor the book does
    // not hold shows the contents too; answers whether the anchor was found.
    bool showAnchor(const std::string& anchor);

    QTextBrowser* browser() const { return m_pBrowser; }
    QToolButton* backButton() const { return m_pBack; }
    QToolButton* forwardButton() const { return m_pForward; }
    QToolButton* contentsButton() const { return m_pContents; }

private:
    explicit HelpWindow(QWidget* parent);
    void showPage(const std::string& page, const std::string& anchor);

    std::string m_strFolder;
    std::map<std::string, std::string> m_index;
    QTextBrowser* m_pBrowser = nullptr;
    QToolButton* m_pBack = nullptr;
    QToolButton* m_pForward = nullptr;
    QToolButton* m_pContents = nullptr;
};

// Makes the help book's opener show the help window; without an installed book the opener says so.
void InstallHelpBook();
