#pragma once

// What the two folder searches share: the folder with Browse, the subfolder box, the result
// table and status line, and the actions on the selected results (show in the file manager,
// copy into a folder with a DICOMDIR, preview the first, open them in the viewer). The search
// itself, with its criteria, is the window's own. Closing the window ends the run with 1.

#include "PlatformWindowController.h"

#include "ui/dialogs/NSSearchResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppDelegate;
class CDicomHeader;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;
class QVBoxLayout;

class SearchWindow : public PlatformWindowController
{
public:
    SearchWindow(std::string layoutName, std::string title, std::string helpAnchor);

    // The delegate that opens results; borrowed, before the window loads (none: Open does nothing).
    void setDelegate(AppDelegate* delegate) { m_pDelegate = delegate; }

    void onButtonBrowse();
    void onButtonSearch();
    void onTableSelectionChanged();
    void onButtonShowInFinder();
    void onButtonCopyToFolder();
    void onButtonPreviewFile();
    void onButtonOpenFiles();
    void onButtonHelp();
    void onButtonClose() { closeWindow(CloseOK); }

    // Runs the search: every DICOM file below the folder that the window's criteria keep.
    NSSearchResults scanFolder();
    const NSSearchResults& results() const { return *m_results; }

    // A result row from a header: the patient texts decoded with the file's character set.
    static std::shared_ptr<NSSearchResult> resultOf(const std::string& path, CDicomHeader& header);
    // Each word's first letter in upper case, the others in lower case (words end at white space).
    static std::string capitalized(const std::string& text);
    // "*" stands for any run and "?" for one character; after a star the match goes on at the
    // first place that holds the next pattern character and never tries a later one.
    static bool compareString(const std::string& pattern, const std::string& value);

    QLineEdit* textFieldFolder = nullptr;
    QPushButton* buttonBrowse = nullptr;
    QCheckBox* checkIncludeSubdirectories = nullptr;
    QPushButton* buttonSearch = nullptr;
    QTableView* tableView = nullptr;
    QLabel* textFieldResult = nullptr;
    QPushButton* buttonShowInFinder = nullptr;
    QPushButton* buttonCopyToFolder = nullptr;
    QPushButton* buttonPreviewFile = nullptr;
    QPushButton* buttonOpenFile = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
    // The window's criteria, above the Search button.
    virtual void buildCriteria(QDialog& window, QVBoxLayout& layout) = 0;
    // The result row of a file whose header reads, or null when the criteria leave it out.
    virtual std::shared_ptr<NSSearchResult> match(const std::string& path, CDicomHeader& header) = 0;
    virtual std::unique_ptr<TableSearchForFiles> makeTable() const = 0;

private:
    std::vector<int> selectedRows() const;

    std::string m_strTitle;
    std::string m_strHelpAnchor;
    AppDelegate* m_pDelegate = nullptr;
    std::unique_ptr<TableSearchForFiles> m_table;
    std::shared_ptr<NSSearchResults> m_results = std::make_shared<NSSearchResults>();
};
