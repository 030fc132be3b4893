#pragma once

// Two DICOM files chosen in the window, their elements side by side in one table: a row per
// element, coloured where the files differ or only one has it. Copies the selected row's two
// values, writes the comparison as HTML, and hands a double-clicked sequence or numeric row to
// the closer comparison windows. The window owns the two files and frees them when it closes.

#include "ui/dialogs/FileComparisonWindow.h"

#include <functional>
#include <memory>
#include <string>

class CDicomFile;
class CDicomTag;
class NSCompareItem;
class QLineEdit;
class QTableView;
class TableCompareFiles;

class NSCompareFiles : public FileComparisonWindow
{
public:
    // What a double click on a row opens.
    enum class Detail
    {
        None,
        Sequence,
        Numbers,
    };
    // Runs the closer comparison of two elements over the owner window in place of the window
    // of that kind (tests install one; null puts the window back).
    using DetailPresenter =
        std::function<void(QDialog& owner, CDicomFile& first, CDicomFile& second, CDicomTag& a, CDicomTag& b)>;
    static void setDetailPresenter(Detail kind, DetailPresenter presenter);
    // The comparison a double click on a row of these two elements opens.
    static Detail detailOf(const CDicomTag* pTag1, const CDicomTag* pTag2);
    // Opens the closer comparison of a row of two element tables over the owner window: the
    // installed presenter of its kind, else the sequence or the value comparison window.
    // Answers what it opened.
    static Detail openDetail(QDialog& owner, CDicomFile& first, CDicomFile& second, const NSCompareItem* item);
    // The same for the first selected row of a comparison table; nothing without both files.
    static Detail openChosenDetail(QDialog& owner, CDicomFile* pFirst, CDicomFile* pSecond, const QTableView& view,
                                   const TableCompareFiles& table);

    NSCompareFiles();
    ~NSCompareFiles() override;

    void enableButton();
    // Acts on the first selected row; answers what it opened.
    Detail onViewTag();
    void onButtonOpenFirstFile();
    void onButtonOpenSecondFile();
    void onButtonCopyValues();
    void onButtonExportToHTMLFile();
    void exportDicomTagsInFile(int fd);
    void onButtonHelp();

    QLineEdit* textFieldFirstFile = nullptr;
    QLineEdit* textFieldSecondFile = nullptr;
    QPushButton* buttonCopyValues = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void openFile(bool bFirst);
};
