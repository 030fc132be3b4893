/*
 * Shows the book's pages in one reusable window and finds the page for an anchor through an index
 * of element ids. The index is built once, in the constructor, by scanning the HTML files of the
 * book folder, so pages added later are seen only by a new window. A request goes from the opener
 * through Shared, which makes or reparents the window, to showAnchor, which looks the id up and
 * lets showPage load the file. The window pointer clears itself when Qt deletes the window along
 * with its parent.
 */
#include "HelpWindow.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "ui/common/HelpBook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// A QPointer turns null when the window is deleted, so a window destroyed with its modal parent
// reads as missing and not as a dangling pointer.
QPointer<HelpWindow>& SharedWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}
} // namespace

HelpWindow* HelpWindow::Existing()
{
    return SharedWindow().data();
}

HelpWindow& HelpWindow::Shared()
{
    // While a modal window runs, the help window belongs to it: otherwise the modal run would
    // block its buttons. It is made anew when that window took it away.
    QWidget* modal = QApplication::activeModalWidget();
    QPointer<HelpWindow>& window = SharedWindow();
    if (window == nullptr)
        window = new HelpWindow(modal);
    else if (window->parentWidget() != modal)
    {
        // Changing the parent hides a window and can lose its place, so the geometry is carried
        // over here and the caller has to show the window again, as showAnchor does.
        const QRect geometry = window->geometry();
        window->setParent(modal, Qt::Window);
        window->setGeometry(geometry);
    }
    return *window;
}

void HelpWindow::DiscardShared()
{
    delete SharedWindow().data();
}

std::string HelpWindow::BookFolder()
{
    return PlatformFolders::ResourcePath("help");
}

std::vector<std::string> HelpWindow::AttributeValues(const std::string& page, const std::string& name)
{
    // The pages are our own: every attribute is written as name="value" after a blank.
    std::vector<std::string> values;
    // The leading blank keeps longer attribute names from matching: for "id" the key is ' id="',
    // which is not found inside 'data-id="x"'. In '<h2 id="tools_pan">' the value runs from after
    // the key to the next quote, giving tools_pan.
    const std::string key = " " + name + "=\"";
    for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1))
    {
        const size_t start = at + key.size();
        const size_t end = page.find('"', start);
        if (end == std::string::npos)
            break;
        values.push_back(page.substr(start, end - start));
    }
    return values;
}

std::map<std::string, std::string> HelpWindow::IndexBook(const std::string& folder)
{
    std::map<std::string, std::string> index;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return index;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    {
        if (entry.path().extension() != ".html")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string page = text.str();
        // The first page seen with an id keeps it, and directory order is unspecified, so an id
        // has to be unique in the whole book.
        for (const std::string& id : AttributeValues(page, "id"))
            index.emplace(id, entry.path().filename().string());
    }
    return index;
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle("Vistrel Help");
    resize(720, 640);
    m_strFolder = BookFolder();
    m_index = IndexBook(m_strFolder);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_pBack = new QToolButton(this);
    m_pBack->setText("Back");
    m_pForward = new QToolButton(this);
    m_pForward->setText("Forward");
    m_pContents = new QToolButton(this);
    m_pContents->setText("Contents");
    for (QToolButton* button : {m_pBack, m_pForward, m_pContents})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_pBrowser = new QTextBrowser(this);
    // Links to the web go to the desktop's browser; the book's own pages stay here.
    m_pBrowser->setOpenExternalLinks(true);
    m_pBrowser->setSearchPaths({QString::fromStdString(m_strFolder)});
    layout->addWidget(m_pBrowser);

    // The browser reports only changes of its history, so both buttons start disabled to match the
    // empty one.
    m_pBack->setEnabled(false);
    m_pForward->setEnabled(false);
    connect(m_pBack, &QToolButton::clicked, m_pBrowser, &QTextBrowser::backward);
    connect(m_pForward, &QToolButton::clicked, m_pBrowser, &QTextBrowser::forward);
    connect(m_pContents, &QToolButton::clicked, this, [this] { showPage(ContentsPage, ""); });
    connect(m_pBrowser, &QTextBrowser::backwardAvailable, m_pBack, &QToolButton::setEnabled);
    connect(m_pBrowser, &QTextBrowser::forwardAvailable, m_pForward, &QToolButton::setEnabled);
}

void HelpWindow::showPage(const std::string& page, const std::string& anchor)
{
    QUrl url = QUrl::fromLocalFile(QString::fromStdString((fs::path(m_strFolder) / page).string()));
    // The anchor is set as a fragment, since a "#" inside the local path would be taken as part of
    // the file name.
    if (!anchor.empty())
        url.setFragment(QString::fromStdString(anchor));
    m_pBrowser->setSource(url);
}

bool HelpWindow::showAnchor(const std::string& anchor)
{
    // An empty anchor is not in the index and so leads to the contents, yet it counts as success;
    // only an unknown, non-empty one gives false.
    const auto found = m_index.find(anchor);
    const bool known = found != m_index.end();
    if (known)
        showPage(found->second, anchor);
    else
        showPage(ContentsPage, "");
    show();
    raise();
    activateWindow();
    return known || anchor.empty();
}

void InstallHelpBook()
{
    HelpBook::SetOpener(
        [](const std::string& anchor)
        {
            if (HelpWindow::BookFolder().empty())
            {
                PlatformAlert::ShowWarning("The help book is not installed.\nIt belongs in the \"help\" folder of the "
                                           "program's resources.");
                return;
            }
            HelpWindow::Shared().showAnchor(anchor);
        });
}
